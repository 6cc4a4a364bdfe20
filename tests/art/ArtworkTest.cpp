// The panel images are generated: the committed PNGs must be exactly what the generator draws,
// and what it draws must sit where the editor's geometry tables put the live controls.

#include "PanelArtwork.h"
#include "editor/PanelGeometry.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <string>

namespace
{

namespace panel = tv16::panel;

// Checks the generated panel artwork from three sides. One test reruns the generator into a fresh
// temporary directory and requires byte-identical files. The others load the committed PNGs and
// check their sizes and alpha channels, that ink in the sprite sheets stays inside its cells or
// rows, and that slots, button faces and LEDs sit at the coordinates the geometry tables give. The
// pixel helpers below read single pixels through getPixelAt, and no test depends on another having
// run.
const char* const kImageNames[] = { "base.png", "active.png", "ctrl.png", "keys.png", "mono_text.png" };

juce::File resourceDir()
{
    // TV16_RESOURCE_DIR is a macro set at build time, and every committed image in these tests is
    // read from under it.
    return juce::File (TV16_RESOURCE_DIR);
}

juce::Image committed (const char* name)
{
    // A missing or unreadable file yields an invalid image, which the size test catches through
    // isValid before reading any dimension.
    return juce::ImageFileFormat::loadFrom (resourceDir().getChildFile (name));
}

bool isTransparent (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() == 0;
}

bool isOpaque (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() == 255;
}

// Compares rectangle a pixel by pixel with a same-sized rectangle whose top-left corner is (bx,
// by), and stops at the first mismatch. For example, a = {10, 20, 4, 3} with bx = 10 and by = 50
// compares rows 20..22 against rows 50..52 over columns 10..13.
bool sameArea (const juce::Image& image, panel::Rect a, int bx, int by)
{
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (image.getPixelAt (a.x + x, a.y + y) != image.getPixelAt (bx + x, by + y))
                return false;
    return true;
}

// The loops stop before right() and bottom(), so the count covers at most w * h pixels of the
// area.
int countDifferences (const juce::Image& a, const juce::Image& b, panel::Rect area)
{
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

//==============================================================================
TEST (PanelArtwork, GeneratorWritesExactlyTheCommittedImages)
{
    // A child name not yet in use keeps leftovers of an earlier run out of the comparison.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tv16-artwork", "", false);
    juce::StringArray written;
    ASSERT_TRUE (tv16::art::writePanelArtwork (dir, written));
    // One written file is expected per entry of kImageNames.
    EXPECT_EQ (written.size(), 5);

    for (auto* name : kImageNames)
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock fresh, stored;
        ASSERT_TRUE (dir.getChildFile (name).loadFileAsData (fresh));
        ASSERT_TRUE (resourceDir().getChildFile (name).loadFileAsData (stored));
        // The comparison is on file bytes rather than decoded pixels, so a change in how the PNG
        // is encoded fails the test as well.
        EXPECT_TRUE (fresh == stored) << "the drawing code changed: run tv16_artgen resources";
    }

    dir.deleteRecursively();
}

TEST (PanelArtwork, ImagesHaveTheSizesAndTransparencyThePanelExpects)
{
    struct Expect { const char* name; int w, h; bool alpha; };
    const Expect table[] = {
        { "base.png", panel::kWidth, panel::kHeight, false },
        { "active.png", panel::kWidth, panel::kHeight, false },
        { "ctrl.png", panel::kCtrlSheetWidth, panel::kCtrlSheetHeight, true },
        { "keys.png", panel::kKeysSheetWidth, panel::kKeysSheetHeight, true },
        { "mono_text.png", panel::kMonoLegendWidth, panel::kMonoLegendHeight, true },
    };

    for (const auto& e : table)
    {
        SCOPED_TRACE (e.name);
        const auto image = committed (e.name);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.w);
        EXPECT_EQ (image.getHeight(), e.h);
        EXPECT_EQ (image.hasAlphaChannel(), e.alpha);
    }
}

TEST (PanelArtwork, SpriteSheetInkStaysInsideItsFiveCells)
{
    const auto sheet = committed ("ctrl.png");
    const panel::Rect cells[] = { panel::kCellButton, panel::kCellLed, panel::kCellCap, panel::kCellSwitch,
                                  panel::kCellStar };

    // Every pixel outside all five cells must have zero alpha. ASSERT stops at the first stray
    // pixel rather than reporting thousands.
    for (int y = 0; y < sheet.getHeight(); ++y)
        for (int x = 0; x < sheet.getWidth(); ++x)
        {
            bool inCell = false;
            for (const auto& cell : cells)
                inCell = inCell || cell.contains (x, y);
            if (! inCell)
            {
                ASSERT_TRUE (isTransparent (sheet, x, y)) << "stray ink at " << x << "," << y;
            }
        }

    for (const auto& cell : cells)
    {
        int opaque = 0;
        for (int y = cell.y; y < cell.bottom(); ++y)
            for (int x = cell.x; x < cell.right(); ++x)
                opaque += isOpaque (sheet, x, y) ? 1 : 0;
        // opaque * 10 > w * h * 4 means more than 40 percent of the cell is opaque. For a 20 by 20
        // cell of 400 pixels, at least 161 must be opaque.
        EXPECT_GT (opaque * 10, cell.w * cell.h * 4) << "cell at " << cell.x << "," << cell.y << " is mostly empty";
    }

    // The pressed button covers the whole face, so no resting face shows around it.
    for (int y = 0; y < panel::kCellButton.h; ++y)
        for (int x = 0; x < panel::kCellButton.w; ++x)
            EXPECT_TRUE (isOpaque (sheet, panel::kCellButton.x + x, panel::kCellButton.y + y));
}

TEST (PanelArtwork, LitKeysAreGoldOnTheModifierOctaveGreyElsewhereAndNeverHideBlackKeys)
{
    const auto keys = committed ("keys.png");
    // The key sheet starts kKeysSheetOffsetX from the panel origin, so adding dx turns a panel x
    // from whiteKeyX or blackKeyX into a sheet column.
    const int dx = -panel::kKeysSheetOffsetX;

    for (int k = 0; k < panel::kWhiteKeys; ++k)
    {
        SCOPED_TRACE ("white key " + std::to_string (k));
        // Samples the horizontal middle of each white key, 70 rows below the top of the white-key
        // strip.
        const int x = panel::whiteKeyX (k) + dx + panel::kWhiteKeyWidth / 2;
        const auto face = keys.getPixelAt (x, panel::kKeysWhiteRowY + 70);
        ASSERT_EQ (face.getAlpha(), 255);
        const int warmth = (int) face.getRed() - (int) face.getBlue();
        // The first seven white keys must read gold, with red exceeding blue by more than 80.
        // Every later key must read grey, with red and blue within 16 of each other.
        if (k < 7)
            EXPECT_GT (warmth, 80);    // gold
        else
            EXPECT_LT (std::abs (warmth), 16);   // grey
    }

    for (int b = 0; b < panel::kBlackKeys; ++b)
    {
        SCOPED_TRACE ("black key " + std::to_string (b));
        const int x0 = panel::blackKeyX (b) + dx;
        // Rows run from the top of the white strip down to kBlackKeyHitBottom, shifted from panel
        // rows into sheet rows by subtracting kKeyboardY, with the last row included. In that
        // region the lit white face must leave the black key's columns fully transparent.
        for (int y = panel::kKeysWhiteRowY; y <= panel::kKeysWhiteRowY + panel::kBlackKeyHitBottom - panel::kKeyboardY; ++y)
            for (int x = x0; x < x0 + panel::kBlackKeyWidth; ++x)
                ASSERT_TRUE (isTransparent (keys, x, y)) << "lit white face over a black key at " << x << "," << y;

        for (int y = panel::kKeysBlackRowY; y < panel::kKeysBlackRowY + panel::kBlackFrontHeight; ++y)
            for (int x = x0 + 1; x < x0 + panel::kBlackKeyWidth - 1; ++x)
                ASSERT_TRUE (isOpaque (keys, x, y)) << "hole in a lit black front at " << x << "," << y;
    }

    // Rows in neither the white strip nor the black strip must hold no ink at all.
    for (int y = 0; y < keys.getHeight(); ++y)
    {
        const bool whiteRows = y >= panel::kKeysWhiteRowY && y < panel::kKeysWhiteRowY + panel::kWhiteKeyHeight;
        const bool blackRows = y >= panel::kKeysBlackRowY && y < panel::kKeysBlackRowY + panel::kBlackFrontHeight;
        if (! whiteRows && ! blackRows)
        {
            for (int x = 0; x < keys.getWidth(); ++x)
                ASSERT_TRUE (isTransparent (keys, x, y)) << "stray ink at " << x << "," << y;
        }
    }
}

TEST (PanelArtwork, ControlsArePaintedWhereTheGeometryTablesPutThem)
{
    const auto base = committed ("base.png");
    const auto active = committed ("active.png");
    // A pixel counts as dark only when all three channels are below 40.
    auto dark = [] (juce::Colour c) { return c.getRed() < 40 && c.getGreen() < 40 && c.getBlue() < 40; };

    for (const auto& f : panel::kFaders)
    {
        SCOPED_TRACE (f.id);
        // The slot runs under the whole travel of the cap's centre line.
        for (int y = f.y + 6; y <= f.y + 6 + panel::kFaderTravel; ++y)
            ASSERT_TRUE (dark (base.getPixelAt (f.x + 11, y))) << "no slot at row " << y;
    }

    for (const auto& s : panel::kSwitches)
    {
        SCOPED_TRACE (s.id);
        // Covers the slot rows from the off position down to the on position, both offset by 6 and
        // inclusive.
        for (int y = s.yOff + 6; y <= s.yOn + 6; ++y)
            ASSERT_TRUE (dark (base.getPixelAt (s.x + 6, y))) << "no slot at row " << y;
    }

    for (const auto& b : panel::kButtons)
    {
        SCOPED_TRACE (std::string (b.id) + " " + std::to_string (b.value));
        const auto face = base.getPixelAt (b.x + 8, b.y + 4);
        // Uses the same warmth measure as the keys: red minus blue above 80 reads as gold.
        EXPECT_GT ((int) face.getRed() - (int) face.getBlue(), 80) << "no gold button face";

        if (b.hasLed())
        {
            const auto resting = base.getPixelAt (b.ledX + 3, b.ledY + 3);
            const auto lit = active.getPixelAt (b.ledX + 3, b.ledY + 3);
            EXPECT_LT (resting.getRed(), 128) << "LED not dark on the resting panel";
            EXPECT_GT (lit.getRed(), 200) << "LED not lit on the lit panel";
        }
    }
}

TEST (PanelArtwork, MonoButtonCloneRepeatsTheArtworkAlreadyBeneathIt)
{
    const auto base = committed ("base.png");
    // Each source rectangle is compared with a same-sized one in the same columns, moved down to
    // the clone's target row.
    EXPECT_TRUE (sameArea (base, panel::kMonoCloneFrom, panel::kMonoCloneFrom.x, panel::kMonoCloneToY));
    EXPECT_TRUE (sameArea (base, panel::kMonoLedCloneFrom, panel::kMonoLedCloneFrom.x, panel::kMonoLedCloneToY));

    const auto legend = committed ("mono_text.png");
    int white = 0;
    for (int y = 0; y < legend.getHeight(); ++y)
        for (int x = 0; x < legend.getWidth(); ++x)
        {
            const auto c = legend.getPixelAt (x, y);
            // Each legend pixel must be either opaque pure white or fully transparent, never
            // partly transparent. More than 30 pixels must be white.
            if (c.getAlpha() == 255)
            {
                EXPECT_EQ (c, juce::Colours::white);
                ++white;
            }
            else
            {
                EXPECT_EQ (c.getAlpha(), 0);
            }
        }
    EXPECT_GT (white, 30);
}

TEST (PanelArtwork, LitPanelLightsEveryHeaderButton)
{
    const auto base = committed ("base.png");
    const auto active = committed ("active.png");

    for (const auto& r : { panel::kBtnUp, panel::kBtnDown, panel::kBtnPresets })
        EXPECT_GT (countDifferences (base, active, r), r.w * r.h / 2) << "button at " << r.x << "," << r.y;

    // The rest of the header (logo and display) looks the same lit or not.
    EXPECT_EQ (countDifferences (base, active, panel::kLogo), 0);
    EXPECT_EQ (countDifferences (base, active, panel::kDisplayTop), 0);
}

} // namespace
