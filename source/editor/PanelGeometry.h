#pragma once

// Where everything sits on the 800 x 600 panel. Shared by the editor (drawing and hit tests)
// and by the artwork generator, so the painted legends and the live controls always agree.
// Plain data only: no framework types, so tools can include it without the GUI modules.

#include <cstdint>

namespace tv16::panel
{

inline constexpr int kWidth = 800;
inline constexpr int kHeight = 600;

struct Rect
{
    int x, y, w, h;

    constexpr int right() const noexcept { return x + w; }    // first column past the rectangle
    constexpr int bottom() const noexcept { return y + h; }   // first row past the rectangle
    constexpr bool contains (int px, int py) const noexcept
    {
        return px >= x && py >= y && px < x + w && py < y + h;
    }
};

//==============================================================================
// Cells of the ctrl sprite sheet (231 x 53, transparent elsewhere).
inline constexpr int kCtrlSheetWidth = 231;
inline constexpr int kCtrlSheetHeight = 53;

inline constexpr Rect kCellButton { 27, 21, 19, 12 };   // button cap, pressed (darker gold)
inline constexpr Rect kCellLed { 67, 23, 7, 7 };        // lit red LED
inline constexpr Rect kCellCap { 93, 22, 24, 13 };      // fader cap
inline constexpr Rect kCellSwitch { 146, 22, 14, 13 };  // two-position switch cap
inline constexpr Rect kCellStar { 188, 20, 13, 13 };    // red star

//==============================================================================
// Areas of the panel.
inline constexpr Rect kPulldownRoot { 20, 278, 86, 11 };
inline constexpr Rect kPulldownScale { 20, 314, 86, 11 };
inline constexpr Rect kDisplayTop { 248, 14, 422, 42 };
inline constexpr Rect kDisplayChord { 206, 417, 584, 22 };
inline constexpr Rect kBtnUp { 688, 16, 30, 17 };
inline constexpr Rect kBtnDown { 688, 36, 30, 17 };
inline constexpr Rect kBtnPresets { 727, 16, 58, 37 };
inline constexpr Rect kLogo { 20, 15, 200, 38 };
inline constexpr Rect kPlate { 205, 541, 584, 30 };
inline constexpr Rect kVersionBox { 20, 56, 170, 18 };        // shown while hovering the logo
inline constexpr Rect kVersionText { 24, 57, 162, 16 };

// The chord line is split into three texts.
inline constexpr Rect kChordNameArea { 206, 417, 90, 22 };
inline constexpr Rect kChordNotesArea { 301, 417, 250, 22 };
inline constexpr Rect kChordInfoArea { 556, 417, 230, 22 };

// Strum plate: 12 cells of 48 pixels, labelled in the strip below it.
inline constexpr int kPlateCells = 12;
inline constexpr int kPlateCellWidth = 48;
inline constexpr int kPlateLabelTop = 572;     // label strip rows 572..585
inline constexpr int kPlateLabelBottom = 585;
inline constexpr int kPlateLabelY = 577;       // text area row of the note names
inline constexpr int kPlateLabelHeight = 14;

// Section headings: red boxes in the top row, blue boxes in the second row.
inline constexpr int kTopHeadingY = 72;        // rows 72..92
inline constexpr int kSecondHeadingY = 233;    // rows 233..253
inline constexpr int kHeadingHeight = 21;

struct Section
{
    int x0, x1;          // inclusive column range
    bool topRow;
    const char* heading;
};

inline constexpr Section kSections[] = {
    { 11, 80, true, "LFO" },
    { 83, 291, true, "DCO" },
    { 294, 333, true, "HPF" },
    { 336, 519, true, "VCF" },
    { 522, 586, true, "VCA" },
    { 589, 718, true, "ENV" },
    { 721, 789, true, "PORTA" },
    { 11, 113, false, "KEY" },
    { 116, 236, false, "CHORD" },
    { 239, 333, false, "OPTIONS" },
    { 336, 410, false, "CHORUS" },
    { 413, 472, false, "SATCH" },
    { 475, 595, false, "DELAY" },
    { 598, 718, false, "REVERB" },
    { 721, 789, false, "MASTER" },
};

//==============================================================================
// Faders: the cap's top edge is at y at the parameter's maximum and kFaderTravel lower at
// its minimum.
inline constexpr int kFaderTravel = 93;

struct Fader
{
    int32_t x, y;
    const char* id;
    const char* label;
};

inline constexpr Fader kFaders[] = {
    { 18, 119, "lfo_rate", "LFO RATE" },
    { 48, 119, "lfo_delay", "LFO DELAY" },
    { 128, 119, "dco_lfo", "DCO LFO" },
    { 158, 119, "dco_pwm", "PWM" },
    { 229, 119, "dco_sub", "SUB" },
    { 259, 119, "dco_noise", "NOISE" },
    { 301, 119, "hpf", "HPF" },
    { 343, 119, "vcf_freq", "VCF FREQ" },
    { 373, 119, "vcf_res", "VCF RES" },
    { 426, 119, "vcf_env", "VCF ENV" },
    { 456, 119, "vcf_lfo", "VCF LFO" },
    { 486, 119, "vcf_kybd", "VCF KYBD" },
    { 554, 119, "vca_level", "VCA LEVEL" },
    { 596, 119, "env_a", "ATTACK" },
    { 626, 119, "env_d", "DECAY" },
    { 656, 119, "env_s", "SUSTAIN" },
    { 686, 119, "env_r", "RELEASE" },
    { 743, 119, "porta", "PORTAMENTO" },
    { 124, 280, "spread", "SPREAD" },
    { 164, 280, "invert", "INVERT" },
    { 204, 280, "strum", "STRUM" },
    { 430, 280, "satch", "SATCH" },
    { 483, 280, "del_time", "DELAY TIME" },
    { 523, 280, "del_fb", "DELAY FEEDBACK" },
    { 563, 280, "del_mix", "DELAY MIX" },
    { 606, 280, "rev_time", "REVERB TIME" },
    { 646, 280, "rev_size", "REVERB SIZE" },
    { 686, 280, "rev_mix", "REVERB MIX" },
    { 742, 280, "master", "MASTER" },
};

inline constexpr int kNumFaders = 29;
static_assert (sizeof (kFaders) / sizeof (kFaders[0]) == kNumFaders);

//==============================================================================
// Two-position switches: the cap sits at yOff while the parameter is 0, at yOn otherwise.
struct Switch
{
    int32_t x, yOff, yOn;
    const char* id;
};

inline constexpr Switch kSwitches[] = {
    { 199, 119, 138, "pwm_src" },
    { 405, 149, 168, "vcf_pol" },
    { 529, 149, 168, "vca_mode" },
};

inline constexpr int kNumSwitches = 3;
static_assert (sizeof (kSwitches) / sizeof (kSwitches[0]) == kNumSwitches);

//==============================================================================
// Buttons: the face covers (x - 1, y - 1, 19, 12); the LED sits at (ledX, ledY), ledX = -1
// for none. "__set" and "__min" are panel actions, not parameters. An empty label means
// the press shows a status text of its own.
inline constexpr int kButtonFaceWidth = 19;
inline constexpr int kButtonFaceHeight = 12;
inline constexpr int kLedSize = 7;

struct Button
{
    int32_t x, y, ledX, ledY;
    const char* id;
    int32_t value;
    const char* label;

    constexpr Rect face() const noexcept { return { x - 1, y - 1, kButtonFaceWidth, kButtonFaceHeight }; }
    constexpr bool hasLed() const noexcept { return ledX >= 0; }
};

inline constexpr Button kButtons[] = {
    { 93, 129, 112, 130, "range", 2, "RANGE 4'" },
    { 93, 153, 112, 155, "range", 1, "RANGE 8'" },
    { 93, 177, 112, 179, "range", 0, "RANGE 16'" },
    { 195, 182, 214, 183, "wave_pulse", 1, "PULSE" },
    { 195, 212, 214, 214, "wave_saw", 1, "SAW" },
    { 21, 347, 40, 348, "key_on", 1, "KEY MODE" },
    { 52, 347, 71, 348, "arp", 1, "ARP" },
    { 84, 347, -1, -1, "transpose", 1, "" },
    { 21, 373, 40, 374, "__set", 1, "" },
    { 52, 373, 71, 374, "__min", 1, "" },
    { 84, 373, -1, -1, "transpose", -1, "" },
    { 255, 281, 274, 282, "smooth", 1, "SMOOTH" },
    { 296, 281, 315, 282, "sync", 1, "STRUM SYNC" },
    { 255, 325, 274, 326, "mod_oct", 0, "MODIFIERS AT C1" },
    { 255, 349, 274, 350, "mod_oct", 1, "MODIFIERS AT C2" },
    { 255, 373, 274, 374, "mod_oct", 2, "MODIFIERS AT C3" },
    { 296, 325, 315, 326, "ext_mode", 0, "EXTENSIONS: ADD" },
    { 296, 349, 315, 350, "ext_mode", 1, "EXTENSIONS: RETRIGGER" },
    { 296, 373, 315, 374, "mono", 1, "MONO - 202 VOICING" },
    { 363, 281, 382, 282, "chorus", 0, "CHORUS OFF" },
    { 363, 305, 382, 306, "chorus", 1, "CHORUS I" },
    { 363, 329, 382, 330, "chorus", 2, "CHORUS II" },
    { 95, 558, 114, 559, "plate_hold", 1, "HOLD: LATCH MODIFIERS" },
    { 131, 558, 150, 559, "plate_mode", 0, "PLATE: CHORD" },
    { 167, 558, 186, 559, "plate_mode", 1, "PLATE: SCALE" },
};

inline constexpr int kNumButtons = 25;
static_assert (sizeof (kButtons) / sizeof (kButtons[0]) == kNumButtons);

// The MONO button is cloned from the button above it at paint time, and its legend image
// is centred above it.
inline constexpr Rect kMonoCloneFrom { 295, 348, 21, 14 };
inline constexpr int kMonoCloneToY = 372;
inline constexpr Rect kMonoLedCloneFrom { 314, 349, 9, 9 };
inline constexpr int kMonoLedCloneToY = 373;
inline constexpr int kMonoLegendCentreX = 308;
inline constexpr int kMonoLegendBottom = 370;   // the legend's bottom edge (exclusive)
inline constexpr int kMonoLegendWidth = 22;
inline constexpr int kMonoLegendHeight = 7;

//==============================================================================
// Keyboard: 4 octaves of 7 white and 5 black keys; octave 0 holds the modifiers.
inline constexpr int kKeyboardX = 9;
inline constexpr int kKeyboardY = 449;
inline constexpr int kOctaves = 4;
inline constexpr int kWhiteKeys = 28;
inline constexpr int kBlackKeys = 20;
inline constexpr int kWhitePitch = 28;
inline constexpr int kOctaveWidth = 196;
inline constexpr int kWhiteKeyWidth = 25;
inline constexpr int kWhiteKeyHeight = 91;
inline constexpr int kBlackKeyWidth = 20;
inline constexpr int kBlackKeyHeight = 46;      // body rows 449..494, redrawn from the base image
inline constexpr int kBlackKeyHitBottom = 498;  // the key's front edge reaches row 498
inline constexpr int kBlackFrontY = 484;        // lit black-key fronts cover rows 484..498
inline constexpr int kBlackFrontHeight = 15;

inline constexpr int kWhiteSemi[7] = { 0, 2, 4, 5, 7, 9, 11 };
inline constexpr int kBlackSemi[5] = { 1, 3, 6, 8, 10 };
inline constexpr int kBlackRel[5] = { 17, 45, 101, 129, 157 };   // from x = 9 of the octave
inline constexpr int wIdx[12] = { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };
inline constexpr int bIdx[12] = { -1, 0, -1, 1, -1, -1, 2, -1, 3, -1, 4, -1 };

constexpr int whiteKeyX (int k) noexcept { return kKeyboardX + kWhitePitch * k; }
constexpr int blackKeyX (int b) noexcept { return kKeyboardX + kOctaveWidth * (b / 5) + kBlackRel[b % 5]; }

// Lit-key sprites (keys image, 790 x 200): panel x = sprite x + 5.
inline constexpr int kKeysSheetWidth = 790;
inline constexpr int kKeysSheetHeight = 200;
inline constexpr int kKeysSheetOffsetX = 5;
inline constexpr int kKeysWhiteRowY = 40;       // rows 40..130: lit white faces
inline constexpr int kKeysBlackRowY = 155;      // rows 155..169: lit black fronts

// Stars and key labels.
inline constexpr int kWhiteStarY = 505;
inline constexpr int kBlackStarY = 457;
inline constexpr int kWhiteLabelY = 520;
inline constexpr int kWhiteLabelHeight = 12;
inline constexpr int kBlackLabelY = 471;
inline constexpr int kBlackLabelWidth = 24;
inline constexpr int kBlackLabelHeight = 11;

//==============================================================================
// Colours (ARGB).
namespace colour
{
    inline constexpr uint32_t panelGround = 0xff504c4c;
    inline constexpr uint32_t headingRed = 0xffff0000;
    inline constexpr uint32_t headingBlue = 0xff3085ff;
    inline constexpr uint32_t displayRed = 0xffff2b2b;        // display texts, plate press
    inline constexpr uint32_t displayShadow = 0xff3a0d0d;
    inline constexpr uint32_t displayGlass = 0xff0e0e10;      // also the version box
    inline constexpr uint32_t pulldownText = 0xffffffff;
    inline constexpr uint32_t pulldownShadow = 0xff2a2a2a;
    inline constexpr uint32_t whiteKeyLabel = 0xff262626;
    inline constexpr uint32_t blackKeyLabel = 0xffffffff;
    inline constexpr uint32_t blackKeyLabelShadow = 0xff141414;
    inline constexpr uint32_t plateLabel = 0xffffffff;
    inline constexpr uint32_t plateOctaveLabel = 0xffffd9d9;
    inline constexpr uint32_t plateLabelShadow = 0xff5a0a0a;
    inline constexpr uint8_t platePressAlpha = 140;
    inline constexpr uint8_t chordNotesAlpha = 217;
    inline constexpr uint8_t chordInfoAlpha = 178;

    // Popup menus.
    inline constexpr uint32_t menuBackground = 0xff6a6a6a;
    inline constexpr uint32_t menuText = 0xffffffff;
    inline constexpr uint32_t menuHeaderText = 0xffffffff;
    inline constexpr uint32_t menuHighlightBackground = 0xffcc1f1f;
    inline constexpr uint32_t menuHighlightText = 0xffffffff;
}

// Point sizes at which one design pixel of each embedded font is one panel pixel.
inline constexpr float kLcdFontSize = 20.0f;
inline constexpr float kPanelFontSize = 16.0f;
inline constexpr float kSmallFontSize = 8.0f;
inline constexpr float kMenuFontSize = 18.0f;

} // namespace tv16::panel
