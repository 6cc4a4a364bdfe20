// The voices rendered a run of samples at a time must sound exactly as rendered one sample at a
// time: the same floats, the same random draws in the same order (the noise, then the new drift
// targets of a sample, then the next sample's noise), the same voice records afterwards.
#include "VoiceTestHelpers.h"
#include "voice/VoiceEngine.h"

#include "support/EveryInstructionSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tv16;

namespace
{
    struct Player
    {
        Random random { 2024 };
        VoiceEngine engine { random };
        MidiOutList midiOut;
        SoundParams params;

        Player (VoiceInstructionSet set, const SoundParams& p) : params (p)
        {
            engine.useInstructionSet (set);
            engine.prepare (48000.0);
        }
    };

    // Sixty six-note chords, each held and released, the notes starting inside blocks.
    struct Event
    {
        int time;
        int note;
        bool on;
    };

    std::vector<Event> chords()
    {
        std::vector<Event> events;
        const int notes[] = { 48, 52, 55, 59, 62, 67 };
        for (int c = 0; c < 60; ++c)
        {
            const int start = c * 1500 + 37 * (c % 5);
            for (int v = 0; v < 6; ++v)
            {
                events.push_back ({ start + 3 * v, notes[v] + c % 7, true });
                events.push_back ({ start + 1000 + v, notes[v] + c % 7, false });
            }
        }
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.time < b.time; });
        return events;
    }
} // namespace

class VoiceRuns : public tv16::testing::EveryInstructionSet
{
};

TEST_P (VoiceRuns, ChordsRenderedInRunsSoundExactlyLikeSampleBySample)
{
    // The amplifier following the envelope (ENV), whose controls move only at envelope steps,
    // and following the smoothed gate (GATE), whose controls move every sample.
    for (const float vcaMode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (vcaMode == 0.0f ? "ENV" : "GATE");
        auto p = tv16::testing::everythingModulated();
        p.vcaMode = vcaMode;
        p.envR = 20.0f;
        Player one (GetParam(), p), runs (GetParam(), p);

        const auto events = chords();
        const int total = events.back().time + 3000;
        std::vector<float> oneOut, runsOut ((size_t) total);
        int driftRedraws = 0;
        double lastTargets[VoiceEngine::kNumVoices] {};

        size_t next = 0;
        int runLength = 1;
        for (int block = 0; block < total; block += 256)
        {
            one.engine.updateVoiceParams (one.params, 120.0);
            runs.engine.updateVoiceParams (runs.params, 120.0);
            const int blockEnd = std::min (total, block + 256);
            for (int i = block; i < blockEnd;)
            {
                for (; next < events.size() && events[next].time <= i; ++next)
                    for (auto* player : { &one, &runs })
                    {
                        if (events[next].on)
                            player->engine.polyNoteOn (events[next].note, 100, 0, player->midiOut);
                        else
                            player->engine.polyNoteOff (events[next].note, 0, player->midiOut);
                        player->midiOut.clear();
                    }
                int end = next < events.size() ? std::min (blockEnd, events[next].time) : blockEnd;
                end = std::min (end, i + runLength); // uneven runs, some longer than the kernel's
                runLength = runLength % 41 + 3;

                for (int k = i; k < end; ++k)
                {
                    one.engine.syncVoiceRecords();
                    for (int v = 0; v < VoiceEngine::kNumVoices; ++v)
                        lastTargets[v] = one.engine.voices[(size_t) v].driftTarget;
                    oneOut.push_back (one.engine.renderVoices());
                    one.engine.syncVoiceRecords();
                    for (int v = 0; v < VoiceEngine::kNumVoices; ++v)
                        driftRedraws += one.engine.voices[(size_t) v].driftTarget != lastTargets[v];
                }
                runs.engine.renderVoices (runsOut.data() + i, end - i);
                i = end;
            }
        }

        ASSERT_GT (driftRedraws, 0) << "the performance should reach some drift targets";
        for (size_t i = 0; i < oneOut.size(); ++i)
            ASSERT_EQ (std::memcmp (&oneOut[i], &runsOut[i], sizeof (float)), 0) << "sample " << i;
        EXPECT_EQ (one.random.getSeed(), runs.random.getSeed());

        one.engine.syncVoiceRecords();
        runs.engine.syncVoiceRecords();
        for (int v = 0; v < VoiceEngine::kNumVoices; ++v)
        {
            const auto& a = one.engine.voices[(size_t) v];
            const auto& b = runs.engine.voices[(size_t) v];
            EXPECT_EQ (a.oscPhase, b.oscPhase) << v;
            EXPECT_EQ (a.ladder[0], b.ladder[0]) << v;
            EXPECT_EQ (a.env, b.env) << v;
            EXPECT_EQ (a.amp, b.amp) << v;
            EXPECT_EQ (a.drift, b.drift) << v;
            EXPECT_EQ (a.driftTarget, b.driftTarget) << v;
        }
    }
}

TV16_FOR_EVERY_INSTRUCTION_SET (VoiceRuns);
