/*
 * Parses a line-based design text into glyph bitmaps and face settings, then draws strings by
 * filling one square per '#' cell on a PixelCanvas. Key: value lines read while no glyph is open
 * set the metrics, and each "char 0x.." line opens a glyph whose '#'/'.' rows follow until a blank
 * line. Measuring and drawing both look glyphs up through find and size them through glyphWidth,
 * so textWidth stays in step with how far draw advances.
 */
#include "PixelFont.h"

#include "PixelCanvas.h"

namespace tv16::art
{

PixelFont::PixelFont (const char* designText)
{
    auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (designText));
    Glyph* current = nullptr;

    for (const auto& line : lines)
    {
        if (line.startsWith ("//"))
            continue;

        if (line.trim().isEmpty())
        {
            // A blank line closes the glyph, so later rows and key lines no longer attach to it.
            current = nullptr;
            continue;
        }

        if (line.startsWith ("char "))
        {
            auto parts = juce::StringArray::fromTokens (line, " ", "");
            // A repeated code reopens the same map entry, and any further rows are appended to the
            // ones it already has.
            const auto code = (juce::juce_wchar) parts[1].fromFirstOccurrenceOf ("0x", false, true).getHexValue32();
            current = &glyphs[code];

            for (const auto& part : parts)
                if (part.startsWith ("width="))
                    current->width = part.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            continue;
        }

        if (current != nullptr && line.containsOnly ("#."))
        {
            current->rows.push_back (line);
            // Each row resets width to its own length, so a width= from the char line holds only
            // for a glyph with no rows.
            current->width = line.length();
            continue;
        }

        // Unknown keys are ignored.
        if (current == nullptr && line.containsChar (':'))
        {
            const auto key = line.upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

            if (key == "capheight")
                capRows = value.getIntValue();
            else if (key == "spacing")
                spacing = value.getIntValue();
            else if (key == "size")
                size = value.getIntValue();
            else if (key == "top")
                top = value.getIntValue();
            else if (key == "style")
                dots = value == "dots";
            else if (key == "pitch")
                pitch = value.getIntValue();
            else if (key == "dot")
                dot = value.getIntValue();
        }
    }
}

const PixelFont::Glyph* PixelFont::find (juce::juce_wchar c) const
{
    auto it = glyphs.find (c);
    if (it == glyphs.end())
        it = glyphs.find ('?');
    return it == glyphs.end() ? nullptr : &it->second;
}

int PixelFont::glyphWidth (const Glyph& glyph, int scale) const noexcept
{
    // In dot style a glyph 5 cells wide with pitch 3 and dot 2 spans 5*3-(3-2) = 14 pixels before
    // scaling, since no gap follows its last dot.
    return (dots ? glyph.width * pitch - (pitch - dot) : glyph.width) * scale;
}

int PixelFont::textWidth (const juce::String& text, int scale, int gap) const
{
    // A given gap is in screen pixels and is not scaled; -1 takes the design spacing times scale.
    const int gapPixels = gap < 0 ? spacing * scale : gap;
    int width = 0;
    int count = 0;

    for (auto c : text)
        if (auto* glyph = find (c))
        {
            width += glyphWidth (*glyph, scale);
            ++count;
        }

    // Gaps fall only between counted glyphs: three glyphs 5 wide with a gap of 1 give 17.
    return count > 0 ? width + gapPixels * (count - 1) : 0;
}

void PixelFont::draw (PixelCanvas& canvas, const juce::String& text, int x, int y, juce::Colour colour,
                      int scale, int gap, bool slant) const
{
    const int gapPixels = gap < 0 ? spacing * scale : gap;

    for (auto c : text)
    {
        auto* glyph = find (c);
        if (glyph == nullptr)
            continue;

        for (int r = 0; r < (int) glyph->rows.size(); ++r)
        {
            const auto& row = glyph->rows[(size_t) r];
            // With capRows 7, row 0 shifts 6 pixels and row 6 none; rows below the cap height are
            // not shifted, and the shift ignores scale.
            const int shift = slant ? juce::jmax (0, capRows - 1 - r) : 0;

            const int step = dots ? pitch * scale : scale;
            const int ink = dots ? dot * scale : scale;

            for (int col = 0; col < row.length(); ++col)
                if (row[col] == '#')
                    canvas.fill (x + col * step + shift, y + r * step, ink, ink, colour);
        }

        x += glyphWidth (*glyph, scale) + gapPixels;
    }
}

void PixelFont::drawCentred (PixelCanvas& canvas, const juce::String& text, int centreX, int y,
                             juce::Colour colour, int scale, int gap) const
{
    draw (canvas, text, centreX - textWidth (text, scale, gap) / 2, y, colour, scale, gap);
}

void PixelFont::drawRightAligned (PixelCanvas& canvas, const juce::String& text, int rightX, int y,
                                  juce::Colour colour, int scale) const
{
    // The +1 makes rightX the last covered column: a width of 10 at rightX 50 spans 41 to 50.
    draw (canvas, text, rightX - textWidth (text, scale) + 1, y, colour, scale);
}

} // namespace tv16::art
