// What the panel shows: caps, switches, LEDs, lit keys and stars, plate labels, displays.
#include "EditorTestRig.h"

#include "engine/ChordTypes.h"

using namespace tv16::test;
namespace pan = tv16::panel;

namespace
{
// Whole white key k in panel coordinates, from the keyboard's top, full key height.
juce::Rectangle<int> whiteKeyArea (int k) { return { pan::whiteKeyX (k), pan::kKeyboardY, pan::kWhiteKeyWidth, pan::kWhiteKeyHeight }; }
// The front strip of black key b, starting at kBlackFrontY and kBlackFrontHeight tall.
juce::Rectangle<int> blackFrontArea (int b) { return { pan::blackKeyX (b), pan::kBlackFrontY, pan::kBlackKeyWidth, pan::kBlackFrontHeight }; }

// The lit face of a white key, between the black keys' fronts and the star row.
::testing::AssertionResult whiteKeyLit (const juce::Image& panel, const juce::Image& keys, int k)
{
    // Compares a 10-row strip 46 rows below the key's top with the same strip of the keys sheet's
    // white row. The sheet's x runs kKeysSheetOffsetX behind the panel's, so the source x is
    // shifted back by that amount.
    const int x = pan::whiteKeyX (k);
    return cellDrawnAt (panel, keys, { x - pan::kKeysSheetOffsetX, pan::kKeysWhiteRowY + 46, pan::kWhiteKeyWidth, 10 },
                        x, pan::kKeyboardY + 46);
}

::testing::AssertionResult blackKeyLit (const juce::Image& panel, const juce::Image& keys, int b)
{
    // The whole front of black key b must come from the keys sheet's black row, shifted by the
    // same sheet offset.
    const int x = pan::blackKeyX (b);
    return cellDrawnAt (panel, keys, { x - pan::kKeysSheetOffsetX, pan::kKeysBlackRowY, pan::kBlackKeyWidth, pan::kBlackFrontHeight },
                        x, pan::kBlackFrontY);
}
} // namespace

TEST (PanelRender, everyFaderCapSitsAtItsTableRowAtMaximumAnd93PixelsLowerAtMinimum)
{
    PanelRig rig;
    // Both ends of the range are checked: value 1 must put every cap at its table row and value 0
    // exactly 93 pixels lower. The cap must never also show at the other position.
    for (const float value : { 1.0f, 0.0f })
    {
        for (const auto& f : pan::kFaders)
            rig.processor->parameters.getParameter (f.id)->setValueNotifyingHost (value);
        const auto image = rig.render();

        for (const auto& f : pan::kFaders)
        {
            const int expectedY = value > 0.5f ? f.y : f.y + 93;
            const int otherY = value > 0.5f ? f.y + 93 : f.y;
            EXPECT_TRUE (cellDrawnAt (image, rig.editor->ctrlImage, TV16Editor::kCellCap, f.x, expectedY)) << f.id;
            EXPECT_FALSE (cellDrawnAt (image, rig.editor->ctrlImage, TV16Editor::kCellCap, f.x, otherY)) << f.id;
        }
    }
}

TEST (PanelRender, aFaderWithoutParameterRestsAtTheBottom)
{
    PanelRig rig;
    // A fader whose id names no parameter, painted alone into a blank image so only its cap can
    // appear there.
    const pan::Fader unknown { 18, 119, "no_such_control", "NOTHING" };

    juce::Image image (juce::Image::ARGB, 800, 600, true);
    {
        juce::Graphics g (image);
        rig.editor->paintFader (g, unknown);
    }

    // Without a parameter, the cap is drawn at the minimum position, 93 pixels below the fader's
    // row.
    EXPECT_TRUE (cellDrawnAt (image, rig.editor->ctrlImage, TV16Editor::kCellCap, 18, 119 + 93));
    EXPECT_EQ (rig.editor->pv ("no_such_control"), 0.0f);
    rig.editor->setPv ("no_such_control", 5.0f);   // nothing to set, nothing breaks
}

TEST (PanelRender, switchCapsSitAtTheirOffAndOnRows)
{
    PanelRig rig;
    for (const int value : { 0, 1 })
    {
        // Plain 0 must put every switch cap at its yOff row and 1 at its yOn row, never at both.
        for (const auto& s : pan::kSwitches)
            rig.setPlain (s.id, (float) value);
        const auto image = rig.render();
        for (const auto& s : pan::kSwitches)
        {
            EXPECT_TRUE (cellDrawnAt (image, rig.editor->ctrlImage, TV16Editor::kCellSwitch, s.x, value ? s.yOn : s.yOff)) << s.id;
            EXPECT_FALSE (cellDrawnAt (image, rig.editor->ctrlImage, TV16Editor::kCellSwitch, s.x, value ? s.yOff : s.yOn)) << s.id;
        }
    }
}

TEST (PanelRender, theLedOfTheCurrentChoiceIsLitAndItsNeighboursAreDark)
{
    PanelRig rig;
    // Each id is paired with its number of choices, and every value of each is tried in turn.
    const std::pair<const char*, int> choices[] = { { "range", 3 }, { "chorus", 3 }, { "mod_oct", 3 },
                                                    { "ext_mode", 2 }, { "plate_mode", 2 } };
    for (const auto& [id, count] : choices)
    {
        for (int value = 0; value < count; ++value)
        {
            rig.setPlain (id, (float) value);
            const auto image = rig.render();
            for (const auto& b : pan::kButtons)
            {
                // Only the buttons of the current parameter are checked. The one whose value
                // matches shows the LED cell; the others leave their 7 by 7 LED square exactly as
                // in the base image.
                if (juce::String (b.id) != id)
                    continue;
                if (b.value == value)
                    EXPECT_TRUE (cellDrawnAt (image, rig.editor->ctrlImage, TV16Editor::kCellLed, b.ledX, b.ledY)) << b.label;
                else
                    EXPECT_TRUE (sameArea (image, rig.editor->baseImage, { b.ledX, b.ledY, 7, 7 })) << b.label;
            }
        }
    }
}

TEST (PanelRender, heldModifiersLightTheirGoldKeysAndStars)
{
    PanelRig rig;
    const auto plain = rig.render();
    // heldMods is a bit set; together min and six light white key 4 and black key 0.
    rig.processor->heldMods = tv16::mod::min | tv16::mod::six;   // white key G, black key C#
    const auto image = rig.render();
    const auto& keys = rig.editor->keysImage;

    EXPECT_TRUE (whiteKeyLit (image, keys, 4));
    EXPECT_TRUE (blackKeyLit (image, keys, 0));
    // White-key stars sit on row 505, 28 pixels apart starting at x 15. The star for black key 0
    // sits at x 30 on row 457.
    EXPECT_TRUE (cellDrawnAt (image, rig.editor->ctrlImage, TV16Editor::kCellStar, 15 + 28 * 4, 505));
    EXPECT_TRUE (cellDrawnAt (image, rig.editor->ctrlImage, TV16Editor::kCellStar, 17 + 13, 457));

    // On the other white keys, the lit strip (rows 499 to 539) must stay as in the plain render,
    // and so must the other black fronts.
    for (const int k : { 0, 1, 2, 3, 5, 6 })
        EXPECT_TRUE (sameArea (image, plain, { pan::whiteKeyX (k), 499, pan::kWhiteKeyWidth, 41 })) << "white key " << k;
    for (const int b : { 1, 2, 3, 4 })
        EXPECT_TRUE (sameArea (image, plain, blackFrontArea (b))) << "black key " << b;
}

TEST (PanelRender, latchedModifiersOfTheCurrentRootShowOnlyWhileHoldIsOn)
{
    PanelRig rig;
    const auto plain = rig.render();
    // latchedMods is indexed by root; only the entry for lastRootPc may be shown.
    rig.processor->lastRootPc = 2;
    rig.processor->latchedMods[2] = tv16::mod::dim;
    rig.processor->latchedMods[5] = tv16::mod::bass;   // another root's latch stays hidden

    const auto holdOff = rig.render();
    // With hold off, the whole keyboard band (rows 449 to 539) matches the plain render even
    // though latches are stored.
    EXPECT_TRUE (sameArea (holdOff, plain, { 0, 449, 800, 91 }));

    rig.setPlain ("plate_hold", 1.0f);
    const auto holdOn = rig.render();
    // With hold on, dim lights white key 6 and its star, while key 0 stays plain.
    EXPECT_TRUE (whiteKeyLit (holdOn, rig.editor->keysImage, 6));
    EXPECT_TRUE (cellDrawnAt (holdOn, rig.editor->ctrlImage, TV16Editor::kCellStar, 15 + 28 * 6, 505));
    EXPECT_TRUE (sameArea (holdOn, plain, { pan::whiteKeyX (0), 499, pan::kWhiteKeyWidth, 41 }));
}

TEST (PanelRender, soundingNotesLightTheirKeysInThePlayingOctavesOnly)
{
    PanelRig rig;
    rig.setPlain ("mod_oct", 1.0f);   // playing octaves start at note 60
    const auto silent = rig.render();

    auto& voices = rig.processor->voiceNote;
    voices[0] = 59;        // below the playing octaves
    voices[1] = 60 + 36;   // above them
    const auto outside = rig.render();
    // Notes outside the three playing octaves, 60 to 95 here, light nothing in the keyboard band.
    EXPECT_TRUE (sameArea (outside, silent, { 0, 449, 800, 91 }));

    voices[2] = 60;        // C of the first playing octave: white key 7
    voices[3] = 60 + 13;   // C# of the second: black key 10
    const auto image = rig.render();
    const auto& keys = rig.editor->keysImage;
    // A sounding white key shows the full lit key from the sheet: 25 pixels wide starting 5 left
    // of the key, sheet rows 40 to 130, placed at panel row 449.
    EXPECT_TRUE (cellDrawnAt (image, keys, { pan::whiteKeyX (7) - 5, 40, 25, 91 }, pan::whiteKeyX (7), 449));
    EXPECT_TRUE (blackKeyLit (image, keys, 10));

    // Nothing else on the playing keys changed.
    const juce::Rectangle<int> lit[] = { whiteKeyArea (7), blackFrontArea (10) };
    // Counts the pixels from key 7 to the right edge of the keyboard band that differ from the
    // silent render outside the two lit keys. Any stray highlight makes the count nonzero.
    int changed = 0;
    for (int y = 449; y < 540; ++y)
        for (int x = pan::whiteKeyX (7); x < 800; ++x)
        {
            bool inLit = false;
            for (const auto& r : lit)
                inLit = inLit || r.contains (x, y);
            if (! inLit && image.getPixelAt (x, y) != silent.getPixelAt (x, y))
                ++changed;
        }
    EXPECT_EQ (changed, 0);
}

TEST (PanelRender, theChordRootGetsAStarWhileTheChordSounds)
{
    PanelRig rig;
    rig.setPlain ("mod_oct", 1.0f);
    {
        // displayChord is written under displayLock. The serial bump and one tick let the editor
        // take up the new chord.
        const juce::SpinLock::ScopedLockType lock (rig.processor->displayLock);
        rig.processor->displayChord.root = 62;   // D of the first playing octave
    }
    rig.processor->displaySerial += 1;
    rig.ticks (1);

    // Note 62 is the white key after key 7, so its star sits at (7 + 1) * 28 + 15 on row 505.
    const int starX = (7 + 1) * 28 + 15;
    // The chord alone draws no star; the star appears only once a voice sounds the root.
    EXPECT_FALSE (cellDrawnAt (rig.render(), rig.editor->ctrlImage, TV16Editor::kCellStar, starX, 505));
    rig.processor->voiceNote[4] = 62;
    EXPECT_TRUE (cellDrawnAt (rig.render(), rig.editor->ctrlImage, TV16Editor::kCellStar, starX, 505));
}

TEST (PanelRender, plateLabelsMarkEachNewOctaveOnce)
{
    PanelRig rig;
    const auto markerPixels = [&] (const juce::Image& image, int cell) {
        // Counts the pixels in the octave-label colour inside the label area of one plate cell.
        // Cells are 48 pixels wide, starting at x 205.
        return countColour (image, { 205 + 48 * cell + 2, 572, 18, 14 }, juce::Colour (pan::colour::plateOctaveLabel));
    };

    struct Case
    {
        int notes[12];
        std::vector<int> marked;
    };
    // A cell is marked when its note's octave (note / 12) differs from the cell before it, and
    // cell 0 always is. In the third case, 59 drops to octave 4 at cell 2 and 72 rises to octave 6
    // at cell 4, while 61 after 60 and 58 after 59 stay unmarked.
    const Case cases[] = {
        { { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67 }, { 0, 7 } },
        { { 62, 65, 69, 74, 77, 81, 86, 89, 93, 98, 101, 105 }, { 0, 3, 6, 9 } },
        { { 60, 61, 59, 58, 72, 73, 74, 75, 76, 77, 78, 79 }, { 0, 2, 4 } },
    };

    for (const auto& c : cases)
    {
        // plateCopy is written directly, so the notes reach the render without passing through the
        // processor.
        std::copy (std::begin (c.notes), std::end (c.notes), rig.editor->plateCopy);
        const auto image = rig.render();
        for (int cell = 0; cell < 12; ++cell)
        {
            const bool marked = std::find (c.marked.begin(), c.marked.end(), cell) != c.marked.end();
            if (marked)
                EXPECT_GT (markerPixels (image, cell), 3) << "cell " << cell;
            else
                EXPECT_EQ (markerPixels (image, cell), 0) << "cell " << cell;
        }
    }
}

TEST (PanelRender, theTopDisplayShowsAStatusMessageThenFallsBackToThePresetName)
{
    // The reference rig shows the expected text as its preset name, so its display is the picture
    // the status must match.
    PanelRig rig, reference;
    const auto display = TV16Editor::kDisplayTop.expanded (2);
    rig.processor->presetName = "Warm Strings";

    rig.editor->showStatus ("CHORUS II");
    reference.processor->presetName = "chorus ii";   // shown upper-cased
    EXPECT_TRUE (sameArea (rig.render(), reference.render(), display));

    // After 29 more ticks the status is still up. The 30th tick brings the preset name back,
    // upper-cased.
    rig.ticks (29);
    EXPECT_TRUE (sameArea (rig.render(), reference.render(), display));

    rig.ticks (1);
    reference.processor->presetName = "WARM STRINGS";
    const auto named = rig.render();
    EXPECT_TRUE (sameArea (named, reference.render(), display));
    // The name is drawn in the display's red, so the display is not blank.
    EXPECT_GT (countColour (named, TV16Editor::kDisplayTop, juce::Colour (pan::colour::displayRed)), 50);
}

TEST (PanelRender, theVersionBoxShowsOnlyWhileThePointerIsOnTheTitlePlate)
{
    PanelRig rig;
    // The version box is 170 by 18 at (20, 56); its corners and its text are red while it is
    // shown.
    const auto box = juce::Rectangle<int> (20, 56, 170, 18);
    const auto red = juce::Colour (pan::colour::displayRed);

    rig.hover (100, 30);
    const auto shown = rig.render();
    EXPECT_EQ (shown.getPixelAt (20, 56), red);
    EXPECT_EQ (shown.getPixelAt (189, 73), red);
    EXPECT_GT (countColour (shown, box.reduced (2), red), 30);   // the version text

    // Points around the title plate's edge: at these heights x 20 and x 219 count as over the
    // plate, while x 19 and x 220 do not. A point far away hides the box and leaves the base
    // image.
    for (const auto& [x, y, over] : { std::tuple { 219, 52, true }, std::tuple { 220, 52, false },
                                      std::tuple { 19, 30, false }, std::tuple { 20, 15, true },
                                      std::tuple { 400, 300, false } })
    {
        rig.hover (x, y);
        const auto image = rig.render();
        if (over)
            EXPECT_TRUE (sameArea (image, shown, box)) << x << "," << y;
        else
            EXPECT_TRUE (sameArea (image, rig.editor->baseImage, box)) << x << "," << y;
    }
}

TEST (PanelRender, theTextCacheStartsAfreshPast300EntriesWithoutChangingThePanel)
{
    PanelRig rig;
    rig.ticks (1);
    const auto before = rig.render();

    juce::Image scratch (juce::Image::ARGB, 800, 600, true);
    juce::Graphics g (scratch);
    size_t largest = 0;
    // Each new string adds a cache entry. The loop stops at the first call after which the cache
    // is smaller than its largest size so far.
    for (int i = 0; rig.editor->textCache.size() >= largest; ++i)
    {
        largest = std::max (largest, rig.editor->textCache.size());
        rig.editor->pixelText (g, rig.editor->panelFont, 16.0f, "TEXT " + juce::String (i), { 0, 0, 100, 20 },
                               juce::Justification::centredLeft, juce::Colours::white, juce::Colours::black, 0);
    }
    // The cache grows to 301 entries, and the next new string empties it, leaving only that
    // string.
    EXPECT_EQ (largest, 301u);
    EXPECT_EQ (rig.editor->textCache.size(), 1u);

    // Emptying the cache must not change anything on the panel.
    EXPECT_TRUE (sameArea (rig.render(), before, { 0, 0, 800, 600 }));
}

TEST (PanelRender, pixelTextIsHardEdgedAndSitsOnWholePixels)
{
    PanelRig rig;
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (image);
        rig.editor->pixelText (g, rig.editor->panelFont, 16.0f, "D MINOR", { 10, 5, 100, 20 },
                               juce::Justification::centredLeft, juce::Colours::white, juce::Colour (0xff2a2a2a), 0);
    }
    int ink = 0, shade = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Every pixel is either untouched or fully opaque, so no edge is smoothed.
            EXPECT_TRUE (c.getAlpha() == 0 || c.getAlpha() == 255) << x << "," << y;
            ink += c == juce::Colours::white;
            shade += c == juce::Colour (0xff2a2a2a);
            if (c == juce::Colours::white)
            {
                // The white ink stays inside the given rectangle: x 10 to 109 and y 5 to 24.
                EXPECT_TRUE (x >= 10 && x < 110 && y >= 5 && y < 25);
            }
        }
    EXPECT_GT (ink, 40);
    // The second colour passed to pixelText is drawn as well.
    EXPECT_GT (shade, 5);
}

TEST (PanelRender, switchLedsFollowTheirParametersAndTheSetAndMinorButtons)
{
    PanelRig rig;
    // Renders afresh on each call and checks the LED cell of the given button.
    const auto ledLit = [&] (int button) {
        const auto& b = pan::kButtons[button];
        return cellDrawnAt (rig.render(), rig.editor->ctrlImage, TV16Editor::kCellLed, b.ledX, b.ledY);
    };

    struct Case
    {
        int button;
        const char* id;
        float value;
        bool lit;
    };
    // Each case sets one plain value, then checks one LED. Button 9 lights for key_scale 1 only,
    // not for 0 or 7.
    const Case cases[] = {
        { 3, "wave_pulse", 1, true }, { 3, "wave_pulse", 0, false }, { 12, "sync", 1, true },
        { 12, "sync", 0, false },     { 18, "mono", 1, true },       { 22, "plate_hold", 1, true },
        { 9, "key_scale", 1, true },  { 9, "key_scale", 0, false },  { 9, "key_scale", 7, false },
    };
    for (const auto& c : cases)
    {
        rig.setPlain (c.id, c.value);
        EXPECT_EQ ((bool) ledLit (c.button), c.lit) << c.id << " " << c.value;
    }

    EXPECT_FALSE (ledLit (8));
    // Button 8's LED follows setKeyMode rather than a parameter.
    rig.editor->setKeyMode = true;
    EXPECT_TRUE (ledLit (8));
}

TEST (PanelRender, aHeldButtonLooksPressedAndTheMonoButtonHasItsLegend)
{
    PanelRig rig;
    const auto& chorusI = pan::kButtons[20];
    // The press is held without a release, so the button shows its pressed cell, drawn one pixel
    // up and left of the button.
    rig.press (chorusI.x + 5, chorusI.y + 5);
    const auto held = rig.render();
    EXPECT_TRUE (cellDrawnAt (held, rig.editor->ctrlImage, TV16Editor::kCellButton, chorusI.x - 1, chorusI.y - 1));
    rig.release (chorusI.x + 5, chorusI.y + 5);
    const auto released = rig.render();
    EXPECT_FALSE (cellDrawnAt (released, rig.editor->ctrlImage, TV16Editor::kCellButton, chorusI.x - 1, chorusI.y - 1));

    const auto& mono = rig.editor->monoImage;
    // The mono legend image is centred on x 308, with its bottom at row 370.
    EXPECT_TRUE (cellDrawnAt (released, mono, mono.getBounds(), 308 - mono.getWidth() / 2, 370 - mono.getHeight()));
    // The 21 by 14 patch at (295, 372) must match the base image at (295, 348), 24 rows higher.
    EXPECT_TRUE (sameArea (released.getClippedImage ({ 295, 372, 21, 14 }), rig.editor->baseImage.getClippedImage ({ 295, 348, 21, 14 }),
                           { 0, 0, 21, 14 }));
}

TEST (PanelRender, thePressedPlateCellGlowsRedUntilReleased)
{
    PanelRig rig;
    const auto before = rig.render();
    // Plate cell 3 spans x 349 to 396 and rows 541 to 570.
    const juce::Rectangle<int> cell3 { 205 + 48 * 3, 541, 48, 30 };
    rig.press (cell3.getCentreX(), cell3.getCentreY());
    const auto pressed = rig.render();
    const auto glow = pressed.getPixelAt (cell3.getX() + 2, cell3.getY() + 2);
    const auto ground = before.getPixelAt (cell3.getX() + 2, cell3.getY() + 2);
    // While the cell is held, its corner is redder than before and the rest of the plate row is
    // unchanged. The release restores the whole row.
    EXPECT_GT (glow.getRed(), ground.getRed());
    EXPECT_TRUE (sameArea (pressed, before, { 0, 541, cell3.getX(), 30 }));
    EXPECT_TRUE (sameArea (pressed, before, { cell3.getRight(), 541, 800 - cell3.getRight(), 30 }));
    rig.release (cell3.getCentreX(), cell3.getCentreY());
    EXPECT_TRUE (sameArea (rig.render(), before, { 0, 541, 800, 30 }));
}
