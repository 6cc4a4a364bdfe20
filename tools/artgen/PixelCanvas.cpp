/*
 * Draws into an image with whole-pixel rectangles only: opaque colours go through a Graphics
 * context bound to the image, translucent ones overwrite pixels directly, and the line, bevel and
 * outline helpers all reduce to fill.
 */
#include "PixelCanvas.h"

namespace tv16::art
{

PixelCanvas::PixelCanvas (int width, int height, bool withAlpha)
    : img (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true, juce::SoftwareImageType()),
      graphics (std::make_unique<juce::Graphics> (img))
{
}

void PixelCanvas::fill (int x, int y, int w, int h, juce::Colour colour)
{
    if (w <= 0 || h <= 0)
        return;

    if (colour.isOpaque())
    {
        graphics->setColour (colour);
        graphics->fillRect (x, y, w, h);   // whole pixels: no edge blending
    }
    else
    {
        img.clear ({ x, y, w, h }, colour);   // sprite pixels keep their own alpha, unblended
    }
}

// For area {x 2, y 3, w 4, h 2}, x1 is 5 and y1 is 4; the dark edges are drawn last, so only the
// top-left corner stays light.
void PixelCanvas::bevel (panel::Rect area, juce::Colour light, juce::Colour dark)
{
    const int x1 = area.right() - 1;
    const int y1 = area.bottom() - 1;
    hline (area.x, x1, area.y, light);
    vline (area.x, area.y, y1, light);
    hline (area.x, x1, y1, dark);
    vline (x1, area.y, y1, dark);
}

void PixelCanvas::outline (panel::Rect area, juce::Colour colour)
{
    bevel (area, colour, colour);
}

void PixelCanvas::clear (panel::Rect area)
{
    img.clear ({ area.x, area.y, area.w, area.h });
}

} // namespace tv16::art
