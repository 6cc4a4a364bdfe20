#pragma once

#include "take/PlayedEvent.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tv16
{
// Hands played events from the audio thread (one producer) to the message thread (one
// consumer). Fixed capacity, no allocation and no lock: a push into a full ring drops that
// entry and counts it, it never waits.
class CaptureRing
{
public:
    static constexpr size_t kCapacity = 4096;  // power of two; about two seconds of dense playing

    // Audio thread.
    bool push (const PlayedEvent& e) noexcept
    {
        const size_t w = writeIndex.load (std::memory_order_relaxed);
        if (w - readIndex.load (std::memory_order_acquire) >= kCapacity)
        {
            dropCount.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        slots[w & (kCapacity - 1)] = e;
        writeIndex.store (w + 1, std::memory_order_release);
        return true;
    }

    // Message thread.
    bool pop (PlayedEvent& e) noexcept
    {
        const size_t r = readIndex.load (std::memory_order_relaxed);
        if (r == writeIndex.load (std::memory_order_acquire))
            return false;
        e = slots[r & (kCapacity - 1)];
        readIndex.store (r + 1, std::memory_order_release);
        return true;
    }

    size_t pending() const noexcept
    {
        return writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
    }

    // Entries lost to a full ring since construction.
    uint64_t dropped() const noexcept { return dropCount.load (std::memory_order_relaxed); }

private:
    static_assert ((kCapacity & (kCapacity - 1)) == 0, "capacity must be a power of two");

    std::array<PlayedEvent, kCapacity> slots {};
    alignas (64) std::atomic<size_t> writeIndex { 0 };
    alignas (64) std::atomic<size_t> readIndex { 0 };
    alignas (64) std::atomic<uint64_t> dropCount { 0 };
};
} // namespace tv16
