#pragma once

// Fills a run of 32-bit words with one value, sixteen at a time: the
// rasteriser's spans are its hottest loop, and a plain loop is not
// vectorised at the optimisation level the program is built with.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render3d {

inline void fill_words(uint32_t* p, std::ptrdiff_t n, uint32_t value)
{
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i v = _mm_set1_epi32(int32_t(value));
        for (; n >= 16; n -= 16, p += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), v);
        }
        for (; n >= 4; n -= 4, p += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
#endif
    for (; n > 0; --n)
        *p++ = value;
}

}  // namespace render3d
