#pragma once

#include <algorithm>
#include <cmath>

namespace tv16
{
    // One-pole low-pass in trapezoidal (topology-preserving) form. Used for the noise
    // colour, the bus bass and high-pass stages and the chorus taps.
    struct OnePole
    {
        double state = 0.0;
        double g = 0.1; // t / (1 + t), t = tan (pi * fc / sampleRate)

        double process (double x) noexcept
        {
            const double v = (x - state) * g;
            const double y = state + v;
            state = y + v;
            return y;
        }

        // The cutoff is limited to 0.45 * sampleRate so the tangent stays well behaved.
        static double coefficient (double cutoffHz, double sampleRate) noexcept
        {
            const double fc = std::min (cutoffHz, 0.45 * sampleRate);
            const double t = std::tan (3.14159265358979323846 * fc / sampleRate);
            return t / (1.0 + t);
        }

        void setCutoff (double cutoffHz, double sampleRate) noexcept { g = coefficient (cutoffHz, sampleRate); }
    };
} // namespace tv16
