#pragma once

// Comparing a picture drawn on the GPU with the CPU's, pixel by pixel.

#include <cstdint>

namespace renderer_choice {

// Channel differences up to this count as rounding.
constexpr int rounding_limit = 8;

struct picture_difference {
    long long differ = 0;  // pixels whose colour differs
    long long beyond = 0;  // of those, by more than rounding
    int max_delta = 0;     // largest channel difference
    bool failed = false;
};

// Low 24 bits compared; `tolerant` skips differences of 2 or less. Small
// pictures (up to 6,499 pixels) fail above 64 pixels beyond rounding,
// larger ones above 1 % of their pixels.
picture_difference count_picture_differences(const uint32_t* a, const uint32_t* b, int count, bool tolerant);

// The start check's verdict on the counts of its test picture: pixels drawn
// on one side only and pixels beyond rounding, each allowed 64 or a share
// of the picture (wider when the player chose the GPU).
bool start_check_passed(long long pixels, long long coverage, long long beyond, bool player_chose_gpu);

}  // namespace renderer_choice
