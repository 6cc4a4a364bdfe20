// Chord keys become strummed, timed note events; the strum plate plays single notes.
#include "processor/TV16Processor.h"

#include "engine/ChordBuilder.h"
#include "engine/StrumPlate.h"
#include "processor/ParameterIds.h"

#include <algorithm>

namespace
{
// Negative-safe pitch class, used to index the twelve latch slots.
int pitchClass (int key) noexcept { return ((key % 12) + 12) % 12; }

bool contains (const std::vector<int32_t>& notes, int32_t note) noexcept
{
    return std::find (notes.begin(), notes.end(), note) != notes.end();
}
} // namespace

tv16::ChordSettings TV16Processor::settingsFor (int32_t key) const noexcept
{
    auto settings = settingsNow();
    // With hold on, the modifiers latched for this key's pitch class are added to those held down
    // now. routeMidi writes those latches under the last root's pitch class.
    const int latched = switchOn (tv16::pid::plateHold) ? latchedMods[pitchClass (key)].load() : 0;
    settings.modifiers = heldMods.load() | latched;
    return settings;
}

// In sync, kStrumQ[s - 1] beats at the host tempo, floored at 20 BPM. Otherwise 15 ms per step, so
// s = 3 gives 45 ms between notes.
double TV16Processor::strumSpacingSeconds() const noexcept
{
    const int s = juce::jlimit (1, 10, intParam (tv16::pid::strum));
    if (switchOn (tv16::pid::sync))
        return 60.0 * kStrumQ[s - 1] / std::max (hostBpm, 20.0);
    return s * 0.015;
}

// The display copy and the plate table change together under displayLock, so a reader never sees
// one without the other. plateNotes allocates nothing, which keeps the lock short.
void TV16Processor::publishChord (const tv16::ChordResult& chord, const tv16::ChordSettings& settings, int64_t time, int32_t velocity)
{
    {
        const juce::SpinLock::ScopedLockType lock (displayLock);
        displayChord.notes.assign (chord.notes.begin(), chord.notes.end());
        displayChord.root = chord.root;
        displayChord.degree = chord.degree;
        displayChord.name = chord.name;
        displayChord.modifierText = chord.modifierText;
        tv16::plateNotes (chord, settings, switchOn (tv16::pid::plateMode), plateTable);
    }
    // The serial is bumped after the lock is released, so anyone who sees the new number can read
    // the finished data.
    displaySerial.fetch_add (1);

    // The take's chord history names the chord as the chord line does.
    auto e = captureClock.at (tv16::PlayedEvent::Kind::chord, time, static_cast<int32_t> (time - sampleClock), 0,
                              velocity > 0 ? juce::jlimit (1, 127, static_cast<int> (velocity)) : 0);
    e.setName (chord.name.data(), chord.name.size());
    captureRing.push (e);
}

void TV16Processor::playChordFor (int32_t key, int64_t time, int32_t velocity)
{
    // Releasing first keeps each key at most once in heldChords.
    releaseChordFor (key);

    const auto settings = settingsFor (key);
    const auto chord = tv16::buildChord (key, settings);
    publishChord (chord, settings, time, velocity);

    // With the arpeggiator off, only the newest held chord sounds: the previous one is silenced
    // before the new one is strummed.
    if (! arpActive)
    {
        if (! heldChords.empty())
        {
            const auto& newest = heldChords.back();
            for (auto note : newest.notes)
                voiceOff (note, newest.key);
        }

        const double spacing = strumSpacingSeconds();
        const bool synced = switchOn (tv16::pid::sync);
        for (size_t j = 0; j < chord.notes.size(); ++j)
        {
            // Note j starts j spacings late, in construction order: with 45 ms at 48 kHz, note 2
            // starts 4320 samples after the key. Unsynced strums add up to 3 ms of random jitter.
            auto t = time + static_cast<int64_t> (static_cast<double> (j) * spacing * sampleRate);
            if (! synced)
                t += static_cast<int64_t> (random.nextDouble() * 0.003 * sampleRate);
            schedule (t, chord.notes[j], true, key, velocity);
        }
    }

    // The chord is recorded even while arpeggiating, so runArp picks up its notes.
    Held held;
    held.key = key;
    held.notes.assign (chord.notes.begin(), chord.notes.end());
    heldChords.push_back (std::move (held));
}

void TV16Processor::releaseChordFor (int32_t key)
{
    const auto it = std::find_if (heldChords.begin(), heldChords.end(), [key] (const Held& h) { return h.key == key; });
    if (it == heldChords.end())
        return;

    // Only the newest entry is sounding, so only it needs note-offs.
    const bool newest = (it + 1 == heldChords.end());
    if (! arpActive && newest)
        for (auto note : it->notes)
            voiceOff (note, key);

    heldChords.erase (it);

    // The chord held before comes back, unstrummed, at the start of this block.
    if (! arpActive && newest && ! heldChords.empty())
    {
        const auto& back = heldChords.back();
        for (auto note : back.notes)
            schedule (sampleClock, note, true, back.key, 100);
    }
}

// A note-on for the same note and key that is still waiting is removed instead, so nothing sounds
// and no note-off is needed; only the first such event goes. Otherwise a note-off goes out at the
// start of the block.
void TV16Processor::voiceOff (int32_t note, int32_t key)
{
    const auto pending = std::find_if (scheduled.begin(), scheduled.end(), [note, key] (const Sched& s) {
        return s.on && s.note == note && s.key == key;
    });
    if (pending != scheduled.end())
    {
        scheduled.erase (pending);  // it never sounds
        return;
    }
    schedule (sampleClock, note, false, key, 64);
}

// Re-applies the current settings to every held chord after a settings or modifier change.
void TV16Processor::revoiceHeldChords()
{
    namespace pid = tv16::pid;

    // With latches and nothing held, a latch change is previewed on the last chord key.
    if (heldChords.empty() && switchOn (pid::keyOn) && switchOn (pid::plateHold) && ! switchOn (pid::mono) && ! arpActive)
    {
        // The preview chord releases itself 0.8 s later through modChordReleaseTime.
        modChordKey = lastChordKey;
        playChordFor (lastChordKey, sampleClock, 100);
        modChordActive = true;
        modChordReleaseTime = sampleClock + static_cast<int64_t> (sampleRate * 0.8);
    }

    if (heldChords.empty())
        return;

    // Visit the keys as they are now, oldest first: re-striking reorders the live list.
    constexpr size_t maxKeys = 128;
    // The keys are copied first because releaseChordFor and playChordFor erase and append entries,
    // which reorders the list and invalidates iterators. At most 128 are visited.
    int32_t keys[maxKeys];
    const size_t numKeys = std::min (heldChords.size(), maxKeys);
    for (size_t i = 0; i < numKeys; ++i)
        keys[i] = heldChords[i].key;

    // Extension mode 1 re-strikes each chord in full; otherwise only the difference is played.
    const bool chordMode = intParam (pid::extMode) == 1;
    for (size_t i = 0; i < numKeys; ++i)
    {
        const int32_t key = keys[i];
        const auto settings = settingsFor (key);
        const auto chord = tv16::buildChord (key, settings);

        if (chordMode)
        {
            releaseChordFor (key);
            playChordFor (key, sampleClock, 100);
            continue;
        }

        // The key is looked up again because earlier iterations may have changed the list.
        const auto live = std::find_if (heldChords.begin(), heldChords.end(), [key] (const Held& h) { return h.key == key; });
        if (live == heldChords.end())
            continue;

        // Only the newest chord sounds, so only its dropped notes are stopped and its new notes
        // started. Kept notes ring on untouched.
        if (! arpActive && live + 1 == heldChords.end())
        {
            for (auto old : live->notes)
                if (! contains (chord.notes, old))
                    voiceOff (old, key);
            for (auto note : chord.notes)
                if (! contains (live->notes, note))
                    schedule (sampleClock, note, true, key, 100);
        }
        for (auto& h : heldChords)
            if (h.key == key)
                h.notes.assign (chord.notes.begin(), chord.notes.end());
        publishChord (chord, settings, sampleClock, 0);  // re-voiced, not struck
    }
}

// Cells 0..11 press a plate cell; a negative value (routeMidi sends -2) releases it.
void TV16Processor::platePress (int cell) noexcept
{
    plateQueue.push (cell);
}

void TV16Processor::drainPlateQueue()
{
    int32_t value = 0;
    while (plateQueue.pop (value))
    {
        if (value >= 0)
        {
            int32_t note = 0;
            {
                const juce::SpinLock::ScopedLockType lock (displayLock);
                // The table is read under the lock because publishChord rewrites it; cells above
                // 11 use the top cell.
                note = plateTable[std::min (value, 11)];
            }
            // The plate plays one note at a time: the previous note is stopped before the new one
            // starts.
            if (plateSounding >= 0)
                schedule (sampleClock, plateSounding, false, kTagPlate, 64);
            schedule (sampleClock, note, true, kTagPlate, 112);
            plateSounding = note;
        }
        else if (plateSounding >= 0)
        {
            schedule (sampleClock, plateSounding, false, kTagPlate, 64);
            plateSounding = -1;
        }
    }
}
