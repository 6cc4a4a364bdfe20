#pragma once

#include "TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tv16::render
{
// A parameter value in the parameter's own units.
struct ParameterSetting
{
    std::string id;
    float value = 0.0f;
};

struct TimedMidi
{
    double seconds = 0.0;
    juce::MidiMessage message;
};

// In time; within one instant releases go first (so a repeated note restrikes), otherwise the
// order written stays.
inline void sortByTime (std::vector<TimedMidi>& midi)
{
    std::stable_sort (midi.begin(), midi.end(), [] (const TimedMidi& a, const TimedMidi& b)
    {
        if (a.seconds != b.seconds)
            return a.seconds < b.seconds;
        return a.message.isNoteOff() && ! b.message.isNoteOff();
    });
}

// A parameter change during the performance, as a player turning a control would make it.
struct TimedParameter
{
    double seconds = 0.0;
    ParameterSetting setting;
};

// A line for the log: what the performance is doing from here on.
struct Marker
{
    double seconds = 0.0;
    juce::String text;
};

// Everything the renderer plays: incoming MIDI, control changes and the tempo, in seconds.
struct Performance
{
    juce::String title;
    TempoMap tempo;
    std::vector<ParameterSetting> initialSettings;  // applied before the user's preset and --param
    std::vector<TimedMidi> midi;                    // ascending time
    std::vector<TimedParameter> automation;         // ascending time
    std::vector<Marker> markers;                    // ascending time
    double endSeconds = 0.0;                        // end of the material; the tail follows
};
} // namespace tv16::render
