#pragma once

#include <cstdint>
#include <cstring>

// Four floats worked on as one value: the effects run four samples, or four combs, side by side.
namespace tv16::four
{
    using Floats = float __attribute__ ((vector_size (16)));
    using Bits = int32_t __attribute__ ((vector_size (16))); // lane-wise comparison result, or a float's bits

    // Four floats at any position of an array.
    inline Floats load (const float* p) noexcept
    {
        Floats v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    inline void store (float* p, Floats v) noexcept { std::memcpy (p, &v, sizeof v); }
} // namespace tv16::four
