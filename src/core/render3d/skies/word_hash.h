#pragma once

// The 64-bit hash over a sequence of words that sky columns and palettes,
// the layer-cache key and the stretched copies use: an FNV-1a form with a
// start value of its own (not FNV's usual offset basis).

#include <chrono>
#include <cstdint>

namespace render3d {

inline constexpr uint64_t hash_start = 0x14650FB0739D0383ull;
inline constexpr uint64_t hash_prime = 0x100000001B3ull;

inline uint64_t hash_word(uint64_t h, uint64_t word) { return (h ^ word) * hash_prime; }

// A monotonic clock for the sky statistics, in nanoseconds.
inline uint64_t steady_ns()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace render3d
