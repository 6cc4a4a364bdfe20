// The embedded fonts are built from the pixel designs in tools/fonts. Rendered the way the panel
// renders text (four times the size, outlines on whole pixels, coverage above one half), each
// must give back its design pixel for pixel at the point size the panel uses.

#include "PixelCanvas.h"
#include "PixelFont.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <string>

namespace
{

struct FontCase
{
    const char* fontFile;
    const char* designFile;
};

const FontCase kFonts[] = {
    { "lcdfont.ttf", "lcdfont.glyphs" },
    { "d808.ttf", "d808.glyphs" },
    { "font04.ttf", "font04.glyphs" },
};

juce::String printableAscii()
{
    juce::String all;
    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
        all += juce::String::charToString (c);
    return all;
}

juce::Typeface::Ptr loadTypeface (const char* fileName)
{
    juce::MemoryBlock data;
    if (! juce::File (TV16_RESOURCE_DIR).getChildFile (fileName).loadFileAsData (data))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

// Ink of one line of text at one pixel per design pixel: the line box's top row is y = 0 and
// the baseline lies pointSize rows below it.
std::vector<bool> renderedInk (const juce::Font& font, const juce::String& text, int w, int h, int pointSize)
{
    constexpr int sub = 4;
    juce::Image canvas (juce::Image::ARGB, w * sub, h * sub, true, juce::SoftwareImageType());
    {
        juce::Graphics g (canvas);
        g.setColour (juce::Colours::white);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font.withHeight ((float) (pointSize * sub)), text, 0.0f, (float) (pointSize * sub));
        glyphs.draw (g);
    }

    std::vector<bool> ink ((size_t) (w * h));
    const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int coverage = 0;
            for (int sy = 0; sy < sub; ++sy)
                for (int sx = 0; sx < sub; ++sx)
                    coverage += pixels.getPixelColour (x * sub + sx, y * sub + sy).getAlpha();
            ink[(size_t) (y * w + x)] = coverage > 2040;
        }
    return ink;
}

std::vector<bool> designedInk (const tv16::art::PixelFont& design, const juce::String& text, int w, int h)
{
    tv16::art::PixelCanvas canvas (w, h, true);
    design.draw (canvas, text, 0, design.lineTop(), juce::Colours::white);

    std::vector<bool> ink ((size_t) (w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ink[(size_t) (y * w + x)] = canvas.image().getPixelAt (x, y).getAlpha() == 255;
    return ink;
}

TEST (PanelFonts, HeightAndPointHeightMeanTheSameSize)
{
    for (const auto& f : kFonts)
    {
        SCOPED_TRACE (f.fontFile);
        auto typeface = loadTypeface (f.fontFile);
        ASSERT_NE (typeface, nullptr);

        const auto font = juce::Font (typeface).withHeight (20.0f);
        EXPECT_FLOAT_EQ (font.getHeightInPoints(), 20.0f);
        EXPECT_FLOAT_EQ (font.withPointHeight (8.0f).getHeight(), 8.0f);
        EXPECT_EQ (font.getTypefaceName().startsWith ("Torval"), true) << font.getTypefaceName();
    }
}

TEST (PanelFonts, EveryPrintableCharacterRendersExactlyAsDesignedAtThePanelSize)
{
    const auto text = printableAscii();

    for (const auto& f : kFonts)
    {
        SCOPED_TRACE (f.fontFile);
        auto typeface = loadTypeface (f.fontFile);
        ASSERT_NE (typeface, nullptr);

        const auto designText = juce::File (TV16_FONT_DESIGN_DIR).getChildFile (f.designFile).loadFileAsString();
        ASSERT_TRUE (designText.isNotEmpty());
        const tv16::art::PixelFont design (designText.toRawUTF8());
        for (auto c : text)
            ASSERT_TRUE (design.hasGlyph (c)) << "design lacks " << (int) c;

        const int w = design.textWidth (text) + 8;
        const int h = design.pointSize() + 8;   // room for descenders below the line box
        const auto rendered = renderedInk (juce::Font (typeface), text, w, h, design.pointSize());
        const auto designed = designedInk (design, text, w, h);

        int mismatches = 0, firstX = -1, firstY = -1;
        for (int i = 0; i < w * h; ++i)
            if (rendered[(size_t) i] != designed[(size_t) i])
                if (mismatches++ == 0)
                {
                    firstX = i % w;
                    firstY = i / w;
                }

        EXPECT_EQ (mismatches, 0) << "first difference at " << firstX << "," << firstY;
    }
}

} // namespace
