#pragma once

#include <chrono>
#include <cstdint>
#include <random>

namespace tv16
{
    // Small seedable random source. Same 48-bit linear congruential generator and the same
    // conversions as juce::Random, so a given seed yields the same sequence in both.
    class Random
    {
    public:
        explicit Random (int64_t seedValue) noexcept : seed (seedValue) {}

        // Seeded from the system's entropy source and the clock.
        Random() : seed (initialSeed()) {}

        void setSeed (int64_t newSeed) noexcept { seed = newSeed; }
        int64_t getSeed() const noexcept { return seed; }

        int nextInt() noexcept
        {
            seed = (int64_t) ((((uint64_t) seed) * 0x5deece66dULL + 11) & 0xffffffffffffULL);
            return (int) (seed >> 16);
        }

        // 0 <= result < maxValue (maxValue > 0).
        int nextInt (int maxValue) noexcept
        {
            return (int) ((((unsigned int) nextInt()) * (uint64_t) maxValue) >> 32);
        }

        int64_t nextInt64() noexcept
        {
            const uint64_t high = (uint64_t) (unsigned int) nextInt();
            const uint64_t low = (uint64_t) (unsigned int) nextInt();
            return (int64_t) ((high << 32) | low);
        }

        bool nextBool() noexcept { return (nextInt() & 0x40000000) != 0; }

        // 0 <= result < 1.
        double nextDouble() noexcept
        {
            return static_cast<uint32_t> (nextInt()) / (4294967295.0 + 1.0);
        }

        float nextFloat() noexcept
        {
            const float result = static_cast<float> (static_cast<uint32_t> (nextInt())) / (4294967295.0f + 1.0f);
            return result == 1.0f ? 1.0f - 1.1920928955078125e-7f : result;
        }

    private:
        static int64_t initialSeed()
        {
            std::random_device device;
            const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
            return ((int64_t) device() << 32) ^ (int64_t) device() ^ (int64_t) ticks;
        }

        int64_t seed;
    };
} // namespace tv16
