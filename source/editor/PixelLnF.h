#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The popup menus' look: the panel's pixel font on grey with a red highlight. The panel
// itself paints everything on its own and never uses this.
class PixelLnF : public juce::LookAndFeel_V4
{
public:
    PixelLnF() = default;
    ~PixelLnF() override;

    juce::Font getPopupMenuFont() override;

    // Set by the editor once its fonts are loaded.
    juce::Font menuFont;

    JUCE_DECLARE_NON_COPYABLE (PixelLnF)
};
