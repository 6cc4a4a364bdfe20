#pragma once

#include <juce_graphics/juce_graphics.h>

#include "editor/PanelGeometry.h"

#include <memory>

namespace tv16::art
{

// An image drawn on with whole-pixel rectangles only, so nothing is ever anti-aliased.
class PixelCanvas
{
public:
    PixelCanvas (int width, int height, bool withAlpha);

    int width() const noexcept { return img.getWidth(); }
    int height() const noexcept { return img.getHeight(); }
    const juce::Image& image() const noexcept { return img; }

    void fill (int x, int y, int w, int h, juce::Colour colour);
    void fill (panel::Rect area, juce::Colour colour) { fill (area.x, area.y, area.w, area.h, colour); }
    void pixel (int x, int y, juce::Colour colour) { fill (x, y, 1, 1, colour); }
    void hline (int x0, int x1, int y, juce::Colour colour) { fill (x0, y, x1 - x0 + 1, 1, colour); }   // inclusive
    void vline (int x, int y0, int y1, juce::Colour colour) { fill (x, y0, 1, y1 - y0 + 1, colour); }   // inclusive

    // One-pixel edges: light on top and left, dark on the bottom and right (raised);
    // swap the colours for a recess.
    void bevel (panel::Rect area, juce::Colour light, juce::Colour dark);
    void outline (panel::Rect area, juce::Colour colour);

    // Back to transparent (only meaningful with an alpha channel).
    void clear (panel::Rect area);

private:
    juce::Image img;
    std::unique_ptr<juce::Graphics> graphics;
};

} // namespace tv16::art
