// The high-level geometry library's table-ROM register bank: write an
// operand, read back a sine, reciprocal, inverse square root or arctangent
// from the board's copro_tables image, read the collision data through a
// window, and move words in and out of the library RAM through an
// auto-incrementing address register. Reciprocal and inverse square root
// read the ROM as the DSP's ports do; the sine and the arctangent pick their
// words by the register bank's own rules below.

#include "core/gxu/gxu_hle.h"
#include "core/mb86233/gxu_tables.h"

namespace {

constexpr uint32_t ram_index_mask = corvin::gxu_ram_words - 1;
constexpr uint32_t window_base_bits = 0xFFFF8000;

void merge(uint32_t& reg, uint32_t data, uint32_t mask) { reg = (reg & ~mask) | (data & mask); }

// The falling quarters read the quarter wave backwards as its exact mirror,
// the one's complement of the offset: angle 0x4000 reads word 0x3FFF, 0x4001
// word 0x3FFE.
uint32_t sine_index(uint32_t angle)
{
    const uint32_t i = angle & (gxu_tables::quarter_turn - 1);
    return gxu_tables::sine_first + ((angle & gxu_tables::quarter_turn) ? i ^ (gxu_tables::quarter_turn - 1) : i);
}

// The table position moves two words a step: word (t x 2) | 0x4000, and the
// last word when t x 2 is 0x4000 (a ratio of one). Positions of 0x8000 and
// more land past the table's 65,536 words, where the bounded read of a
// region that size answers 0.
uint32_t atan_index(uint32_t t)
{
    const uint32_t doubled = t * 2;
    return doubled == gxu_tables::quarter_turn ? gxu_tables::atan_last : doubled | gxu_tables::atan_first;
}

}  // namespace

void corvin::gxu_table_write_address(uint32_t, uint32_t data, uint32_t mask) { merge(gxu_reg_address, data, mask); }

uint32_t corvin::gxu_table_read_address(uint32_t) { return gxu_reg_address; }

void corvin::gxu_table_write_data(uint32_t, uint32_t data, uint32_t mask)
{
    merge(gxu_ram[gxu_reg_address & ram_index_mask], data, mask);
    ++gxu_reg_address;
}

uint32_t corvin::gxu_table_read_data(uint32_t)
{
    const uint32_t word = gxu_ram[gxu_reg_address & ram_index_mask];
    ++gxu_reg_address;
    return word;
}

void corvin::gxu_table_write_sine(uint32_t, uint32_t data, uint32_t mask) { merge(gxu_reg_sine, data, mask); }

uint32_t corvin::gxu_table_read_sine(uint32_t offset)
{
    // Offsets 1, 2 and 3 add a quarter, half and three quarters of a turn.
    const uint32_t angle = offset * gxu_tables::quarter_turn + gxu_reg_sine;
    const uint32_t word = gxu_tables::word(roms.copro_tables, sine_index(angle));
    return (angle & gxu_tables::half_turn) ? word + gxu_tables::sign_bit : word;
}

void corvin::gxu_table_write_recip(uint32_t, uint32_t data, uint32_t mask) { merge(gxu_reg_recip, data, mask); }

uint32_t corvin::gxu_table_read_recip(uint32_t offset)
{
    return gxu_tables::reciprocal(roms.copro_tables, gxu_reg_recip, offset);
}

void corvin::gxu_table_write_isqrt(uint32_t, uint32_t data, uint32_t mask) { merge(gxu_reg_isqrt, data, mask); }

uint32_t corvin::gxu_table_read_isqrt(uint32_t offset)
{
    return gxu_tables::inverse_sqrt(roms.copro_tables, gxu_reg_isqrt, offset);
}

void corvin::gxu_table_write_atan(uint32_t offset, uint32_t data, uint32_t mask)
{
    // Four operand words; an offset past them reaches none.
    if (offset < gxu_reg_atan.size())
        merge(gxu_reg_atan[offset], data, mask);
}

uint32_t corvin::gxu_table_read_atan(uint32_t)
{
    // The word is taken as it stands: no adjustment of its halves.
    return gxu_tables::atan_angle(gxu_tables::word(roms.copro_tables, atan_index(gxu_reg_atan[3])), gxu_reg_atan);
}

void corvin::gxu_table_write_window(uint32_t, uint32_t data, uint32_t mask) { merge(gxu_reg_window, data, mask); }

uint32_t corvin::gxu_table_read_window(uint32_t offset)
{
    // The window assumes a power-of-two vector; any index the mask leaves
    // past the end (and every index of an empty vector) reads 0.
    const uint64_t words = gxu_collision_data.size();
    const uint32_t i = ((gxu_reg_window & window_base_bits) | offset) & uint32_t(words - 1);
    return i < words ? gxu_collision_data[i] : 0;
}
