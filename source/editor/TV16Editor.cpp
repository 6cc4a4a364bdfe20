#include "editor/TV16Editor.h"

#include "BinaryData.h"
#include "engine/ChordTypes.h"
#include "processor/TV16Processor.h"
#include "state/PresetLibrary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
namespace lay = tv16::layout;
namespace pan = tv16::panel;

juce::Image loadImage (const char* resourceName)
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource (resourceName, size); data != nullptr && size > 0)
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    return {};
}

// A face that cannot be read falls back to the default one at the same size.
juce::Font loadFont (const char* resourceName, float pointHeight)
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource (resourceName, size); data != nullptr && size > 0)
        if (auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
            face != nullptr && face->getName().isNotEmpty())
            return juce::Font (face).withPointHeight (pointHeight);
    return juce::Font().withPointHeight (pointHeight);
}

int clampIndex (float value, int count) noexcept
{
    return juce::jlimit (0, count - 1, (int) value);
}

bool isToggle (const juce::String& id)
{
    static const juce::StringArray toggles { "wave_pulse", "wave_saw", "key_on", "arp",
                                             "smooth", "sync", "plate_hold", "mono" };
    return toggles.contains (id);
}

juce::Colour argb (juce::uint32 c) noexcept { return juce::Colour (c); }

// Text rendered at four times the target size, glyphs snapped to whole target pixels, then
// thresholded at half coverage: crisp pixel fonts at every panel scale.
std::pair<juce::Image, juce::Image> rasteriseText (const juce::Font& font, float size, const juce::String& text,
                                                   int w, int h, juce::Justification justification,
                                                   juce::Colour colour, juce::Colour shadowColour)
{
    juce::Image canvas (juce::Image::ARGB, 4 * w, 4 * h, true);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font.withPointHeight (4.0f * size), text, 0.0f, 0.0f);
    const auto box = glyphs.getBoundingBox (0, -1, true);

    const float horizontalOffset = justification.testFlags (juce::Justification::horizontallyCentred)
                                       ? ((float) (4 * w) - box.getWidth()) / 2.0f - box.getX()
                                       : 8.0f - box.getX();
    const float verticalShift = std::round ((((float) (4 * h) - box.getHeight()) / 2.0f - box.getY()) / 4.0f);

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        auto& glyph = glyphs.getGlyph (i);
        const float snapped = std::round ((glyph.getLeft() + horizontalOffset) / 4.0f) * 4.0f;
        glyph.moveBy (snapped - glyph.getLeft(), 4.0f * verticalShift);
    }

    {
        juce::Graphics cg (canvas);
        cg.setColour (juce::Colours::white);
        glyphs.draw (cg);
    }

    juce::Image textImage (juce::Image::ARGB, w, h, true);
    juce::Image shadowImage;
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
            int coverage = 0;
            for (int sy = 0; sy < 4; ++sy)
            {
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

//==============================================================================================
TV16Editor::TV16Editor (TV16Processor& p)
    : juce::AudioProcessorEditor (p), proc (p)
{
    baseImage = loadImage ("base_png");
    activeImage = loadImage ("active_png");
    ctrlImage = loadImage ("ctrl_png");
    keysImage = loadImage ("keys_png");
    monoImage = loadImage ("mono_text_png");

    lcdFont = loadFont ("lcdfont_ttf", pan::kLcdFontSize);
    panelFont = loadFont ("d808_ttf", pan::kPanelFontSize);
    smallFont = loadFont ("font04_ttf", pan::kSmallFontSize);
    lnf.menuFont = panelFont.withPointHeight (pan::kMenuFontSize);

    lnf.setColour (juce::PopupMenu::backgroundColourId, argb (pan::colour::menuBackground));
    lnf.setColour (juce::PopupMenu::textColourId, argb (pan::colour::menuText));
    lnf.setColour (juce::PopupMenu::headerTextColourId, argb (pan::colour::menuHeaderText));
    lnf.setColour (juce::PopupMenu::highlightedBackgroundColourId, argb (pan::colour::menuHighlightBackground));
    lnf.setColour (juce::PopupMenu::highlightedTextColourId, argb (pan::colour::menuHighlightText));

    setBounds (getX(), getY(), pan::kWidth, pan::kHeight);
    setScaleFactor ((float) proc.uiScale / 100.0f);

    startTimer (lay::kTimerMs);
}

TV16Editor::~TV16Editor()
{
    stopTimer();
}

//==============================================================================================
juce::RangedAudioParameter* TV16Editor::parameter (const juce::String& id) const
{
    return proc.parameters.getParameter (id);
}

float TV16Editor::pv (const juce::String& id) const
{
    if (const auto* raw = proc.parameters.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

void TV16Editor::setPv (const juce::String& id, float plainValue)
{
    if (auto* p = parameter (id))
    {
        p->setValue (p->convertTo0to1 (plainValue));
        p->sendValueChangedMessageToListeners (p->getValue());
    }
}

void TV16Editor::showStatus (const juce::String& text)
{
    statusText = text;
    statusTicks = lay::kStatusTicks;
}

juce::String TV16Editor::versionText()
{
    return juce::String ("TORVAL-16  V") + JucePlugin_VersionString;
}

//==============================================================================================
void TV16Editor::pixelText (juce::Graphics& g, const juce::Font& font, float size, const juce::String& text,
                            juce::Rectangle<int> area, juce::Justification justification,
                            juce::Colour colour, juce::Colour shadowColour, int yOffset)
{
    if (text.isEmpty() || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const juce::String key = text + "#" + juce::String (size) + "#" + juce::String (area.getWidth()) + "#"
                             + juce::String (justification.getFlags()) + "#" + colour.toString() + "#"
                             + juce::String (yOffset);

    auto found = textCache.find (key);
    if (found == textCache.end())
    {
        auto rendered = rasteriseText (font, size, text, area.getWidth(), area.getHeight(), justification,
                                       colour, shadowColour);
        if (textCache.size() > lay::kTextCacheLimit)
            textCache.clear();
        found = textCache.emplace (key, std::move (rendered)).first;
    }

    const auto& [textImage, shadowImage] = found->second;
    if (shadowImage.isValid())
        g.drawImageAt (shadowImage, area.getX() + 1, area.getY() + yOffset + 1);
    g.drawImageAt (textImage, area.getX(), area.getY() + yOffset);
}

// A star on the key of the semitone in the panel keyboard's octave (0 is the modifier octave).
void TV16Editor::drawStar (juce::Graphics& g, int semitone, int octave) const
{
    if (wIdx[semitone] >= 0)
        drawCell (g, kCellStar, (7 * octave + wIdx[semitone]) * 28 + 15, pan::kWhiteStarY);
    else
        drawCell (g, kCellStar, pan::kOctaveWidth * octave + kBlackRel[bIdx[semitone]] + 13, pan::kBlackStarY);
}

void TV16Editor::drawCell (juce::Graphics& g, juce::Rectangle<int> cell, int x, int y) const
{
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
    int y = fader.y + pan::kFaderTravel;
    if (const auto* p = parameter (fader.id))
        y = fader.y + (int) std::round ((1.0f - p->getValue()) * (float) pan::kFaderTravel);
    drawCell (g, kCellCap, fader.x, y);
}

bool TV16Editor::buttonLit (const pan::Button& b) const
{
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
        if (i == pressedButton)
            drawCell (g, kCellButton, b.x - 1, b.y - 1);
    }

    // Key and scale pulldowns.
    const auto pulldownText = [&] (const juce::String& text, juce::Rectangle<int> field) {
        pixelText (g, panelFont, pan::kPanelFontSize, text,
                   { field.getX() + 4, field.getY(), std::max (field.getWidth() - 4, 0), field.getHeight() },
                   juce::Justification::centredLeft, argb (pan::colour::pulldownText),
                   argb (pan::colour::pulldownShadow), -1);
    };
    pulldownText (tv16::kNoteNames[clampIndex (pv ("key_root"), 12)], kPulldownRoot);
    pulldownText (tv16::kScaleNames[clampIndex (pv ("key_scale"), tv16::kNumScales)], kPulldownScale);

    // Keyboard, modifier stars and labels.
    int mask = proc.heldMods.load (std::memory_order_relaxed);
    if (pv ("plate_hold") > 0.5f)
    {
        const int pc = ((proc.lastRootPc.load (std::memory_order_relaxed) % 12) + 12) % 12;
        mask |= proc.latchedMods[pc].load (std::memory_order_relaxed);
    }
    paintKeyboard (g, mask);

    // The root of the sounding chord gets a star.
    const int base = 48 + 12 * (int) pv ("mod_oct");
    bool anySounding = false;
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
        const int n = juce::jlimit (0, 127, plateCopy[i]);
        const int x = kPlate.getX() + pan::kPlateCellWidth * i;
        pixelText (g, smallFont, pan::kSmallFontSize, tv16::kNoteNames[n % 12],
                   { x, pan::kPlateLabelY, pan::kPlateCellWidth, pan::kPlateLabelHeight },
                   juce::Justification::centred, argb (pan::colour::plateLabel),
                   argb (pan::colour::plateLabelShadow), -5);

        const int octave = n / 12 - 2;
        if (octave != previousOctave)
            pixelText (g, smallFont, pan::kSmallFontSize, "C" + juce::String (octave),
                       { x + 2, pan::kPlateLabelY, 18, pan::kPlateLabelHeight },
                       juce::Justification::centredLeft, argb (pan::colour::plateOctaveLabel),
                       argb (pan::colour::plateLabelShadow), -5);
        previousOctave = octave;
    }

    // Top display: a status message, else the preset name.
    pixelText (g, lcdFont, pan::kLcdFontSize, (statusTicks > 0 ? statusText : proc.presetName).toUpperCase(),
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
        pixelText (g, panelFont, pan::kPanelFontSize, versionText(), tv16::toJuceRect (pan::kVersionText),
                   juce::Justification::centred, red, juce::Colours::transparentBlack, 0);
    }
}

void TV16Editor::paintKeyboard (juce::Graphics& g, int mask)
{
    bool whiteLit[pan::kWhiteKeys] {};
    bool blackLit[pan::kBlackKeys] {};

    const auto light = [&] (int semitone, int octave) {
        if (wIdx[semitone] >= 0)
            whiteLit[7 * octave + wIdx[semitone]] = true;
        else
            blackLit[5 * octave + bIdx[semitone]] = true;
    };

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
        copyArea (g, keysImage, { x - pan::kKeysSheetOffsetX, pan::kKeysBlackRowY, pan::kBlackKeyWidth, pan::kBlackFrontHeight },
                  x, pan::kBlackFrontY);
    }

    // Stars on the modifiers in force.
    for (int s = 0; s < 12; ++s)
    {
        if (((mask >> s) & 1) == 0)
            continue;
        drawStar (g, s, 0);
    }

    // Modifier names on the gold octave.
    for (int k = 0; k < 7; ++k)
        pixelText (g, smallFont, pan::kSmallFontSize, tv16::kModNames[kWhiteSemi[k]],
                   { pan::whiteKeyX (k), pan::kWhiteLabelY, pan::kWhiteKeyWidth, pan::kWhiteLabelHeight },
                   juce::Justification::centred, argb (pan::colour::whiteKeyLabel), juce::Colours::transparentBlack, 0);
    for (int b = 0; b < 5; ++b)
        pixelText (g, smallFont, pan::kSmallFontSize, tv16::kModNames[kBlackSemi[b]],
                   { kBlackRel[b] + 7, pan::kBlackLabelY, pan::kBlackLabelWidth, pan::kBlackLabelHeight },
                   juce::Justification::centred, argb (pan::colour::blackKeyLabel),
                   argb (pan::colour::blackKeyLabelShadow), 0);
}

//==============================================================================================
void TV16Editor::mouseMove (const juce::MouseEvent& e)
{
    showVersion = lay::kTitleHit.contains (e.x, e.y);
}

void TV16Editor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        openUiSizeMenu (e.getScreenPosition());
        return;
    }

    const int x = e.x, y = e.y;

    for (int i = 0; i < pan::kNumFaders; ++i)
    {
        if (lay::faderHit (kFaders[i]).contains (x, y))
        {
            dragFader = i;
            if (auto* p = parameter (kFaders[i].id))
                p->beginChangeGesture();
            dragTo (x, y, e.position.y);
            return;
        }
    }

    for (int i = 0; i < pan::kNumSwitches; ++i)
    {
        if (lay::kSwitchHits[i].contains (x, y))
        {
            dragSwitch = i;
            dragTo (x, y, e.position.y);
            return;
        }
    }

    for (int i = 0; i < pan::kNumButtons; ++i)
    {
        if (lay::buttonHit (kButtons[i]).contains (x, y))
        {
            pressedButton = i;
            pressButton (i);
            proc.displaySerial.fetch_add (1);
            return;
        }
    }

    if (lay::pulldownHit (pan::kPulldownRoot).contains (x, y))
    {
        openPulldown (1);
        return;
    }
    if (lay::pulldownHit (pan::kPulldownScale).contains (x, y))
    {
        openPulldown (2);
        return;
    }

    const auto stepBy = [this] (int delta) {
        juce::String status;
        stepPreset (proc, delta, status);
        if (status.isNotEmpty())
            showStatus (status);
        repaint();
    };
    if (lay::rectHit (pan::kBtnUp).contains (x, y))
    {
        upFlash = lay::kFlashTicks;
        stepBy (-1);
        return;
    }
    if (lay::rectHit (pan::kBtnDown).contains (x, y))
    {
        downFlash = lay::kFlashTicks;
        stepBy (+1);
        return;
    }
    if (lay::rectHit (pan::kBtnPresets).contains (x, y))
    {
        presetsFlash = lay::kFlashTicks;
        openPresetsMenu();
        return;
    }

    if (lay::kPlateHit.contains (x, y))
    {
        plateDown = true;
        plateCell = juce::jlimit (0, 11, (x - kPlate.getX()) * 12 / kPlate.getWidth());
        proc.platePress (plateCell);
        return;
    }

    if (y >= lay::kKeyboardTop && y <= lay::kKeyboardBottom)
    {
        if (y <= lay::kBlackHitBottom)
            for (int b = 0; b < pan::kBlackKeys; ++b)
                if (const int bx = pan::blackKeyX (b); x >= bx && x <= bx + pan::kBlackKeyWidth - 1)
                {
                    pressKey (kBlackSemi[b % 5] + 12 * (b / 5) + lay::kFirstKeyNumber, b, true);
                    return;
                }

        for (int k = 0; k < pan::kWhiteKeys; ++k)
            if (const int wx = pan::whiteKeyX (k); x >= wx && x <= wx + pan::kWhiteKeyWidth - 1)
            {
                pressKey (kWhiteSemi[k % 7] + 12 * (k / 7) + lay::kFirstKeyNumber, k, false);
                return;
            }
    }
}

void TV16Editor::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.x, e.y, e.position.y);
}

void TV16Editor::mouseUp (const juce::MouseEvent&)
{
    if (dragFader >= 0)
        if (auto* p = parameter (kFaders[dragFader].id))
            p->endChangeGesture();

    dragFader = dragSwitch = -1;
    pressedButton = -1;

    if (plateDown)
        proc.platePress (-2);
    plateDown = false;
    plateCell = -1;

    if (pressedKey >= 0)
    {
        // Everything held on channel 1 goes, so no note can hang after the mouse lets go.
        for (int note = 0; note < 128; ++note)
            if (proc.keyboardState.isNoteOn (lay::kKeyChannel, note))
                proc.keyboardState.noteOff (lay::kKeyChannel, note, 0.0f);
        pressedKey = -1;
    }
}

void TV16Editor::dragTo (int x, int y, float exactY)
{
    if (dragFader >= 0)
    {
        const auto& fader = kFaders[dragFader];
        auto* p = parameter (fader.id);
        if (p == nullptr)
            return;

        const float v = juce::jlimit (0.0f, 1.0f, 1.0f - (float) (y - fader.y - lay::kCapCentre) / (float) pan::kFaderTravel);
        p->setValue (v);
        p->sendValueChangedMessageToListeners (p->getValue());

        const juce::String id (fader.id);
        juce::String valueText = p->getCurrentValueAsText();
        if (pv ("sync") > 0.5f)
        {
            if (id == "lfo_rate")
                valueText = lay::dn[10 - juce::jlimit (0, 10, (int) std::round (v * 10.0f))];
            else if (id == "del_time")
                valueText = lay::dn[juce::jlimit (0, 10, (int) std::round (v * 10.0f))];
            else if (id == "strum")
            {
                const int i = juce::jlimit (0, 9, (int) std::round (v * 9.0f));
                valueText = pv ("arp") > 0.5f ? juce::String ("ARP ") + lay::an[i] : juce::String (lay::sn[i]);
            }
        }
        showStatus (juce::String (fader.label) + "  " + valueText);
        return;
    }

    if (dragSwitch >= 0)
    {
        const auto& sw = kSwitches[dragSwitch];
        // The exact pointer row, so that a press right between the two positions is a tie.
        const float dOff = std::abs (exactY - (float) (sw.yOff + lay::kSwitchCentre));
        const float dOn = std::abs (exactY - (float) (sw.yOn + lay::kSwitchCentre));
        setPv (sw.id, dOff >= dOn ? 1.0f : 0.0f);
        if (auto* p = parameter (sw.id))
            showStatus (p->getName (20).toUpperCase() + "  " + p->getCurrentValueAsText());
        return;
    }

    if (plateDown)
    {
        const int cell = juce::jlimit (0, 11, (x - kPlate.getX()) * 12 / kPlate.getWidth());
        if (cell != plateCell)
        {
            plateCell = cell;
            proc.platePress (cell);
        }
    }
}

void TV16Editor::pressButton (int index)
{
    const auto& b = kButtons[index];
    const juce::String id (b.id);

    if (id == "__set")
    {
        showStatus (setKeyMode ? "SET CANCELLED" : "SET KEY: PLAY THE ROOT");
        setKeyMode = ! setKeyMode;
    }
    else if (id == "__min")
    {
        const int scale = (int) pv ("key_scale") == 1 ? 0 : 1;
        setPv ("key_scale", (float) scale);
        showStatus (juce::String ("SCALE  ") + tv16::kScaleNames[scale]);
    }
    else if (id == "transpose")
    {
        const int sum = (int) pv ("transpose") + b.value;
        const int value = juce::jlimit (-12, 12, sum);
        setPv ("transpose", (float) value);
        showStatus ("TRANSPOSE  " + juce::String (sum >= 0 ? "+" : "") + juce::String (value));
    }
    else if (isToggle (id))
    {
        const bool on = pv (id) < 0.5f;
        setPv (id, on ? 1.0f : 0.0f);
        showStatus (juce::String (b.label) + (on ? "  ON" : "  OFF"));
    }
    else
    {
        setPv (id, (float) b.value);
        showStatus (b.label);
    }
}

void TV16Editor::pressKey (int number, int index, bool black)
{
    const int note = number + 12 * (int) pv ("mod_oct");
    const bool modifierKey = number < lay::kFirstKeyNumber + 12;

    if (! modifierKey && setKeyMode)
    {
        setKeyMode = false;
        const int root = note % 12;
        setPv ("key_root", (float) root);
        showStatus (juce::String ("KEY  ") + tv16::kNoteNames[root] + " "
                    + tv16::kScaleNames[clampIndex (pv ("key_scale"), tv16::kNumScales)]);
        return;
    }

    pressedKey = index;
    pressedKeyBlack = black;
    proc.keyboardState.noteOn (lay::kKeyChannel, note, lay::kKeyVelocity);
    if (modifierKey)
        showStatus (tv16::kModNames[number - lay::kFirstKeyNumber]);
}

//==============================================================================================
juce::PopupMenu TV16Editor::buildUiSizeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    menu.addSectionHeader ("UI SIZE");
    for (const int size : lay::kUiSizes)
        menu.addItem (size, juce::String (size) + "%", true, size == proc.uiScale);
    return menu;
}

juce::PopupMenu TV16Editor::buildPulldownMenu (int which)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    if (which == 1)
    {
        const int current = (int) pv ("key_root");
        for (int i = 0; i < 12; ++i)
            menu.addItem (i + 1, tv16::kNoteNames[i], true, i == current);
    }
    else
    {
        const int current = (int) pv ("key_scale");
        for (int i = 0; i < tv16::kNumScales; ++i)
            menu.addItem (i + 1, tv16::kScaleNames[i], true, i == current);
    }
    return menu;
}

juce::PopupMenu TV16Editor::buildPresetsMenu (const juce::Array<juce::File>& presets, const juce::File& folder)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    menu.addItem (lay::kMenuSave, "Save preset...");

    if (! presets.isEmpty())
    {
        menu.addSeparator();

        const auto itemFor = [this] (juce::PopupMenu& into, int index, const juce::File& file) {
            const auto name = file.getFileNameWithoutExtension();
            into.addItem (lay::kMenuFirstPreset + index, name, true, name == proc.presetName);
        };

        for (int i = 0; i < presets.size();)
        {
            const auto parent = presets.getReference (i).getParentDirectory();
            if (parent == folder)
            {
                itemFor (menu, i, presets.getReference (i));
                ++i;
                continue;
            }

            // One sub-menu per run of files sharing a folder.
            juce::PopupMenu sub;
            sub.setLookAndFeel (&lnf);
            for (; i < presets.size() && presets.getReference (i).getParentDirectory() == parent; ++i)
                itemFor (sub, i, presets.getReference (i));
            menu.addSubMenu (parent.getFileName(), sub);
        }
    }

    menu.addSeparator();
    menu.addItem (lay::kMenuVersion, versionText(), false);
    return menu;
}

void TV16Editor::openUiSizeMenu (juce::Point<int> screenPosition)
{
    buildUiSizeMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
        [safe = juce::Component::SafePointer<TV16Editor> (this)] (int result) {
            if (safe != nullptr)
                safe->uiSizeChosen (result);
        });
}

void TV16Editor::uiSizeChosen (int result)
{
    for (const int size : lay::kUiSizes)
    {
        if (size == result)
        {
            proc.uiScale = size;
            setScaleFactor ((float) size / 100.0f);
            return;
        }
    }
}

void TV16Editor::openPulldown (int which)
{
    if (lastMenu == which && juce::Time::getMillisecondCounter() - menuClosedAt <= lay::kMenuReopenGuardMs)
    {
        lastMenu = -1;
        return;
    }

    const auto field = which == 1 ? kPulldownRoot : kPulldownScale;
    buildPulldownMenu (which).showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (field)),
        [safe = juce::Component::SafePointer<TV16Editor> (this), which] (int result) {
            if (safe != nullptr)
                safe->pulldownClosed (which, result);
        });
}

void TV16Editor::pulldownClosed (int which, int result)
{
    menuClosedAt = juce::Time::getMillisecondCounter();
    lastMenu = which;
    if (result < 1)
        return;

    if (which == 1 && result <= 12)
    {
        setPv ("key_root", (float) (result - 1));
        showStatus (juce::String ("ROOT  ") + tv16::kNoteNames[result - 1]);
    }
    else if (which == 2 && result <= tv16::kNumScales)
    {
        setPv ("key_scale", (float) (result - 1));
        showStatus (juce::String ("SCALE  ") + tv16::kScaleNames[result - 1]);
    }
}

void TV16Editor::openPresetsMenu()
{
    const auto folder = tv16PresetFolder();
    const auto presets = tv16PresetList (folder);
    buildPresetsMenu (presets, folder).showMenuAsync (
        juce::PopupMenu::Options()
            .withTargetComponent (this)
            .withTargetScreenArea (localAreaToGlobal (tv16::toJuceRect (lay::kPresetsMenuAnchor))),
        [safe = juce::Component::SafePointer<TV16Editor> (this), presets] (int result) {
            if (safe != nullptr)
                safe->presetsChosen (result, presets);
        });
}

void TV16Editor::presetsChosen (int result, const juce::Array<juce::File>& presets)
{
    if (result == lay::kMenuSave)
    {
        openSaveDialog();
        return;
    }

    const int index = result - lay::kMenuFirstPreset;
    if (index >= 0 && index < presets.size())
    {
        juce::String status;
        loadPresetFile (proc, presets.getReference (index), status);
        if (status.isNotEmpty())
            showStatus (status);
        repaint();
    }
}

void TV16Editor::openSaveDialog()
{
    chooser = std::make_unique<juce::FileChooser> ("Save preset", tv16DefaultSaveTarget(),
                                                   juce::String ("*") + kTv16PresetExtension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<TV16Editor> (this)] (const juce::FileChooser& fc) {
                              const auto chosen = fc.getResult();
                              if (safe != nullptr && chosen != juce::File())
                                  safe->saveChosen (chosen);
                          });
}

void TV16Editor::saveChosen (const juce::File& chosen)
{
    // A file that could not be written says so and keeps the preset's name.
    juce::String status;
    savePresetFile (proc, chosen, status);
    if (status.isNotEmpty())
        showStatus (status);
    repaint();
}

//==============================================================================================
void TV16Editor::timerCallback()
{
    for (auto* counter : { &statusTicks, &upFlash, &downFlash, &presetsFlash })
        if (*counter > 0)
            --*counter;

    if (const int serial = proc.programSerial.load(); serial != seenProgramSerial)
    {
        seenProgramSerial = serial;
        showStatus ("PC  " + proc.presetName.toUpperCase());
    }

    if (const int serial = proc.displaySerial.load(); serial != seenDisplaySerial)
    {
        seenDisplaySerial = serial;
        // The key is the current one of the parameters, not a field of the chord.
        const juce::String key = juce::String (tv16::kNoteNames[clampIndex (pv ("key_root"), 12)]) + " "
                                 + tv16::kScaleNames[clampIndex (pv ("key_scale"), tv16::kNumScales)];

        const juce::SpinLock::ScopedLockType lock (proc.displayLock);
        const auto& chord = proc.displayChord;

        // The chord name keeps its case: upper-casing would turn "Dm7" into "DM7", which a
        // musician reads as D major seventh.
        chordName = juce::String::fromUTF8 (chord.name.c_str());
        chordRoot = chord.root;
        std::copy (std::begin (proc.plateTable), std::end (proc.plateTable), std::begin (plateCopy));

        juce::String notes;
        for (const int n : chord.notes)
            notes << tv16::kNoteNames[((n % 12) + 12) % 12] << juce::String (n / 12 - 2) << " ";
        chordNotes = notes.trim();

        chordInfo = juce::String (lay::rn[juce::jlimit (0, 6, (int) chord.degree)]) + " IN " + key + "  "
                    + juce::String::fromUTF8 (chord.modifierText.c_str());
    }

    repaint();
}
