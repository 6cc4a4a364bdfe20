/*
 * Paints the synthesizer's panel graphics pixel by pixel into PixelCanvas images and writes them
 * out as PNG files. renderPanelArtwork asks one Painter for five images: the whole panel unlit and
 * lit, a sheet of control sprites, a sheet of lit key sprites and a small MONO legend.
 * writePanelArtwork encodes each image and saves it in a directory. Positions come from the panel
 * geometry namespace, colours from the ink table and the key ink records, and small shapes from
 * character masks in which '#' marks a drawn pixel. Later painting overwrites earlier painting, so
 * the order of calls in panelImage decides what ends up on top.
 */
#include "PanelArtwork.h"

#include "FontDesigns.h"
#include "PixelCanvas.h"
#include "PixelFont.h"
#include "editor/PanelGeometry.h"

#include <cmath>
#include <cstring>

namespace tv16::art
{
namespace
{

using panel::Rect;
using juce::Colour;

//==============================================================================
namespace ink
{
    const Colour ground { panel::colour::panelGround };
    const Colour frameLight { 0xff6a6462 };
    const Colour frameDark { 0xff353131 };

    // Index i colours the i-th one-pixel ring counted inward from the outer edge, as used by
    // paintWoodFrame.
    const Colour wood[3] { Colour (0xff26170e), Colour (0xff553723), Colour (0xff3b2517) };
    const Colour headerBand { 0xff2b2727 };
    const Colour headerLedgeDark { 0xff110f0f };
    const Colour headerLedgeLight { 0xff6a6462 };

    const Colour legend { 0xfff0e6cc };
    const Colour legendDim { 0xffb4ab98 };
    const Colour ticks { 0xffaaa08a };
    const Colour brown { 0xff3a2408 };

    const Colour headingRed { panel::colour::headingRed };
    const Colour headingRedShade { 0xffc40000 };
    const Colour headingRedText { 0xff7a0000 };
    const Colour headingBlue { panel::colour::headingBlue };
    const Colour headingBlueShade { 0xff2266cc };
    const Colour headingBlueText { 0xff143a78 };
    const Colour white { 0xffffffff };

    const Colour slot { 0xff0b0909 };
    const Colour slotShadow { 0xff262222 };
    const Colour slotLight { 0xff79726e };

    const Colour buttonOutline { 0xff161212 };
    const Colour buttonHi { 0xfff9e7a8 };
    const Colour buttonFace { 0xffe9c45c };
    const Colour buttonLo { 0xffa47e2c };
    const Colour pressedHi { 0xffd6a849 };
    const Colour pressedFace { 0xffb98b2c };
    const Colour pressedLo { 0xff6e4f14 };

    const Colour ledSocket { 0xff141010 };
    const Colour ledDarkRing { 0xff330808 };
    const Colour ledDark { 0xff521212 };
    const Colour ledDarkHi { 0xff702424 };
    const Colour ledLitRing { 0xffb80c0c };
    const Colour ledLit { 0xffff2a2a };
    const Colour ledLitHi { 0xffffbcbc };

    const Colour glass { panel::colour::displayGlass };
    const Colour glassSheen { 0xff19191d };
    const Colour bezelDark { 0xff120f0f };
    const Colour bezelLight { 0xff7a7370 };
    const Colour caption { 0xff6e1c1c };

    const Colour field { 0xff3a3434 };
    const Colour fieldDivider { 0xff262121 };

    const Colour keybed { 0xff0f0d0d };
    const Colour feltTop { 0xff4a0c0c };
    const Colour felt { 0xff7a1818 };
    const Colour feltShadow { 0xff300707 };

    const Colour plateGround { 0xff3f3a3a };
    const Colour padFace { 0xff2f2929 };
    const Colour padHi { 0xff4e4646 };
    const Colour padLo { 0xff100d0d };
    const Colour capMetal { 0xff6a6462 };
    const Colour capMetalHi { 0xff948d88 };
    const Colour capMetalLo { 0xff2c2828 };
    const Colour labelStrip { 0xffa11a1a };
    const Colour labelStripHi { 0xffc43636 };
    const Colour labelStripLo { 0xff650d0d };

    const Colour logoPlate { 0xff151212 };
    const Colour logoRim { 0xff807872 };
    const Colour logoRimDark { 0xff2c2727 };
    const Colour logoRed { panel::colour::displayRed };
    const Colour stripe[3] { Colour (0xffe8261e), Colour (0xffef7a1a), Colour (0xffe9c045) };

    const Colour screwRing { 0xff141111 };
    const Colour screwHead { 0xff8c8680 };
    const Colour screwHi { 0xffbcb6ae };
    const Colour screwSlot { 0xff2c2828 };
}

// Colours of one key look: resting or lit, white or gold.
struct KeyInk
{
    // The roles follow paintWhiteKey's bands: top and top2 are the first two rows, hi and shade
    // the left and right columns, edge the row above the front, front four rows, and frontLo the
    // last row.
    Colour face, hi, shade, edge, front, frontLo, top, top2;
};

// Gold is used for the first seven white keys and ivory for the rest. The Lit variants are used
// only in the key sprite sheet.
const KeyInk kIvory { Colour (0xfff3efe4), Colour (0xffffffff), Colour (0xffcdc7ba), Colour (0xffbdb7aa),
                      Colour (0xffdcd6c9), Colour (0xffa9a398), Colour (0xffb9b3a7), Colour (0xffdcd7cb) };
const KeyInk kGold { Colour (0xffe6b847), Colour (0xfff7d67c), Colour (0xffc3922a), Colour (0xffb08226),
                     Colour (0xffcf9f36), Colour (0xff94691a), Colour (0xffa67c22), Colour (0xffcf9e35) };
const KeyInk kIvoryLit { Colour (0xffb3afa7), Colour (0xffc6c2ba), Colour (0xff928e87), Colour (0xff86827b),
                         Colour (0xff9f9b93), Colour (0xff74706a), Colour (0xff7c7872), Colour (0xff9a968f) };
const KeyInk kGoldLit { Colour (0xffcc8a1e), Colour (0xffdda23e), Colour (0xffa86c12), Colour (0xff9a6210),
                        Colour (0xffb37616), Colour (0xff7a4e0c), Colour (0xff8a5a0e), Colour (0xffb27418) };

struct BlackInk
{
    // The roles follow paintBlackKey's row bands: top, sheen, left and right on the body rows, the
    // three bevel colours on the front slope, and under at the bottom.
    Colour top, sheen, left, right, bevelHi, bevel, bevelLo, under;
};

const BlackInk kBlack { Colour (0xff221f1f), Colour (0xff2e2a2a), Colour (0xff3c3838), Colour (0xff0b0909),
                        Colour (0xff57514e), Colour (0xff3c3634), Colour (0xff2a2624), Colour (0xff0d0b0b) };
const BlackInk kBlackLit { Colour (0xff5c5656), Colour (0xff686262), Colour (0xff767070), Colour (0xff3a3636),
                           Colour (0xff9a9492), Colour (0xff7c7674), Colour (0xff625c5a), Colour (0xff2a2626) };

// Rows 0 to 41 are the body, 42 to 47 the front bevel, and 48 and 49 the underside.
constexpr int kBlackKeyRows = 50;   // the key's drawn length, front edge included

// These are the last rows of the section frames in the top and second rows of controls, used by
// paintSection.
constexpr int kTopBodyBottom = 229;
constexpr int kSecondBodyBottom = 400;

// A 7×7 mask whose edge pixels, as found by maskEdge, become the LED's ring.
const char* const kLedShape[7] = { ".#####.", "#######", "#######", "#######", "#######", "#######", ".#####." };

const char* const kStarShape[13] = {
    "......#......",
    ".....###.....",
    ".....###.....",
    "....#####....",
    "#############",
    ".###########.",
    "..#########..",
    "...#######...",
    "...#######...",
    "..####.####..",
    "..###...###..",
    ".##.......##.",
    ".#.........#.",
};

// The screw uses the same outline as the LED but has its own table, and screw() reads only this
// one.
const char* const kScrewShape[7] = { ".#####.", "#######", "#######", "#######", "#######", "#######", ".#####." };

bool maskAt (const char* const* shape, int rows, int cols, int r, int c)
{
    // The bounds are tested before indexing, so out-of-range positions count as blank. That is
    // what lets maskEdge treat pixels on the mask's border as edge pixels.
    return r >= 0 && c >= 0 && r < rows && c < cols && shape[r][c] == '#';
}

// A shape pixel with a blank (or outside) neighbour in one of the four directions.
bool maskEdge (const char* const* shape, int rows, int cols, int r, int c)
{
    // In kLedShape, (0,1) is an edge pixel because the pixel above is outside the mask. (3,3) is
    // interior because all four of its neighbours are '#'.
    return ! maskAt (shape, rows, cols, r - 1, c) || ! maskAt (shape, rows, cols, r + 1, c)
        || ! maskAt (shape, rows, cols, r, c - 1) || ! maskAt (shape, rows, cols, r, c + 1);
}

//==============================================================================
// What the panel prints beside its controls (the tables above hold the status texts).
const char* faderLegend (const char* id)
{
    // Linear search with strcmp; an id not listed gets an empty string.
    static const std::pair<const char*, const char*> legends[] = {
        { "lfo_rate", "RATE" },    { "lfo_delay", "DELAY" }, { "dco_lfo", "LFO" },   { "dco_pwm", "PWM" },
        { "dco_sub", "SUB" },      { "dco_noise", "NOISE" }, { "hpf", "FREQ" },      { "vcf_freq", "FREQ" },
        { "vcf_res", "RES" },      { "vcf_env", "ENV" },     { "vcf_lfo", "LFO" },   { "vcf_kybd", "KYBD" },
        { "vca_level", "LEVEL" },  { "env_a", "A" },         { "env_d", "D" },       { "env_s", "S" },
        { "env_r", "R" },          { "porta", "TIME" },      { "spread", "SPREAD" }, { "invert", "INVERT" },
        { "strum", "STRUM" },      { "satch", "DRIVE" },     { "del_time", "TIME" }, { "del_fb", "FEEDBK" },
        { "del_mix", "MIX" },      { "rev_time", "TIME" },   { "rev_size", "SIZE" }, { "rev_mix", "MIX" },
        { "master", "VOLUME" },
    };

    // The first match wins. Several ids share one text, such as FREQ, TIME and MIX.
    for (const auto& [key, text] : legends)
        if (std::strcmp (key, id) == 0)
            return text;
    return "";
}

// Scale marks: one per step for the stepped controls, eleven otherwise.
int faderTicks (const char* id)
{
    // The count includes both end marks; paintFader spreads them over kFaderTravel in n − 1 gaps.
    if (std::strcmp (id, "hpf") == 0)
        return 4;
    if (std::strcmp (id, "spread") == 0)
        return 6;
    if (std::strcmp (id, "strum") == 0)
        return 10;
    return 11;
}

// Side of the button on which paintButtonLegend prints the text.
enum class Place { above, below, left };

struct ButtonLegend
{
    int button;   // index into kButtons
    Place place;
    const char* text;
};

// Buttons 7, 10 and 18 have no entry, so no legend is printed for them.
const ButtonLegend kButtonLegends[] = {
    { 0, Place::below, "4'" },     { 1, Place::below, "8'" },    { 2, Place::below, "16'" },
    { 3, Place::above, "PULSE" },  { 4, Place::above, "SAW" },
    { 5, Place::above, "KEY" },    { 6, Place::above, "ARP" },
    { 8, Place::below, "SET" },    { 9, Place::below, "MINOR" },
    { 11, Place::above, "SMOOTH" }, { 12, Place::above, "SYNC" },
    { 13, Place::left, "C1" },     { 14, Place::left, "C2" },    { 15, Place::left, "C3" },
    { 16, Place::above, "ADD" },   { 17, Place::above, "RETRIG" },
    { 19, Place::left, "OFF" },    { 20, Place::left, "I" },     { 21, Place::left, "II" },
    { 22, Place::above, "HOLD" },  { 23, Place::above, "CHORD" }, { 24, Place::above, "SCALE" },
};

//==============================================================================
class Painter
{
public:
    // Both fonts are built once here and reused for every image this painter produces.
    Painter()
        : text (designs::kPanelFont),
          tiny (designs::kSmallFont)
    {
    }

    // lit switches the button LEDs and the header buttons between their two looks; nothing else
    // differs between the two panel images.
    PixelCanvas panelImage (bool lit) const
    {
        PixelCanvas c (panel::kWidth, panel::kHeight, false);
        // The ground colour goes in first, and every later call paints over it.
        c.fill (0, 0, panel::kWidth, panel::kHeight, ink::ground);

        // The header comes first and the wood frame last, so the frame's three outer rings
        // overwrite anything that reaches the border.
        paintHeader (c, lit);
        for (const auto& section : panel::kSections)
            paintSection (c, section);
        paintTopRowExtras (c);
        paintKeySection (c);
        paintOptionsLegends (c);
        paintPlateLegendBox (c);

        // Fader slots are painted after the section frames and legends, so they cover those where
        // they overlap.
        for (const auto& fader : panel::kFaders)
            paintFader (c, fader);
        for (const auto& sw : panel::kSwitches)
            paintSwitch (c, sw);
        for (const auto& button : panel::kButtons)
            paintButton (c, button, lit);
        for (const auto& legend : kButtonLegends)
            paintButtonLegend (c, legend);

        // The chord strip and keyboard come after the controls, and the plate after its legend
        // box.
        paintChordStrip (c);
        paintKeyboard (c);
        paintPlate (c);
        paintWoodFrame (c);
        return c;
    }

    PixelCanvas ctrlSheet() const
    {
        PixelCanvas c (panel::kCtrlSheetWidth, panel::kCtrlSheetHeight, true);
        // Each sprite is painted once at its cell in the sheet: the button face pressed and the
        // LED lit.
        paintButtonFace (c, panel::kCellButton.x, panel::kCellButton.y, true);
        paintLed (c, panel::kCellLed.x, panel::kCellLed.y, true);
        paintFaderCap (c, panel::kCellCap.x, panel::kCellCap.y);
        paintSwitchCap (c, panel::kCellSwitch.x, panel::kCellSwitch.y);
        paintStar (c, panel::kCellStar.x, panel::kCellStar.y);
        return c;
    }

    PixelCanvas keysSheet() const
    {
        PixelCanvas c (panel::kKeysSheetWidth, panel::kKeysSheetHeight, true);
        // Subtracting the sheet offset moves keys from their panel x positions into sheet
        // coordinates.
        const int dx = -panel::kKeysSheetOffsetX;

        for (int k = 0; k < panel::kWhiteKeys; ++k)
            paintWhiteKey (c, panel::whiteKeyX (k) + dx, panel::kKeysWhiteRowY, k < 7 ? kGoldLit : kIvoryLit, true);

        // The black keys stay visible over a lit white key.
        for (int b = 0; b < panel::kBlackKeys; ++b)
            c.clear ({ panel::blackKeyX (b) + dx, panel::kKeysWhiteRowY, panel::kBlackKeyWidth, kBlackKeyRows });

        // This is the row of the black key at which its front begins. The lit black-key sprites
        // hold only the rows from there to row 49, placed from kKeysBlackRowY.
        const int frontRow = panel::kBlackFrontY - panel::kKeyboardY;
        for (int b = 0; b < panel::kBlackKeys; ++b)
            paintBlackKey (c, panel::blackKeyX (b) + dx, panel::kKeysBlackRowY, kBlackLit, frontRow, kBlackKeyRows - 1);

        return c;
    }

    PixelCanvas monoLegend() const
    {
        PixelCanvas c (panel::kMonoLegendWidth, panel::kMonoLegendHeight, true);
        const juce::String word ("MONO");
        // The word is centred by integer halving of the spare width. For example, a width of 40
        // and a text width of 23 start the word at x = 8.
        text.draw (c, word, (c.width() - text.textWidth (word)) / 2, 0, ink::white);
        return c;
    }

private:
    PixelFont text;   // the panel face, also printed at 2x and 3x
    // The small face, used for captions and the switch labels.
    PixelFont tiny;

    //==========================================================================
    void shadowed (PixelCanvas& c, const juce::String& s, int x, int top, Colour colour, Colour shadow,
                   int scale, int gap = -1) const
    {
        // The shadow is drawn first, one pixel right and down, so the text painted second covers
        // it.
        text.draw (c, s, x + 1, top + 1, shadow, scale, gap);
        text.draw (c, s, x, top, colour, scale, gap);
    }

    void screw (PixelCanvas& c, int x, int y) const
    {
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 7; ++col)
            {
                // Pixels outside the mask are skipped and left as they were.
                if (! maskAt (kScrewShape, 7, 7, r, col))
                    continue;
                // Edge pixels form the ring and interior pixels the head. Row 3, columns 1 to 5,
                // is the slot, and (1,2), (1,3) and (2,1) are highlights; all of these are
                // interior pixels, so the ring stays whole.
                auto colour = maskEdge (kScrewShape, 7, 7, r, col) ? ink::screwRing : ink::screwHead;
                if (r == 3 && col >= 1 && col <= 5)
                    colour = ink::screwSlot;
                else if ((r == 1 && col >= 2 && col <= 3) || (r == 2 && col == 1))
                    colour = ink::screwHi;
                c.pixel (x + col, y + r, colour);
            }
    }

    //==========================================================================
    void paintWoodFrame (PixelCanvas& c) const
    {
        // i = 0 is the outermost ring. Each further ring is inset one pixel on every side, so its
        // size shrinks by 2i.
        for (int i = 0; i < 3; ++i)
            c.outline ({ i, i, panel::kWidth - 2 * i, panel::kHeight - 2 * i }, ink::wood[i]);
    }

    void paintHeader (PixelCanvas& c, bool lit) const
    {
        // The band covers rows 3 to 64 inside the wood frame; the dark ledge row at 65 and the
        // light row at 66 close it off.
        c.fill (3, 3, panel::kWidth - 6, 62, ink::headerBand);
        c.hline (3, panel::kWidth - 4, 65, ink::headerLedgeDark);
        c.hline (3, panel::kWidth - 4, 66, ink::headerLedgeLight);

        screw (c, 6, 31);
        screw (c, 788, 31);

        paintLogo (c);
        paintTopDisplay (c);
        // The last argument selects the icon: 1 an up arrow, −1 a down arrow, 0 the list.
        paintHeaderButton (c, panel::kBtnUp, lit, 1);
        paintHeaderButton (c, panel::kBtnDown, lit, -1);
        paintHeaderButton (c, panel::kBtnPresets, lit, 0);
    }

    void paintLogo (PixelCanvas& c) const
    {
        const Rect plate = panel::kLogo;
        c.fill (plate, ink::logoPlate);
        c.outline (plate, ink::logoRim);
        c.outline ({ plate.x + 1, plate.y + 1, plate.w - 2, plate.h - 2 }, ink::logoRimDark);

        // The name is drawn at 3× scale, and the number follows 3 pixels after it in the logo red.
        const int x = plate.x + 8;
        const int top = plate.y + 4;
        const juce::String name ("TORVAL"), number ("-16");
        text.draw (c, name, x, top, ink::legend, 3, -1, true);
        const int numberX = x + text.textWidth (name, 3) + 3;
        text.draw (c, number, numberX, top, ink::logoRed, 3, -1, true);

        // Three slanted speed stripes after the name.
        const int stripesX = numberX + text.textWidth (number, 3) + 10;
        const int stripesEnd = plate.right() - 8;
        for (int i = 0; i < 3; ++i)
        {
            // There are three stripes, each 3 rows thick, with their top rows 6 apart.
            const int y = top + 2 + i * 6;
            for (int r = 0; r < 3; ++r)
            {
                // The lean shrinks as the row moves down. Stripe 0, row 0 is 2 rows below top, so
                // it leans (20 − 2)/3 = 6; stripe 2, row 2 is 16 rows below, so it leans 1, giving
                // the slant. Each stripe's right end is pulled in by (2 − i)·6, so stripe 0 stops
                // 12 pixels short and stripe 2 reaches stripesEnd.
                const int lean = (20 - (y + r - top)) / 3;
                c.hline (stripesX + lean, stripesEnd - (2 - i) * 6, y + r, ink::stripe[i]);
            }
        }

        text.draw (c, "6-VOICE CHORD SYNTHESIZER", x, plate.bottom() - 10, ink::legendDim);
    }

    void paintTopDisplay (PixelCanvas& c) const
    {
        const Rect d = panel::kDisplayTop;
        // The bezel sits one pixel outside the glass rectangle, so the glass fill leaves it
        // intact.
        c.bevel ({ d.x - 1, d.y - 1, d.w + 2, d.h + 2 }, ink::bezelDark, ink::bezelLight);
        c.fill (d, ink::glass);
        // A single sheen row runs along the top of the glass.
        c.hline (d.x, d.right() - 1, d.y, ink::glassSheen);
        tiny.draw (c, "PRESET", d.x + 6, d.y + 4, ink::caption);
    }

    // icon: 1 arrow up, -1 arrow down, 0 the PRESETS list.
    void paintHeaderButton (PixelCanvas& c, Rect r, bool lit, int icon) const
    {
        const Colour face = lit ? Colour (0xffd42626) : Colour (0xff9c948a);
        const Colour hi = lit ? Colour (0xffff7070) : Colour (0xffcbc3b7);
        const Colour lo = lit ? Colour (0xff7c0e0e) : Colour (0xff5e5750);
        const Colour mark = lit ? ink::white : Colour (0xff231f1f);

        // Three nested rings: an outline, a bevel inset by one pixel, and the face inset by two.
        c.outline (r, Colour (0xff0c0a0a));
        c.bevel ({ r.x + 1, r.y + 1, r.w - 2, r.h - 2 }, hi, lo);
        c.fill (r.x + 2, r.y + 2, r.w - 4, r.h - 4, face);

        const int cx = r.x + r.w / 2;
        if (icon != 0)
        {
            // The arrow is 4 rows tall and centred vertically. Up uses half = i, giving 1, 3, 5
            // and 7 pixels from the tip down. Down reverses the order.
            const int top = r.y + (r.h - 4) / 2;
            for (int i = 0; i < 4; ++i)
            {
                const int half = icon > 0 ? i : 3 - i;
                c.hline (cx - half, cx + half, top + i, mark);
            }
            // The return keeps the PRESETS label off the arrow buttons.
            return;
        }

        // The list icon is three rows 3 pixels apart, each a 2-pixel bullet followed by a line.
        for (int i = 0; i < 3; ++i)
        {
            const int y = r.y + 7 + i * 3;
            c.fill (cx - 8, y, 2, 1, mark);
            c.hline (cx - 5, cx + 7, y, mark);
        }
        text.drawCentred (c, "PRESETS", cx, r.y + 21, mark);
    }

    //==========================================================================
    void paintSection (PixelCanvas& c, const panel::Section& s) const
    {
        // topRow chooses the heading row, the body bottom and the red or blue colour set together.
        const int top = s.topRow ? panel::kTopHeadingY : panel::kSecondHeadingY;
        const int bottom = s.topRow ? kTopBodyBottom : kSecondBodyBottom;
        // x0 and x1 are both inclusive, hence the + 1.
        const int width = s.x1 - s.x0 + 1;
        const Colour box = s.topRow ? ink::headingRed : ink::headingBlue;
        const Colour shade = s.topRow ? ink::headingRedShade : ink::headingBlueShade;
        const Colour shadow = s.topRow ? ink::headingRedText : ink::headingBlueText;

        c.fill (s.x0, top, width, panel::kHeadingHeight, box);
        // The last row of the heading box is drawn in the shade colour.
        c.hline (s.x0, s.x1, top + panel::kHeadingHeight - 1, shade);

        const int bodyTop = top + panel::kHeadingHeight;
        // The body frame has a light left edge and dark right and bottom edges, and is left open
        // at the top under the heading.
        c.vline (s.x0, bodyTop, bottom, ink::frameLight);
        c.vline (s.x1, bodyTop, bottom, ink::frameDark);
        c.hline (s.x0, s.x1, bottom, ink::frameDark);

        const juce::String heading (s.heading);
        // The heading keeps a letter gap of 2 when its 2× width with the default gap fits within
        // width − 6. Otherwise the gap drops to 1 to save space.
        const int gap = text.textWidth (heading, 2) <= width - 6 ? 2 : 1;
        // The heading is centred using its width with the chosen gap.
        const int x = s.x0 + (width - text.textWidth (heading, 2, gap)) / 2;
        shadowed (c, heading, x, top + 3, ink::white, shadow, 2, gap);
    }

    void paintTopRowExtras (PixelCanvas& c) const
    {
        // Group legends of the DCO range buttons and the switches.
        text.drawCentred (c, "RANGE", 105, 108, ink::legend);
        text.drawCentred (c, "SRC", 206, 108, ink::legend);
        text.drawCentred (c, "POL", 412, 108, ink::legend);
        text.drawCentred (c, "MODE", 536, 108, ink::legend);
    }

    void paintKeySection (PixelCanvas& c) const
    {
        // The same caption, bezel, field and arrow are painted for both pulldown rectangles, with
        // the caption 10 pixels above the field.
        for (const auto& [field, name] : { std::pair { panel::kPulldownRoot, "ROOT" },
                                           std::pair { panel::kPulldownScale, "SCALE" } })
        {
            text.draw (c, name, field.x, field.y - 10, ink::legend);
            c.bevel ({ field.x - 1, field.y - 1, field.w + 2, field.h + 2 }, ink::bezelDark, ink::bezelLight);
            c.fill (field, ink::field);

            // The arrow's centre sits 7 pixels from the right edge, with a divider 6 pixels to its
            // left. The arrow tapers over 4 rows, 7, 5, 3 and 1 pixels wide, pointing down.
            const int arrowX = field.right() - 7;
            c.vline (arrowX - 6, field.y + 1, field.bottom() - 2, ink::fieldDivider);
            for (int i = 0; i < 4; ++i)
                c.hline (arrowX - 3 + i, arrowX + 3 - i, field.y + 3 + i, ink::legend);
        }

        text.drawCentred (c, "TRANS", 95, 335, ink::legend);
        text.draw (c, "+", 104, 348, ink::legend);
        text.draw (c, "-", 104, 374, ink::legend);
    }

    void paintOptionsLegends (PixelCanvas& c) const
    {
        text.drawCentred (c, "MOD OCT", 267, 313, ink::legend);
    }

    //==========================================================================
    void paintFader (PixelCanvas& c, const panel::Fader& f) const
    {
        const int n = faderTicks (f.id);
        for (int i = 0; i < n; ++i)
        {
            // Tick i sits at f.y + 6 plus i/(n − 1) of the travel, rounded. For n = 4 that is 0,
            // 1/3, 2/3 and the full travel.
            const int y = f.y + 6 + (int) std::lround (i * (double) panel::kFaderTravel / (n - 1));
            // Major ticks are 5 pixels long and minor ones 3, all ending one pixel left of the
            // fader's x. The ends are always major, and with 11 ticks the middle one is too.
            const bool major = i == 0 || i == n - 1 || (n == 11 && i == 5);
            c.hline (f.x - (major ? 5 : 3), f.x - 1, y, ink::ticks);
        }

        // The bevel is 6 pixels wide and the dark slot inside it 4; both run the full travel plus
        // the cap's height.
        c.bevel ({ f.x + 9, f.y, 6, panel::kFaderTravel + 13 }, ink::slotShadow, ink::slotLight);
        c.fill (f.x + 10, f.y + 1, 4, panel::kFaderTravel + 11, ink::slot);

        // The legend is centred over the slot's middle column, 11 pixels above.
        text.drawCentred (c, faderLegend (f.id), f.x + 12, f.y - 11, ink::legend);
    }

    void paintSwitch (PixelCanvas& c, const panel::Switch& s) const
    {
        // The switch slot reaches from the off position to the on position plus the cap's height.
        c.bevel ({ s.x + 4, s.yOff, 6, s.yOn - s.yOff + 13 }, ink::slotShadow, ink::slotLight);
        c.fill (s.x + 5, s.yOff + 1, 4, s.yOn - s.yOff + 11, ink::slot);

        const juce::String id (s.id);
        // Only these three switch ids get printed labels; any other switch gets only its slot.
        if (id == "pwm_src")
        {
            tiny.drawRightAligned (c, "LFO", s.x - 3, s.yOff + 4, ink::legend);
            tiny.drawRightAligned (c, "MAN", s.x - 3, s.yOn + 4, ink::legend);
        }
        else if (id == "vcf_pol")
        {
            text.drawRightAligned (c, "+", s.x - 2, s.yOff + 3, ink::legend);
            text.drawRightAligned (c, "-", s.x - 2, s.yOn + 3, ink::legend);
        }
        else if (id == "vca_mode")
        {
            text.drawCentred (c, "ENV", s.x + 7, s.yOff - 9, ink::legend);
            text.drawCentred (c, "GATE", s.x + 7, s.yOn + 16, ink::legend);
        }
    }

    void paintButton (PixelCanvas& c, const panel::Button& b, bool lit) const
    {
        // The outline lies 2 pixels outside the button's x and y, around a face drawn one pixel
        // out.
        c.outline ({ b.x - 2, b.y - 2, panel::kButtonFaceWidth + 2, panel::kButtonFaceHeight + 2 }, ink::buttonOutline);
        paintButtonFace (c, b.x - 1, b.y - 1, false);

        if (b.hasLed())
        {
            // The socket extends one pixel beyond the LED on every side.
            c.fill (b.ledX - 1, b.ledY - 1, panel::kLedSize + 2, panel::kLedSize + 2, ink::ledSocket);
            paintLed (c, b.ledX, b.ledY, lit);
        }
    }

    void paintButtonLegend (PixelCanvas& c, const ButtonLegend& legend) const
    {
        const auto& b = panel::kButtons[legend.button];
        const int left = b.x - 1;
        // The legend is centred over the face alone, or over the face and the LED to its right
        // when the button has one. The face starts at b.x − 1, so its last column is b.x + width −
        // 2. The centre rounds up.
        const int right = b.hasLed() ? b.ledX + panel::kLedSize - 1 : b.x + panel::kButtonFaceWidth - 2;
        const int centre = (left + right + 1) / 2;

        switch (legend.place)
        {
            case Place::above: text.drawCentred (c, legend.text, centre, b.y - 12, ink::legend); break;
            case Place::below: text.drawCentred (c, legend.text, centre, b.y + 13, ink::legend); break;
            // Legends on the left are right-aligned 5 pixels before the button.
            case Place::left:  text.drawRightAligned (c, legend.text, b.x - 5, b.y + 1, ink::legend); break;
        }
    }

    void paintButtonFace (PixelCanvas& c, int x, int y, bool pressed) const
    {
        const Rect face { x, y, panel::kButtonFaceWidth, panel::kButtonFaceHeight };
        if (pressed)
        {
            // The pressed face passes the bevel colours in the opposite dark-light order to the
            // raised face. Its extra line sits at the top rather than the bottom.
            c.bevel (face, ink::pressedLo, ink::pressedHi);
            c.fill (x + 1, y + 1, face.w - 2, face.h - 2, ink::pressedFace);
            c.hline (x + 1, x + face.w - 2, y + 1, ink::pressedLo.brighter (0.3f));
        }
        else
        {
            c.bevel (face, ink::buttonHi, ink::buttonLo);
            c.fill (x + 1, y + 1, face.w - 2, face.h - 2, ink::buttonFace);
            c.hline (x + 1, x + face.w - 2, y + face.h - 2, ink::buttonFace.darker (0.12f));
        }
    }

    void paintLed (PixelCanvas& c, int x, int y, bool lit) const
    {
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 7; ++col)
            {
                if (! maskAt (kLedShape, 7, 7, r, col))
                    continue;
                // Edge pixels take the ring colour. Unlit LEDs get one highlight pixel at (2,2);
                // lit ones also get (2,3) and (3,2).
                Colour colour = lit ? ink::ledLit : ink::ledDark;
                if (maskEdge (kLedShape, 7, 7, r, col))
                    colour = lit ? ink::ledLitRing : ink::ledDarkRing;
                else if ((r == 2 && col == 2) || (lit && ((r == 2 && col == 3) || (r == 3 && col == 2))))
                    colour = lit ? ink::ledLitHi : ink::ledDarkHi;
                c.pixel (x + col, y + r, colour);
            }
    }

    void paintFaderCap (PixelCanvas& c, int x, int y) const
    {
        const int w = 24, h = 13;
        const Colour edge (0xff080707);
        // The edge lines stop one pixel short at each end, so the four corner pixels stay
        // unpainted and the cap looks rounded.
        c.hline (x + 1, x + w - 2, y, edge);
        c.hline (x + 1, x + w - 2, y + h - 1, edge);
        c.vline (x, y + 1, y + h - 2, edge);
        c.vline (x + w - 1, y + 1, y + h - 2, edge);

        c.fill (x + 1, y + 1, w - 2, h - 2, Colour (0xff343030));
        c.hline (x + 1, x + w - 2, y + 1, Colour (0xff5e5959));
        c.hline (x + 1, x + w - 2, y + 3, Colour (0xff2a2626));
        c.fill (x + 1, y + 7, w - 2, 4, Colour (0xff252222));
        c.hline (x + 1, x + w - 2, y + 9, Colour (0xff1c1919));
        c.hline (x + 1, x + w - 2, y + 11, Colour (0xff161414));
        c.vline (x + 1, y + 2, y + 10, Colour (0xff4a4545));
        c.vline (x + w - 2, y + 2, y + 10, Colour (0xff1a1717));
        c.hline (x + 2, x + w - 3, y + 6, Colour (0xfff2ede2));   // the position line
    }

    void paintSwitchCap (PixelCanvas& c, int x, int y) const
    {
        const int w = 14, h = 13;
        const Colour edge (0xff0c0a0a);
        // As with the fader cap, the corners are left unpainted.
        c.hline (x + 1, x + w - 2, y, edge);
        c.hline (x + 1, x + w - 2, y + h - 1, edge);
        c.vline (x, y + 1, y + h - 2, edge);
        c.vline (x + w - 1, y + 1, y + h - 2, edge);

        c.fill (x + 1, y + 1, w - 2, h - 2, Colour (0xffd9d2c3));
        c.hline (x + 1, x + w - 2, y + 1, Colour (0xfff8f4ea));
        c.hline (x + 1, x + w - 2, y + h - 2, Colour (0xff9c9486));
        c.vline (x + 1, y + 2, y + h - 3, Colour (0xffece6da));
        c.vline (x + w - 2, y + 2, y + h - 3, Colour (0xffa8a092));
        // Three grip lines run across the cap.
        for (int r : { 4, 6, 8 })
            c.hline (x + 3, x + w - 4, y + r, Colour (0xffa9a193));
    }

    void paintStar (PixelCanvas& c, int x, int y) const
    {
        for (int r = 0; r < 13; ++r)
            for (int col = 0; col < 13; ++col)
                if (maskAt (kStarShape, 13, 13, r, col))
                    c.pixel (x + col, y + r, maskEdge (kStarShape, 13, 13, r, col) ? Colour (0xff9a0000)
                                                                                    : Colour (0xffee1c1c));
    }

    //==========================================================================
    void paintChordStrip (PixelCanvas& c) const
    {
        // MODIFIERS legend over the gold octave, pointing down at it.
        const Rect box { panel::kKeyboardX, panel::kDisplayChord.y, 7 * panel::kWhitePitch - 3, panel::kDisplayChord.h };
        // The box is 7 white-key pitches wide, less 3 pixels, so it spans the keys painted gold.
        // Its height matches the chord display.
        c.bevel (box, kGold.hi, kGold.frontLo);
        c.fill (box.x + 1, box.y + 1, box.w - 2, box.h - 2, kGold.face);
        const juce::String word ("MODIFIERS");
        // MODIFIERS is drawn at 2× and centred. Two down-pointing arrows sit 11 and 12 pixels in
        // from the box's left and right ends.
        text.draw (c, word, box.x + (box.w - text.textWidth (word, 2)) / 2, box.y + 4, ink::brown, 2);
        for (int cx : { box.x + 11, box.right() - 12 })
            for (int i = 0; i < 4; ++i)
                c.hline (cx - 3 + i, cx + 3 - i, box.y + 9 + i, ink::brown);

        const Rect d = panel::kDisplayChord;
        c.bevel ({ d.x - 1, d.y - 1, d.w + 2, d.h + 2 }, ink::bezelDark, ink::bezelLight);
        c.fill (d, ink::glass);
        c.hline (d.x, d.right() - 1, d.y, ink::glassSheen);
    }

    void paintKeyboard (PixelCanvas& c) const
    {
        const int x0 = panel::kKeyboardX - 2;
        const int x1 = panel::whiteKeyX (panel::kWhiteKeys - 1) + panel::kWhiteKeyWidth + 1;
        const int y = panel::kKeyboardY;
        // The keybed runs from 2 pixels left of the first key to 1 pixel past the last key, and
        // from 6 rows above the keys to 1 row below them. The felt occupies rows y − 5 to y − 1.
        c.fill (x0, y - 6, x1 - x0 + 1, 6 + panel::kWhiteKeyHeight + 1, ink::keybed);
        c.hline (x0, x1, y - 5, ink::feltTop);
        c.fill (x0, y - 4, x1 - x0 + 1, 3, ink::felt);
        c.hline (x0, x1, y - 1, ink::feltShadow);

        // White keys are painted before black keys so that the black keys overlap them.
        for (int k = 0; k < panel::kWhiteKeys; ++k)
            paintWhiteKey (c, panel::whiteKeyX (k), y, k < 7 ? kGold : kIvory, false);
        for (int b = 0; b < panel::kBlackKeys; ++b)
            paintBlackKey (c, panel::blackKeyX (b), y, kBlack, 0, kBlackKeyRows - 1);
    }

    void paintWhiteKey (PixelCanvas& c, int x, int y, const KeyInk& k, bool sprite) const
    {
        const int w = panel::kWhiteKeyWidth, h = panel::kWhiteKeyHeight;
        // The face fill is covered by bands: two top rows, side columns down to h − 7, an edge row
        // at h − 6, four front rows and a last row at h − 1.
        c.fill (x, y, w, h, k.face);
        c.hline (x, x + w - 1, y, k.top);
        c.hline (x, x + w - 1, y + 1, k.top2);
        c.vline (x, y + 2, y + h - 7, k.hi);
        c.vline (x + w - 1, y + 2, y + h - 7, k.shade);
        c.hline (x, x + w - 1, y + h - 6, k.edge);
        c.fill (x, y + h - 5, w, 4, k.front);
        c.hline (x, x + w - 1, y + h - 1, k.frontLo);

        // Rounded front corners.
        for (int cx : { x, x + w - 1 })
        {
            // Sprites clear the two bottom corners so they show through. On the panel the corners
            // are painted in the keybed colour underneath the keys instead.
            if (sprite)
                c.clear ({ cx, y + h - 1, 1, 1 });
            else
                c.pixel (cx, y + h - 1, ink::keybed);
        }
    }

    // Paints rows firstRow..lastRow of a black key with its top-left at (x, y).
    void paintBlackKey (PixelCanvas& c, int x, int y, const BlackInk& k, int firstRow, int lastRow) const
    {
        const int w = panel::kBlackKeyWidth;
        for (int row = firstRow; row <= lastRow; ++row)
        {
            // Subtracting firstRow puts the first painted row at y, so a sprite holds only the
            // key's lower part.
            const int py = y + row - firstRow;
            // Rows 0 to 41 are the body, with side and sheen pixels. Row 42 is the highlight, 43
            // to 46 the bevel, 47 the dark bevel, and 48 and 49 the underside with edge pixels in
            // the right colour.
            if (row <= 41)
            {
                c.hline (x, x + w - 1, py, k.top);
                c.pixel (x, py, k.left);
                c.pixel (x + 1, py, k.sheen);
                c.pixel (x + 2, py, k.sheen);
                c.pixel (x + w - 1, py, k.right);
                c.pixel (x + w - 2, py, k.right.brighter (0.2f));
            }
            else if (row == 42)
            {
                c.hline (x, x + w - 1, py, k.bevelHi);
                c.pixel (x + w - 1, py, k.right);
            }
            else if (row <= 46)
            {
                c.hline (x, x + w - 1, py, k.bevel);
                c.pixel (x, py, k.left);
                c.pixel (x + w - 1, py, k.right);
            }
            else if (row == 47)
            {
                c.hline (x, x + w - 1, py, k.bevelLo);
            }
            else
            {
                c.hline (x + 1, x + w - 2, py, k.under);
                c.pixel (x, py, k.right);
                c.pixel (x + w - 1, py, k.right);
            }
        }
    }

    //==========================================================================
    void paintPlate (PixelCanvas& c) const
    {
        const Rect plate = panel::kPlate;
        const int cellsEnd = plate.x + panel::kPlateCells * panel::kPlateCellWidth;   // 12 x 48 < plate width
        // The backing is one pixel wider than the plate on each side and runs down to one row
        // below the label strip.
        c.fill (plate.x - 1, plate.y, plate.w + 2, panel::kPlateLabelBottom - plate.y + 2, ink::keybed);

        for (int i = 0; i < panel::kPlateCells; ++i)
        {
            // Each cell is a full-height pad with two grooves, at rows 10 and 19, each a dark line
            // over a light one.
            const Rect pad { plate.x + i * panel::kPlateCellWidth, plate.y, panel::kPlateCellWidth, plate.h };
            c.bevel (pad, ink::padHi, ink::padLo);
            c.fill (pad.x + 1, pad.y + 1, pad.w - 2, pad.h - 2, ink::padFace);
            c.hline (pad.x + 1, pad.right() - 2, pad.y + 1, ink::padFace.brighter (0.25f));
            for (int groove : { 10, 19 })
            {
                c.hline (pad.x + 5, pad.right() - 6, pad.y + groove, ink::padLo);
                c.hline (pad.x + 5, pad.right() - 6, pad.y + groove + 1, ink::padHi);
            }
        }

        const int top = panel::kPlateLabelTop;
        const int rows = panel::kPlateLabelBottom - top + 1;
        // The label strip spans only the cells, up to cellsEnd, leaving the end cap uncovered.
        c.fill (plate.x, top, cellsEnd - plate.x, rows, ink::labelStrip);
        c.hline (plate.x, cellsEnd - 1, top, ink::labelStripHi);
        c.hline (plate.x, cellsEnd - 1, top + rows - 1, ink::labelStripLo);
        // Dividers are drawn from i = 1, so they appear only between cells and never on the
        // plate's left edge.
        for (int i = 1; i < panel::kPlateCells; ++i)
            c.vline (plate.x + i * panel::kPlateCellWidth, top + 1, top + rows - 2, ink::labelStripLo);

        // The plate's metal end cap fills the few columns past the last cell.
        const Rect cap { cellsEnd, plate.y, plate.right() - cellsEnd, panel::kPlateLabelBottom - plate.y + 1 };
        // The cap is filled and then bevelled. The 7-pixel screw is centred with (w − 7)/2 and (h
        // − 7)/2.
        c.fill (cap, ink::capMetal);
        c.bevel (cap, ink::capMetalHi, ink::capMetalLo);
        screw (c, cap.x + (cap.w - 7) / 2, cap.y + (cap.h - 7) / 2);
    }

    void paintPlateLegendBox (PixelCanvas& c) const
    {
        // The box has the same width as the MODIFIERS box, is 56 rows tall and starts at the
        // plate's top row.
        const Rect box { panel::kKeyboardX, panel::kPlate.y, 7 * panel::kWhitePitch - 3, 56 };
        c.fill (box, ink::plateGround);
        c.bevel (box, ink::frameLight, ink::frameDark);

        text.draw (c, "STRUM", box.x + 7, box.y + 8, ink::legend, 2);
        text.draw (c, "PLATE", box.x + 7, box.y + 25, ink::legend, 2);

        // Bracket under the two plate-mode buttons.
        const auto& chord = panel::kButtons[23];
        const auto& scale = panel::kButtons[24];
        // The bracket runs from the CHORD button's face to the right edge of the SCALE button's
        // LED. Its tick ends rise 2 rows above the horizontal line.
        const int x0 = chord.x - 1, x1 = scale.ledX + panel::kLedSize - 1;
        const int y = chord.y + 14;
        c.hline (x0, x1, y + 2, ink::legendDim);
        c.vline (x0, y, y + 2, ink::legendDim);
        c.vline (x1, y, y + 2, ink::legendDim);
        text.drawCentred (c, "MODE", (x0 + x1 + 1) / 2, y + 6, ink::legend);

        const auto& hold = panel::kButtons[22];
        // LATCH is centred across the HOLD button's face and LED.
        tiny.drawCentred (c, "LATCH", (hold.x - 1 + hold.ledX + panel::kLedSize) / 2, y + 7, ink::legendDim);
    }
};

} // namespace

//==============================================================================
std::vector<ArtworkFile> renderPanelArtwork()
{
    // One painter serves all five images; panelImage is called twice, once unlit and once lit.
    const Painter painter;
    std::vector<ArtworkFile> files;
    files.push_back ({ "base.png", painter.panelImage (false).image() });
    files.push_back ({ "active.png", painter.panelImage (true).image() });
    files.push_back ({ "ctrl.png", painter.ctrlSheet().image() });
    files.push_back ({ "keys.png", painter.keysSheet().image() });
    files.push_back ({ "mono_text.png", painter.monoLegend().image() });
    return files;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    // The caller treats an empty block as a failed encoding.
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

bool writePanelArtwork (const juce::File& dir, juce::StringArray& written)
{
    // The directory is created before any file is written; the function fails early if that does
    // not succeed.
    if (! dir.createDirectory())
        return false;

    for (const auto& file : renderPanelArtwork())
    {
        const auto png = encodePng (file.image);
        const auto target = dir.getChildFile (file.fileName);
        // Writing stops at the first file that fails. Files written before it stay on disk and
        // remain listed in written.
        if (png.isEmpty() || ! target.replaceWithData (png.getData(), png.getSize()))
            return false;
        // Full paths are appended in the order the files were rendered.
        written.add (target.getFullPathName());
    }
    return true;
}

} // namespace tv16::art
