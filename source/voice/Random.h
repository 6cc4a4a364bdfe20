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
            seed = (int64_t) ((((uint64_t) seed) * kMultiplier + kIncrement) & kMask);
            return (int) (seed >> 16);
        }

        // The seed after `steps` calls of nextInt, in a few dozen operations: k steps of
        // x -> a x + c are one such map, found by squaring. The period is 2^48, so going back
        // k steps is going forward 2^48 - k.
        static int64_t seedAfter (int64_t from, uint64_t steps) noexcept
        {
            uint64_t a = kMultiplier, c = kIncrement, stepA = 1, stepC = 0;
            for (; steps != 0; steps >>= 1)
            {
                if ((steps & 1) != 0)
                {
                    stepA = (stepA * a) & kMask;
                    stepC = (stepC * a + c) & kMask;
                }
                c = ((a + 1) * c) & kMask;
                a = (a * a) & kMask;
            }
            return (int64_t) ((stepA * (uint64_t) from + stepC) & kMask);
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
        static constexpr uint64_t kMultiplier = 0x5deece66dULL;
        static constexpr uint64_t kIncrement = 11;
        static constexpr uint64_t kMask = 0xffffffffffffULL; // 48 bits

        static int64_t initialSeed()
        {
            std::random_device device;
            const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
            return ((int64_t) device() << 32) ^ (int64_t) device() ^ (int64_t) ticks;
        }

        int64_t seed;
    };
} // namespace tv16
