// The hand-over from the audio thread: never waits, never allocates, loses only what does not fit.
#include "take/CaptureRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using tv16::CaptureRing;
using tv16::PlayedEvent;

namespace
{
// The sample field carries the index so that order and gaps can be checked. The note wraps modulo
// 128 to stay a MIDI note number.
PlayedEvent numbered (int64_t i)
{
    PlayedEvent e;
    e.sample = i;
    e.note = static_cast<uint8_t> (i % 128);
    return e;
}
} // namespace

TEST (CaptureRing, AFullRingDropsTheNewestEntriesAndCountsThem)
{
    auto ring = std::make_unique<CaptureRing>();
    const int64_t extra = 100;
    int accepted = 0;
    // Pushes without any pop, so every push past capacity must be refused.
    for (int64_t i = 0; i < static_cast<int64_t> (CaptureRing::kCapacity) + extra; ++i)
        accepted += ring->push (numbered (i)) ? 1 : 0;

    EXPECT_EQ (accepted, static_cast<int> (CaptureRing::kCapacity));
    EXPECT_EQ (ring->dropped(), static_cast<uint64_t> (extra));
    EXPECT_EQ (ring->pending(), CaptureRing::kCapacity);

    // What was kept is the oldest, in order; once read, there is room again.
    PlayedEvent e;
    for (int64_t i = 0; i < static_cast<int64_t> (CaptureRing::kCapacity); ++i)
    {
        ASSERT_TRUE (ring->pop (e));
        ASSERT_EQ (e.sample, i);
    }
    EXPECT_FALSE (ring->pop (e));
    // After draining, a push succeeds again, and the drop count is not reset by reading.
    EXPECT_TRUE (ring->push (numbered (7)));
    EXPECT_EQ (ring->dropped(), static_cast<uint64_t> (extra));
}

TEST (CaptureRing, AProducerRacingASlowConsumerLosesNothingItWasNotToldAbout)
{
    auto ring = std::make_unique<CaptureRing>();
    constexpr int64_t total = 2'000'000;
    std::atomic<bool> done { false };
    int64_t accepted = 0;

    std::thread producer ([&] {
        for (int64_t i = 0; i < total; ++i)
            accepted += ring->push (numbered (i)) ? 1 : 0;
        done.store (true);
    });

    std::vector<int64_t> seen;
    seen.reserve (static_cast<size_t> (total));
    PlayedEvent e;
    for (;;)
    {
        // The flag is read before draining. After the flag is seen, one more full drain catches
        // every push made before it, and the loop ends only when nothing is pending.
        const bool finished = done.load();
        while (ring->pop (e))
            seen.push_back (e.sample);
        if (finished && ring->pending() == 0)
            break;
        std::this_thread::yield();
    }
    producer.join();

    // The producer's count is read after the join, which orders it after the producer's last
    // write.
    EXPECT_EQ (static_cast<int64_t> (seen.size()), accepted);
    EXPECT_EQ (accepted + static_cast<int64_t> (ring->dropped()), total);
    // Strictly increasing means the consumer saw no reordering and no duplicates.
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_LT (seen[i - 1], seen[i]) << "entries came out of order at " << i;
}
