// The voices skip the band-limiting corrections of a sample when no oscillator edge is near
// any voice. That is only safe if "not near" really means every correction is exactly zero:
// here the test of a falling edge is held against the correction itself, on phases placed
// right at the edges, a hair either side of them and all round the cycle.
#include "voice/VoiceLaneKernelCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace
{
    using Lanes = tv16::lanes::Pack<tv16::lanes::Double2, 1>;

    double lane0 (const Lanes& x) { return x.v[0][0]; }

    // The correction at a falling edge, as the oscillators compute it.
    double fallingEdgeCorrection (double phase, double edge, double increment)
    {
        using namespace tv16::lanekernel;
        const auto p = tv16::lanes::splat<Lanes> (phase);
        const auto d = tv16::lanes::splat<Lanes> (increment);
        return lane0 (polyBlep (wrapPhase (p + 1.0 - tv16::lanes::splat<Lanes> (edge)), d, 1.0 / d));
    }

    bool markedNear (double phase, double edge, double increment)
    {
        using namespace tv16::lanekernel;
        const auto near = nearEdge (tv16::lanes::splat<Lanes> (phase), tv16::lanes::splat<Lanes> (edge),
                                    tv16::lanes::splat<Lanes> (increment));
        return (tv16::lanes::laneBits (near) & 1u) != 0;
    }
} // namespace

TEST (EdgeCorrections, AnEdgeThatIsNotMarkedNearNeedsNoCorrectionAtAll)
{
    // Increments from a 5 Hz sub at 192 kHz to a high pulse at 8 kHz; edges from the
    // narrowest pulse to the square and the sub's half-way point.
    const double increments[] = { 5.0 / 192000.0 / 2.0, 27.5 / 48000.0, 261.6 / 44100.0, 0.0123, 0.1, 0.45 };
    const double edges[] = { 0.0021, 0.05, 0.25, 0.5 - 1e-9, 0.5 };

    uint32_t noise = 99;
    int corrected = 0, skipped = 0;
    for (const double d : increments)
        for (const double edge : edges)
        {
            std::vector<double> phases;
            // At the edge and at the ends of its correction window, a few units of rounding
            // either side, and from both sides of the wrap.
            for (const double centre : { edge, edge + d, edge - d, edge + 1.0 - d, edge - 1.0 + d, 0.0, 1.0 - d, d })
                for (double step = -64.0; step <= 64.0; step += 1.0)
                    phases.push_back (centre + step * std::ldexp (1.0, -52));
            for (int i = 0; i < 4000; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                phases.push_back ((double) (noise >> 8) / 16777216.0);
            }

            for (const double phase : phases)
            {
                if (phase < 0.0 || phase >= 1.0)
                    continue;
                const double correction = fallingEdgeCorrection (phase, edge, d);
                if (! markedNear (phase, edge, d))
                {
                    ++skipped;
                    ASSERT_EQ (correction, 0.0) << "phase " << phase << " edge " << edge << " increment " << d;
                }
                else if (correction != 0.0)
                    ++corrected;
            }
        }

    // Both outcomes must have come up, or the cases miss the point.
    EXPECT_GT (corrected, 1000);
    EXPECT_GT (skipped, 1000);
}

TEST (EdgeCorrections, UnusualValuesAreNeverSkippedWhenTheyNeedACorrection)
{
    // Not a number anywhere, no or a negative increment, an edge outside the cycle (whose
    // wrapped copy lands far below zero and so is corrected).
    const double nan = std::nan ("");
    for (const auto& [phase, edge, d] : { std::tuple { nan, 0.5, 0.01 }, std::tuple { 0.3, nan, 0.01 },
                                          std::tuple { 0.3, 0.5, nan }, std::tuple { 0.3, 0.5, 0.0 },
                                          std::tuple { 0.5, 0.5, 0.0 }, std::tuple { 0.3, 0.5, -0.01 },
                                          std::tuple { 0.3, 4.5, 0.01 }, std::tuple { 0.3, -3.5, 0.01 } })
    {
        const double correction = fallingEdgeCorrection (phase, edge, d);
        EXPECT_TRUE (markedNear (phase, edge, d) || correction == 0.0) << phase << " " << edge << " " << d;
    }
    EXPECT_NE (fallingEdgeCorrection (0.3, 4.5, 0.01), 0.0) << "the edge outside the cycle should need a correction";
}
