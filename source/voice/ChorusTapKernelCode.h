#pragma once

// The chorus taps as vector code, written once for every width: W samples at a time, each tap
// in its own vector. Each expression is the one the plain chorus evaluates for one tap, in the
// same order, so each lane rounds exactly as the plain code does. Included by one file per
// instruction set, which the build compiles for that set: everything here gets it, and lives in
// an unnamed namespace so no other file can pick up a copy built for another set.
#include "voice/Chorus.h"
#include "voice/ChorusTapKernel.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#define TV16_TAPS_INLINE inline __attribute__ ((always_inline))

namespace tv16
{
namespace
{
    namespace chorustaps
    {
        // Spelled out per width (a vector size that depends on a template argument is not
        // understood by every compiler), with the conversions and tests as single instructions
        // where the compilers do not find them. The including file names its one width in
        // TV16_CHORUS_TAP_WIDTH: the wider ones could not even be declared without their
        // instruction set.
        template <int W> struct Lanes;

#if TV16_CHORUS_TAP_WIDTH == 2
        template <> struct Lanes<2>
        {
            using Doubles = double __attribute__ ((vector_size (16)));
            using Bits = uint64_t __attribute__ ((vector_size (16)));
            using Floats = float __attribute__ ((vector_size (8)));
            using Ints = int32_t __attribute__ ((vector_size (8)));
            using Pairs = float __attribute__ ((vector_size (16)));

            static TV16_TAPS_INLINE Doubles widened (Floats f) noexcept { return __builtin_convertvector (f, Doubles); }
            static TV16_TAPS_INLINE Floats narrowed (Doubles d) noexcept { return __builtin_convertvector (d, Floats); }
            static TV16_TAPS_INLINE Ints truncated (Doubles d) noexcept { return __builtin_convertvector (d, Ints); }
            static TV16_TAPS_INLINE bool allEqual (Doubles a, Doubles b) noexcept
            {
                return _mm_movemask_pd (_mm_cmpeq_pd ((__m128d) a, (__m128d) b)) == 0x3;
            }

            // No rounding instruction before SSE4.1: the plain chorus's floor through a
            // truncating conversion (the positions lie far inside int range).
            static TV16_TAPS_INLINE Doubles floored (Doubles pos) noexcept
            {
                const Doubles whole = __builtin_convertvector (truncated (pos), Doubles);
                return whole > pos ? whole - 1.0 : whole;
            }
        };
#elif TV16_CHORUS_TAP_WIDTH == 4
        template <> struct Lanes<4>
        {
            using Doubles = double __attribute__ ((vector_size (32)));
            using Bits = uint64_t __attribute__ ((vector_size (32)));
            using Floats = float __attribute__ ((vector_size (16)));
            using Ints = int32_t __attribute__ ((vector_size (16)));
            using Pairs = float __attribute__ ((vector_size (32)));

            static TV16_TAPS_INLINE Doubles widened (Floats f) noexcept { return (Doubles) _mm256_cvtps_pd ((__m128) f); }
            static TV16_TAPS_INLINE Floats narrowed (Doubles d) noexcept { return (Floats) _mm256_cvtpd_ps ((__m256d) d); }
            static TV16_TAPS_INLINE Ints truncated (Doubles d) noexcept { return (Ints) _mm256_cvttpd_epi32 ((__m256d) d); }
            static TV16_TAPS_INLINE Doubles floored (Doubles d) noexcept { return (Doubles) _mm256_floor_pd ((__m256d) d); }
            static TV16_TAPS_INLINE bool allEqual (Doubles a, Doubles b) noexcept
            {
                return _mm256_movemask_pd (_mm256_cmp_pd ((__m256d) a, (__m256d) b, _CMP_EQ_OQ)) == 0xf;
            }
        };
#elif TV16_CHORUS_TAP_WIDTH == 8
        template <> struct Lanes<8>
        {
            using Doubles = double __attribute__ ((vector_size (64)));
            using Bits = uint64_t __attribute__ ((vector_size (64)));
            using Floats = float __attribute__ ((vector_size (32)));
            using Ints = int32_t __attribute__ ((vector_size (32)));
            using Pairs = float __attribute__ ((vector_size (64)));

            static TV16_TAPS_INLINE Doubles widened (Floats f) noexcept { return (Doubles) _mm512_maskz_cvtps_pd (0xff, (__m256) f); }
            static TV16_TAPS_INLINE Floats narrowed (Doubles d) noexcept { return (Floats) _mm512_maskz_cvtpd_ps (0xff, (__m512d) d); }
            static TV16_TAPS_INLINE Ints truncated (Doubles d) noexcept { return (Ints) _mm512_maskz_cvttpd_epi32 (0xff, (__m512d) d); }
            static TV16_TAPS_INLINE Doubles floored (Doubles d) noexcept
            {
                return (Doubles) _mm512_maskz_roundscale_pd (0xff, (__m512d) d, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            }
            static TV16_TAPS_INLINE bool allEqual (Doubles a, Doubles b) noexcept
            {
                return _mm512_cmp_pd_mask ((__m512d) a, (__m512d) b, _CMP_EQ_OQ) == 0xff;
            }
        };
#else
    #error "TV16_CHORUS_TAP_WIDTH must be 2, 4 or 8"
#endif

        using Float4 = float __attribute__ ((vector_size (16)));
        using Float8 = float __attribute__ ((vector_size (32)));

        // Four neighbours y[-1..2] of W read positions, starting at start[k]: one read of four
        // floats per position, turned into one vector per neighbour.
        template <int W>
        TV16_TAPS_INLINE void neighbours (const float* memory, typename Lanes<W>::Ints start, typename Lanes<W>::Doubles (&y)[4]) noexcept
        {
            using Floats = typename Lanes<W>::Floats;
            Float4 r[W];
            for (int k = 0; k < W; ++k)
                std::memcpy (&r[k], memory + start[k], sizeof (Float4));

            Floats column[4];
            if constexpr (W == 2)
            {
                const Float4 lo = __builtin_shufflevector (r[0], r[1], 0, 4, 1, 5);
                const Float4 hi = __builtin_shufflevector (r[0], r[1], 2, 6, 3, 7);
                column[0] = __builtin_shufflevector (lo, lo, 0, 1);
                column[1] = __builtin_shufflevector (lo, lo, 2, 3);
                column[2] = __builtin_shufflevector (hi, hi, 0, 1);
                column[3] = __builtin_shufflevector (hi, hi, 2, 3);
            }
            else if constexpr (W == 4)
            {
                const Float4 t0 = __builtin_shufflevector (r[0], r[1], 0, 4, 1, 5);
                const Float4 t1 = __builtin_shufflevector (r[2], r[3], 0, 4, 1, 5);
                const Float4 t2 = __builtin_shufflevector (r[0], r[1], 2, 6, 3, 7);
                const Float4 t3 = __builtin_shufflevector (r[2], r[3], 2, 6, 3, 7);
                column[0] = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
                column[1] = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
                column[2] = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
                column[3] = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
            }
            else
            {
                static_assert (W == 8);
                // Rows k and k + 4 side by side, then the four-by-four turn in both halves at once.
                const Float8 r04 = __builtin_shufflevector (r[0], r[4], 0, 1, 2, 3, 4, 5, 6, 7);
                const Float8 r15 = __builtin_shufflevector (r[1], r[5], 0, 1, 2, 3, 4, 5, 6, 7);
                const Float8 r26 = __builtin_shufflevector (r[2], r[6], 0, 1, 2, 3, 4, 5, 6, 7);
                const Float8 r37 = __builtin_shufflevector (r[3], r[7], 0, 1, 2, 3, 4, 5, 6, 7);
                const Float8 t0 = __builtin_shufflevector (r04, r15, 0, 8, 1, 9, 4, 12, 5, 13);
                const Float8 t1 = __builtin_shufflevector (r26, r37, 0, 8, 1, 9, 4, 12, 5, 13);
                const Float8 t2 = __builtin_shufflevector (r04, r15, 2, 10, 3, 11, 6, 14, 7, 15);
                const Float8 t3 = __builtin_shufflevector (r26, r37, 2, 10, 3, 11, 6, 14, 7, 15);
                column[0] = __builtin_shufflevector (t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
                column[1] = __builtin_shufflevector (t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
                column[2] = __builtin_shufflevector (t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
                column[3] = __builtin_shufflevector (t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
            }
            y[0] = Lanes<W>::widened (column[0]);
            y[1] = Lanes<W>::widened (column[1]);
            y[2] = Lanes<W>::widened (column[2]);
            y[3] = Lanes<W>::widened (column[3]);
        }

        template <int W>
        TV16_TAPS_INLINE typename Lanes<W>::Doubles widenedAt (const float* p) noexcept
        {
            typename Lanes<W>::Floats f;
            std::memcpy (&f, p, sizeof f);
            return Lanes<W>::widened (f);
        }

        // One tap of W samples written at `written`, delayMs behind: Catmull-Rom between the
        // neighbours of the read position, rounded to single precision. `ahead` holds 0 .. W - 1.
        template <int W>
        TV16_TAPS_INLINE typename Lanes<W>::Floats tap (const float* memory, int32_t mask, typename Lanes<W>::Doubles written,
                                                        typename Lanes<W>::Doubles delayMs, double rate,
                                                        typename Lanes<W>::Doubles ahead) noexcept
        {
            using Doubles = typename Lanes<W>::Doubles;

            const Doubles pos = written - delayMs * 0.001 * rate;
            const Doubles whole = Lanes<W>::floored (pos);
            const Doubles t = pos - whole;
            const auto start = (Lanes<W>::truncated (whole) - 1) & mask;

            // The read position moves on by one sample per sample but for a few hundredths of a
            // sample: mostly the W positions lie side by side (and not across the end of the
            // memory), and each neighbour is one read.
            Doubles y[4];
            if (start[0] <= mask - (W - 1) && Lanes<W>::allEqual (whole, whole[0] + ahead))
            {
                const float* const first = memory + start[0];
                y[0] = widenedAt<W> (first);
                y[1] = widenedAt<W> (first + 1);
                y[2] = widenedAt<W> (first + 2);
                y[3] = widenedAt<W> (first + 3);
            }
            else
            {
                neighbours<W> (memory, start, y);
            }

            const Doubles ym1 = y[0], y0 = y[1], y1 = y[2], y2 = y[3];
            const Doubles c1 = 0.5 * (y1 - ym1);
            const Doubles c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
            const Doubles c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
            return Lanes<W>::narrowed (((c3 * t + c2) * t + c1) * t + y0);
        }

        template <int W>
        TV16_TAPS_INLINE typename Lanes<W>::Pairs interleaved (typename Lanes<W>::Floats a, typename Lanes<W>::Floats b) noexcept
        {
            if constexpr (W == 2)
                return __builtin_shufflevector (a, b, 0, 2, 1, 3);
            else if constexpr (W == 4)
                return __builtin_shufflevector (a, b, 0, 4, 1, 5, 2, 6, 3, 7);
            else
                return __builtin_shufflevector (a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        }

        template <int W>
        TV16_TAPS_INLINE void run (const float* memory, int32_t mask, int32_t write, double rate, const double* phases,
                                   int numSamples, float* taps) noexcept
        {
            using Doubles = typename Lanes<W>::Doubles;
            using Bits = typename Lanes<W>::Bits;

            Doubles ahead {};
            for (int k = 0; k < W; ++k)
                ahead[k] = k;
            const double length = (double) mask + 1.0;

            for (int s = 0; s < numSamples; s += W)
            {
                Doubles phase;
                std::memcpy (&phase, phases + s, sizeof phase);
                // 4 |phase - 0.5| - 1, the absolute value by clearing the sign bit.
                const Doubles centred = phase - 0.5;
                const Doubles tri = 4.0 * (Doubles) ((Bits) centred & 0x7fffffffffffffffu) - 1.0;
                const Doubles swing = Chorus::kDepthMs * tri;

                // Where each sample went, counted in doubles (exact for such small whole numbers).
                const Doubles unwrapped = (double) ((write + s) & mask) + ahead;
                const Doubles written = unwrapped >= length ? unwrapped - length : unwrapped;

                const auto a = tap<W> (memory, mask, written, Chorus::kCentreMs + swing, rate, ahead);
                const auto b = tap<W> (memory, mask, written, Chorus::kCentreMs - swing, rate, ahead);
                const auto pairs = interleaved<W> (a, b);
                std::memcpy (taps + 2 * s, &pairs, sizeof pairs);
            }
        }
    } // namespace chorustaps
} // namespace
} // namespace tv16
