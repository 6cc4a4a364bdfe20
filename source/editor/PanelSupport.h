#pragma once

// Small helpers the panel's files share: parameter values as table indices, which buttons
// toggle, and colours from the geometry tables.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tv16::panelsupport
{
inline int clampIndex (float value, int count) noexcept
{
    return juce::jlimit (0, count - 1, (int) value);
}

inline bool isToggle (const juce::String& id)
{
    static const juce::StringArray toggles { "wave_pulse", "wave_saw", "key_on", "arp",
                                             "smooth", "sync", "plate_hold", "mono" };
    return toggles.contains (id);
}

inline juce::Colour argb (juce::uint32 c) noexcept { return juce::Colour (c); }
} // namespace tv16::panelsupport
