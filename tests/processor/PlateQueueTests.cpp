// The strum-plate ring: the panel and the MIDI routing both press, the block loop drains.
#include "processor/PlateQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using tv16::PlateQueue;

namespace
{
constexpr int32_t kSeqMask = (1 << 24) - 1;
int32_t tagged (int writer, int32_t seq) { return (writer << 24) | seq; }

// Checks that each writer's presses arrive exactly once and in the order they were made.
struct ArrivalCheck
{
    explicit ArrivalCheck (int writers) : next (static_cast<size_t> (writers), 0) {}

    void take (int32_t value)
    {
        const auto writer = static_cast<size_t> (value >> 24);
        ASSERT_LT (writer, next.size());
        ASSERT_EQ (value & kSeqMask, next[writer]) << "writer " << writer;
        ++next[writer];
    }

    std::vector<int32_t> next;
};


} // namespace

TEST (PlateQueue, KeepsSixtyFourPressesInOrderAndDropsTheNewestWhenFull)
{
    PlateQueue q;
    for (int round = 0; round < 100; ++round)  // many laps around the ring
    {
        for (int i = 0; i < PlateQueue::kCapacity; ++i)
            ASSERT_TRUE (q.push (round * 100 + i));
        EXPECT_FALSE (q.push (-2));
        for (int i = 0; i < PlateQueue::kCapacity; ++i)
        {
            int32_t v = -1;
            ASSERT_TRUE (q.pop (v));
            ASSERT_EQ (v, round * 100 + i);
        }
        int32_t v = 0;
        EXPECT_FALSE (q.pop (v));
    }
}

TEST (PlateQueue, PanelAndMidiPressingAtOnceAreEachDrainedExactlyOnceInTheirOrder)
{
    // Each round the panel (its own thread) and the MIDI routing (the audio thread) press at the
    // same moment; then the audio thread drains, as the block loop does.
    constexpr int kRounds = 20000, kPanelPerRound = 32, kMidiPerRound = 30;  // together below 64
    PlateQueue q;
    ArrivalCheck check (2);
    std::atomic<int> panelRound { -1 }, panelFinished { -1 };
    std::atomic<bool> failed { false };

    std::thread panel ([&] {
        int32_t pressed = 0;
        for (int round = 0; round < kRounds; ++round)
        {
            for (int spin = 0; panelRound.load() < round && ! failed.load(); ++spin)
                if (spin > 1000)  // spin first so both sides press at the same moment
                    std::this_thread::yield();
            if (failed.load())
                return;
            for (int k = 0; k < kPanelPerRound; ++k)
                q.push (tagged (0, pressed++));
            panelFinished = round;
        }
    });

    int32_t midiPressed = 0;
    int32_t value = 0;
    for (int round = 0; round < kRounds && ! failed.load(); ++round)
    {
        panelRound = round;
        for (int spin = 0; spin < 50; ++spin)  // give the panel thread time to wake up
            (void) panelFinished.load();
        for (int k = 0; k < kMidiPerRound; ++k)
            EXPECT_TRUE (q.push (tagged (1, midiPressed++)));
        while (panelFinished.load() < round)
            std::this_thread::yield();
        while (q.pop (value))
        {
            check.take (value);
            if (::testing::Test::HasFatalFailure())
            {
                failed = true;
                break;
            }
        }
    }
    failed = true;  // releases the panel thread if a check stopped the rounds early
    panel.join();

    EXPECT_EQ (check.next[0], kRounds * kPanelPerRound);
    EXPECT_EQ (check.next[1], kRounds * kMidiPerRound);
}

TEST (PlateQueue, TwoWritersAndAReaderOnThreeThreadsLoseNothing)
{
    constexpr int32_t kPresses = 100000;
    PlateQueue q;
    ArrivalCheck check (2);
    std::atomic<bool> failed { false };

    std::thread reader ([&] {
        int32_t value = 0;
        int32_t received = 0;
        while (received < 2 * kPresses && ! failed.load())
        {
            if (q.pop (value))
            {
                check.take (value);
                failed = ::testing::Test::HasFatalFailure();
                ++received;
            }
            else
                std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back ([&q, &failed, w] {
            for (int32_t i = 0; i < kPresses && ! failed.load(); ++i)
                while (! q.push (tagged (w, i)) && ! failed.load())
                    std::this_thread::yield();
        });
    for (auto& t : writers)
        t.join();
    reader.join();

    EXPECT_EQ (check.next[0], kPresses);
    EXPECT_EQ (check.next[1], kPresses);
}
