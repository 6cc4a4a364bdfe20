// Held chords walked up and down, one note per step, on exact sample times.
#include "processor/TV16Processor.h"

#include "processor/ParameterIds.h"

#include <algorithm>

// Silences the newest held chord, the one that sounds while the arpeggiator is off. A negative
// arpNextTime makes runArp restart at the current sample clock from index 0, going up.
void TV16Processor::startArp()
{
    if (! heldChords.empty())
    {
        const auto& newest = heldChords.back();
        for (auto note : newest.notes)
            voiceOff (note, newest.key);
    }
    arpIndex = 0;
    arpDirection = 1;
    arpNextTime = -1;
}

// Brings the newest held chord back at the start of the block so it keeps ringing once stepping
// ends. Clearing arpNotes forces runArp to rebuild its list next time.
void TV16Processor::stopArp()
{
    if (! heldChords.empty())
    {
        const auto& newest = heldChords.back();
        for (auto note : newest.notes)
            schedule (sampleClock, note, true, newest.key, 100);
    }
    arpNotes.clear();
    arpNextTime = -1;
}

void TV16Processor::runArp (int numSamples)
{
    if (! arpActive)
    {
        arpNextTime = -1;
        return;
    }

    // Gather every held note once, ascending. The list lives on the stack: no allocation.
    constexpr int maxNotes = 128;
    int32_t gathered[maxNotes];
    int count = 0;
    for (const auto& h : heldChords)
        for (auto note : h.notes)
            if (count < maxNotes && std::find (gathered, gathered + count, note) == gathered + count)
                gathered[count++] = note;
    std::sort (gathered, gathered + count);

    // The list is only replaced when the set of held notes changes. If the position falls past the
    // new end, it moves to the last note and heads down.
    if (! std::equal (gathered, gathered + count, arpNotes.begin(), arpNotes.end()))
    {
        arpNotes.assign (gathered, gathered + count);
        if (arpIndex >= count)
        {
            arpDirection = -1;
            arpIndex = std::max (count - 1, 0);
        }
    }

    if (arpNotes.empty())
    {
        arpNextTime = -1;
        return;
    }

    const int s = juce::jlimit (1, 10, intParam (tv16::pid::strum));
    // In sync, kArpQ[s - 1] beats at the host tempo, floored at 20 BPM. Otherwise s × 35 ms, so s
    // = 3 gives 0.105 s.
    const double seconds = switchOn (tv16::pid::sync) ? kArpQ[s - 1] * 60.0 / std::max (hostBpm, 20.0)
                                                      : s * 0.035;

    if (arpNextTime < 0)
    {
        arpNextTime = sampleClock;
        arpIndex = 0;
        arpDirection = 1;
    }

    if (arpNextTime < sampleClock + numSamples)
    {
        const auto length = static_cast<int32_t> (arpNotes.size());
        // The step is at least 16 samples, so the loop always advances. The gate is 60% of a step
        // but never under 30 ms: 0.105 s at 48 kHz gives a step of 5040 and a gate of 3024
        // samples.
        const auto stepLen = std::max<int64_t> (static_cast<int64_t> (sampleRate * seconds), 16);
        const auto gate = std::max (static_cast<int64_t> (static_cast<double> (stepLen) * 0.6),
                                    static_cast<int64_t> (sampleRate * 0.03));
        do
        {
            // The index is clamped into the list, so a shrunken list is still read in bounds.
            const int32_t note = arpIndex < 0 ? arpNotes[0] : arpNotes[static_cast<size_t> (std::min (arpIndex, length - 1))];
            schedule (arpNextTime, note, true, kTagPlate, 100);
            schedule (arpNextTime + gate, note, false, kTagPlate, 64);
            if (length > 1)
            {
                // Ping-pong that does not repeat the end notes: with three notes the order is 0,
                // 1, 2, 1, 0, 1, …
                const int32_t next = arpIndex + arpDirection;
                if (next >= length)
                {
                    arpDirection = -1;
                    arpIndex = length - 2;
                }
                else if (next < 0)
                {
                    arpIndex = 1;
                    arpDirection = 1;
                }
                else
                    arpIndex = next;
            }
            // Every step that begins inside this block is scheduled now; later steps wait for the
            // following blocks.
            arpNextTime += stepLen;
        } while (arpNextTime < sampleClock + numSamples);
    }
}
