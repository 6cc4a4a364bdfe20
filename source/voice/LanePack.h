/*
 * Wraps N GCC-style vectors of doubles into one Pack value, so voice DSP can be written once as
 * ordinary arithmetic. Operators apply the same operation vector by vector. Comparisons yield a
 * Mask whose lanes are all ones or zero, and select, abs, minOf and isFinite build branch-free
 * lane logic from those masks. load, store and their unaligned forms move packs to and from double
 * arrays. roundToNearest, roundToFloat, laneBits and powerOfTwo drop to intrinsics or bit tricks
 * for the details that differ per set.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

// A pack of doubles worked on as one value: N native vectors of type V side by side, so a
// single expression covers every lane. The same source then serves SSE2 (three 2-lane
// vectors for six voices), AVX2 (two 4-lane vectors) and AVX-512 (one 8-lane vector).
// Everything is inline: a translation unit compiled for a wider instruction set gets its
// own copy of every function it uses, with its own lane type.
#define TV16_LANES_INLINE inline __attribute__ ((always_inline))
// Forces the same inlining on a lambda's call operator; that operator is already inline, so only
// the attribute is needed.
#define TV16_LANES_INLINE_LAMBDA __attribute__ ((always_inline))

namespace tv16::lanes
{
    using Double2 = double __attribute__ ((vector_size (16)));
    using Double4 = double __attribute__ ((vector_size (32)));
    using Double8 = double __attribute__ ((vector_size (64)));

    // For a vector of doubles of the given size: unsigned lanes of the same size (for bit
    // manipulation), single-precision lanes of the same count, and the same vector as a view
    // of plain double arrays.
    template <size_t Bytes> struct LaneTypes;
    // Two doubles fill 16 bytes, so the matching float vector holds two floats in 8 bytes.
    // may_alias lets InMemory read and write plain double arrays without breaking strict aliasing.
    template <> struct LaneTypes<16>
    {
        using Unsigned = uint64_t __attribute__ ((vector_size (16)));
        using Floats = float __attribute__ ((vector_size (8)));
        using InMemory = double __attribute__ ((vector_size (16), may_alias));
    };
    template <> struct LaneTypes<32>
    {
        using Unsigned = uint64_t __attribute__ ((vector_size (32)));
        using Floats = float __attribute__ ((vector_size (16)));
        using InMemory = double __attribute__ ((vector_size (32), may_alias));
    };
    template <> struct LaneTypes<64>
    {
        using Unsigned = uint64_t __attribute__ ((vector_size (64)));
        using Floats = float __attribute__ ((vector_size (32)));
        using InMemory = double __attribute__ ((vector_size (64), may_alias));
    };

    // Pack has no constructor, so a Pack declared without an initialiser is uninitialised until
    // every v[i] is written, as each function below does.
    template <typename V, int N>
    struct Pack
    {
        using Vector = V;
        using Bits = decltype (V {} < V {}); // lane-wise comparison result: all ones or zero
        // The lanes per vector: 2 for Double2, 4 for Double4, 8 for Double8.
        static constexpr int kWidth = (int) (sizeof (V) / sizeof (double));
        // For example, 3 * 2 = 6 for three Double2 vectors, or 1 * 8 = 8 for one Double8.
        static constexpr int kLanes = N * kWidth;

        V v[N];
    };

    template <typename V, int N>
    struct Mask
    {
        // One comparison result per vector, so mask vector i lines up with pack vector i; the
        // bitwise operators and select rely on true lanes being all ones.
        typename Pack<V, N>::Bits m[N];
    };

// Each operator gets three overloads: pack with pack, pack with scalar, and scalar with pack. The
// vector extension spreads the scalar to every lane, so an expression like 2.0 * x needs no splat.
#define TV16_PACK_BINARY(op)                                                                           \
    template <typename V, int N>                                                                       \
    TV16_LANES_INLINE Pack<V, N> operator op (const Pack<V, N>& a, const Pack<V, N>& b) noexcept      \
    {                                                                                                  \
        Pack<V, N> r;                                                                                  \
        for (int i = 0; i < N; ++i)                                                                    \
            r.v[i] = a.v[i] op b.v[i];                                                                 \
        return r;                                                                                      \
    }                                                                                                  \
    template <typename V, int N>                                                                       \
    TV16_LANES_INLINE Pack<V, N> operator op (const Pack<V, N>& a, double b) noexcept                 \
    {                                                                                                  \
        Pack<V, N> r;                                                                                  \
        for (int i = 0; i < N; ++i)                                                                    \
            r.v[i] = a.v[i] op b;                                                                      \
        return r;                                                                                      \
    }                                                                                                  \
    template <typename V, int N>                                                                       \
    TV16_LANES_INLINE Pack<V, N> operator op (double a, const Pack<V, N>& b) noexcept                 \
    {                                                                                                  \
        Pack<V, N> r;                                                                                  \
        for (int i = 0; i < N; ++i)                                                                    \
            r.v[i] = a op b.v[i];                                                                      \
        return r;                                                                                      \
    }

    // Each operator rounds once per lane. With contraction off in the build, a * b + c stays two
    // separately rounded operations.
    TV16_PACK_BINARY (+)
    TV16_PACK_BINARY (-)
    TV16_PACK_BINARY (*)
    TV16_PACK_BINARY (/)
#undef TV16_PACK_BINARY

#define TV16_PACK_COMPARE(op)                                                                          \
    template <typename V, int N>                                                                       \
    TV16_LANES_INLINE Mask<V, N> operator op (const Pack<V, N>& a, const Pack<V, N>& b) noexcept      \
    {                                                                                                  \
        Mask<V, N> r;                                                                                  \
        for (int i = 0; i < N; ++i)                                                                    \
            r.m[i] = a.v[i] op b.v[i];                                                                 \
        return r;                                                                                      \
    }                                                                                                  \
    template <typename V, int N>                                                                       \
    TV16_LANES_INLINE Mask<V, N> operator op (const Pack<V, N>& a, double b) noexcept                 \
    {                                                                                                  \
        Mask<V, N> r;                                                                                  \
        for (int i = 0; i < N; ++i)                                                                    \
            r.m[i] = a.v[i] op b;                                                                      \
        return r;                                                                                      \
    }

    TV16_PACK_COMPARE (<)
    TV16_PACK_COMPARE (<=)
    TV16_PACK_COMPARE (>)
    TV16_PACK_COMPARE (>=)
    TV16_PACK_COMPARE (==)
    TV16_PACK_COMPARE (!=)
#undef TV16_PACK_COMPARE

#define TV16_MASK_BINARY(op)                                                                           \
    template <typename V, int N>                                                                       \
    TV16_LANES_INLINE Mask<V, N> operator op (const Mask<V, N>& a, const Mask<V, N>& b) noexcept      \
    {                                                                                                  \
        Mask<V, N> r;                                                                                  \
        for (int i = 0; i < N; ++i)                                                                    \
            r.m[i] = a.m[i] op b.m[i];                                                                 \
        return r;                                                                                      \
    }

    TV16_MASK_BINARY (&)
    TV16_MASK_BINARY (|)
#undef TV16_MASK_BINARY

    template <typename V, int N>
    TV16_LANES_INLINE Mask<V, N> operator~ (const Mask<V, N>& a) noexcept
    {
        // Inverting every bit swaps all-ones and zero lanes, so the result is still a valid mask
        // for select.
        Mask<V, N> r;
        for (int i = 0; i < N; ++i)
            r.m[i] = ~a.m[i];
        return r;
    }

    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> operator- (const Pack<V, N>& a) noexcept
    {
        // Negation flips the sign bit, so 0.0 becomes -0.0 and a NaN stays a NaN.
        Pack<V, N> r;
        for (int i = 0; i < N; ++i)
            r.v[i] = -a.v[i];
        return r;
    }

    template <typename P>
    TV16_LANES_INLINE P splat (double x) noexcept
    {
        P r;
        // Adding x to a zero vector spreads it into every lane. Every value passes through
        // unchanged except -0.0, which becomes +0.0 because +0.0 + -0.0 is +0.0.
        for (auto& v : r.v)
            v = typename P::Vector {} + x;
        return r;
    }

    // Loads and stores whole vectors: the arrays must be aligned to the vector size.
    template <typename P>
    TV16_LANES_INLINE P load (const double* source) noexcept
    {
        using InMemory = typename LaneTypes<sizeof (typename P::Vector)>::InMemory;
        // Reads through the may_alias type, so source must be aligned to sizeof (V) (16, 32 or 64
        // bytes) and hold kLanes doubles.
        P r;
        for (int i = 0; i < (int) (sizeof (r.v) / sizeof (r.v[0])); ++i)
            r.v[i] = reinterpret_cast<const InMemory*> (source)[i];
        return r;
    }

    template <typename V, int N>
    TV16_LANES_INLINE void store (double* target, const Pack<V, N>& x) noexcept
    {
        using InMemory = typename LaneTypes<sizeof (V)>::InMemory;
        // Writes all kLanes doubles, with the same alignment rule as load.
        for (int i = 0; i < N; ++i)
            reinterpret_cast<InMemory*> (target)[i] = x.v[i];
    }

    // The same at any position of a double array.
    template <typename P>
    TV16_LANES_INLINE P loadUnaligned (const double* source) noexcept
    {
        P r;
        // memcpy lets the compiler emit an unaligned move. Vector i takes the doubles from i *
        // kWidth up to (i + 1) * kWidth - 1.
        for (int i = 0; i < (int) (sizeof (r.v) / sizeof (r.v[0])); ++i)
            __builtin_memcpy (&r.v[i], source + i * P::kWidth, sizeof (r.v[i]));
        return r;
    }

    template <typename V, int N>
    TV16_LANES_INLINE void storeUnaligned (double* target, const Pack<V, N>& x) noexcept
    {
        for (int i = 0; i < N; ++i)
            __builtin_memcpy (target + i * Pack<V, N>::kWidth, &x.v[i], sizeof (x.v[i]));
    }

    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> select (const Mask<V, N>& m, const Pack<V, N>& a, const Pack<V, N>& b) noexcept
    {
        Pack<V, N> r;
        // The vector ternary chooses per lane, reading only whether each mask lane is non-zero. a
        // and b are both computed before the choice, so a NaN on the side not taken does no harm.
        for (int i = 0; i < N; ++i)
            r.v[i] = m.m[i] ? a.v[i] : b.v[i];
        return r;
    }

    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> select (const Mask<V, N>& m, const Pack<V, N>& a, double b) noexcept
    {
        return select (m, a, splat<Pack<V, N>> (b));
    }

    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> select (const Mask<V, N>& m, double a, const Pack<V, N>& b) noexcept
    {
        return select (m, splat<Pack<V, N>> (a), b);
    }

    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> select (const Mask<V, N>& m, double a, double b) noexcept
    {
        return select (m, splat<Pack<V, N>> (a), splat<Pack<V, N>> (b));
    }

    // |x| by clearing the sign bit.
    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> abs (const Pack<V, N>& x) noexcept
    {
        using Bits = typename Pack<V, N>::Bits;
        Pack<V, N> r;
        // Reinterprets each lane as a 64-bit integer, ANDs it with every bit except the top one,
        // and reinterprets it back. So -0.0 becomes 0.0, and a NaN stays a NaN with its sign
        // cleared.
        for (int i = 0; i < N; ++i)
            r.v[i] = (V) ((Bits) x.v[i] & (Bits {} + INT64_MAX));
        return r;
    }

    // The smaller of a and b like std::min: a when b < a is false (also for NaN).
    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> minOf (const Pack<V, N>& a, double b) noexcept
    {
        // Example: a = {3, NaN} with b = 2 gives {2, NaN}, since NaN > 2 is false.
        return select (a > b, splat<Pack<V, N>> (b), a);
    }

    // False for infinities and NaN.
    template <typename V, int N>
    TV16_LANES_INLINE Mask<V, N> isFinite (const Pack<V, N>& x) noexcept
    {
        // x - x is 0 for every finite x but NaN for infinities and NaN, and NaN == 0 is false.
        return (x - x) == 0.0;
    }

    // Every lane rounded to the nearest whole number, ties to even, by the rounding instruction
    // of AVX and AVX-512 (plain SSE2 has none).
    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> roundToNearest (const Pack<V, N>& x) noexcept
    {
        // Fails to compile for 16-byte vectors, so only AVX2 and AVX-512 code can call this.
        static_assert (sizeof (V) == 32 || sizeof (V) == 64);
        Pack<V, N> r;
        for (int i = 0; i < N; ++i)
        {
            // Mask 0xff rounds all eight lanes, and the zero scale in the immediate rounds to
            // whole numbers. NO_EXC stops inexact results from raising floating-point exceptions.
            if constexpr (sizeof (V) == 64)
                r.v[i] = (V) _mm512_maskz_roundscale_pd (0xff, (__m512d) x.v[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            else
                r.v[i] = (V) _mm256_round_pd ((__m256d) x.v[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        }
        return r;
    }

    // Every lane rounded to single precision and back, like a cast to float.
    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> roundToFloat (const Pack<V, N>& x) noexcept
    {
        using Floats = typename LaneTypes<sizeof (V)>::Floats;
        Pack<V, N> r;
        // The narrowing rounds to the nearest float, ties to even. Under the default rounding
        // mode, values beyond float's range become infinity.
        for (int i = 0; i < N; ++i)
        {
            // The compiler splits the widening of eight floats into halves; one instruction does it.
            if constexpr (sizeof (V) == 64)
                r.v[i] = (V) _mm512_maskz_cvtps_pd (0xff, _mm512_maskz_cvtpd_ps (0xff, (__m512d) x.v[i]));
            else
                r.v[i] = __builtin_convertvector (__builtin_convertvector (x.v[i], Floats), V);
        }
        return r;
    }

    // Bit i set when lane i is true.
    template <typename V, int N>
    TV16_LANES_INLINE uint32_t laneBits (const Mask<V, N>& m) noexcept
    {
        // Mask vectors are laid out in order. For three Double2 vectors, vector 0 gives bits 0-1,
        // vector 1 bits 2-3 and vector 2 bits 4-5, and at most 8 lanes fit easily in 32 bits.
        uint32_t bits = 0;
        for (int i = 0; i < N; ++i)
        {
            uint32_t b;
            // movemask reads each lane's top bit, which every all-ones lane has set; the AVX-512
            // form collects the same bits into a mask register.
            if constexpr (sizeof (V) == 16)
                b = (uint32_t) _mm_movemask_pd ((__m128d) m.m[i]);
            else if constexpr (sizeof (V) == 32)
                b = (uint32_t) _mm256_movemask_pd ((__m256d) m.m[i]);
            else
                b = (uint32_t) _mm512_movepi64_mask ((__m512i) m.m[i]);
            bits |= b << (i * Pack<V, N>::kWidth);
        }
        return bits;
    }

    // 2^k for whole k in -1022..1023: k + 1023 lands in the low mantissa bits of 2^52 + k + 1023
    // and is shifted into the exponent field.
    template <typename V, int N>
    TV16_LANES_INLINE Pack<V, N> powerOfTwo (const Pack<V, N>& k) noexcept
    {
        using Unsigned = typename LaneTypes<sizeof (V)>::Unsigned;
        Pack<V, N> r;
        // Example: k = 3 gives 2^52 + 1026, whose low mantissa bits hold 1026. Shifting left by 52
        // drops the old exponent and leaves 1026 in the exponent field with a zero mantissa, which
        // is 2^(1026 - 1023) = 8. A fractional k is rounded by the addition, because doubles near
        // 2^52 are spaced 1 apart.
        for (int i = 0; i < N; ++i)
            r.v[i] = (V) (((Unsigned) (k.v[i] + 4503599627371519.0)) << 52);
        return r;
    }
} // namespace tv16::lanes
