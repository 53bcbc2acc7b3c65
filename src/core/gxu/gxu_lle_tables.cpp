/*
 * Turns an angle or ratio into a ROM index, reads that word and corrects it, keeping no state
 * between calls.
 */
#include "core/gxu/gxu_lle_tables.h"

#include "core/mb86233/gxu_tables.h"

namespace gxu_lle_tables {

namespace {

using gxu_tables::half_turn;
using gxu_tables::quarter_turn;
using gxu_tables::sign_bit;

uint32_t sine_index(uint32_t angle)
{
    const uint32_t i = angle & (quarter_turn - 1);
    if (!(angle & quarter_turn))
        return gxu_tables::sine_first + i;
    // Without the i == 0 case, angle 0x4000 would index one word past the quarter wave.
    return gxu_tables::sine_first + (i == 0 ? quarter_turn - 1 : quarter_turn - i);
}

uint32_t atan_index(uint32_t t)
{
    // Masking alone would wrap t = 0x4000 round to the first word.
    return (t & 0xC000) ? gxu_tables::atan_last : gxu_tables::atan_first + (t & 0x3FFF);
}

}  // namespace

uint32_t sine(std::span<const uint8_t> rom, uint32_t angle)
{
    const uint32_t v = gxu_tables::word(rom, sine_index(angle));
    return (angle & half_turn) ? v ^ sign_bit : v;
}

uint32_t atan_adjust(uint32_t e)
{
    // The sum is taken once, so earlier corrections don't change which places are tested.
    const uint32_t s = e + (e >> 16);
    // Nibble places 0, 1 and 2, each tested on the word as already adjusted.
    for (uint32_t shift = 0; shift < 12; shift += 4) {
        if (!((s >> shift) & 1))
            continue;
        const uint32_t nibble = 0xFu << shift;
        const uint32_t low_e = 0xEu << shift;
        // 0x1FF3200E sums to 0x4001 and becomes 0x1FF3200D; 0x1FFF2002 becomes 0x1FFE2002.
        e -= (e & nibble) == low_e ? 1u << shift : 1u << (shift + 16);
    }
    return e;
}

uint32_t arctangent(std::span<const uint8_t> rom, const std::array<uint32_t, 4>& operands)
{
    return gxu_tables::atan_angle(atan_adjust(gxu_tables::word(rom, atan_index(operands[3]))), operands);
}

}  // namespace gxu_lle_tables
