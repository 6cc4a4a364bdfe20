/*
 * Loads a stored host state or preset file into the processor, reads back what it then holds, and
 * plays one fixed scripted performance whose sound and MIDI are reduced to short hashes.
 * loadStored picks its path by kind, and for host blobs it judges success by whether the
 * processor's display serial moved. heldState walks the host-visible parameters and the
 * processor's atomics. playFixedPerformance seeds the processor's random source, schedules notes
 * relative to the loaded modifier octave, renders two seconds, then hashes both audio channels and
 * a text form of the played notes. Two equal fingerprints mean an entry still sounds and plays the
 * same.
 */
#include "StoredEntryPlayback.h"

#include "processor/ParameterIds.h"
#include "state/PresetLibrary.h"

#include <cmath>

namespace tv16::test
{
namespace
{
// Fixed so that any noise in the render repeats from run to run; changing it changes every sound
// hash.
constexpr int64_t kNoiseSeed = 0x5eed16;

// FNV-1a, 64 bits: enough to tell one render from another, and the same on every machine.
juce::String fnv1a (const void* data, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const uint8_t*> (data);
    // Each byte is mixed in by xor and then multiplied by the prime, so the result depends on byte
    // order as well as content.
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    // The cast keeps all 64 bits. Padding keeps the width fixed at 16 digits, so a hash whose top
    // digit is zero still compares as text against a stored one.
    return juce::String::toHexString (static_cast<juce::int64> (hash)).paddedLeft ('0', 16);
}

// One line per event, with its time, note, direction and velocity. Any change in any field or in
// event order therefore changes the notes hash.
juce::String notesText (const std::vector<PlayedNote>& notes)
{
    juce::String text;
    for (const auto& n : notes)
        text << juce::String (n.time) << " " << n.note << (n.on ? " on " : " off ") << n.velocity << "\n";
    return text;
}
} // namespace

bool loadStored (TV16Processor& processor, const juce::File& file, StoredKind kind)
{
    // A missing file fails before the kind is looked at.
    if (! file.existsAsFile())
        return false;
    if (kind == StoredKind::presetFile)
    {
        juce::String status;
        // The status text is discarded; only success or failure reaches the caller.
        return loadPresetFile (processor, file, status);
    }
    juce::MemoryBlock blob;
    // The whole file is read into memory, and a read failure counts as nothing applied.
    if (! file.loadFileAsData (blob))
        return false;
    // Every applied document moves the panel's serial on; a blob that does not parse leaves it.
    const auto serialBefore = processor.displaySerial.load();
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    return processor.displaySerial.load() != serialBefore;
}

StoredEntry heldState (TV16Processor& processor)
{
    StoredEntry held;
    // Only parameters that carry an id are recorded, in the processor's own order. Each value is
    // the raw atomic, in plain units.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            held.values.emplace_back (withId->paramID, processor.parameters.getRawParameterValue (withId->paramID)->load());
    held.uiScale = processor.uiScale.load();
    held.presetName = processor.presetNameNow();
    // Copies as many latches as the entry holds, so the processor must have at least that many.
    for (size_t i = 0; i < held.latches.size(); ++i)
        held.latches[i] = processor.latchedMods[i].load();
    return held;
}

PerformanceFingerprint playFixedPerformance (PerformanceRig& rig)
{
    rig.processor.random.setSeed (kNoiseSeed);
    // Converts seconds to absolute sample times, truncating: at 48 kHz, 0.12 s gives 5760.
    const auto at = [&rig] (double seconds) { return static_cast<int64_t> (seconds * rig.sampleRate); };

    const int octave = static_cast<int> (rig.get (pid::modOct));
    // With octave 0 the plate strokes use keys 24, 27, 30 and 33, and the modifiers use 38 and 43.
    // Octave 1 moves all of them up by 12.
    const int plateLow = 24 + 12 * octave;
    const int modifierLow = 36 + 12 * octave;

    // A chord with the 7 and then MIN held under it.
    rig.noteOn (74, 100, at (0.0));
    rig.noteOn (modifierLow + 2, 90, at (0.12));
    rig.noteOn (modifierLow + 7, 90, at (0.24));
    rig.noteOff (modifierLow + 7, at (0.34));
    rig.noteOff (modifierLow + 2, at (0.38));
    rig.noteOff (74, at (0.45));

    // Another chord, stroked on the plate from low to high.
    rig.noteOn (79, 80, at (0.5));
    // Four strokes start at 0.58, 0.67, 0.76 and 0.85 s and last 50 ms each. Their velocities fall
    // 100, 90, 80, 70.
    for (int stroke = 0; stroke < 4; ++stroke)
    {
        const double start = 0.58 + 0.09 * stroke;
        rig.noteOn (plateLow + 3 * stroke, 100 - 10 * stroke, at (start));
        rig.noteOff (plateLow + 3 * stroke, at (start + 0.05));
    }
    rig.noteOff (79, at (0.95));
    // Treats an absolute time as a length, which only works because the clock starts at 0. At 48
    // kHz in blocks of 256 this renders 188 blocks, ending at 48128.
    rig.play (at (1.0));

    // The host switches the arpeggiator on and a chord is held through it.
    rig.set (pid::arp, 1.0f);
    rig.noteOn (72, 110, at (1.05));
    rig.noteOff (72, at (1.7));
    // Asks for the rest up to two seconds. Continuing the example, 96000 − 48128 = 47872 samples
    // is exactly 187 blocks, so the render totals 96000 samples.
    rig.play (at (2.0) - rig.now());

    PerformanceFingerprint print;
    juce::MemoryOutputStream bits;
    for (const auto* channel : { &rig.audio, &rig.audioRight })
        for (float sample : *channel)
        {
            // Once any sample is NaN or infinite, this stays false.
            print.allFinite = print.allFinite && std::isfinite (sample);
            print.peak = std::max (print.peak, std::abs (sample));
            bits.writeFloat (sample);  // little-endian, whatever the machine
        }
    // The hash covers the left channel's bytes followed by the right channel's.
    print.soundHash = fnv1a (bits.getData(), bits.getDataSize());
    const auto notes = notesText (rig.played);
    // Hashes the UTF-8 bytes of the text, not the characters.
    print.notesHash = fnv1a (notes.toRawUTF8(), notes.getNumBytesAsUTF8());
    return print;
}

} // namespace tv16::test
