/*
 * Each lookup reads one table word through the bounded reader and patches its exponent and sign
 * with integer operations, so the host's rounding mode plays no part; the arctangent step receives
 * its word from the caller.
 */
#include "core/mb86233/gxu_tables.h"

namespace gxu_tables {

namespace {

constexpr uint32_t exponent_field = 0x7F800000;

uint32_t exponent_of(uint32_t v) { return (v >> 23) & 0xFF; }
uint32_t with_exponent(uint32_t v, uint32_t e) { return (v & ~exponent_field) | ((e & 0xFF) << 23); }

}  // namespace

uint32_t word(std::span<const uint8_t> rom, uint32_t index)
{
    // Widened first, so a huge index cannot wrap back into the ROM.
    const uint64_t at = uint64_t(index) * 4;
    if (at + 4 <= rom.size()) {
        const uint8_t* b = rom.data() + at;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint32_t v = 0;
    // With 6 bytes, index 1 still returns bytes 4 and 5 in its low half.
    for (uint64_t i = 0; i < 4; ++i)
        if (at + i < rom.size())
            v |= uint32_t(rom[size_t(at + i)]) << (8 * i);
    return v;
}

uint32_t reciprocal(std::span<const uint8_t> rom, uint32_t x, uint32_t k)
{
    const uint32_t d = word(rom, recip_index(x, k));
    // For x = 2.0 (exponent 128) the table's exponent drops by one.
    const uint32_t r = with_exponent(d, exponent_of(d) + 127 - exponent_of(x));
    return (x & sign_bit) ? r ^ sign_bit : r;
}

uint32_t inverse_sqrt(std::span<const uint8_t> rom, uint32_t y, uint32_t k)
{
    const uint32_t d = word(rom, isqrt_index(y, k));
    // Bits 24-30 are the exponent halved: 4.0 gives 129 >> 1 = 64, so one less.
    const uint32_t r = with_exponent(d, exponent_of(d) + 63 - ((y >> 24) & 0x7F));
    return (k & 1) ? r : r & ~sign_bit;
}

uint32_t atan_angle(uint32_t e, const std::array<uint32_t, 4>& operands)
{
    const bool s0 = operands[0] & sign_bit;
    const bool s1 = operands[1] & sign_bit;
    const bool s2 = operands[2] & sign_bit;
    uint32_t r = (s0 ^ s1 ^ s2) ? e >> 16 : e;
    if (s2) {
        r += quarter_turn;
        if (s1)
            r += half_turn;
    } else if (s0) {
        r += half_turn;
    }
    // Drops the unshifted word's partner half and any full turn.
    return r & 0xFFFF;
}

}  // namespace gxu_tables
