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
    double maxLengthSeconds = 3600.0;  // longer renders are refused before they start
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

// A length as seconds ("90"), minutes and seconds ("1:30") or hours, minutes and seconds ("1:00:00").
bool parseLength (const juce::String& text, double& seconds);
// "1:00:00" or "12:34": hours, minutes and seconds, a started second counted whole.
juce::String formatLength (double seconds);

} // namespace tv16::render
