#pragma once

#include "Performance.h"

#include "engine/ChordTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

class TV16Processor;

namespace tv16::render
{
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 256;
    double tailSeconds = 3.0;  // after the end of the material, for release and reverb tails
};

// What the renderer reports while it plays. Every callback runs on the rendering thread.
class RenderListener
{
public:
    virtual ~RenderListener() = default;
    virtual void audioBlock (const juce::AudioBuffer<float>& /*buffer*/) {}
    virtual void midiOutput (juce::int64 /*sampleTime*/, const juce::MidiMessage& /*message*/) {}
    virtual void chordShown (double /*seconds*/, const ChordResult& /*chord*/) {}
    virtual void keyChanged (double /*seconds*/, int /*root*/, int /*scale*/, bool /*detected*/) {}
    virtual void marker (double /*seconds*/, const juce::String& /*text*/) {}
    virtual void progress (juce::int64 /*renderedSamples*/, juce::int64 /*totalSamples*/) {}
    virtual bool shouldStop() { return false; }
};

struct RenderStats
{
    juce::int64 samples = 0;
    double processCpuSeconds = 0.0;  // thread CPU time spent inside processBlock
    double clockReadingSeconds = 0.0; // taken off each block's time: the cost of measuring it
    float peak = 0.0f;
    juce::int64 nonFiniteSamples = 0;  // replaced by silence
    int chords = 0;
    bool stopped = false;
};

// Plays a performance through a processor offline, block by block, as a host would: a play head
// with the performance's tempo, control changes between blocks (blocks end where a change or a
// tempo change falls) and the message-thread work (a detected key, a program change) done
// between blocks. The processor must be fresh or at least not mid-performance.
class OfflineRenderer
{
public:
    OfflineRenderer (TV16Processor& processor, const RenderSettings& settings);

    juce::int64 totalSamples (const Performance& performance) const noexcept;
    RenderStats render (const Performance& performance, RenderListener& listener);

private:
    TV16Processor& processor;
    RenderSettings settings;
};
} // namespace tv16::render
