// A player on the message thread and a host on a thread of its own at work while the audio
// thread plays a minute of music, as in a plug-in host that shows no editor. The thread sanitizer build runs this to find races (scripts/sanitize); everywhere it
// also checks that the output stays sound and that the instrument still plays afterwards.
#include "engine/ChordBuilder.h"
#include "processor/ParameterIds.h"
#include "state/PresetLibrary.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
// kMinimumAudio is 60 × 48000 = 2,880,000 samples, one minute at this rate.
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;
constexpr int64_t kMinimumAudio = static_cast<int64_t> (60 * kRate);

// Written only by the audio thread and read by the test only after that thread has been joined.
struct AudioReport
{
    int64_t samples = 0;
    int64_t blocks = 0;
    int64_t notesPlayed = 0;
    int64_t nonFinite = 0;
    float peak = 0.0f;
};

// The host's audio callback: blocks of changing length with a performer's MIDI, program
// changes among it now and then.
void playAudio (TV16Processor& processor, const std::atomic<bool>& panelDone, AudioReport& report)
{
    juce::Random random (16);
    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;
    const int chordKeys[] = { 60, 62, 64, 65, 67, 69, 71, 72, 74 };
    int heldKey = -1;

    // Playing stops only once a minute has been rendered and the panel has also finished its work.
    // Either condition alone does not end the loop.
    while (report.samples < kMinimumAudio || ! panelDone.load())
    {
        // n runs from 1 to 512, and event positions from 0 to n - 1.
        const int n = 1 + random.nextInt (kMaxBlock);
        const int gesture = random.nextInt (10);
        const int at = random.nextInt (n);
        // The gestures split out as follows. Draws 0 to 2 (30%) move to a new chord key, releasing
        // the old one at 0 before the new one starts. Draw 3 presses a modifier from 48 to 59 and
        // draw 4 a cell from 36 to 47. Draw 5 sends a program change one time in five, which is 2%
        // of blocks. Draws 6 to 9 send nothing.
        if (gesture < 3)
        {
            if (heldKey >= 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, heldKey), 0);
            heldKey = chordKeys[random.nextInt (9)];
            midi.addEvent (juce::MidiMessage::noteOn (1, heldKey, (juce::uint8) 100), at);
        }
        else if (gesture == 3)
        {
            const int modifier = 48 + random.nextInt (12);
            midi.addEvent (juce::MidiMessage::noteOn (1, modifier, (juce::uint8) 90), at);
            // The release falls at the block's last sample, so the press starts and ends within
            // this one block.
            midi.addEvent (juce::MidiMessage::noteOff (1, modifier), n - 1);
        }
        else if (gesture == 4)
        {
            const int cell = 36 + random.nextInt (12);
            midi.addEvent (juce::MidiMessage::noteOn (1, cell, (juce::uint8) 90), at);
            midi.addEvent (juce::MidiMessage::noteOff (1, cell), n - 1);
        }
        else if (gesture == 5 && random.nextInt (5) == 0)
            midi.addEvent (juce::MidiMessage::programChange (1, random.nextInt (40)), at);

        // The view points at the first n samples of the full-size buffer, so blocks change length
        // without any allocation.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        processor.processBlock (view, midi);

        // Counts the note-ons in the buffer as processBlock has left it.
        for (const auto m : midi)
            if (m.getMessage().isNoteOn())
                ++report.notesPlayed;
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = view.getSample (ch, i);
                if (! std::isfinite (x))
                    ++report.nonFinite;
                else
                    report.peak = std::max (report.peak, std::abs (x));
            }
        report.samples += n;
        ++report.blocks;
    }
}

// What the panel does between two of its repaints: copy the chord and the plate under the lock
// and read the published atomics.
int readLikeThePanel (TV16Processor& p)
{
    // The sum only makes sure every value is really read. Atomics are read without the lock.
    int sum = p.displaySerial.load() + p.programSerial.load() + p.heldMods.load() + p.lastRootPc.load();
    {
        const juce::SpinLock::ScopedLockType lock (p.displayLock);
        // The chord and the plate table are copied under displayLock, the same lock the audio
        // thread publishes under.
        const auto chord = p.displayChord;
        sum += static_cast<int> (chord.notes.size()) + chord.root + static_cast<int> (chord.name.size());
        for (int cell : p.plateTable)
            sum += cell;
    }
    for (const auto& m : p.latchedMods)
        sum += m.load();
    for (const auto& v : p.voiceNote)
        sum += v.load();
    return sum;
}

// numActions is both the array size and the random bound, and nextInt never returns it.
enum Action
{
    changeParameter,
    pressPlate,
    pressPanelKey,
    saveAndRestore,
    applyPresetDocument,
    loadPresetFromDisk,
    requestProgram,
    readPanelState,
    numActions
};

// The host's own thread: it saves and restores, chooses programs and automates, while the
// message thread carries out what the audio thread asked for (MIDI program changes among it).
void hostWorks (TV16Processor& processor, const std::atomic<bool>& audioDone, int (&done)[numActions])
{
    juce::Random random (7);
    while (! audioDone.load())
    {
        // Each of the three jobs is picked with probability one third.
        switch (random.nextInt (3))
        {
            case 0:
            {
                juce::MemoryBlock blob;
                processor.getStateInformation (blob);
                processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
                ++done[saveAndRestore];
                break;
            }
            case 1:
                processor.setCurrentProgram (random.nextInt (40));
                ++done[requestProgram];
                break;
            default:
            {
                // Picks one of all the parameters at random.
                auto* parameter = processor.getParameters()[random.nextInt (processor.getParameters().size())];
                parameter->setValueNotifyingHost (random.nextFloat());
                ++done[changeParameter];
                break;
            }
        }
    }
}
} // namespace

TEST (Stress, ThePanelAndTheHostWorkOnTheirThreadsWhileAMinuteOfMusicPlays)
{
    // The processor is set up completely before any thread starts.
    TV16Processor processor;
    tv16::test::FixedPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (kRate, kMaxBlock);
    processor.prepareToPlay (kRate, kMaxBlock);

    // The starting state is captured before anything changes. The check at the end expects every
    // parameter back at its default once this state is restored.
    juce::MemoryBlock initialState;
    processor.getStateInformation (initialState);
    const auto presetFiles = tv16PresetList (tv16PresetFolder());
    ASSERT_GT (presetFiles.size(), 20) << "the factory bank is installed";
    std::vector<std::unique_ptr<juce::XmlElement>> presetDocuments;
    // The preset documents are parsed here, on this thread, before the other threads start.
    for (int i = 0; i < 12; ++i)
        presetDocuments.push_back (juce::parseXML (presetFiles[i * 7]));

    // panelDone lets the audio loop end once the panel has finished. audioDone stops both the
    // host's thread and the panel loop.
    std::atomic<bool> panelDone { false };
    std::atomic<bool> audioDone { false };
    AudioReport report;
    std::thread audio ([&] {
        playAudio (processor, panelDone, report);
        audioDone = true;
    });

    // Written only by the host's thread and read only after it has been joined.
    int hostDone[numActions] {};
    std::thread host ([&] { hostWorks (processor, audioDone, hostDone); });

    // The message thread: a host and a player busy with everything the panel and the host can do.
    juce::Random random (61);
    int done[numActions] {};
    int panelKeyDown = -1;
    int64_t panelSum = 0;
    // Baseline for the final check that at least one program request was carried out.
    const int programsBefore = processor.programSerial.load();

    while (! audioDone.load())
    {
        const auto action = static_cast<Action> (random.nextInt (numActions));
        switch (action)
        {
            case changeParameter:
            {
                auto* parameter = processor.getParameters()[random.nextInt (processor.getParameters().size())];
                parameter->setValueNotifyingHost (random.nextFloat());
                break;
            }
            case pressPlate:
                // Indices run from -2 to 11, so some presses are negative.
                processor.platePress (random.nextInt (14) - 2);
                break;
            case pressPanelKey:
                // Alternates between pressing one panel key and releasing it.
                if (panelKeyDown >= 0)
                {
                    processor.keyboardState.noteOff (1, panelKeyDown, 0.0f);
                    panelKeyDown = -1;
                }
                else
                {
                    panelKeyDown = 36 + random.nextInt (48);
                    processor.keyboardState.noteOn (1, panelKeyDown, 0.8f);
                }
                break;
            case saveAndRestore:
            {
                juce::MemoryBlock blob;
                processor.getStateInformation (blob);
                processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
                break;
            }
            case applyPresetDocument:
                processor.applyPreset (*presetDocuments[static_cast<size_t> (random.nextInt (12))]);
                break;
            case loadPresetFromDisk:
            {
                juce::String status;
                loadPresetFile (processor, presetFiles[random.nextInt (presetFiles.size())], status);
                break;
            }
            case requestProgram:
                processor.setCurrentProgram (random.nextInt (40));
                // Runs the pending update at once, as the message thread would.
                processor.handleUpdateNowIfNeeded();
                break;
            case readPanelState:
                panelSum += readLikeThePanel (processor);
                break;
            case numActions:
                break;
        }
        ++done[action];
        // Wake-ups from the audio thread: program changes from MIDI, detected keys.
        processor.handleUpdateNowIfNeeded();
        // Once every action has been done at least 100 times, the audio thread may finish after
        // its minute.
        if (std::all_of (std::begin (done), std::end (done), [] (int d) { return d >= 100; }))
            panelDone = true;
    }
    // The host's thread stops after audioDone is set, so the audio thread is joined first.
    audio.join();
    host.join();
    // panelSum exists only so the panel's reads have a use.
    juce::ignoreUnused (panelSum);
    std::printf ("%lld blocks, %.1f s of audio, %lld notes; panel and host actions:", static_cast<long long> (report.blocks),
                 static_cast<double> (report.samples) / kRate, static_cast<long long> (report.notesPlayed));
    for (int d : done)
        std::printf (" %d", d);
    std::printf ("; from the host's thread: %d restores, %d programs, %d parameters\n", hostDone[saveAndRestore],
                 hostDone[requestProgram], hostDone[changeParameter]);

    EXPECT_GE (report.samples, kMinimumAudio);
    EXPECT_EQ (report.nonFinite, 0);
    EXPECT_LE (report.peak, 1.2f);
    EXPECT_GT (report.notesPlayed, 100);
    EXPECT_GT (processor.programSerial.load(), programsBefore) << "program requests were carried out";

    // Afterwards, on the host's original settings, a chord plays as it should.
    if (panelKeyDown >= 0)
        processor.keyboardState.noteOff (1, panelKeyDown, 0.0f);
    // Restoring the state captured at the start should bring every parameter back to its default
    // within 1e-6.
    processor.setStateInformation (initialState.getData(), static_cast<int> (initialState.getSize()));
    for (auto* parameter : processor.getParameters())
        EXPECT_NEAR (parameter->getValue(), parameter->getDefaultValue(), 1.0e-6) << parameter->getName (40);

    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;
    // Releases all 128 notes on channel 1 in the first block.
    for (int note = 0; note < 128; ++note)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    std::vector<int> played;
    float peak = 0.0f;
    // 400 blocks of 512 samples at 48 kHz come to about 4.27 s. The chord starts at block 300,
    // about 3.2 s in.
    for (int b = 0; b < 400; ++b)  // four seconds: tails die away, then the chord
    {
        if (b == 300)
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
        // Only note-ons from block 300 on are collected, which leaves just the chord's notes.
        for (const auto m : midi)
            if (b >= 300 && m.getMessage().isNoteOn())
                played.push_back (m.getMessage().getNoteNumber());
        midi.clear();
        if (b >= 300)
            peak = std::max (peak, buffer.getMagnitude (0, 0, kMaxBlock));
    }
    std::sort (played.begin(), played.end());
    // Because played is sorted, this expects buildChord's notes in ascending order.
    EXPECT_EQ (played, tv16::buildChord (62, processor.settingsNow()).notes);
    EXPECT_GT (peak, 0.05f);
    // playHead was declared after processor, so it is destroyed first; the pointer is cleared
    // before that happens.
    processor.setPlayHead (nullptr);
}
