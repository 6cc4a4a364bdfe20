#pragma once

// Shared by the fuzz targets: a private home for the preset folder, the framework started once,
// and the checks that turn a broken invariant into a crash libFuzzer keeps as a finding.
#include "processor/TV16Processor.h"

#include <cstddef>
#include <cstdint>

namespace tv16::fuzz
{

// Call from LLVMFuzzerInitialize: HOME and the documents folder point into a fresh temporary
// folder (the factory bank lands there), and the framework's message thread is this thread.
void initialise();

// The private temporary folder made by initialise().
juce::File sandbox();

// Aborts with the message when ok is false.
void require (bool ok, const char* what);

// Every parameter finite and inside its range.
void requireParametersSound (TV16Processor& processor);

// Plays a chord, a modifier and the plate for a few blocks and requires every sample to be
// finite and within the master clipper's ±1.2, and every generated MIDI note to be valid.
void requireItPlays (TV16Processor& processor, double sampleRate = 48000.0, int blockSize = 256, int channels = 2);

// The output of one block: finite, within ±1.2, MIDI notes valid and inside the block.
void requireBlockSound (const juce::AudioBuffer<float>& buffer, int numSamples, const juce::MidiBuffer& midiOut);

} // namespace tv16::fuzz
