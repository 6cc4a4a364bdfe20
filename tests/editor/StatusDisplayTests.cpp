// The timer: messages that fade, header buttons that flash, program changes and chord texts.
#include "EditorTestRig.h"

using namespace tv16::test;

namespace
{
// Writes a chord into the processor's display fields the way the processor publishes one, all
// under displayLock, and fills plateTable with 62 to 73 so that both ends of the editor's
// plateCopy can be checked.
void publishChord (TV16Processor& p, std::vector<int32_t> notes, int root, int degree, const char* name,
                   const char* modifierText)
{
    {
        const juce::SpinLock::ScopedLockType lock (p.displayLock);
        p.displayChord.notes = std::move (notes);
        p.displayChord.root = root;
        p.displayChord.degree = degree;
        p.displayChord.name = name;
        p.displayChord.modifierText = modifierText;
        for (int i = 0; i < 12; ++i)
            p.plateTable[i] = 62 + i;
    }
    // The serial is bumped after the lock is released; the editor takes the new chord on a tick
    // only because this count changed.
    p.displaySerial += 1;
}
} // namespace

TEST (StatusDisplay, aMessageShowsForThirtyTicksAndANewOneStartsAFullThirty)
{
    PanelRig rig;
    EXPECT_TRUE (rig.editor->isTimerRunning());
    EXPECT_EQ (rig.editor->getTimerInterval(), 33);

    rig.editor->showStatus ("CHORUS I");
    rig.ticks (20);
    EXPECT_EQ (rig.editor->statusTicks, 10);

    // A new message restarts the count at 30 instead of adding to what is left: 20 ticks had left
    // 10, and after 29 more ticks the count is 1.
    rig.editor->showStatus ("CHORUS II");
    rig.ticks (29);
    EXPECT_EQ (rig.editor->statusTicks, 1);
    EXPECT_EQ (rig.editor->statusText, "CHORUS II");
    rig.ticks (1);
    EXPECT_EQ (rig.editor->statusTicks, 0);
    // At zero the count stays put; more ticks do not take it below zero.
    rig.ticks (3);
    EXPECT_EQ (rig.editor->statusTicks, 0);
}

TEST (StatusDisplay, headerButtonsStayLitForFiveTicks)
{
    PanelRig rig;
    // The up and down header buttons; four ticks later each flash counter is 1, so the fifth tick
    // turns them off.
    rig.click (700, 20);
    rig.click (700, 45);
    rig.ticks (4);
    EXPECT_EQ (rig.editor->upFlash, 1);
    EXPECT_EQ (rig.editor->downFlash, 1);

    // While lit, both button areas match activeImage pixel for pixel; the presets button, which
    // was not pressed, does not.
    const auto lit = rig.render();
    const auto active = rig.editor->activeImage;
    EXPECT_TRUE (sameArea (lit, active, TV16Editor::kBtnUp));
    EXPECT_TRUE (sameArea (lit, active, TV16Editor::kBtnDown));
    EXPECT_FALSE (sameArea (lit, active, TV16Editor::kBtnPresets));

    rig.ticks (1);
    EXPECT_EQ (rig.editor->upFlash, 0);
    const auto dark = rig.render();
    EXPECT_TRUE (sameArea (dark, rig.editor->baseImage, TV16Editor::kBtnUp));
    EXPECT_TRUE (sameArea (dark, rig.editor->baseImage, TV16Editor::kBtnDown));
}

TEST (StatusDisplay, aProgramChangeAnnouncesThePresetOnce)
{
    PanelRig rig;
    rig.ticks (1);
    EXPECT_TRUE (rig.editor->statusText.isEmpty());

    rig.processor->presetName = "Glass Harp";
    // The editor notices a program change by the serial changing, not by the name; it shows the
    // name upper-cased after "PC  ". The count is 30 after the tick that sets it and 29 after the
    // next.
    rig.processor->programSerial += 1;
    rig.ticks (1);
    EXPECT_EQ (rig.editor->statusText, "PC  GLASS HARP");
    EXPECT_EQ (rig.editor->statusTicks, 30);

    rig.ticks (1);
    EXPECT_EQ (rig.editor->statusTicks, 29);
}

TEST (StatusDisplay, theChordLineFollowsThePublishedChord)
{
    PanelRig rig;
    rig.ticks (1);   // the processor's initial, empty chord
    EXPECT_TRUE (rig.editor->chordNotes.isEmpty());
    // With no chord yet, chordInfo still holds the numeral and the key, and an empty modifier
    // follows the two spaces.
    EXPECT_EQ (rig.editor->chordInfo, "I IN D MINOR  ");

    publishChord (*rig.processor, { 62, 65, 69 }, 62, 0, "Dm", "IN KEY");
    rig.ticks (1);
    EXPECT_EQ (rig.editor->chordName, "Dm");  // minor stays readable as minor
    EXPECT_EQ (rig.editor->chordNotes, "D3 F3 A3");
    EXPECT_EQ (rig.editor->chordInfo, "I IN D MINOR  IN KEY");
    EXPECT_EQ (rig.editor->chordRoot, 62);
    EXPECT_EQ (rig.editor->plateCopy[0], 62);
    EXPECT_EQ (rig.editor->plateCopy[11], 73);

    // The key shown is the key now, picked up with the next published change.
    rig.setPlain ("key_root", 7.0f);
    // With the key now G harmonic minor, chordInfo does not change on the next tick; the new key
    // appears only with the next published chord.
    rig.setPlain ("key_scale", 7.0f);
    rig.ticks (1);
    EXPECT_EQ (rig.editor->chordInfo, "I IN D MINOR  IN KEY");
    publishChord (*rig.processor, { 55, 59, 62, 65 }, 55, 4, "G7", "7");
    rig.ticks (1);
    EXPECT_EQ (rig.editor->chordNotes, "G2 B2 D3 F3");
    EXPECT_EQ (rig.editor->chordInfo, "V IN G HARM MINOR  7");
}

TEST (StatusDisplay, degreesOutsideTheScaleAreClampedAndAnEmptyChordHasNoNotes)
{
    PanelRig rig;
    const std::pair<int, const char*> degrees[] = { { -3, "I" }, { 0, "I" }, { 6, "VII" }, { 9, "VII" } };
    for (const auto& [degree, numeral] : degrees)
    {
        // An empty note list leaves the notes line empty while the name and the info line still
        // update.
        publishChord (*rig.processor, {}, 60, degree, "C", "NOTE");
        rig.ticks (1);
        EXPECT_TRUE (rig.editor->chordNotes.isEmpty());
        EXPECT_EQ (rig.editor->chordInfo, juce::String (numeral) + " IN D MINOR  NOTE");
        EXPECT_EQ (rig.editor->chordName, "C");
    }
}

TEST (StatusDisplay, anEditorOpenedOnASoundingChordShowsItAtTheFirstTick)
{
    TV16Processor processor;
    publishChord (processor, { 50, 53, 57, 60 }, 50, 0, "Dm7", "7");
    std::unique_ptr<TV16Editor> editor (static_cast<TV16Editor*> (processor.createEditor()));
    // A new editor shows nothing until its first timerCallback, which picks up a chord published
    // before the editor existed.
    EXPECT_TRUE (editor->chordName.isEmpty());
    editor->timerCallback();
    EXPECT_EQ (editor->chordName, "Dm7");
    EXPECT_EQ (editor->chordNotes, "D2 F2 A2 C3");
}

TEST (StatusDisplay, theChordLineIsDrawnInTheDisplayRed)
{
    PanelRig rig;
    const auto red = juce::Colour (tv16::panel::colour::displayRed);
    // Both areas lie on the chord line; everything above y 410 must stay the same, so only the
    // chord line repaints.
    const juce::Rectangle<int> nameArea { 206, 417, 90, 22 }, notesArea { 301, 417, 250, 22 };
    rig.ticks (1);
    const auto empty = rig.render();
    EXPECT_EQ (countColour (empty, nameArea, red), 0);

    publishChord (*rig.processor, { 62, 65, 69 }, 62, 0, "Dm", "IN KEY");
    rig.ticks (1);
    const auto image = rig.render();
    // More than 10 display-red pixels in the name area.
    EXPECT_GT (countColour (image, nameArea, red), 10);
    EXPECT_FALSE (sameArea (image, empty, notesArea));
    EXPECT_TRUE (sameArea (image, empty, { 0, 0, 800, 410 }));
}
