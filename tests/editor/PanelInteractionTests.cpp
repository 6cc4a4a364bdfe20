// Playing the panel with the mouse: faders, switches, buttons, the strum plate, the keyboard.
#include "EditorTestRig.h"

#include "state/PresetLibrary.h"

using namespace tv16::test;
namespace pan = tv16::panel;

namespace
{
// Counts one parameter's callbacks: every value change, and gesture starts and ends separately. It
// registers on construction and unregisters on destruction, so it is declared after the rig whose
// parameter it watches.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCounter() override { param.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& param;
    int begun = 0, ended = 0, changes = 0;
};

// Records note-ons with channel and velocity, and note-offs by number, in arrival order; tests
// remove it from the keyboard state before it is destroyed.
struct KeyboardSpy : juce::MidiKeyboardState::Listener
{
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        ons.push_back ({ channel, note, velocity });
    }
    void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override { offs.push_back (note); }

    struct On
    {
        int channel, note;
        float velocity;
    };
    std::vector<On> ons;
    std::vector<int> offs;
};

// Pops the plate queue until it is empty and returns the values in order; an early call discards
// whatever was queued before the gesture under test.
std::vector<int> drainPlate (TV16Processor& p)
{
    std::vector<int> cells;
    int32_t cell = 0;
    while (p.plateQueue.pop (cell))
        cells.push_back (cell);
    return cells;
}

// Throws on an unknown id, so a misspelled id fails the test instead of yielding a dangling
// reference.
const pan::Fader& fader (const char* id)
{
    for (const auto& f : pan::kFaders)
        if (juce::String (f.id) == id)
            return f;
    throw std::runtime_error ("no fader");
}
} // namespace

TEST (PanelInteraction, grabbingAFaderAwayFromItsCapMovesItThereAtOnceInOneGesture)
{
    PanelRig rig;
    const auto& f = fader ("vcf_freq");
    GestureCounter gestures (*rig.processor->parameters.getParameter ("vcf_freq"));

    // These two points fix the travel: a press at y + 99 gives zero and a drag to y + 37 gives
    // about two thirds, consistent with 93 pixels of travel from full at y + 6, since (99 - 37) /
    // 93 = 62 / 93 ≈ 0.667.
    rig.press (f.x + 12, f.y + 93 + 6);   // bottom of the slot; the cap sits near the top
    EXPECT_EQ (rig.plain ("vcf_freq"), 0.0f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 0);
    EXPECT_EQ (rig.editor->statusText, "VCF FREQ  0");

    // Moving during the drag changes the value without starting a second gesture.
    rig.drag (f.x + 12, f.y + 6 + 31);
    EXPECT_NEAR (rig.normalised ("vcf_freq"), 2.0f / 3.0f, 0.01f);
    EXPECT_EQ (gestures.begun, 1);

    rig.release (f.x + 12, f.y + 6 + 31);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    // Release ends the gesture and clears the dragged fader index to -1.
    EXPECT_EQ (rig.editor->dragFader, -1);
}

TEST (PanelInteraction, draggingPastEitherEndOfTheSlotGivesFullAndZero)
{
    PanelRig rig;
    for (const auto* id : { "lfo_rate", "env_s", "master", "invert" })
    {
        const auto& f = fader (id);
        rig.press (f.x, f.y + 50);
        // Moving 200 pixels sideways does not drop the fader, and rows 0 and 599 lie beyond both
        // ends of these slots, so the value clamps to exactly 1 and 0.
        rig.drag (f.x + 200, 0);
        EXPECT_EQ (rig.normalised (id), 1.0f) << id;
        rig.drag (f.x - 200, 599);
        EXPECT_EQ (rig.normalised (id), 0.0f) << id;
        rig.release (f.x, 599);
    }
}

TEST (PanelInteraction, syncedFadersReadOutNoteDivisions)
{
    PanelRig rig;
    struct Case
    {
        const char* id;
        bool arp;
        int y;
        const char* shown;
    };
    const int top = 0, bottom = 599;
    // LFO rate and delay time run in opposite directions: the top reads 1/32 for one and 1/1 for
    // the other.
    const Case cases[] = {
        { "lfo_rate", false, top, "LFO RATE  1/32" },
        { "lfo_rate", false, bottom, "LFO RATE  1/1" },
        { "del_time", false, top, "DELAY TIME  1/1" },
        { "del_time", false, bottom, "DELAY TIME  1/32" },
        { "strum", false, top, "STRUM  1/8" },
        { "strum", false, bottom, "STRUM  1/128" },
        { "strum", true, top, "STRUM  ARP 1/2" },
        { "strum", true, bottom, "STRUM  ARP 1/32" },
    };
    // Sync is switched on once; arp is set per case before the press, because the strum readout
    // depends on it.
    rig.setPlain ("sync", 1.0f);
    for (const auto& c : cases)
    {
        rig.setPlain ("arp", c.arp ? 1.0f : 0.0f);
        const auto& f = fader (c.id);
        // Pressing inside the slot grabs the fader, so the drag to row 0 or 599 lands at an end of
        // its range.
        rig.press (f.x, f.y + 40);
        rig.drag (f.x, c.y);
        EXPECT_EQ (rig.editor->statusText, c.shown);
        rig.release (f.x, c.y);
    }

    // Without sync the same top position reads a plain number instead of a note division.
    rig.setPlain ("sync", 0.0f);
    const auto& f = fader ("strum");
    rig.press (f.x, f.y);
    rig.drag (f.x, 0);
    EXPECT_EQ (rig.editor->statusText, "STRUM  10");
    rig.release (f.x, 0);
}

TEST (PanelInteraction, aSwitchSnapsToTheNearerPositionAndATieGoesDown)
{
    PanelRig rig;
    for (int i = 0; i < pan::kNumSwitches; ++i)
    {
        const auto& s = pan::kSwitches[i];
        // Midway between the two positions, shifted by the same 6 pixels as the grab points. A
        // press exactly there snaps down (plain 1); the floored press expects up (plain 0), which
        // only differs when midway falls on a half pixel, as when yOff + yOn is odd.
        const float midway = (float) (s.yOff + s.yOn) / 2.0f + 6.0f;

        rig.pressAt ({ (float) s.x + 5, midway });
        EXPECT_EQ (rig.plain (s.id), 1.0f) << s.id;
        rig.release (s.x, (int) midway);

        rig.press (s.x + 5, (int) std::floor (midway));
        EXPECT_EQ (rig.plain (s.id), 0.0f) << s.id;
        // While held, the switch follows the mouse to whichever position is nearer.
        rig.drag (s.x + 5, 400);   // far below: the lower position
        EXPECT_EQ (rig.plain (s.id), 1.0f) << s.id;
        rig.drag (s.x + 5, 0);
        EXPECT_EQ (rig.plain (s.id), 0.0f) << s.id;
        rig.release (s.x, 0);
    }

    rig.press (205, 150);
    EXPECT_EQ (rig.editor->statusText, "PWM SOURCE  MAN");
    rig.release (205, 150);
    rig.press (410, 180);
    EXPECT_EQ (rig.editor->statusText, "VCF ENV POLARITY  -");
    rig.release (410, 180);
}

TEST (PanelInteraction, buttonsSetTheirParametersAndSayWhatTheyDid)
{
    PanelRig rig;
    struct Case
    {
        int button;
        const char* id;
        float before, after;
        const char* shown;
    };
    // Each case sets the parameter, presses one button and expects the new value, its status text
    // and a 30-tick status timer. Buttons 7 and 10 step transpose by one and stop at +12 and -12.
    const Case cases[] = {
        { 0, "range", 1, 2, "RANGE 4'" },
        { 2, "range", 2, 0, "RANGE 16'" },
        { 3, "wave_pulse", 0, 1, "PULSE  ON" },
        { 4, "wave_saw", 1, 0, "SAW  OFF" },
        { 5, "key_on", 1, 0, "KEY MODE  OFF" },
        { 6, "arp", 0, 1, "ARP  ON" },
        { 7, "transpose", 0, 1, "TRANSPOSE  +1" },
        { 7, "transpose", 12, 12, "TRANSPOSE  +12" },
        { 10, "transpose", 0, -1, "TRANSPOSE  -1" },
        { 10, "transpose", -12, -12, "TRANSPOSE  -12" },
        { 10, "transpose", 1, 0, "TRANSPOSE  +0" },
        { 9, "key_scale", 1, 0, "SCALE  MAJOR" },
        { 9, "key_scale", 4, 1, "SCALE  MINOR" },
        { 11, "smooth", 0, 1, "SMOOTH  ON" },
        { 12, "sync", 1, 0, "STRUM SYNC  OFF" },
        { 15, "mod_oct", 1, 2, "MODIFIERS AT C3" },
        { 17, "ext_mode", 0, 1, "EXTENSIONS: RETRIGGER" },
        { 18, "mono", 0, 1, "MONO - 202 VOICING  ON" },
        { 21, "chorus", 1, 2, "CHORUS II" },
        { 19, "chorus", 2, 0, "CHORUS OFF" },
        { 22, "plate_hold", 0, 1, "HOLD: LATCH MODIFIERS  ON" },
        { 24, "plate_mode", 0, 1, "PLATE: SCALE" },
    };

    for (const auto& c : cases)
    {
        rig.setPlain (c.id, c.before);
        const auto& b = pan::kButtons[c.button];
        // Each press must bump displaySerial exactly once.
        const int serial = rig.processor->displaySerial.load();

        rig.press (b.x + 8, b.y + 5);
        EXPECT_EQ (rig.plain (c.id), c.after) << c.shown;
        EXPECT_EQ (rig.editor->statusText, c.shown);
        EXPECT_EQ (rig.editor->statusTicks, 30);
        // The pressed button index is held until release, then reset to -1.
        EXPECT_EQ (rig.editor->pressedButton, c.button);
        EXPECT_EQ (rig.processor->displaySerial.load(), serial + 1);

        rig.release (b.x + 8, b.y + 5);
        EXPECT_EQ (rig.editor->pressedButton, -1);
    }
}

TEST (PanelInteraction, buttonHitAreasReachTwoPixelsAroundTheFace)
{
    PanelRig rig;
    const auto& chorusII = pan::kButtons[21];
    // Two pixels up and left of the button's origin, and (18, 11), still hit; one pixel further
    // left, or row 12, misses.
    for (const auto& [dx, dy, hits] : { std::tuple { -2, -2, true }, std::tuple { 18, 11, true },
                                        std::tuple { -3, 5, false }, std::tuple { 5, 12, false } })
    {
        // Chorus is reset each time, so a hit shows as 2 and a miss leaves 0.
        rig.setPlain ("chorus", 0.0f);
        rig.click (chorusII.x + dx, chorusII.y + dy);
        EXPECT_EQ (rig.plain ("chorus"), hits ? 2.0f : 0.0f) << dx << "," << dy;
    }
}

TEST (PanelInteraction, theStrumPlatePlaysTheCellUnderTheFingerAndLetsGoOnRelease)
{
    PanelRig rig;
    drainPlate (*rig.processor);

    // Only changes of cell are queued: the press queues cell 0, the move to (252, 600) stays in
    // cell 0 and adds nothing though it is below the plate, then x 254 enters cell 1. Once the
    // plate is held, positions left or right of it clamp to cells 0 and 11.
    rig.press (205, 541);
    rig.drag (252, 600);    // still cell 0: nothing new
    rig.drag (254, 560);    // cell 1
    rig.drag (100, 560);    // left of the plate counts as the first cell
    rig.drag (900, 100);    // right of it as the last
    EXPECT_TRUE (rig.editor->plateDown);
    EXPECT_EQ (rig.editor->plateCell, 11);
    rig.release (900, 100);
    // Release queues -2 after the last cell and clears the held state.
    EXPECT_EQ (drainPlate (*rig.processor), (std::vector<int> { 0, 1, 0, 11, -2 }));
    EXPECT_FALSE (rig.editor->plateDown);
    EXPECT_EQ (rig.editor->plateCell, -1);

    rig.click (788, 570);
    EXPECT_EQ (drainPlate (*rig.processor), (std::vector<int> { 11, -2 }));

    // Presses just outside the plate's left and bottom edges queue nothing; x 205 and y 570 are
    // inside.
    rig.click (204, 555);   // just left of the plate: not the plate
    rig.click (788, 571);   // just below it
    EXPECT_TRUE (drainPlate (*rig.processor).empty());
}

TEST (PanelInteraction, panelKeysPlayTheirNotesMovedByTheModifierOctave)
{
    PanelRig rig;
    KeyboardSpy spy;
    rig.processor->keyboardState.addListener (&spy);

    struct Key
    {
        int x, y, number;
    };
    const Key keys[] = {
        { 15, 530, 36 },     // gold C
        { 30, 460, 37 },     // gold C#
        { 185, 530, 47 },    // gold B
        { 211, 530, 48 },    // first playing C
        { 226, 470, 49 },    // its C#
        { 770, 530, 83 },    // last playing B
    };
    // Each mod_oct step shifts every panel key, gold or playing, by 12: the gold C at mod_oct 2
    // plays 36 + 24 = 60. Every press gives exactly one note-on, on channel 1 at velocity 0.9, and
    // its release turns that note off.
    for (int octave = 0; octave < 3; ++octave)
    {
        rig.setPlain ("mod_oct", (float) octave);
        for (const auto& k : keys)
        {
            spy.ons.clear();
            rig.press (k.x, k.y);
            ASSERT_EQ (spy.ons.size(), 1u);
            EXPECT_EQ (spy.ons[0].channel, 1);
            EXPECT_EQ (spy.ons[0].note, k.number + 12 * octave) << "C" << octave + 1;
            EXPECT_FLOAT_EQ (spy.ons[0].velocity, 0.9f);
            rig.release (k.x, k.y);
            EXPECT_FALSE (rig.processor->keyboardState.isNoteOn (1, k.number + 12 * octave));
        }
    }

    // Status and pressed-key state for a white gold key and a black one.
    rig.press (15, 530);
    EXPECT_EQ (rig.editor->statusText, "BASS");
    EXPECT_EQ (rig.editor->pressedKey, 0);
    EXPECT_FALSE (rig.editor->pressedKeyBlack);
    rig.release (15, 530);
    rig.press (54 + 5, 460);
    EXPECT_EQ (rig.editor->statusText, "11");
    EXPECT_EQ (rig.editor->pressedKey, 1);
    EXPECT_TRUE (rig.editor->pressedKeyBlack);
    rig.release (54 + 5, 460);

    rig.processor->keyboardState.removeListener (&spy);
}

TEST (PanelInteraction, releasingThePanelKeyAlsoReleasesNotesHeldByAMidiKeyboard)
{
    PanelRig rig;
    // Notes held from outside the panel; the panel itself plays on channel 1.
    rig.processor->keyboardState.noteOn (1, 70, 1.0f);
    rig.processor->keyboardState.noteOn (2, 71, 1.0f);
    rig.press (211, 530);
    rig.release (211, 530);
    // Releasing a panel key turns off every channel-1 note, including note 70 it never played,
    // while the channel-2 note stays on.
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (rig.processor->keyboardState.isNoteOn (1, note)) << note;
    EXPECT_TRUE (rig.processor->keyboardState.isNoteOn (2, 71));
}

TEST (PanelInteraction, setKeyModeTakesTheNextPlayingKeyAsTheRoot)
{
    PanelRig rig;
    KeyboardSpy spy;
    rig.processor->keyboardState.addListener (&spy);
    const auto& set = pan::kButtons[8];

    rig.click (set.x + 5, set.y + 5);
    EXPECT_TRUE (rig.editor->setKeyMode);
    EXPECT_EQ (rig.editor->statusText, "SET KEY: PLAY THE ROOT");

    rig.press (15, 530);   // a gold key plays its modifier and keeps SET armed
    rig.release (15, 530);
    EXPECT_EQ (spy.ons.size(), 1u);
    EXPECT_TRUE (rig.editor->setKeyMode);

    spy.ons.clear();
    // 9 + 28 * 9 is the left edge of the tenth white key if white keys are 28 pixels wide from x =
    // 9; the first seven are the gold octave, so this is E. The press plays nothing, sets key_root
    // to 4 and disarms.
    rig.press (9 + 28 * 9 + 5, 530);   // E of the first playing octave
    EXPECT_TRUE (spy.ons.empty());
    EXPECT_EQ (rig.editor->pressedKey, -1);
    EXPECT_EQ (rig.plain ("key_root"), 4.0f);
    EXPECT_FALSE (rig.editor->setKeyMode);
    EXPECT_EQ (rig.editor->statusText, "KEY  E MINOR");
    rig.release (9 + 28 * 9 + 5, 530);

    // A second click of SET while armed cancels instead of re-arming.
    rig.click (set.x + 5, set.y + 5);
    rig.click (set.x + 5, set.y + 5);
    EXPECT_FALSE (rig.editor->setKeyMode);
    EXPECT_EQ (rig.editor->statusText, "SET CANCELLED");

    rig.press (211, 530);   // disarmed: the key plays again
    EXPECT_EQ (spy.ons.size(), 1u);
    rig.release (211, 530);
    rig.processor->keyboardState.removeListener (&spy);
}

TEST (PanelInteraction, aRightClickOnAFaderOpensTheSizeMenuAndLeavesTheFader)
{
    PanelRig rig;
    ASSERT_EQ (visibleMenus(), 0);
    const auto& f = fader ("env_a");
    const float before = rig.normalised ("env_a");
    GestureCounter gestures (*rig.processor->parameters.getParameter ("env_a"));

    // A right press opens one menu and leaves the fader untouched: no value change, no gesture, no
    // drag.
    rig.press (f.x + 5, f.y + 90, true);
    EXPECT_EQ (rig.normalised ("env_a"), before);
    EXPECT_EQ (gestures.begun, 0);
    EXPECT_EQ (rig.editor->dragFader, -1);
    EXPECT_EQ (visibleMenus(), 1);
    closeMenus();
}

TEST (PanelInteraction, thePresetArrowsStepThroughTheListAndLightUp)
{
    PanelRig rig;
    const auto list = tv16PresetList (tv16PresetFolder());
    // The arrow tests use the real folder tv16PresetFolder returns and need more than two presets
    // there.
    ASSERT_GT (list.size(), 2);

    rig.click (700, 20);   // up: from a name not in the list to the last preset
    EXPECT_EQ (rig.processor->presetName, list.getLast().getFileNameWithoutExtension());
    EXPECT_EQ (rig.editor->statusText, "LOADED  " + list.getLast().getFileNameWithoutExtension().toUpperCase());
    // Each arrow press starts its flash counter at 5.
    EXPECT_EQ (rig.editor->upFlash, 5);

    rig.click (700, 45);   // down: wraps to the first
    EXPECT_EQ (rig.processor->presetName, list.getFirst().getFileNameWithoutExtension());
    EXPECT_EQ (rig.editor->downFlash, 5);
}

TEST (PanelInteraction, thePresetArrowsSayWhenThereIsNothingToStepTo)
{
    PanelRig rig;
    // This deletes the preset folder on disk, so the list is empty and the press leaves the fresh
    // processor's INIT name.
    tv16PresetFolder().deleteRecursively();
    rig.click (700, 45);
    EXPECT_EQ (rig.editor->statusText, "NO PRESETS SAVED");
    EXPECT_EQ (rig.processor->presetName, "INIT");
}

TEST (PanelInteraction, aPressOnNothingChangesNothing)
{
    PanelRig rig;
    // The whole parameter state as XML, so a change anywhere fails the comparison.
    const auto state = rig.processor->parameters.copyState().toXmlString();
    rig.click (5, 5);
    rig.click (240, 100);
    rig.click (400, 444);   // between the chord line (a control of its own) and the keys
    EXPECT_EQ (rig.processor->parameters.copyState().toXmlString(), state);
    // Presses on empty areas also leave the status line empty.
    EXPECT_TRUE (rig.editor->statusText.isEmpty());
}
