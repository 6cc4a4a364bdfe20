#pragma once

// What the panel's mouse handling and readouts need beyond the drawing geometry: hit areas,
// the division names shown while "sync" is on, the degree numerals of the chord line and
// the timings of the status display.

#include "editor/PanelGeometry.h"

namespace tv16::layout
{

// A closed pixel range on both axes: x0..x1, y0..y1 inclusive.
struct HitArea
{
    int x0, x1, y0, y1;

    constexpr bool contains (int px, int py) const noexcept
    {
        return px >= x0 && px <= x1 && py >= y0 && py <= y1;
    }
};

constexpr HitArea faderHit (const panel::Fader& f) noexcept { return { f.x - 3, f.x + 26, f.y - 3, f.y + 108 }; }
constexpr HitArea buttonHit (const panel::Button& b) noexcept { return { b.x - 2, b.x + 18, b.y - 2, b.y + 11 }; }
constexpr HitArea pulldownHit (const panel::Rect& r) noexcept { return { r.x - 2, r.x + r.w + 1, r.y - 2, r.y + r.h + 1 }; }
constexpr HitArea rectHit (const panel::Rect& r) noexcept { return { r.x, r.x + r.w - 1, r.y, r.y + r.h - 1 }; }

// The switch slots are a little wider than their caps so a sloppy click still lands.
inline constexpr HitArea kSwitchHits[panel::kNumSwitches] = {
    { 196, 215, 116, 153 },
    { 402, 421, 146, 183 },
    { 526, 545, 146, 183 },
};

inline constexpr HitArea kPlateHit = rectHit (panel::kPlate);
inline constexpr HitArea kTitleHit = rectHit (panel::kLogo);
inline constexpr HitArea kChordLineHit = rectHit (panel::kDisplayChord);

// Keyboard rows: black keys reach down to row 498, white keys to 538.
inline constexpr int kKeyboardTop = panel::kKeyboardY;
inline constexpr int kKeyboardBottom = 538;
inline constexpr int kBlackHitBottom = panel::kBlackKeyHitBottom;

// The panel keyboard's own numbering: modifier octave 36..47, playing octaves 48..83, moved
// to MIDI notes by 12 per step of "mod_oct".
inline constexpr int kFirstKeyNumber = 36;
inline constexpr float kKeyVelocity = 0.9f;
inline constexpr int kKeyChannel = 1;

// Where the fader cap's centre sits below its top edge.
inline constexpr int kCapCentre = 6;
inline constexpr int kSwitchCentre = 6;

// Division names of the synced readouts.
inline constexpr const char* sn[10] = { "1/128", "1/64", "1/32T", "1/32", "1/16T", "1/32.", "1/16", "1/8T", "1/16.", "1/8" };
inline constexpr const char* an[10] = { "1/32", "1/16T", "1/16", "1/8T", "1/16.", "1/8", "1/4T", "1/8.", "1/4", "1/2" };
inline constexpr const char* dn[11] = { "1/32", "1/16T", "1/16", "1/8T", "1/16.", "1/8", "1/4T", "1/8.", "1/4", "1/2", "1/1" };

// Degree numerals of the chord line.
inline constexpr const char* rn[7] = { "I", "II", "III", "IV", "V", "VI", "VII" };

// Timer: 33 ms ticks; a status message stays 30 ticks, a header button lights for 5.
inline constexpr int kTimerMs = 33;
inline constexpr int kStatusTicks = 30;
inline constexpr int kFlashTicks = 5;

// A press on a pulldown within this many ms of its menu closing only closes it.
inline constexpr unsigned int kMenuReopenGuardMs = 349;

// Cached rendered texts; past this many the cache starts afresh.
inline constexpr size_t kTextCacheLimit = 300;

// The PRESETS menu opens under its button.
inline constexpr panel::Rect kPresetsMenuAnchor { 727, 54, 58, 1 };

inline constexpr int kMenuSave = 1;
inline constexpr int kMenuFirstPreset = 100;
inline constexpr int kMenuVersion = 9000;

inline constexpr int kUiSizes[4] = { 50, 100, 150, 200 };

// The take menu: the latest chords (ids from kTakeMenuFirstChord, newest first), then actions.
inline constexpr int kTakeMenuSave = 1;
inline constexpr int kTakeMenuCopy = 2;
inline constexpr int kTakeMenuClear = 3;
inline constexpr int kTakeMenuNothing = 4;
inline constexpr int kTakeMenuFirstChord = 100;
inline constexpr int kTakeHistoryChords = 16;

// A press on the chord line that moves this far becomes a drag of the take.
inline constexpr int kTakeDragDistance = 4;

// Dragged take files stay at least this long for the receiving program to read them.
inline constexpr int kTakeDragKeepMinutes = 10;

} // namespace tv16::layout
