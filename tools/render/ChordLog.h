#pragma once

#include "engine/ChordTypes.h"

#include <juce_core/juce_core.h>

namespace tv16::render
{
// "D4" for 62 (middle C is C4).
juce::String noteName (int note);

// "m:ss.mmm"
juce::String formatTime (double seconds);

// "  0:03.125  Dm79        7+9       62 65 69 72 76 81   D4 F4 A4 C5 E5 A5"
juce::String chordLine (double seconds, const ChordResult& chord);

// The column titles above chord lines.
juce::String chordLogHeader();

// "  0:21.500  key -> G MINOR (detected)"
juce::String keyLine (double seconds, int root, int scale, const juce::String& how);

// "  0:00.000  -- text"
juce::String markerLine (double seconds, const juce::String& text);
} // namespace tv16::render
