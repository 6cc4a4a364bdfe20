// Incoming notes split into chord keys, modifier keys and strum-plate keys, or played as
// plain or mono notes; program changes; key detection from what is played.
#include "processor/TV16Processor.h"

#include "processor/ParameterIds.h"

#include <cmath>

// With m = 1 (the default choice), plate keys are 36..47 and modifier keys 48..59. Outside chord
// mode (key mode off or mono), every note goes straight through as a plain or mono note.
void TV16Processor::routeMidi (const juce::MidiBuffer& midi, int numSamples, bool monoOn, bool keyOn, bool plateHold)
{
    const int m = intParam (tv16::pid::modOct);
    const int plateLow = 24 + 12 * m;
    const int modLow = 36 + 12 * m;
    const bool chordMode = keyOn && ! monoOn;
    const int32_t plainTag = monoOn ? kTagMono : kTagPlain;

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        if (metadata.numBytes < 1)
            continue;
        const int status = data[0] & 0xf0;
        // Each event is placed at its sample inside this block, clamped to the block.
        const int64_t time = sampleClock + juce::jlimit (0, std::max (numSamples - 1, 0), metadata.samplePosition);

        if (status == 0xc0)
        {
            if (metadata.numBytes >= 2)
            {
                // Only the program number is stored here; triggerAsyncUpdate defers the change off
                // the audio thread.
                pendingProgram.exchange (data[1] & 0x7f);
                triggerAsyncUpdate();
            }
            continue;
        }
        if ((status != 0x90 && status != 0x80) || metadata.numBytes < 3)
            continue;

        const int note = data[1] & 0x7f;
        const int velocity = data[2] & 0x7f;
        // A note-on with velocity 0 counts as a release.
        const bool isOn = status == 0x90 && velocity > 0;

        // The histogram counts every note-on, including plate and modifier keys.
        if (isOn)
            keyHistogram[note % 12] += 1.0f;

        if (! chordMode)
        {
            schedule (time, note, isOn, plainTag, isOn ? velocity : 64);
            if (isOn)
                lastChordKey = note;
            continue;
        }

        const bool inPlate = note >= plateLow && note < plateLow + 12;
        const bool inMods = note >= modLow && note < modLow + 12;

        if (isOn)
        {
            if (inPlate)
            {
                ++plateKeysDown;
                platePress (note - plateLow);
            }
            else if (inMods && plateHold)
            {
                // In hold mode, a modifier key toggles its bit in the latch for the last chord
                // root's pitch class. The revoice itself is left to revoicePending.
                latchedMods[lastRootPc.load()].fetch_xor (1 << (note - modLow));
                revoicePending.store (true);
                displaySerial.fetch_add (1);
            }
            else if (inMods)
            {
                const int bit = note - modLow;
                // The pressing note is remembered so its release clears the right bit even after
                // the modifier octave changes.
                modifierNote[bit] = note;
                heldMods.fetch_or (1 << bit);
                displaySerial.fetch_add (1);
                // With no chord held, the last chord key sounds as a preview that lasts until
                // every modifier is released; a release time of -1 means no timed end.
                if (heldChords.empty())
                {
                    modChordKey = lastChordKey;
                    playChordFor (lastChordKey, time, 100);
                    modChordActive = true;
                    modChordReleaseTime = -1;
                }
                else
                    revoicePending.store (true);
            }
            else
            {
                // A new chord key first ends any modifier preview chord.
                if (modChordActive)
                {
                    releaseChordFor (modChordKey);
                    modChordActive = false;
                    modChordReleaseTime = -1;
                }
                lastChordKey = note;
                lastRootPc.store (note % 12);
                playChordFor (note, time, velocity);
            }
            continue;
        }

        // Note-off: a held modifier first (it may have been pressed in another octave setting).
        int heldBit = -1;
        for (int bit = 0; bit < 12; ++bit)
            if (modifierNote[bit] == note)
            {
                heldBit = bit;
                break;
            }

        if (heldBit >= 0)
        {
            modifierNote[heldBit] = -1;
            // fetch_and returns the old mask, so the bit is masked out again to get what remains
            // held.
            const int remaining = heldMods.fetch_and (~(1 << heldBit)) & ~(1 << heldBit);
            displaySerial.fetch_add (1);
            if (modChordActive && remaining == 0)
            {
                releaseChordFor (modChordKey);
                modChordActive = false;
            }
            else if (! heldChords.empty())
                revoicePending.store (true);
        }
        else if (inPlate)
        {
            // A release is sent only when this was the last plate key down, so overlapping plate
            // presses keep the newest note sounding.
            const int before = plateKeysDown;
            plateKeysDown = std::max (plateKeysDown - 1, 0);
            if (before < 2)
                platePress (-2);
        }
        else
            releaseChordFor (note);
    }
}

void TV16Processor::decayKeyHistogram (int numSamples) noexcept
{
    // Exponential decay with an 8-second time constant: 512 samples at 48 kHz scale each bin by
    // about 0.9987.
    const auto factor = static_cast<float> (std::exp (-numSamples / (sampleRate * 8.0)));
    for (auto& bin : keyHistogram)
        bin *= factor;
}

void TV16Processor::detectKey()
{
    // Runs at most once every half second.
    if (sampleClock - lastKeyDetect <= static_cast<int64_t> (sampleRate * 0.5))
        return;
    lastKeyDetect = sampleClock;

    const int r0 = intParam (tv16::pid::keyRoot);
    const int s0 = intParam (tv16::pid::keyScale);
    const auto& h = keyHistogram;

    // A key scores the weight on its seven scale notes, plus 0.8 × the root and 0.3 × its third
    // (scale degree 2) as extra weight.
    auto score = [&h] (int root, int scale) {
        double sum = 0.0;
        for (int d : tv16::kScales[scale])
            sum += h[(d + root) % 12];
        const int third = tv16::kScales[scale][2];
        return sum + 0.8 * h[root] + 0.3 * h[(third + root) % 12];
    };

    int bestRoot = r0, bestScale = s0;
    double best = -1.0;
    // Only scales 0 and 1 are tried, 24 candidates in all; on a tie the first one found wins.
    for (int scale = 0; scale < 2; ++scale)
        for (int root = 0; root < 12; ++root)
        {
            const double sc = score (root, scale);
            if (sc > best)
            {
                best = sc;
                bestRoot = root;
                bestScale = scale;
            }
        }

    // The current key only gives way to a score 15% higher plus 0.8. A current scale outside 0 and
    // 1 scores 0.
    const double current = (s0 == 0 || s0 == 1) ? score (r0, s0) : 0.0;
    if ((bestRoot != r0 || bestScale != s0) && best > current * 1.15 + 0.8)
    {
        detectedRoot.exchange (bestRoot);
        detectedScale.exchange (bestScale);
        triggerAsyncUpdate();
    }
}

void TV16Processor::applyDetectedKey()
{
    const juce::ScopedLock lock (stateLock);
    // Taking the values and leaving -1 applies each detection once; a root of -1 means nothing is
    // pending.
    const int root = detectedRoot.exchange (-1);
    const int scale = detectedScale.exchange (-1);
    if (root < 0)
        return;

    // The choice index is turned into the host's normalised 0..1 value before it is set.
    auto setChoice = [this] (const char* id, int index) {
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (static_cast<float> (index)));
    };
    setChoice (tv16::pid::keyRoot, root);
    if (scale >= 0)
        setChoice (tv16::pid::keyScale, scale);
    displaySerial.fetch_add (1);
}
