/*
 * Builds the instrument's panel editor and gives it parameter access. The constructor loads the
 * artwork and three fonts from embedded binary resources, gives the popup-menu look the panel font
 * and menu colours, sizes the component and scales it from the processor's stored UI scale, and
 * then starts the refresh timer. pv reads a parameter's plain value straight from the processor's
 * parameter tree. setPv converts a plain value to the normalised range, sets it and notifies the
 * parameter's listeners. The destructor stops the timer before it removes the drag folders.
 */
#include "editor/TV16Editor.h"

#include "BinaryData.h"
#include "editor/PanelSupport.h"
#include "processor/TV16Processor.h"

// Construction and parameter access. The panel's other roles live beside this file:
// PanelPainting.cpp, PanelInteraction.cpp, PanelMenus.cpp and PanelStatus.cpp.

namespace lay = tv16::layout;
namespace pan = tv16::panel;
using namespace tv16::panelsupport;

namespace
{
juce::Image loadImage (const char* resourceName)
{
    // If the resource is missing, size stays 0. A missing or empty resource yields an invalid
    // image, not an error.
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
    // Reached both when the resource is absent and when its face cannot be read.
    return juce::Font().withPointHeight (pointHeight);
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
    // Derived from panelFont, so this must come after panelFont is loaded.
    lnf.menuFont = panelFont.withPointHeight (pan::kMenuFontSize);

    lnf.setColour (juce::PopupMenu::backgroundColourId, argb (pan::colour::menuBackground));
    lnf.setColour (juce::PopupMenu::textColourId, argb (pan::colour::menuText));
    lnf.setColour (juce::PopupMenu::headerTextColourId, argb (pan::colour::menuHeaderText));
    lnf.setColour (juce::PopupMenu::highlightedBackgroundColourId, argb (pan::colour::menuHighlightBackground));
    lnf.setColour (juce::PopupMenu::highlightedTextColourId, argb (pan::colour::menuHighlightText));

    // Keeps the current position and sets the logical 800 x 600 size. The scale factor then
    // enlarges the whole panel, so a uiScale of 150 gives 1.5.
    setBounds (getX(), getY(), pan::kWidth, pan::kHeight);
    setScaleFactor ((float) proc.uiScale / 100.0f);

    startTimer (lay::kTimerMs);
}

TV16Editor::~TV16Editor()
{
    // Stopping the timer first keeps timerCallback from firing while the editor is being torn
    // down.
    stopTimer();
    // Passing true also removes the folders this panel created for its own drags.
    removeDragFolders (true);
}

//==============================================================================================
juce::RangedAudioParameter* TV16Editor::parameter (const juce::String& id) const
{
    return proc.parameters.getParameter (id);
}

float TV16Editor::pv (const juce::String& id) const
{
    // Returns null for an unknown id, which gives the 0 below.
    if (const auto* raw = proc.parameters.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

void TV16Editor::setPv (const juce::String& id, float plainValue)
{
    if (auto* p = parameter (id))
    {
        // setValue takes the normalised 0..1 value, so the plain value is converted through the
        // parameter's own range.
        p->setValue (p->convertTo0to1 (plainValue));
        // Passes the new normalised value to the parameter's listeners.
        p->sendValueChangedMessageToListeners (p->getValue());
    }
}

juce::String TV16Editor::versionText()
{
    // Appends the build's version string macro.
    return juce::String ("TORVAL-16  V") + JucePlugin_VersionString;
}
