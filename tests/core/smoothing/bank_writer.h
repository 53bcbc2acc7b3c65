/*
 * Encodes display-list commands as little-endian pairs of 16-bit words, every value passing
 * through word(), which moves the one shared cursor and returns the writer so that calls chain in
 * stream order.
 */
#pragma once

// Builds a display-list bank of 32,768 words for the capture tests: each
// call appends one command, and `here` tells where the next one starts.

#include "core/smoothing/frame_records.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace smoothing_test {

struct bank_writer {
    std::vector<uint16_t> words = std::vector<uint16_t>(0x8000, 0);
    uint32_t here = 0;

    bank_writer& word(uint16_t w)
    {
        // Only the index wraps, not the cursor: the word after number 32,767 overwrites word 0
        // while here goes on to 32,769.
        words[here & 0x7FFF] = w;
        ++here;
        return *this;
    }
    bank_writer& u32(uint32_t v) { return word(uint16_t(v)).word(uint16_t(v >> 16)); }
    bank_writer& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }

    bank_writer& object(uint32_t model, uint32_t code = 1) { return u32(code).u32(0x40000).u32(model).u32(3); }
    bank_writer& matrix(const smoothing::pose_t& pose)
    {
        u32(11);
        for (float f : pose)
            f32(f);
        return *this;
    }
    bank_writer& viewport(int16_t x, int16_t y)
    {
        // The casts keep a negative coordinate in the low word with a zero high word: -3 is
        // written as 0x0000FFFD.
        u32(3).u32(0).u32(uint16_t(x)).u32(uint16_t(y));
        for (int i = 0; i < 4; ++i)
            u32(100);
        return *this;
    }
    bank_writer& centre(uint32_t a, uint32_t b) { return u32(12).u32(a).u32(b); }
    bank_writer& projection(float a, float b) { return u32(9).f32(a).f32(b); }
    bank_writer& light(float x, float y, float z) { return u32(10).f32(x).f32(y).f32(z); }
    bank_writer& end() { return u32(99); }
};

inline smoothing::pose_t moved_pose(float x, float y, float z)
{
    smoothing::pose_t p = smoothing::identity_pose;
    // Elements 9 to 11 hold the translation; the axes stay those of the identity.
    p[9] = x, p[10] = y, p[11] = z;
    return p;
}

}  // namespace smoothing_test
