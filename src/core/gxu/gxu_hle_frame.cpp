// The high-level geometry library's frame: the three port windows, the FIFO
// primitives every operation uses, the angle helpers and the reset.

#include "core/gxu/gxu_hle.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr uint16_t address_auto_increment = 0x8000;
constexpr uint32_t ram_index_mask = corvin::gxu_ram_words - 1;

// 2 pi / 65,536: radians per unit of a 16-bit angle.
constexpr double radians_per_unit = 9.587379924285257e-05;
constexpr double pi = 3.14159265358979323846;

constexpr int16_t quarter = 0x4000;
constexpr int16_t half = -0x8000;
constexpr int16_t three_quarters = -0x4000;

int16_t signed_angle(uint32_t angle) { return int16_t(uint16_t(angle)); }

}  // namespace

// ---------------------------------------------------------------------------
// Angles and conversions
// ---------------------------------------------------------------------------

float gxu_sin(uint32_t angle)
{
    const int16_t a = signed_angle(angle);
    switch (a) {
    case 0:
    case half:
        return 0.0f;
    case quarter:
        return 1.0f;
    case three_quarters:
        return -1.0f;
    default:
        return float(std::sin(a * radians_per_unit));
    }
}

float gxu_cos(uint32_t angle)
{
    const int16_t a = signed_angle(angle);
    switch (a) {
    case 0:
        return 1.0f;
    case quarter:
    case three_quarters:
        return 0.0f;
    case half:
        return -1.0f;
    default:
        return float(std::cos(a * radians_per_unit));
    }
}

uint32_t gxu_angle16(float y, float x)
{
    if (y == 0.0f)
        return x >= 0.0f ? 0u : 0xFFFF8000u;
    if (x == 0.0f)
        return y > 0.0f ? 0x00004000u : 0xFFFFC000u;
    // atan2 lies in [-pi, pi], so the scaled value fits an int32 before it is
    // cut to 16 bits; half a turn counted positive comes out as -0x8000.
    const double scaled = std::atan2(double(y), double(x)) * 32768.0 / pi;
    if (std::isnan(scaled))
        return 0;  // a NaN converts to 0x80000000, whose low 16 bits are 0
    return uint32_t(int32_t(int16_t(uint16_t(int32_t(scaled)))));
}

uint32_t gxu_truncate(float x)
{
    constexpr float limit = 2147483648.0f;  // 2^31
    if (!(x >= -limit && x < limit))
        return 0x80000000u;
    return uint32_t(int32_t(x));
}

// ---------------------------------------------------------------------------
// Port windows
// ---------------------------------------------------------------------------

uint32_t corvin::gxu_read_address() { return gxu_address; }

void corvin::gxu_write_address(uint32_t value, uint32_t mask)
{
    gxu_address = uint16_t((gxu_address & ~mask) | (value & mask));
}

uint32_t corvin::gxu_read_ram(int half_select)
{
    const uint32_t word = gxu_ram[gxu_address & ram_index_mask];
    if (half_select == 0)
        return word;
    if (gxu_address & address_auto_increment)
        ++gxu_address;  // 16 bits: from 0xFFFF it wraps to 0 and stops counting
    return word >> 16;
}

void corvin::gxu_write_ram(int half_select, uint32_t value, uint32_t mask)
{
    const uint32_t shift = half_select ? 16 : 0;
    const uint32_t lanes = (mask & 0xFFFF) << shift;
    gxu_data_latch = (gxu_data_latch & ~lanes) | ((value << shift) & lanes);
    if (half_select == 0)
        return;
    gxu_ram[gxu_address & ram_index_mask] = gxu_data_latch;
    if (gxu_address & address_auto_increment)
        ++gxu_address;
}

uint32_t corvin::gxu_read_fifo(int half_select)
{
    if (half_select)
        return gxu_out_latch >> 16;
    // Unlike the low-level processor this never asks the CPU to repeat the
    // read: every command has completed by the time its last word arrived.
    const uint32_t pc = cpu.PC();
    if (!gxu_output.words.empty()) {
        gxu_out_latch = gxu_output.words.front();
        gxu_output.words.pop_front();
    } else {
        ++gxu_underflows[pc];
        gxu_output.underflow = true;
        gxu_out_latch = 0;
    }
    if (gameplay.geometry_read)
        gxu_out_latch = gameplay.geometry_read(pc, gxu_out_latch);
    return gxu_out_latch;
}

void corvin::gxu_write_fifo(int half_select, uint32_t value, uint32_t)
{
    // One word crosses as two halves, low first; the lane mask is not applied.
    if (half_select == 0) {
        gxu_in_latch = (gxu_in_latch & 0xFFFF0000u) | (value & 0xFFFF);
        return;
    }
    gxu_in_latch = (value << 16) | (gxu_in_latch & 0xFFFF);
    gxu_in_pc = cpu.PC();
    if (gameplay.geometry_write)
        gxu_in_latch = gameplay.geometry_write(gxu_in_pc, gxu_in_latch);
    gxu_push_input(gxu_in_latch);
}

// ---------------------------------------------------------------------------
// FIFO primitives
// ---------------------------------------------------------------------------

void corvin::gxu_push_input(uint32_t word)
{
    std::deque<uint32_t>& words = gxu_input.words;
    words.push_back(word);
    if (words.size() > gxu_input_limit) {
        words.pop_front();
        ++gxu_input_dropped;
    }
    if (gxu_input.on_push)
        gxu_input.on_push();
}

uint32_t corvin::gxu_pop_u32()
{
    std::deque<uint32_t>& words = gxu_input.words;
    if (words.empty()) {
        gxu_input.underflow = true;
        return 0;
    }
    const uint32_t w = words.front();
    words.pop_front();
    return w;
}

float corvin::gxu_pop_float() { return std::bit_cast<float>(gxu_pop_u32()); }

void corvin::gxu_push_u32(uint32_t word)
{
    gxu_output.words.push_back(word);
    if (gxu_output.on_push)
        gxu_output.on_push();
}

void corvin::gxu_push_float(float value) { gxu_push_u32(std::bit_cast<uint32_t>(value)); }

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

void corvin::reset_gxu_hle()
{
    gxu_address = 0;
    gxu_data_latch = 0;
    gxu_reg_sine = gxu_reg_recip = gxu_reg_isqrt = 0;
    gxu_reg_atan = {};
    gxu_reg_address = 0;  // the data-window register keeps its value
    std::fill_n(gxu_ram.get(), gxu_ram_words, 0u);
    // The replacement's hook sees the matrix unit as the game left it.
    if (gxu_reset_hook)
        gxu_reset_hook();
    gxu_input.words.clear();  // the underflow flags keep their values
    gxu_output.words.clear();
    gxu_stack_depth = 0;
    gxu_acc = 0.0f;
    gxu_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}
