#include "core/gxu/gxu_arctangent.h"

#include "core/mb86233/gxu_tables.h"

namespace {

constexpr uint32_t sign_bit = 0x80000000;
constexpr uint32_t quarter_turn = 0x4000;
constexpr uint32_t half_turn = 0x8000;

}  // namespace

uint32_t gxu_atan_repair(uint32_t e)
{
    const uint32_t s = e + (e >> 16);
    // Nibble places 0, 1 and 2, tested on the word as already repaired.
    for (uint32_t shift = 0; shift < 12; shift += 4) {
        if (!((s >> shift) & 1))
            continue;
        const uint32_t nibble = 0xFu << shift;
        const uint32_t low_e = 0xEu << shift;
        e -= (e & nibble) == low_e ? 1u << shift : 1u << (shift + 16);
    }
    return e;
}

uint32_t gxu_arctangent(std::span<const uint8_t> tables, const std::array<uint32_t, 4>& operands)
{
    const uint32_t e = gxu_atan_repair(gxu_tables::word(tables, gxu_tables::atan_index(operands[3])));
    const bool s0 = operands[0] & sign_bit;
    const bool s1 = operands[1] & sign_bit;
    const bool s2 = operands[2] & sign_bit;
    // An odd number of signs reflects the angle across the octant's
    // diagonal: the complement half answers.
    uint32_t r = (s0 ^ s1 ^ s2) ? e >> 16 : e & 0xFFFF;
    if (s2) {
        r += quarter_turn;
        if (s1)
            r += half_turn;
    } else if (s0) {
        r += half_turn;
    }
    return r & 0xFFFF;
}
