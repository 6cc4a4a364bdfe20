#pragma once

#include <juce_core/juce_core.h>

namespace tv16::render
{
struct RenderOptions
{
    juce::String midiFile;  // empty: the built-in demo
    juce::String output;    // "-": standard output
    juce::String midiOut;   // "-": standard output
    double sampleRate = 48000.0;
    int blockSize = 256;
    double bpm = 120.0;
    bool bpmGiven = false;
    int bits = 32;
    juce::String preset;
    juce::StringArray params;  // "ID=VALUE", checked against the instrument later
    double tailSeconds = 3.0;
    bool seedGiven = false;
    juce::int64 seed = 0;
    bool quiet = false;

    bool help = false;
    bool listParams = false;
    bool listPresets = false;
    bool bench = false;
    double benchSeconds = 0.0;  // 0: whole performances
};

// Parses the command line (without the program name). On failure returns false with a one-line
// reason; nothing about the instrument is checked here.
bool parseRenderOptions (const juce::StringArray& args, RenderOptions& out, juce::String& error);

juce::String renderUsage();
// A finite number spelled out by the whole text (no trailing characters).
bool parseStrictNumber (const juce::String& text, double& out);

} // namespace tv16::render
