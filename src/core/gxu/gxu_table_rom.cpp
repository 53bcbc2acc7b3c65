// The high-level geometry library's table-ROM register bank: write an
// operand, read back a sine, reciprocal, inverse square root or arctangent
// from the board's copro_tables image, read the collision data through a
// window, and move words in and out of the library RAM through an
// auto-incrementing address register. The lookups use the same index rules
// and the same bounded reads as the DSP's table ports.

#include "core/gxu/gxu_arctangent.h"
#include "core/gxu/gxu_hle.h"
#include "core/mb86233/gxu_tables.h"

namespace {

constexpr uint32_t ram_index_mask = corvin::gxu_ram_words - 1;
constexpr uint32_t window_base_bits = 0xFFFF8000;

void merge(uint32_t& reg, uint32_t data, uint32_t mask) { reg = (reg & ~mask) | (data & mask); }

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
    return gxu_tables::sine(roms.copro_tables, offset * gxu_tables::quarter_turn + gxu_reg_sine);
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

uint32_t corvin::gxu_table_read_atan(uint32_t) { return gxu_arctangent(roms.copro_tables, gxu_reg_atan); }

void corvin::gxu_table_write_window(uint32_t, uint32_t data, uint32_t mask) { merge(gxu_reg_window, data, mask); }

uint32_t corvin::gxu_table_read_window(uint32_t offset)
{
    // The window assumes a power-of-two vector; any index the mask leaves
    // past the end (and every index of an empty vector) reads 0.
    const uint64_t words = gxu_collision_data.size();
    const uint32_t i = ((gxu_reg_window & window_base_bits) | offset) & uint32_t(words - 1);
    return i < words ? gxu_collision_data[i] : 0;
}
