#include "IconArtwork.h"

namespace tv16::icon
{
namespace
{
// Where the pieces lie on the panel image.
const juce::Rectangle<int> kLogoWithMargin { 16, 11, 208, 46 };   // logo plate and a strip of the band
const juce::Rectangle<int> kOneOctave { 204, 444, 198, 98 };       // one octave of the chord keys
const juce::Rectangle<int> kPlateStrip { 204, 544, 198, 46 };      // the strum plate under it
const juce::Rectangle<int> kLogoNumber { 139, 19, 30, 21 };        // the red "16" of the logo
const juce::Point<int> kBandSample { 230, 30 };
const juce::Point<int> kLogoPlateSample { 26, 20 };
const juce::Point<int> kLogoRimSample { 20, 30 };
const juce::Point<int> kWhiteKeySample { 250, 500 };
const juce::Point<int> kBlackKeySample { 222, 470 };
const juce::Point<int> kKeyGapSample { 204, 470 };

const juce::Colour kEdge { 0xff0c0a0a };

juce::Colour at (const juce::Image& panel, juce::Point<int> p)
{
    return panel.getPixelAt (p.x, p.y);
}

void fill (juce::Image& img, juce::Rectangle<int> r, juce::Colour c)
{
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            img.setPixelAt (x, y, c);
}

void copy (juce::Image& img, const juce::Image& panel, juce::Rectangle<int> from, juce::Point<int> to)
{
    for (int y = 0; y < from.getHeight(); ++y)
        for (int x = 0; x < from.getWidth(); ++x)
            img.setPixelAt (to.x + x, to.y + y, panel.getPixelAt (from.getX() + x, from.getY() + y));
}

// A case with a one-pixel dark edge and corners cut in steps, like the panel's own plates.
void body (juce::Image& img, juce::Rectangle<int> r, int corner, juce::Colour face)
{
    auto inside = [&] (int x, int y) {
        if (! r.contains (x, y))
            return false;
        const int inset = juce::jmax (0, corner - juce::jmin (y - r.getY(), r.getBottom() - 1 - y));
        return x >= r.getX() + inset && x < r.getRight() - inset;
    };
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (inside (x, y))
            {
                const bool edge = ! inside (x - 1, y) || ! inside (x + 1, y) || ! inside (x, y - 1) || ! inside (x, y + 1);
                img.setPixelAt (x, y, edge ? kEdge : face);
            }
}

juce::Image drawLarge (const juce::Image& panel)
{
    juce::Image img (juce::Image::ARGB, kLargeSize, kLargeSize, true);
    body (img, { 8, 8, 240, 240 }, 6, at (panel, kBandSample));
    copy (img, panel, kLogoWithMargin, { 24, 22 });
    copy (img, panel, kOneOctave, { 29, 88 });
    copy (img, panel, kPlateStrip, { 29, 188 });
    return img;
}

juce::Image drawSmall (const juce::Image& panel)
{
    juce::Image img (juce::Image::ARGB, kSmallSize, kSmallSize, true);
    body (img, { 1, 1, 46, 46 }, 2, at (panel, kBandSample));

    // The logo plate, shrunk to hold just the red number.
    const juce::Rectangle<int> plate { 5, 4, 38, 25 };
    fill (img, plate, at (panel, kLogoRimSample));
    fill (img, plate.reduced (1), kEdge);
    fill (img, plate.reduced (2), at (panel, kLogoPlateSample));
    copy (img, panel, kLogoNumber, { plate.getX() + 4, plate.getY() + 2 });

    // Eight white keys with their five black keys, in the panel's key colours.
    const juce::Rectangle<int> keys { 4, 31, 41, 13 };
    fill (img, keys, at (panel, kKeyGapSample));
    for (int k = 0; k < 8; ++k)
        fill (img, { keys.getX() + 1 + k * 5, keys.getY() + 1, 4, keys.getHeight() - 2 }, at (panel, kWhiteKeySample));
    for (int k : { 0, 1, 3, 4, 5 })
        fill (img, { keys.getX() + 4 + k * 5, keys.getY() + 1, 3, 7 }, at (panel, kBlackKeySample));
    return img;
}
} // namespace

juce::Image drawIcon (const juce::Image& panel, int size)
{
    if (! panel.isValid() || panel.getWidth() < 800 || panel.getHeight() < 600)
        return {};
    if (size == kSmallSize)
        return drawSmall (panel);
    if (size == kLargeSize)
        return drawLarge (panel);
    return {};
}
} // namespace tv16::icon
