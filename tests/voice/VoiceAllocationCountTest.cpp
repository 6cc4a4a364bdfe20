// Built as its own test program, with operator new of its own, to count what the voice engine
// allocates while it renders.
#include "support/CountedAllocation.h"
#include "voice/Chorus.h"
#include "voice/VoiceEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace
{
// Counting is gated by this flag, so allocations made outside a counter's lifetime, such as the
// test framework's own, are never added.
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

// Passed to setAllocationHook. It adds exactly one per call, and only while the flag is raised.
void countAllocation() noexcept
{
    if (counting.load())
        allocations.fetch_add (1);
}

// Counts the allocations made while it lives.
struct AllocationCounter
{
    // The count is zeroed and the hook installed before the flag goes up. The destructor lowers
    // the flag before removing the hook. Between them, the counted window is exactly the counter's
    // lifetime.
    AllocationCounter()
    {
        allocations.store (0);
        tv16::test::setAllocationHook (countAllocation);
        counting.store (true);
    }
    ~AllocationCounter()
    {
        counting.store (false);
        tv16::test::setAllocationHook (nullptr);
    }
    long count() const { return allocations.load(); }
};
} // namespace

TEST (VoiceRealTime, RenderingAndPlayingNotesAllocateNothing)
{
    tv16::Random random (3);
    tv16::VoiceEngine engine (random);
    tv16::Chorus chorus;
    tv16::MidiOutList midiOut;
    tv16::SoundParams params;
    params.chorus = 2;
    params.wavePulse = 1;
    params.pwmSrc = 0;
    params.dcoSub = 60;
    params.dcoNoise = 30;
    params.dcoLfo = 20;
    params.hpf = 0;

    engine.prepare (48000.0);
    chorus.prepare (48000.0);

    long counted = 0;
    float left = 0, right = 0;
    {
        // Everything inside this scope counts: parameter updates, voice steals, releases, mono
        // stack pushes and pops, and end-of-block note clearing.
        AllocationCounter counter;
        for (int block = 0; block < 200; ++block)
        {
            midiOut.clear();
            params.vcfRes = (float) (block % 128);      // the resonance lookup every block
            params.porta = block % 3 == 0 ? 60.0f : 0.0f;
            engine.updateVoiceParams (params, 120.0);
            chorus.setMode ((int) params.chorus);

            for (int i = 0; i < 256; ++i)
            {
                // Every fourth block starts seven notes on its first sample, so the seventh has to
                // take a voice from a held one.
                if (i == 0 && block % 4 == 0)
                    for (int note : { 48 + block % 12, 55, 60, 64, 67, 71, 74 }) // a seventh steals
                        engine.polyNoteOn (note, 100, i, midiOut);
                // A note started twice needs two offs, so each note is released until its
                // reference count reaches zero.
                if (i == 100 && block % 4 == 2)
                    for (int note = 0; note < 128; ++note)
                        while (engine.noteRefCount[note] > 0)
                            engine.polyNoteOff (note, i, midiOut);
                if (i == 10 && block % 5 == 0)
                {
                    engine.monoNoteOn (40 + block % 20, 90, i, midiOut);
                    engine.monoNoteOn (52, 90, i, midiOut);
                    engine.monoNoteOff (52, i, midiOut);
                }
                chorus.process (engine.renderVoices(), left, right);
            }

            engine.clearIdleVoiceNotes();
        }
        engine.releaseHeldVoices();
        engine.clearMonoStack();
        // This is read while the counter still lives, because its destructor stops counting.
        counted = counter.count();
    }

    EXPECT_EQ (counted, 0);
    EXPECT_TRUE (std::isfinite (left) && std::isfinite (right));
}

// Guards against the first test passing only because nothing is wired up. A new vector of 100 ints
// allocates at least twice: once for the vector object and once for its buffer.
TEST (VoiceRealTime, TheCounterSeesAllocations)
{
    long counted = 0;
    {
        AllocationCounter counter;
        auto* p = new std::vector<int> (100);
        delete p;
        counted = counter.count();
    }
    EXPECT_GE (counted, 2);
}
