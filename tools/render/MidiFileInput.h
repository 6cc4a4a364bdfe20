#pragma once

#include "Performance.h"

#include <juce_core/juce_core.h>

namespace tv16::render
{
// Reads a Standard MIDI File into a performance: its channel messages (notes, program changes,
// controllers) in seconds, following the file's tempo changes. Until the file's first tempo
// event the tempo is initialBpm (the file format's own default is 120).
// On failure returns false and a one-line reason.
bool loadMidiFile (const juce::File& file, double initialBpm, Performance& out, juce::String& error);

// The same from bytes already read (name is used in messages only).
bool parseMidiFile (const juce::MemoryBlock& bytes, const juce::String& name, double initialBpm,
                    Performance& out, juce::String& error);
} // namespace tv16::render
