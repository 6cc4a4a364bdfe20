// Whatever the host sends and however the knobs are set, what leaves the master stage is a
// finite signal within ±1.2, and after a flood of notes the instrument plays normally again.
#include "processor/ParameterIds.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using tv16::test::PerformanceRig;

namespace
{
namespace pid = tv16::pid;

// Tally of one stretch of output. Non-finite samples are counted apart from the peak, so a NaN or
// infinity cannot distort the maximum, and the peak covers finite samples only.
struct Extent
{
    size_t nonFinite = 0;
    float peak = 0.0f;
};

// Scans both rig channels, audio and audioRight, over everything rendered since the last
// clearOutput. Each sample either adds one to nonFinite or may raise the peak, never both.
Extent extentOf (const PerformanceRig& rig)
{
    Extent e;
    for (const auto* channel : { &rig.audio, &rig.audioRight })
        for (const float x : *channel)
        {
            if (! std::isfinite (x))
                ++e.nonFinite;
            else
                e.peak = std::max (e.peak, std::abs (x));
        }
    return e;
}

// Every parameter to a random point of its range, as a host's automation could set it.
void randomise (PerformanceRig& rig, juce::Random& random)
{
    for (auto* parameter : rig.processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

// Gives every parameter the same normalised value. At 1.0 or 0.0 each range sits at one of its
// ends, so choice and switch parameters land on their first or last option.
void setAll (PerformanceRig& rig, float normalised)
{
    for (auto* parameter : rig.processor.getParameters())
        parameter->setValueNotifyingHost (normalised);
}

// Returns every parameter to its default normalised value, so the chord check that follows always
// hears the default sound.
void defaults (PerformanceRig& rig)
{
    for (auto* parameter : rig.processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

// Hundreds of notes, on and off, with controllers and bends, all in the next block.
void flood (PerformanceRig& rig, juce::Random& random, int blockSize)
{
    // Each call sends 400 events. Every third one (i % 3 == 2) is a note-off, which gives 267
    // note-ons and 133 note-offs. Pitch wheel moves come at i = 0, 40 … 360 (ten of them) and
    // controllers at i = 0, 50 … 350 (eight), on channels 1 to 16.
    for (int i = 0; i < 400; ++i)
    {
        // The bound never falls below 1, so a block size of 0 still gives nextInt a positive
        // range, and the position is then always 0.
        const int at = random.nextInt (std::max (blockSize, 1));
        const int note = random.nextInt (128);
        const auto channel = 1 + random.nextInt (16);
        // Velocities run from 1 to 127. None is 0, which would read as a note-off.
        if (i % 3 == 2)
            rig.rawAtPosition (juce::MidiMessage::noteOff (channel, note), at);
        else
            rig.rawAtPosition (juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (1 + random.nextInt (127))), at);
        if (i % 40 == 0)
            rig.rawAtPosition (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), at);
        if (i % 50 == 0)
            rig.rawAtPosition (juce::MidiMessage::controllerEvent (channel, random.nextInt (128), random.nextInt (128)), at);
    }
}

// Only channel 1 is released, for all 128 notes, at the start of the next block.
void releaseEverything (PerformanceRig& rig)
{
    for (int note = 0; note < 128; ++note)
        rig.rawAtPosition (juce::MidiMessage::noteOff (1, note), 0);
}

// A D minor chord on the default sound: its notes are played and it is heard.
void expectAChordPlaysNormally (PerformanceRig& rig, const std::string& after)
{
    releaseEverything (rig);
    defaults (rig);
    rig.playSeconds (3.0);  // the flood's scheduled notes, release tails and echoes die away
    // The stretch played during the settling time is dropped, so the extent below measures only
    // the chord.
    rig.clearOutput();

    // Only notes that start after this moment are counted. Both lists are sorted before they are
    // compared, so their order does not matter, but a missing or extra note does.
    const auto start = rig.now();
    rig.noteOn (62, 100);
    rig.playSeconds (1.0);

    auto played = rig.notesOnSince (start);
    std::sort (played.begin(), played.end());
    auto expected = rig.chordFor (62);
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (played, std::vector<int> (expected.begin(), expected.end())) << after;

    const auto e = extentOf (rig);
    EXPECT_EQ (e.nonFinite, 0u) << after;
    // The chord must peak above 0.05; silence or a faint residue fails.
    EXPECT_GT (e.peak, 0.05f) << after << ": the chord is not heard";
    rig.noteOff (62);
    rig.playSeconds (0.1);
}
} // namespace

// Five hosts run here, among them one-sample and 33-sample blocks, mono and three-channel output,
// and rates from 22050 to 192000 Hz. Each host gets six rounds of random knobs and floods.
TEST (OutputSafety, RandomKnobsAndFloodsOfNotesStayFiniteAndWithinTheClipper)
{
    const struct
    {
        double sampleRate;
        int block;
        int channels;
    } hosts[] = { { 48000, 256, 2 }, { 44100, 1, 2 }, { 96000, 4096, 1 }, { 22050, 33, 3 }, { 192000, 512, 2 } };

    // A fixed seed makes every run draw the same knobs and notes, so a failure can be reproduced.
    juce::Random random (1606);
    for (const auto& h : hosts)
    {
        // Each host gets a fresh rig, so no state carries over from the host before.
        PerformanceRig rig (h.sampleRate, h.block, h.channels);
        const auto where = std::to_string (static_cast<int> (h.sampleRate)) + " Hz, blocks of " + std::to_string (h.block)
                         + ", " + std::to_string (h.channels) + " channels";
        for (int round = 0; round < 6; ++round)
        {
            randomise (rig, random);
            flood (rig, random, h.block);
            rig.playSeconds (0.5);
            const auto e = extentOf (rig);
            // ASSERT stops the test at the first bad round, which names the host and the round.
            ASSERT_EQ (e.nonFinite, 0u) << where << ", round " << round;
            ASSERT_LE (e.peak, 1.2f) << where << ", round " << round;
            // Each round is measured on its own output only.
            rig.clearOutput();
        }
        expectAChordPlaysNormally (rig, "after random floods at " + where);
    }
}

TEST (OutputSafety, ExtremeSettingsHoldTheLimits)
{
    const struct
    {
        const char* what;
        bool heard;  // with the VCA level at 0 nothing is
        std::function<void (PerformanceRig&)> setUp;
    } cases[] = {
        { "every knob at its maximum", true, [] (PerformanceRig& r) { setAll (r, 1.0f); } },
        { "every knob at its minimum", false, [] (PerformanceRig& r) { setAll (r, 0.0f); } },
        { "screaming resonance into full saturation, runaway echo and the largest room", true,
          [] (PerformanceRig& r) {
              // 127 is the top raw value for these knobs.
              for (const auto* id : { pid::vcfRes, pid::satch, pid::delFb, pid::delMix, pid::revMix, pid::revSize,
                                      pid::revTime, pid::master, pid::vcaLevel, pid::dcoSub, pid::dcoNoise })
                  r.set (id, 127);
              r.set (pid::wavePulse, 1);
              r.set (pid::range, 0);
              r.set (pid::delTime, 0);
          } },
        { "the shortest echo at full feedback on a gated mono bass", true,
          [] (PerformanceRig& r) {
              r.set (pid::mono, 1);
              r.set (pid::vcaMode, 1);
              r.set (pid::delTime, 0);
              r.set (pid::delFb, 127);
              r.set (pid::delMix, 127);
              r.set (pid::sync, 0);
              r.set (pid::porta, 127);
          } },
    };

    // A fixed seed, so every case gets repeatable floods.
    juce::Random random (7);
    for (const auto& c : cases)
    {
        // Each case starts from a fresh rig, so no case inherits the settings of the one before.
        PerformanceRig rig (48000.0, 512, 2);
        c.setUp (rig);
        for (int round = 0; round < 3; ++round)
        {
            flood (rig, random, 512);
            rig.playSeconds (1.0);
        }
        const auto e = extentOf (rig);
        EXPECT_EQ (e.nonFinite, 0u) << c.what;
        EXPECT_LE (e.peak, 1.2f) << c.what;
        // A peak above 0.01 counts as heard, and it has to agree with the case's heard flag, so
        // the all-minimum case must stay silent.
        EXPECT_EQ (e.peak > 0.01f, c.heard) << c.what;
        expectAChordPlaysNormally (rig, std::string ("after ") + c.what);
    }
}

TEST (OutputSafety, BlocksOfEverySizeFromNothingToFourThousandSamplesStayInBounds)
{
    // The rig is prepared for blocks of up to 4096 samples, the largest size played below.
    PerformanceRig rig (48000.0, 4096, 2);
    juce::Random random (99);
    randomise (rig, random);
    rig.set (pid::vcaLevel, 127);
    rig.set (pid::master, 127);
    rig.set (pid::keyOn, 1);
    // Zero-sample blocks come both first and after the largest ones, and each block gets its own
    // flood.
    for (int size : { 0, 1, 2, 3, 17, 64, 1000, 4095, 4096, 0, 5 })
    {
        // For a size of 0 the flood's events all fall at position 0.
        flood (rig, random, std::max (size, 1));
        rig.playBlock (size);
    }
    const auto e = extentOf (rig);
    EXPECT_EQ (e.nonFinite, 0u);
    EXPECT_LE (e.peak, 1.2f);
    expectAChordPlaysNormally (rig, "after blocks of odd sizes");
}
