#pragma once

#include "voice/LanePack.h"

#include <cstdint>

// Inline replacements for the libm calls of the per-sample voice path (tan, tanh, exp2):
// the same double-precision results to within a few units in the last place over the
// ranges the voices use, branch-free, and written once for a plain double and for a pack
// of lanes (one lane per voice), so the six voices run side by side.
#define TV16_VOICE_INLINE inline __attribute__ ((always_inline))

namespace tv16::voicemath
{
    using lanes::powerOfTwo;
    using lanes::select;

    TV16_VOICE_INLINE double select (bool m, double a, double b) noexcept { return m ? a : b; }

    template <typename T>
    TV16_VOICE_INLINE T splat (double v) noexcept
    {
        if constexpr (sizeof (T) == sizeof (double))
            return v;
        else
            return lanes::splat<T> (v);
    }

    // 2^k for whole k in -1022..1023 (see the pack version).
    TV16_VOICE_INLINE double powerOfTwo (double k) noexcept
    {
        return __builtin_bit_cast (double, __builtin_bit_cast (uint64_t, k + 4503599627371519.0) << 52);
    }

    // Nearest whole number (ties to even) for |x| < 2^51, without a library call.
    template <typename T>
    TV16_VOICE_INLINE T roundToWhole (const T& x) noexcept
    {
        constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52
        return (x + shifter) - shifter;
    }

    // e^z - 1 for |z| <= ln2 / 2: Taylor series to z^14 (truncation error below 1e-19),
    // evaluated in Estrin's scheme for a short dependency chain.
    template <typename T>
    TV16_VOICE_INLINE T expm1Reduced (const T& z) noexcept
    {
        const T z2 = z * z;
        const T z4 = z2 * z2;
        const T z8 = z4 * z4;
        // p (z) = 1/2! + z/3! + ... + z^12/14!
        const T b0 = 1.0 / 2.0 + z * (1.0 / 6.0);
        const T b1 = 1.0 / 24.0 + z * (1.0 / 120.0);
        const T b2 = 1.0 / 720.0 + z * (1.0 / 5040.0);
        const T b3 = 1.0 / 40320.0 + z * (1.0 / 362880.0);
        const T b4 = 1.0 / 3628800.0 + z * (1.0 / 39916800.0);
        const T b5 = 1.0 / 479001600.0 + z * (1.0 / 6227020800.0);
        const T c0 = b0 + z2 * b1;
        const T c1 = b2 + z2 * b3;
        const T c2 = b4 + z2 * b5;
        const T d0 = c0 + z4 * c1;
        const T d1 = c2 + z4 * (1.0 / 87178291200.0);
        return z + z2 * (d0 + z8 * d1);
    }

    // 2^x for -1000 < x < 1000.
    template <typename T>
    TV16_VOICE_INLINE T exp2 (const T& x) noexcept
    {
        const T k = roundToWhole (x);
        return powerOfTwo (k) * (1.0 + expm1Reduced ((x - k) * 0.6931471805599453));
    }

    // The nearest whole number (ties to even) of 0 <= x < 2^51: the same as roundToWhole,
    // in one instruction where the lanes have one. (For small negative x that instruction
    // gives -0 where roundToWhole gives +0, hence only for x >= 0.)
    template <typename T>
    TV16_VOICE_INLINE T roundNonNegative (const T& x) noexcept
    {
        if constexpr (sizeof (T) == sizeof (double))
            return roundToWhole (x);
        else if constexpr (sizeof (typename T::Vector) == 16)
            return roundToWhole (x);
        else
            return lanes::roundToNearest (x);
    }

    // |x| by clearing the sign bit.
    TV16_VOICE_INLINE double abs (double x) noexcept { return __builtin_fabs (x); }
    using lanes::abs;

    // tanh for any x; NaN stays NaN. With t = e^(2|x|) - 1 = 2^k (e^r - 1) + 2^k - 1, k the
    // nearest whole number to 2|x| / ln 2 and ln 2 split in two (k * ln2Hi is exact), tanh is
    // t / (t + 2) with the sign of x. It sits on the ladder's feedback path, one sample waiting
    // for the last, so it is written for a short chain: k from |x| directly (|x| * 2c is
    // 2|x| * c exactly: doubling does not round), and the lanes out of range computed to no
    // purpose rather than selected first.
    template <typename T>
    TV16_VOICE_INLINE T tanh (const T& x) noexcept
    {
        constexpr double ln2Hi = 6.93147180369123816490e-01;
        constexpr double ln2Lo = 1.90821492927058770002e-10;
        const auto negative = x < 0.0;
        const T ax = abs (x); // +0 for -0, like the ordinary path gives
        const auto inRange = ax < 20.0; // tanh (20) is 1 in double precision
        const T y = ax + ax; // exact, and ready before k
        const T k = roundNonNegative (ax * (2.0 * 1.44269504088896338700));
        const T r = (y - k * ln2Hi) - k * ln2Lo;
        const T scale = powerOfTwo (k);
        const T t = scale * expm1Reduced (r) + (scale - 1.0);
        const T large = select (ax >= 20.0, splat<T> (1.0), x); // NaN passes through
        const T magnitude = select (inRange, t / (t + 2.0), large);
        return select (negative, -magnitude, magnitude);
    }

    // tan for 0 <= x < pi/2 (the cutoff warping range). On [0, pi/4] tan z = z P (z^2) / Q (z^2),
    // the eighth convergent of Lambert's continued fraction (error below 1e-18 there); above
    // pi/4 the same ratio upside down gives the cotangent of the complement.
    template <typename T>
    TV16_VOICE_INLINE T tan (const T& x) noexcept
    {
        constexpr double halfPiHi = 1.5707963267948966;
        constexpr double halfPiLo = 6.123233995736766e-17;
        const auto upper = x > 0.78539816339744830962;
        const T z = select (upper, (halfPiHi - x) + halfPiLo, x);
        const T w = z * z;
        const T w2 = w * w;
        const T w4 = w2 * w2;

        const T p = (1.0 + w * -0.13725490196078433) + w2 * (0.00392156862745098 + w * -2.8729440494146376e-05)
                    + w4 * 2.901963686277412e-08;
        const T q = (1.0 + w * -0.47058823529411764) + w2 * (0.027450980392156862 + w * -0.00040221216691804925)
                    + w4 * 1.3058836588248353e-06;
        const T zp = z * p;
        return select (upper, q, zp) / select (upper, zp, q);
    }
} // namespace tv16::voicemath

#undef TV16_VOICE_INLINE
