#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tv16
{
    // One generated note for the MIDI output, at a sample offset of the current block.
    struct MidiOutEntry
    {
        int32_t offset = 0;
        int32_t note = 0;
        int32_t velocity = 0;
        bool on = false;
    };

    // Fixed-capacity list of one block's generated notes; entries past the capacity are
    // dropped (the voices still play them). Never allocates: cleared and refilled each block.
    class MidiOutList
    {
    public:
        static constexpr int kCapacity = 192;
        static constexpr int32_t kOffVelocity = 64;

        void add (int32_t offset, int32_t note, int32_t velocity, bool on) noexcept
        {
            if (count < kCapacity)
                entries[(size_t) count++] = MidiOutEntry { offset, note, velocity, on };
        }

        void clear() noexcept { count = 0; }
        int size() const noexcept { return count; }
        bool empty() const noexcept { return count == 0; }

        const MidiOutEntry& operator[] (int i) const noexcept { return entries[(size_t) i]; }
        const MidiOutEntry* begin() const noexcept { return entries.data(); }
        const MidiOutEntry* end() const noexcept { return entries.data() + count; }

    private:
        std::array<MidiOutEntry, kCapacity> entries {};
        int count = 0;
    };
} // namespace tv16
