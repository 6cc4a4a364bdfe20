#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace tv16::art
{

class PixelCanvas;

// A bitmap face read from the same design text (tools/fonts/*.glyphs) that the embedded
// TrueType fonts are built from, so the printed legends and the live texts share one hand.
class PixelFont
{
public:
    explicit PixelFont (const char* designText);

    bool hasGlyph (juce::juce_wchar c) const { return glyphs.count (c) != 0; }

    // The point size at which a design pixel is one screen pixel, and the row of the line box
    // (of that many rows) where the cap-height row lies.
    int pointSize() const noexcept { return size; }
    int lineTop() const noexcept { return top; }

    // Width in pixels at the given scale; gap is the space between glyphs (-1: the design's).
    int textWidth (const juce::String& text, int scale = 1, int gap = -1) const;

    // Draws with the top-left of the cap-height row at (x, y). slant shifts each design row
    // above the baseline one pixel further right per row, for an italic logo.
    void draw (PixelCanvas& canvas, const juce::String& text, int x, int y, juce::Colour colour,
               int scale = 1, int gap = -1, bool slant = false) const;

    void drawCentred (PixelCanvas& canvas, const juce::String& text, int centreX, int y,
                      juce::Colour colour, int scale = 1, int gap = -1) const;

    void drawRightAligned (PixelCanvas& canvas, const juce::String& text, int rightX, int y,
                           juce::Colour colour, int scale = 1) const;

private:
    struct Glyph
    {
        int width = 0;
        std::vector<juce::String> rows;
    };

    const Glyph* find (juce::juce_wchar c) const;

    int glyphWidth (const Glyph& glyph, int scale) const noexcept;

    std::map<juce::juce_wchar, Glyph> glyphs;
    int capRows = 7;
    int spacing = 1;
    int size = 16;
    int top = 0;
    bool dots = false;   // dot-matrix style: each design pixel a dot x dot square on a pitch grid
    int pitch = 1;
    int dot = 1;
};

} // namespace tv16::art
