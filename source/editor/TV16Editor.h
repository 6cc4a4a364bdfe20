#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <utility>

#include "editor/EditorLayout.h"
#include "editor/PanelGeometry.h"
#include "editor/PixelLnF.h"

class TV16Processor;

namespace tv16
{
struct Take;
}

namespace tv16
{
inline juce::Rectangle<int> toJuceRect (const panel::Rect& r) { return { r.x, r.y, r.w, r.h }; }
}

// The instrument's panel: one 800 x 600 pixel-art component, scaled as a whole. It paints
// the artwork, the moving parts and its texts itself from the processor's parameters and
// published state, and a 33 ms timer keeps the displays current and repaints.
// Its roles have their own files: PanelPainting, PanelInteraction, PanelMenus, PanelStatus
// and PanelTake (the chord line's take menu and the drag of the take out as a MIDI file).
class TV16Editor : public juce::AudioProcessorEditor,
                   public juce::Timer
{
public:
    explicit TV16Editor (TV16Processor& processor);
    ~TV16Editor() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    //==========================================================================================
    // Sprite cells, areas and tables (logical panel pixels).
    static inline const juce::Rectangle<int> kCellButton = tv16::toJuceRect (tv16::panel::kCellButton);
    static inline const juce::Rectangle<int> kCellLed = tv16::toJuceRect (tv16::panel::kCellLed);
    static inline const juce::Rectangle<int> kCellCap = tv16::toJuceRect (tv16::panel::kCellCap);
    static inline const juce::Rectangle<int> kCellSwitch = tv16::toJuceRect (tv16::panel::kCellSwitch);
    static inline const juce::Rectangle<int> kCellStar = tv16::toJuceRect (tv16::panel::kCellStar);
    static inline const juce::Rectangle<int> kPulldownRoot = tv16::toJuceRect (tv16::panel::kPulldownRoot);
    static inline const juce::Rectangle<int> kPulldownScale = tv16::toJuceRect (tv16::panel::kPulldownScale);
    static inline const juce::Rectangle<int> kDisplayTop = tv16::toJuceRect (tv16::panel::kDisplayTop);
    static inline const juce::Rectangle<int> kBtnUp = tv16::toJuceRect (tv16::panel::kBtnUp);
    static inline const juce::Rectangle<int> kBtnDown = tv16::toJuceRect (tv16::panel::kBtnDown);
    static inline const juce::Rectangle<int> kBtnPresets = tv16::toJuceRect (tv16::panel::kBtnPresets);
    static inline const juce::Rectangle<int> kPlate = tv16::toJuceRect (tv16::panel::kPlate);

    static constexpr const auto& kFaders = tv16::panel::kFaders;
    static constexpr const auto& kSwitches = tv16::panel::kSwitches;
    static constexpr const auto& kButtons = tv16::panel::kButtons;
    static constexpr const auto& kWhiteSemi = tv16::panel::kWhiteSemi;
    static constexpr const auto& kBlackSemi = tv16::panel::kBlackSemi;
    static constexpr const auto& kBlackRel = tv16::panel::kBlackRel;
    static constexpr const auto& wIdx = tv16::panel::wIdx;
    static constexpr const auto& bIdx = tv16::panel::bIdx;

    //==========================================================================================
    // Parameter access by identifier: plain value (0 for an unknown id), and a notified set.
    float pv (const juce::String& id) const;
    void setPv (const juce::String& id, float plainValue);

    // One line of text rendered at 4x, snapped to whole pixels and thresholded, with a
    // one-pixel shadow; cached by text, size, width, justification, colour and yOffset.
    void pixelText (juce::Graphics& g, const juce::Font& font, float size, const juce::String& text,
                    juce::Rectangle<int> area, juce::Justification justification,
                    juce::Colour colour, juce::Colour shadowColour, int yOffset);

    // The cap of one fader entry (the parameter is looked up by the entry's id).
    void paintFader (juce::Graphics& g, const tv16::panel::Fader& fader);

    // A message on the top display for 30 ticks.
    void showStatus (const juce::String& text);

    // The four menus, built without being shown, and what their results do.
    juce::PopupMenu buildUiSizeMenu();
    juce::PopupMenu buildPulldownMenu (int which);   // 1 ROOT, 2 SCALE
    juce::PopupMenu buildPresetsMenu (const juce::Array<juce::File>& presets, const juce::File& folder);
    void uiSizeChosen (int result);
    void pulldownClosed (int which, int result);
    void presetsChosen (int result, const juce::Array<juce::File>& presets);
    void openSaveDialog();
    void saveChosen (const juce::File& chosen);

    static juce::String versionText();

    // The take (what was played since the last pause), from the chord line: a click opens its
    // menu, a drag takes it out as a .mid file.
    juce::PopupMenu buildTakeMenu (const tv16::Take& take);
    void openTakeMenu();
    void takeChosen (int result);
    void openTakeSaveDialog();
    bool saveTake (const tv16::Take& take, const juce::File& target);   // what the dialog calls
    void copyChordNames();
    void clearTake();
    bool startTakeDrag();
    juce::File takeSaveDefault (const tv16::Take& take) const;   // in the documents folder
    juce::File writeTakeForDrag (const tv16::Take& take);        // invalid file on failure
    static juce::String takeSummary (const tv16::Take& take);     // "TAKE  12 CHORDS  8 BARS"

    // Where dragged takes are written; each drag gets its own folder beneath it, and folders
    // go once they are older than a few minutes or this panel closes.
    static juce::File takeDragRoot();
    void removeDragFolders (bool includingOurs);

    //==========================================================================================
    std::map<juce::String, std::pair<juce::Image, juce::Image>> textCache;
    TV16Processor& proc;
    juce::Image baseImage, activeImage, ctrlImage, keysImage, monoImage;
    juce::Font lcdFont, panelFont, smallFont;
    int32_t dragFader = -1, dragSwitch = -1;
    int32_t pressedButton = -1;
    int32_t pressedKey = -1;
    bool pressedKeyBlack = false;
    int32_t plateCell = -1;
    bool plateDown = false;
    bool showVersion = false;
    bool setKeyMode = false;
    PixelLnF lnf;
    juce::uint32 menuClosedAt = 0;
    int32_t lastMenu = -1;
    int32_t chordRoot = -1;
    int32_t upFlash = 0, downFlash = 0, presetsFlash = 0;
    int32_t plateCopy[12] = { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67 };
    juce::String statusText;
    int32_t statusTicks = 0;
    int32_t seenProgramSerial = 0;
    int32_t seenDisplaySerial = -1;
    juce::String chordName, chordNotes, chordInfo;
    std::unique_ptr<juce::FileChooser> chooser;
    bool chordLinePressed = false;    // a left press on the chord line, not yet released
    bool takeDragStarted = false;     // that press has turned into a drag
    bool takeDragActive = false;      // the window system's drag is still running
    juce::Point<int> chordLinePressAt;
    juce::Array<juce::File> dragFolders;

private:
    juce::RangedAudioParameter* parameter (const juce::String& id) const;
    void drawCell (juce::Graphics& g, juce::Rectangle<int> cell, int x, int y) const;
    void drawStar (juce::Graphics& g, int semitone, int octave) const;
    void copyArea (juce::Graphics& g, const juce::Image& from, juce::Rectangle<int> area, int x, int y) const;
    bool buttonLit (const tv16::panel::Button& b) const;
    void paintKeyboard (juce::Graphics& g, int modifierMask);

    void dragTo (int x, int y, float exactY);
    void pressButton (int index);
    void pressKey (int number, int index, bool black);
    void openUiSizeMenu (juce::Point<int> screenPosition);
    void openPulldown (int which);
    void openPresetsMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TV16Editor)
};
