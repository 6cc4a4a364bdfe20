/*
 * Shared checks for the fuzzers. initialise makes a private home folder and starts the framework
 * once, sandbox hands that folder out, and require aborts the process with a message when an
 * invariant fails, which the fuzzer reports as a crash. requireParametersSound and
 * requireBlockSound check parameter values and one processed block. requireItPlays prepares a
 * processor and plays a short scripted phrase through it, checking every block. sandbox returns an
 * empty File until initialise has run.
 */
#include "FuzzSupport.h"

#include "PrivateHome.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tv16::fuzz
{
namespace
{
juce::File privateFolder;
}

void initialise()
{
    // Made once, removed as the process exits.
    static const PrivateHome home ("tv16-fuzz");
    // This runs on every call, but the static home is made only once, so the path never changes.
    privateFolder = juce::File (home.path());

    // Lives for the whole run: the processor needs the message thread's framework.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

juce::File sandbox()
{
    return privateFolder;
}

void require (bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::fflush (stderr);
    // Aborting rather than returning lets the fuzzer keep the input that broke the rule.
    std::abort();
}

void requireParametersSound (TV16Processor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        require (ranged != nullptr, "every parameter has a range");
        const float raw = processor.parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        require (std::isfinite (raw), "parameter value is finite");
        require (raw >= range.start && raw <= range.end, "parameter value lies in its range");
    }
}

void requireBlockSound (const juce::AudioBuffer<float>& buffer, int numSamples, const juce::MidiBuffer& midiOut)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = buffer.getSample (ch, i);
            require (std::isfinite (x), "output sample is finite");
            require (std::abs (x) <= 1.2f, "output sample lies within the master clipper's range");
        }
    for (const auto m : midiOut)
    {
        const auto msg = m.getMessage();
        require (msg.isNoteOnOrOff(), "the MIDI output holds notes only");
        require (msg.getChannel() == 1, "notes go out on channel 1");
        // With a zero-sample block, max makes position 0 the only position accepted.
        require (m.samplePosition >= 0 && m.samplePosition < std::max (numSamples, 1), "notes lie inside the block");
    }
}

void requireItPlays (TV16Processor& processor, double sampleRate, int blockSize, int channels)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 24; ++b)
    {
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        if (b == 6)
            midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 1);  // a modifier
        // Fires once, pressing plate 10.
        if (b == 10)
            processor.platePress (b % 12);
        if (b == 14)
            midi.addEvent (juce::MidiMessage::noteOff (1, 50), 0);
        if (b == 18)
            midi.addEvent (juce::MidiMessage::noteOff (1, 62), 0);
        processor.processBlock (buffer, midi);
        // midi is checked as the block's output after processBlock, then cleared below so that no
        // event is fed in twice.
        requireBlockSound (buffer, blockSize, midi);
        midi.clear();
    }
}

} // namespace tv16::fuzz
