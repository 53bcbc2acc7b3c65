/*
 * Compares two pictures pixel by pixel and judges the counts. The first function gives its own
 * verdict for a picture; the second judges counts handed in by its caller, with wider limits.
 */
#include "host/media/renderer_choice/picture_differences.h"

#include <algorithm>
#include <cstdlib>

namespace renderer_choice {

namespace {

constexpr int small_picture = 6499;
constexpr long long least_allowance = 64;

}  // namespace

picture_difference count_picture_differences(const uint32_t* a, const uint32_t* b, int count, bool tolerant)
{
    picture_difference d;
    for (int i = 0; i < count; ++i) {
        if (((a[i] ^ b[i]) & 0xFFFFFFu) == 0)
            continue;
        int delta = 0;
        for (int shift = 0; shift < 24; shift += 8)
            delta = std::max(delta, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        // A skipped pixel leaves every count and max_delta untouched.
        if (tolerant && delta <= 2)
            continue;
        ++d.differ;
        if (delta > rounding_limit)
            ++d.beyond;
        d.max_delta = std::max(d.max_delta, delta);
    }
    // The limits meet without a jump: 6,499 pixels allow 64, 6,500 allow 65 by integer division.
    d.failed = count <= small_picture ? d.beyond > least_allowance : d.beyond > count / 100;
    return d;
}

bool start_check_passed(long long pixels, long long coverage, long long beyond, bool player_chose_gpu)
{
    const double m = player_chose_gpu ? 0.25 : 0.05;
    const double k = player_chose_gpu ? 0.1 : 0.01;
    // For 49,152 pixels: 2,457 and 491, or 12,288 and 4,915 when the player chose.
    return coverage <= std::max(least_allowance, (long long)(double(pixels) * m)) &&
           beyond <= std::max(least_allowance, (long long)(double(pixels) * k));
}

}  // namespace renderer_choice
