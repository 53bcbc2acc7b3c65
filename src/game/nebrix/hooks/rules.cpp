/*
 * Stateless arithmetic: one function turns side columns into heading steps, the others return the
 * word they are given, either unchanged or replaced.
 */
#include "game/nebrix/hooks/rules.h"

#include <bit>
#include <cmath>

namespace game::nbx {

int extra_view_steps(int wide_columns)
{
    if (wide_columns < 1)
        return 0;
    // 0.89213383 is atan(1.24), the 4:3 half view; 0.19634955 is pi/16.
    const double angle = std::atan((double(wide_columns) + 248.0) * 1.24 / 248.0);
    // Rounding up counts a partly uncovered step as whole: 248 columns give atan(2.48), about 1.50
    // steps past the 4:3 half view, hence 2.
    return int(std::ceil((angle - 0.89213383) / 0.19634955));
}

uint32_t geometry_value_rule(bool patches_off, uint32_t pc, uint32_t value)
{
    if (patches_off || pc == pc_far_limit)
        return patches_off || value >= 0x14000 ? value : 0;
    // Only small values are zeroed at the listed counters: 0x6FFF becomes 0, 0x7000 passes.
    if (value > 0x6FFF)
        return value;
    for (uint32_t p : pc_zeroed)
        if (pc == p)
            return 0;
    return value;
}

uint32_t flag_byte_rule(bool patches_off, uint32_t value)
{
    return patches_off || (value & 0xFF) == 0x7F ? value : 0xFFFFFFFFu;
}

uint32_t viewport_word_rule(uint32_t index, uint32_t word, int wide_columns)
{
    if (wide_columns <= 0 || (index != 2 && index != 3))
        return word;
    // The match is exact, so a word already widened is not widened again.
    if (std::fabs(std::bit_cast<float>(word)) != 248.0f)
        return word;
    const uint32_t magnitude = std::bit_cast<uint32_t>(248.0f + float(wide_columns));
    return (word & 0x80000000u) | magnitude;
}

}  // namespace game::nbx
