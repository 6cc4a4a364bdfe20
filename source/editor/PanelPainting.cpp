/*
 * Paints the panel each frame in layers. It draws a base image, then sprite cells cut from
 * ctrlImage, keysImage and activeImage for the moving parts, then text rendered to pixel-snapped
 * images. paint reads parameters and the processor's published state with relaxed atomic loads:
 * held and latched modifiers, the last root pitch class and the voice notes. It also reads the
 * editor's chordName, chordRoot, chordNotes, chordInfo and plateCopy fields. paintKeyboard first
 * marks which keys are lit and only then draws them. Later layers cover earlier ones, so the order
 * of the steps in paint and paintKeyboard decides what ends up visible.
 */
#include "editor/TV16Editor.h"

#include "editor/PanelSupport.h"
#include "engine/ChordTypes.h"
#include "processor/TV16Processor.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Painting: the artwork, the moving parts and every text, from the parameters and the
// processor's published state.

namespace lay = tv16::layout;
namespace pan = tv16::panel;
using namespace tv16::panelsupport;

namespace
{
// Text rendered at four times the target size, glyphs snapped to whole target pixels, then
// thresholded at half coverage: crisp pixel fonts at every panel scale.
std::pair<juce::Image, juce::Image> rasteriseText (const juce::Font& font, float size, const juce::String& text,
                                                   int w, int h, juce::Justification justification,
                                                   juce::Colour colour, juce::Colour shadowColour)
{
    // Each target pixel maps to a 4 by 4 block of this canvas.
    juce::Image canvas (juce::Image::ARGB, 4 * w, 4 * h, true);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font.withPointHeight (4.0f * size), text, 0.0f, 0.0f);
    const auto box = glyphs.getBoundingBox (0, -1, true);

    // Centred text puts the box in the middle of the canvas width, and any other justification
    // starts 8 canvas units (2 target pixels) in. For example, with w 50 and a box 120 wide at x
    // 0, the offset is (200 - 120) / 2 = 40.
    const float horizontalOffset = justification.testFlags (juce::Justification::horizontallyCentred)
                                       ? ((float) (4 * w) - box.getWidth()) / 2.0f - box.getX()
                                       : 8.0f - box.getX();
    // The shift is rounded to whole target pixels and applied to every glyph as 4 times that, so
    // vertical placement lands on the target grid too.
    const float verticalShift = std::round ((((float) (4 * h) - box.getHeight()) / 2.0f - box.getY()) / 4.0f);

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        auto& glyph = glyphs.getGlyph (i);
        // Each glyph's left edge lands on a multiple of 4 canvas units, which is a whole target
        // pixel: a left plus offset of 41 gives round(10.25) * 4 = 40.
        const float snapped = std::round ((glyph.getLeft() + horizontalOffset) / 4.0f) * 4.0f;
        glyph.moveBy (snapped - glyph.getLeft(), 4.0f * verticalShift);
    }

    {
        // The scope ends the Graphics context before BitmapData reads the canvas below.
        juce::Graphics cg (canvas);
        cg.setColour (juce::Colours::white);
        glyphs.draw (cg);
    }

    juce::Image textImage (juce::Image::ARGB, w, h, true);
    juce::Image shadowImage;
    // With a transparent shadow colour, shadowImage stays invalid and pixelText skips drawing it.
    if (! shadowColour.isTransparent())
        shadowImage = juce::Image (juce::Image::ARGB, w, h, true);

    const juce::Image::BitmapData src (canvas, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData textPixels (textImage, juce::Image::BitmapData::writeOnly);
    std::unique_ptr<juce::Image::BitmapData> shadowPixels;
    if (shadowImage.isValid())
        shadowPixels = std::make_unique<juce::Image::BitmapData> (shadowImage, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // Alpha is summed over the 16 sub-pixels, up to 16 * 255 = 4080, so above 2040 means
            // more than half covered. Output pixels are either fully coloured or left transparent,
            // with no antialiasing.
            int coverage = 0;
            for (int sy = 0; sy < 4; ++sy)
            {
                // Points at the start of the four sub-pixels in row sy of this target pixel's
                // block.
                const auto* row = src.getPixelPointer (4 * x, 4 * y + sy);
                for (int sx = 0; sx < 4; ++sx)
                    coverage += reinterpret_cast<const juce::PixelARGB*> (row + sx * src.pixelStride)->getAlpha();
            }

            if (coverage > 2040)
            {
                textPixels.setPixelColour (x, y, colour);
                if (shadowPixels != nullptr)
                    shadowPixels->setPixelColour (x, y, shadowColour);
            }
        }
    }

    return { textImage, shadowImage };
}
} // namespace

void TV16Editor::pixelText (juce::Graphics& g, const juce::Font& font, float size, const juce::String& text,
                            juce::Rectangle<int> area, juce::Justification justification,
                            juce::Colour colour, juce::Colour shadowColour, int yOffset)
{
    if (text.isEmpty() || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    // Font, area height and shadow colour are not in the key, so two calls that differ only in
    // those get whichever image was rendered first.
    const juce::String key = text + "#" + juce::String (size) + "#" + juce::String (area.getWidth()) + "#"
                             + juce::String (justification.getFlags()) + "#" + colour.toString() + "#"
                             + juce::String (yOffset);

    auto found = textCache.find (key);
    if (found == textCache.end())
    {
        auto rendered = rasteriseText (font, size, text, area.getWidth(), area.getHeight(), justification,
                                       colour, shadowColour);
        // Past the limit the whole cache is dropped before the new entry is added, rather than
        // evicting single entries.
        if (textCache.size() > lay::kTextCacheLimit)
            textCache.clear();
        found = textCache.emplace (key, std::move (rendered)).first;
    }

    const auto& [textImage, shadowImage] = found->second;
    // The shadow is the same shape as the text, drawn one pixel right and down beneath it.
    if (shadowImage.isValid())
        g.drawImageAt (shadowImage, area.getX() + 1, area.getY() + yOffset + 1);
    g.drawImageAt (textImage, area.getX(), area.getY() + yOffset);
}

// A star on the key of the semitone in the panel keyboard's octave (0 is the modifier octave).
void TV16Editor::drawStar (juce::Graphics& g, int semitone, int octave) const
{
    // A negative wIdx marks a black-key semitone. For a white key x = (7 * octave + wIdx) * 28 +
    // 15, so octave 1 with wIdx 2 gives 267.
    if (wIdx[semitone] >= 0)
        drawCell (g, kCellStar, (7 * octave + wIdx[semitone]) * 28 + 15, pan::kWhiteStarY);
    else
        drawCell (g, kCellStar, pan::kOctaveWidth * octave + kBlackRel[bIdx[semitone]] + 13, pan::kBlackStarY);
}

void TV16Editor::drawCell (juce::Graphics& g, juce::Rectangle<int> cell, int x, int y) const
{
    // Without the sprite sheet, cells are simply not drawn.
    if (ctrlImage.isValid())
        g.drawImage (ctrlImage, x, y, cell.getWidth(), cell.getHeight(),
                     cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight());
}

void TV16Editor::copyArea (juce::Graphics& g, const juce::Image& from, juce::Rectangle<int> area, int x, int y) const
{
    if (from.isValid())
        g.drawImage (from, x, y, area.getWidth(), area.getHeight(),
                     area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

void TV16Editor::paintFader (juce::Graphics& g, const pan::Fader& fader)
{
    // Without a parameter the cap sits at the bottom of its travel. A value of 1 puts it at
    // fader.y, and 0.5 puts it half the travel lower, rounded.
    int y = fader.y + pan::kFaderTravel;
    if (const auto* p = parameter (fader.id))
        y = fader.y + (int) std::round ((1.0f - p->getValue()) * (float) pan::kFaderTravel);
    drawCell (g, kCellCap, fader.x, y);
}

bool TV16Editor::buttonLit (const pan::Button& b) const
{
    // __set and __min are handled before any parameter lookup. transpose never lights, toggles
    // light above 0.5, and any other button lights when the value equals its own b.value, so of
    // several buttons sharing an id only the matching one lights.
    const juce::String id (b.id);
    if (id == "__set")
        return setKeyMode;
    if (id == "__min")
        return (int) pv ("key_scale") == 1;
    if (id == "transpose")
        return false;
    if (isToggle (id))
        return pv (id) > 0.5f;
    return (int) pv (id) == b.value;
}

//==============================================================================================
void TV16Editor::paint (juce::Graphics& g)
{
    // Low-quality resampling keeps the pixel artwork sharp when the editor is scaled.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    // The panel at rest.
    if (baseImage.isValid())
        g.drawImageAt (baseImage, 0, 0);

    // Fader caps.
    for (const auto& fader : kFaders)
        paintFader (g, fader);

    // Switch caps.
    for (const auto& sw : kSwitches)
        drawCell (g, kCellSwitch, sw.x, (int) pv (sw.id) != 0 ? sw.yOn : sw.yOff);

    // The MONO button is a clone of the one above it, with its own legend.
    copyArea (g, baseImage, tv16::toJuceRect (pan::kMonoCloneFrom), pan::kMonoCloneFrom.x, pan::kMonoCloneToY);
    // Both copies come from baseImage at new y positions. The legend image is then centred on
    // kMonoLegendCentreX with its bottom on kMonoLegendBottom.
    copyArea (g, baseImage, tv16::toJuceRect (pan::kMonoLedCloneFrom), pan::kMonoLedCloneFrom.x, pan::kMonoLedCloneToY);
    if (monoImage.isValid())
        g.drawImageAt (monoImage, pan::kMonoLegendCentreX - monoImage.getWidth() / 2,
                       pan::kMonoLegendBottom - monoImage.getHeight());

    // LEDs and the button held by the mouse.
    for (int i = 0; i < pan::kNumButtons; ++i)
    {
        const auto& b = kButtons[i];
        if (b.hasLed() && buttonLit (b))
            drawCell (g, kCellLed, b.ledX, b.ledY);
        // The pressed cell is drawn one pixel up and left of the button's position.
        if (i == pressedButton)
            drawCell (g, kCellButton, b.x - 1, b.y - 1);
    }

    // Key and scale pulldowns.
    const auto pulldownText = [&] (const juce::String& text, juce::Rectangle<int> field) {
        // The text is inset 4 pixels; a field 4 or fewer pixels wide gives width 0, and pixelText
        // then draws nothing.
        pixelText (g, panelFont, pan::kPanelFontSize, text,
                   { field.getX() + 4, field.getY(), std::max (field.getWidth() - 4, 0), field.getHeight() },
                   juce::Justification::centredLeft, argb (pan::colour::pulldownText),
                   argb (pan::colour::pulldownShadow), -1);
    };
    // clampIndex keeps an out-of-range parameter value inside the name tables.
    pulldownText (tv16::kNoteNames[clampIndex (pv ("key_root"), 12)], kPulldownRoot);
    pulldownText (tv16::kScaleNames[clampIndex (pv ("key_scale"), tv16::kNumScales)], kPulldownScale);

    // Keyboard, modifier stars and labels.
    int mask = proc.heldMods.load (std::memory_order_relaxed);
    if (pv ("plate_hold") > 0.5f)
    {
        // The double modulo maps negative pitch classes into 0 to 11, so -1 becomes 11.
        const int pc = ((proc.lastRootPc.load (std::memory_order_relaxed) % 12) + 12) % 12;
        mask |= proc.latchedMods[pc].load (std::memory_order_relaxed);
    }
    paintKeyboard (g, mask);

    // The root of the sounding chord gets a star.
    const int base = 48 + 12 * (int) pv ("mod_oct");
    bool anySounding = false;
    // A voice note of -1 or lower counts as silent, so the star only shows while a voice sounds.
    for (const auto& note : proc.voiceNote)
        anySounding = anySounding || note.load (std::memory_order_relaxed) >= 0;
    if (const int d = chordRoot - base; anySounding && d >= 0 && d < 36)
    {
        drawStar (g, d % 12, d / 12 + 1);
    }

    // The plate cell under the finger.
    if (plateDown && plateCell >= 0)
    {
        g.setColour (argb (pan::colour::displayRed).withAlpha (pan::colour::platePressAlpha));
        // A translucent fill covers the whole plate cell under the finger.
        g.fillRect (kPlate.getX() + pan::kPlateCellWidth * plateCell, kPlate.getY(), pan::kPlateCellWidth, kPlate.getHeight());
    }

    // Header buttons light briefly when pressed.
    if (upFlash > 0)
        copyArea (g, activeImage, kBtnUp, kBtnUp.getX(), kBtnUp.getY());
    if (downFlash > 0)
        copyArea (g, activeImage, kBtnDown, kBtnDown.getX(), kBtnDown.getY());
    if (presetsFlash > 0)
        copyArea (g, activeImage, kBtnPresets, kBtnPresets.getX(), kBtnPresets.getY());

    // Plate labels, with an octave marker where the octave changes.
    int previousOctave = std::numeric_limits<int>::min();
    for (int i = 0; i < pan::kPlateCells; ++i)
    {
        // Notes are clamped to 0 to 127 before naming. The octave number is n / 12 - 2, so 60 is
        // labelled in octave 3.
        const int n = juce::jlimit (0, 127, plateCopy[i]);
        const int x = kPlate.getX() + pan::kPlateCellWidth * i;
        pixelText (g, smallFont, pan::kSmallFontSize, tv16::kNoteNames[n % 12],
                   { x, pan::kPlateLabelY, pan::kPlateCellWidth, pan::kPlateLabelHeight },
                   juce::Justification::centred, argb (pan::colour::plateLabel),
                   argb (pan::colour::plateLabelShadow), -5);

        const int octave = n / 12 - 2;
        // previousOctave starts at the lowest int, so the first cell always gets a marker.
        if (octave != previousOctave)
            pixelText (g, smallFont, pan::kSmallFontSize, "C" + juce::String (octave),
                       { x + 2, pan::kPlateLabelY, 18, pan::kPlateLabelHeight },
                       juce::Justification::centredLeft, argb (pan::colour::plateOctaveLabel),
                       argb (pan::colour::plateLabelShadow), -5);
        previousOctave = octave;
    }

    // Top display: a status message, else the preset name.
    pixelText (g, lcdFont, pan::kLcdFontSize, (statusTicks > 0 ? statusText : proc.presetNameNow()).toUpperCase(),
               kDisplayTop, juce::Justification::centred, argb (pan::colour::displayRed),
               argb (pan::colour::displayShadow), 5);

    // Chord line.
    const auto red = argb (pan::colour::displayRed);
    const auto shadow = argb (pan::colour::displayShadow);
    pixelText (g, panelFont, pan::kPanelFontSize, chordName, tv16::toJuceRect (pan::kChordNameArea),
               juce::Justification::centred, red, shadow, 0);
    pixelText (g, panelFont, pan::kPanelFontSize, chordNotes, tv16::toJuceRect (pan::kChordNotesArea),
               juce::Justification::centredLeft, red.withAlpha (pan::colour::chordNotesAlpha), shadow, 0);
    pixelText (g, panelFont, pan::kPanelFontSize, chordInfo, tv16::toJuceRect (pan::kChordInfoArea),
               juce::Justification::centredLeft, red.withAlpha (pan::colour::chordInfoAlpha), shadow, 0);

    // Version box while the pointer rests on the title plate.
    if (showVersion)
    {
        const auto box = tv16::toJuceRect (pan::kVersionBox);
        g.setColour (argb (pan::colour::displayGlass));
        g.fillRect (box);
        g.setColour (red);
        g.drawRect (box, 1);
        // A transparent shadow colour means the text is drawn without a shadow.
        pixelText (g, panelFont, pan::kPanelFontSize, versionText(), tv16::toJuceRect (pan::kVersionText),
                   juce::Justification::centred, red, juce::Colours::transparentBlack, 0);
    }
}

void TV16Editor::paintKeyboard (juce::Graphics& g, int mask)
{
    bool whiteLit[pan::kWhiteKeys] {};
    bool blackLit[pan::kBlackKeys] {};

    // White keys index 7 * octave + wIdx and black keys 5 * octave + bIdx; octave 0 is the
    // modifier octave.
    const auto light = [&] (int semitone, int octave) {
        if (wIdx[semitone] >= 0)
            whiteLit[7 * octave + wIdx[semitone]] = true;
        else
            blackLit[5 * octave + bIdx[semitone]] = true;
    };

    // Bit s of mask lights semitone s of the modifier octave.
    for (int s = 0; s < 12; ++s)
        if ((mask >> s) & 1)
            light (s, 0);

    const int base = 48 + 12 * (int) pv ("mod_oct");
    for (const auto& voice : proc.voiceNote)
    {
        const int n = voice.load (std::memory_order_relaxed);
        if (const int d = n - base; n >= 0 && d >= 0 && d < 36)
            light (d % 12, d / 12 + 1);
    }

    if (pressedKey >= 0)
    {
        // pressedKey indexes the white or black array directly and is bounds-checked first.
        if (pressedKeyBlack && pressedKey < pan::kBlackKeys)
            blackLit[pressedKey] = true;
        else if (! pressedKeyBlack && pressedKey < pan::kWhiteKeys)
            whiteLit[pressedKey] = true;
    }

    bool anyGoldLit = false;
    for (int k = 0; k < pan::kWhiteKeys; ++k)
    {
        if (! whiteLit[k])
            continue;
        // When any of the first seven white keys is lit, the five black keys of that octave are
        // redrawn from baseImage after the white keys, so they sit on top of the lit white-key
        // images.
        anyGoldLit = anyGoldLit || k < 7;
        const int x = pan::whiteKeyX (k);
        copyArea (g, keysImage, { x - pan::kKeysSheetOffsetX, pan::kKeysWhiteRowY, pan::kWhiteKeyWidth, pan::kWhiteKeyHeight },
                  x, pan::kKeyboardY);
    }

    if (anyGoldLit)
        for (int b = 0; b < 5; ++b)
        {
            const int x = pan::blackKeyX (b);
            copyArea (g, baseImage, { x, pan::kKeyboardY, pan::kBlackKeyWidth, pan::kBlackKeyHeight }, x, pan::kKeyboardY);
        }

    for (int b = 0; b < pan::kBlackKeys; ++b)
    {
        if (! blackLit[b])
            continue;
        const int x = pan::blackKeyX (b);
        // Only the front part of a lit black key, kBlackFrontHeight high, is copied.
        copyArea (g, keysImage, { x - pan::kKeysSheetOffsetX, pan::kKeysBlackRowY, pan::kBlackKeyWidth, pan::kBlackFrontHeight },
                  x, pan::kBlackFrontY);
    }

    // Stars on the modifiers in force.
    for (int s = 0; s < 12; ++s)
    {
        if (((mask >> s) & 1) == 0)
            continue;
        // Stars are drawn after the keys so the key images do not cover them.
        drawStar (g, s, 0);
    }

    // Modifier names on the gold octave.
    for (int k = 0; k < 7; ++k)
        pixelText (g, smallFont, pan::kSmallFontSize, tv16::kModNames[kWhiteSemi[k]],
                   { pan::whiteKeyX (k), pan::kWhiteLabelY, pan::kWhiteKeyWidth, pan::kWhiteLabelHeight },
                   juce::Justification::centred, argb (pan::colour::whiteKeyLabel), juce::Colours::transparentBlack, 0);
    // kWhiteSemi and kBlackSemi turn key positions into semitones for the kModNames lookup; labels
    // go on the first octave only.
    for (int b = 0; b < 5; ++b)
        pixelText (g, smallFont, pan::kSmallFontSize, tv16::kModNames[kBlackSemi[b]],
                   { kBlackRel[b] + 7, pan::kBlackLabelY, pan::kBlackLabelWidth, pan::kBlackLabelHeight },
                   juce::Justification::centred, argb (pan::colour::blackKeyLabel),
                   argb (pan::colour::blackKeyLabelShadow), 0);
}
