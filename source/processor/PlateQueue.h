#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tv16
{

// Strum-plate presses travel from the panel (message thread) and from MIDI routing (audio
// thread) to the block loop. Both sides write, so a slot is claimed with a compare-exchange on
// the write index and published through its own sequence number: two concurrent presses can
// never land in the same slot, and each writer's presses keep their order. No locks, no waits.
// When the ring is full the newest press is dropped.
class PlateQueue
{
public:
    static constexpr int kCapacity = 64;

    PlateQueue() noexcept
    {
        for (uint32_t i = 0; i < kCapacity; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }

    // Any thread. Returns false when the ring is full and the press was dropped.
    bool push(int32_t cell) noexcept
    {
        uint32_t pos = writeIndex.load(std::memory_order_relaxed);
        for (;;)
        {
            Slot& slot = slots[pos % kCapacity];
            const uint32_t seq = slot.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<int32_t>(seq - pos);
            if (diff == 0)
            {
                if (writeIndex.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                {
                    slot.value = cell;
                    slot.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = writeIndex.load(std::memory_order_relaxed);
            }
        }
    }

    // Audio thread only (single reader).
    bool pop(int32_t& cell) noexcept
    {
        Slot& slot = slots[readIndex % kCapacity];
        const uint32_t seq = slot.sequence.load(std::memory_order_acquire);
        if (static_cast<int32_t>(seq - (readIndex + 1)) < 0)
            return false;
        cell = slot.value;
        slot.sequence.store(readIndex + kCapacity, std::memory_order_release);
        ++readIndex;
        return true;
    }

private:
    struct Slot
    {
        std::atomic<uint32_t> sequence { 0 };
        int32_t value = 0;
    };

    std::array<Slot, kCapacity> slots;
    std::atomic<uint32_t> writeIndex { 0 };
    uint32_t readIndex = 0;
};

} // namespace tv16
