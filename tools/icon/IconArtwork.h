#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tv16::icon
{
// The sizes the desktop gets: the menu's small icon and the launcher's large one.
inline constexpr int kSmallSize = 48;
inline constexpr int kLargeSize = 256;

// Draws the application icon from pieces of the 800 x 600 panel image, pixel for pixel, so
// the icon carries the panel's own logo, keys and colours. Sizes other than the two above
// give an empty image.
juce::Image drawIcon (const juce::Image& panel, int size);
} // namespace tv16::icon
