/*
 * Popup menus get the font the editor stored in menuFont.
 */
#include "editor/PixelLnF.h"

PixelLnF::~PixelLnF() = default;

juce::Font PixelLnF::getPopupMenuFont()
{
    return menuFont;
}
