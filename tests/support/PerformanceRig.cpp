/*
 * Drives a TV16Processor block by block from scheduled MIDI. Input events wait in a stably sorted
 * queue, stamped with absolute sample times. playBlock takes those that fall inside the block at
 * offsets from the clock, adds any raw-position events, runs processBlock, and records the note
 * events left in the buffer, at absolute times, alongside the rendered audio. The clock only
 * advances in playBlock, so every time counts from construction. The query helpers filter the
 * recorded notes.
 */
#include "support/PerformanceRig.h"
#include "support/ParameterAccess.h"

#include "engine/ChordBuilder.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>

namespace tv16::test
{

std::ostream& operator<< (std::ostream& os, const PlayedNote& n)
{
    return os << "{t=" << n.time << " note=" << n.note << (n.on ? " on" : " off") << " vel=" << n.velocity << "}";
}

std::vector<PlayedNote> sortedNotes (std::vector<PlayedNote> notes)
{
    // Orders by time, then by direction (off before on, since false sorts first), then note, then
    // velocity. At one sample, an off of 64 comes before an on of 60.
    std::sort (notes.begin(), notes.end(), [] (const PlayedNote& a, const PlayedNote& b) {
        return std::make_tuple (a.time, a.on, a.note, a.velocity) < std::make_tuple (b.time, b.on, b.note, b.velocity);
    });
    return notes;
}

PerformanceRig::PerformanceRig (double sr, int block, int numChannels)
    : sampleRate (sr), blockSize (block), channels (numChannels)
{
    // The play head is attached before prepareToPlay so that preparing can already read the tempo.
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sr, block);
    processor.prepareToPlay (sr, block);
}

PerformanceRig::~PerformanceRig()
{
    // The play head member is destroyed before the processor, so it is detached first to leave no
    // dangling pointer.
    processor.setPlayHead (nullptr);
}

std::vector<int32_t> PerformanceRig::plateTable() const
{
    // Copies under the panel's lock, so the table is never read halfway through an update made
    // under that lock.
    const juce::SpinLock::ScopedLockType lock (processor.displayLock);
    return { std::begin (processor.plateTable), std::end (processor.plateTable) };
}

void PerformanceRig::set (const char* id, float value)
{
    setPlain (processor, id, value);
}

float PerformanceRig::get (const char* id) const
{
    return plainValue (processor, id);
}

void PerformanceRig::raw (const juce::MidiMessage& message, int64_t at)
{
    // A negative time means the current clock. The stable sort keeps events that share a sample in
    // the order they were added, so an on then an off at one sample stay in that order.
    input.push_back ({ at < 0 ? clock : at, message });
    std::stable_sort (input.begin(), input.end(), [] (const Pending& a, const Pending& b) { return a.time < b.time; });
}

void PerformanceRig::rawAtPosition (const juce::MidiMessage& message, int samplePosition)
{
    // Delivered only with the very next block, at this position exactly as given.
    nextBlockRaw.emplace_back (samplePosition, message);
}

void PerformanceRig::setRaw (const char* id, float value)
{
    auto* raw = processor.parameters.getRawParameterValue (id);
    if (raw == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    // Written straight into the atomic: no range conversion, no clamp and no host notification.
    raw->store (value);
}

void PerformanceRig::noteOn (int note, int velocity, int64_t at)
{
    raw (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (velocity)), at);
}

void PerformanceRig::noteOff (int note, int64_t at)
{
    raw (juce::MidiMessage::noteOff (1, note), at);
}

void PerformanceRig::programChange (int program, int64_t at)
{
    raw (juce::MidiMessage::programChange (1, program), at);
}

void PerformanceRig::playBlock (int n)
{
    // At least one sample is allocated even for an empty block. The view below limits processing
    // to n samples.
    juce::AudioBuffer<float> buffer (channels, std::max (n, 1));
    juce::MidiBuffer midi;
    size_t used = 0;
    // Takes queued events earlier than the block's end. With the clock at 256 and n 256, times 256
    // to 511 land at offsets 0 to 255.
    while (used < input.size() && input[used].time < clock + n)
    {
        midi.addEvent (input[used].message, static_cast<int> (input[used].time - clock));
        ++used;
    }
    // Consumed events are removed so that later blocks never deliver them again.
    input.erase (input.begin(), input.begin() + static_cast<std::ptrdiff_t> (used));
    for (const auto& [position, message] : nextBlockRaw)
        midi.addEvent (message, position);
    nextBlockRaw.clear();

    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
    processor.processBlock (view, midi);

    // After processBlock the buffer holds the processor's output MIDI, not the input. Only its
    // note ons and offs are recorded.
    for (const auto m : midi)
    {
        const auto msg = m.getMessage();
        if (msg.isNoteOnOrOff())
            played.push_back ({ clock + m.samplePosition, msg.getNoteNumber(), msg.isNoteOn(), msg.getVelocity() });
    }
    // Only the first two channels are kept, however many were rendered.
    if (channels > 0)
        audio.insert (audio.end(), view.getReadPointer (0), view.getReadPointer (0) + n);
    if (channels > 1)
        audioRight.insert (audioRight.end(), view.getReadPointer (1), view.getReadPointer (1) + n);
    clock += n;
}

void PerformanceRig::play (int64_t numSamples)
{
    const int64_t end = clock + numSamples;
    // Always plays whole blocks, so it may overshoot: play(300) with blocks of 256 renders 512
    // samples.
    while (clock < end)
        playBlock (blockSize);
}

std::vector<PlayedNote> PerformanceRig::notesOn() const
{
    std::vector<PlayedNote> result;
    for (const auto& p : played)
        if (p.on)
            result.push_back (p);
    return result;
}

std::vector<int> PerformanceRig::notesOnSince (int64_t time) const
{
    std::vector<int> result;
    for (const auto& p : played)
        if (p.on && p.time >= time)
            result.push_back (p.note);
    return result;
}

std::vector<int32_t> PerformanceRig::chordFor (int key, int modifiers) const
{
    auto settings = processor.settingsNow();
    // Copies the current settings and changes only the modifiers, so the processor's state is
    // untouched.
    settings.modifiers = modifiers;
    return tv16::buildChord (key, settings).notes;
}

std::vector<PlayedNote> PerformanceRig::playedBetween (int64_t from, int64_t to) const
{
    std::vector<PlayedNote> result;
    for (const auto& p : played)
        if (p.time >= from && p.time < to)
            result.push_back (p);
    return result;
}

} // namespace tv16::test
