// Steady play must not allocate on the audio thread: every operator new of this program is
// counted while the calling thread is inside processBlock.
#include "processor/ParameterIds.h"
#include "support/CountedAllocation.h"
#include "support/ParameterAccess.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
thread_local bool insideBlock = false;
std::atomic<long> blockAllocations { 0 };

void countInsideBlock() noexcept
{
    if (insideBlock)
        blockAllocations.fetch_add (1);
}

namespace pid = tv16::pid;

// A host that keeps its buffers from block to block, as real hosts do.
class WarmHost
{
public:
    WarmHost()
    {
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (48000.0, kBlock);
        processor.prepareToPlay (48000.0, kBlock);
        tv16::test::setAllocationHook (countInsideBlock);
    }
    ~WarmHost()
    {
        tv16::test::setAllocationHook (nullptr);
        processor.setPlayHead (nullptr);
    }

    void set (const char* id, float value) { tv16::test::setPlain (processor, id, value); }

    void key (int note, bool down, int position = 10)
    {
        midi.addEvent (down ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, note),
                       position);
    }

    // Plays one block and returns the allocations made inside it.
    long block()
    {
        const long before = blockAllocations.load();
        insideBlock = true;
        processor.processBlock (buffer, midi);
        insideBlock = false;
        midi.clear();
        return blockAllocations.load() - before;
    }

    long blocks (int count)
    {
        long total = 0;
        for (int i = 0; i < count; ++i)
            total += block();
        return total;
    }

    static constexpr int kBlock = 256;
    TV16Processor processor;
    tv16::test::FixedPlayHead playHead;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
};
} // namespace

TEST (RealtimeAllocation, TheCounterSeesAnAllocationInsideABlock)
{
    WarmHost host;
    host.blocks (10);
    host.key (62, true);  // building a chord may allocate: the counter must notice
    EXPECT_GT (host.block(), 0);
}

TEST (RealtimeAllocation, AHeldChordSustainsWithoutAllocating)
{
    WarmHost host;
    host.set (pid::sync, 1);
    host.set (pid::strum, 1);
    host.key (62, true);
    host.blocks (100);  // the strum is over and every buffer has its size
    EXPECT_EQ (host.blocks (400), 0);
}

TEST (RealtimeAllocation, ArpeggioStepsOverAHeldChordAllocateNothing)
{
    const struct
    {
        const char* what;
        float strum;
        double bpm;
    } cases[] = { { "1/16 at 120 BPM", 3, 120 }, { "16-sample steps", 1, 1.0e6 } };
    for (const auto& c : cases)
    {
        WarmHost host;
        host.set (pid::arp, 1);
        host.set (pid::sync, 1);
        host.set (pid::strum, c.strum);
        host.playHead.bpm = c.bpm;
        host.key (62, true);
        host.blocks (200);
        EXPECT_EQ (host.blocks (1000), 0) << c.what;
    }
}

TEST (RealtimeAllocation, StrumPlatePressesAllocateNothing)
{
    WarmHost host;
    host.set (pid::sync, 1);
    host.set (pid::strum, 1);
    host.key (62, true);
    auto pressSome = [&host] (int round) {
        host.processor.platePress (round % 12);                // the panel
        host.key (36 + (round * 5) % 12, true, 20);           // a MIDI plate key
        host.key (36 + (round * 5) % 12, false, 200);
        return host.block();
    };
    for (int round = 0; round < 100; ++round)
        pressSome (round);

    long total = 0;
    for (int round = 0; round < 400; ++round)
        total += pressSome (round);
    EXPECT_EQ (total, 0);
}
