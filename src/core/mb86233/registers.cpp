// MB86233 register file as the instructions see it (6-bit register numbers).

#include "core/mb86233/mb86233.h"

namespace {

// Register numbers.
enum : uint32_t {
    reg_b0 = 0x00, reg_b1 = 0x01, reg_x0 = 0x02, reg_x1 = 0x03,
    reg_i0 = 0x05, reg_i1 = 0x06,
    reg_08 = 0x08,
    reg_vsm = 0x0A,
    reg_c0 = 0x0C, reg_c1 = 0x0D,
    reg_0f = 0x0F,
    reg_a = 0x10, reg_a_exp = 0x11, reg_a_mant = 0x12,
    reg_b = 0x13, reg_b_exp = 0x14, reg_b_mant = 0x15,
    reg_d = 0x19, reg_d_exp = 0x1A, reg_d_mant = 0x1B,
    reg_p = 0x1C, reg_p_exp = 0x1D, reg_p_mant = 0x1E,
    reg_shift = 0x1F,
    reg_ext_first = 0x20, reg_ext_last = 0x2F,
    reg_34 = 0x34,
    reg_mask = 0x3C,
};

constexpr uint32_t sign_bit = 0x80000000;
constexpr uint32_t exponent_field = 0x7F800000;
constexpr uint32_t fraction_field = 0x007FFFFF;

// Floating-point field views: the exponent is bits 23-30; the mantissa is the
// sign with the fraction, read as a 24-bit signed quantity (so the exponent
// bits read as copies of the sign).
uint32_t exponent_of(uint32_t v) { return (v >> 23) & 0xFF; }
// A negative value gets ones in bits 23-30, a positive one zeros: 0xBFC00000 reads as 0xFFC00000,
// 0x3FC00000 as 0x00400000.
uint32_t mantissa_of(uint32_t v) { return (v & sign_bit) ? (v | exponent_field) : (v & (sign_bit | fraction_field)); }
// Sign and fraction survive and bits of v above the low eight are dropped: exponent 0x80 written
// into 0x3F800000 gives 0x40000000.
uint32_t with_exponent(uint32_t old, uint32_t v) { return (old & ~exponent_field) | ((v & 0xFF) << 23); }
uint32_t with_mantissa(uint32_t old, uint32_t v)
{
    // Inverse of mantissa_of: bit 23 of v, the sign of the 24-bit quantity, moves up to bit 31,
    // and the old exponent stays. Writing 0xFFC00000 over 0x3F800000 gives 0xBFC00000.
    return (old & exponent_field) | ((v & 0x00800000) << 8) | (v & fraction_field);
}

}  // namespace

// Defaults for an owner with no external registers: reads give 0 and writes are dropped.
uint32_t mb86233_bus::read_ext_reg(uint8_t) { return 0; }
void mb86233_bus::write_ext_reg(uint8_t, uint32_t) {}

uint32_t mb86233::read_reg(uint32_t n)
{
    n &= 0x3F;
    switch (n) {
    case reg_b0: return b0;
    case reg_b1: return b1;
    case reg_x0: return x0;
    case reg_x1: return x1;
    case reg_c0: return c0;
    case reg_c1: return c1;
    case reg_a: return a;
    case reg_a_exp: return exponent_of(a);
    case reg_a_mant: return mantissa_of(a);
    case reg_b: return b;
    case reg_b_exp: return exponent_of(b);
    case reg_b_mant: return mantissa_of(b);
    case reg_d: return d;
    case reg_d_exp: return exponent_of(d);
    case reg_d_mant: return mantissa_of(d);
    case reg_p: return p;
    case reg_p_exp: return exponent_of(p);
    case reg_p_mant: return mantissa_of(p);
    case reg_shift: return shift;
    case reg_34: return reg34;
    default:
        // The bus receives the index without the 0x20 base, so register 0x2F arrives as 0x0F.
        if (n >= reg_ext_first && n <= reg_ext_last)
            return bus->read_ext_reg(uint8_t(n & 0x1F));
        // Logs ppc because run() has already advanced pc; the 0 returned lets the program carry
        // on.
        mb86233_log("unimplemented read_reg(%02x) (%x)\n", unsigned(n), unsigned(ppc));
        return 0;
    }
}

// Narrow registers keep only the low bits of v, while exponent and mantissa numbers merge into the
// full 32-bit register and leave its other fields alone.
void mb86233::write_reg(uint32_t n, uint32_t v)
{
    n &= 0x3F;
    switch (n) {
    case reg_b0: b0 = uint16_t(v); break;
    case reg_b1: b1 = uint16_t(v); break;
    case reg_x0: x0 = uint16_t(v); break;
    case reg_x1: x1 = uint16_t(v); break;
    case reg_i0: i0 = uint16_t(v); break;
    case reg_i1: i1 = uint16_t(v); break;
    case reg_08: reg08 = uint16_t(v); break;
    case reg_vsm:
        // Modulo addressing over 8 << vsm words.
        vsm = uint8_t(v & 7);
        // Derived from vsm, so the two must change together: vsm 2 gives 8 << 2 = 32 words and
        // mask 31. Reset pairs vsm 0 with mask 7.
        vsm_mask = uint16_t((8u << vsm) - 1);
        break;
    case reg_c0:
        c0 = uint8_t(v);
        // The status bit mirrors c0 == 1, tested after the cut to eight bits, so 0x101 also sets
        // it. Reset keeps the same rule by starting c0 and c1 at 1 with both bits set.
        status = (c0 == 1) ? (status | status_c0_at_1) : (status & ~status_c0_at_1);
        break;
    case reg_c1:
        c1 = uint8_t(v);
        status = (c1 == 1) ? (status | status_c1_at_1) : (status & ~status_c1_at_1);
        break;
    // Listed so that these writes don't reach the default branch and fill the log.
    case reg_0f: break;  // written by the programs, no visible effect
    case reg_a: a = v; break;
    case reg_a_exp: a = with_exponent(a, v); break;
    case reg_a_mant: a = with_mantissa(a, v); break;
    case reg_b: b = v; break;
    case reg_b_exp: b = with_exponent(b, v); break;
    case reg_b_mant: b = with_mantissa(b, v); break;
    case reg_d: d = v; break;
    case reg_d_exp: d = with_exponent(d, v); break;
    case reg_d_mant: d = with_mantissa(d, v); break;
    case reg_p: p = v; break;
    case reg_p_exp: p = with_exponent(p, v); break;
    case reg_p_mant: p = with_mantissa(p, v); break;
    case reg_shift: shift = uint8_t(v); break;
    case reg_34: reg34 = uint8_t(v); break;
    case reg_mask: mask = uint16_t(v); break;
    default:
        if (n >= reg_ext_first && n <= reg_ext_last) {
            bus->write_ext_reg(uint8_t(n & 0x1F), v);
            break;
        }
        mb86233_log("unimplemented write_reg(%02x, %08x) (%x)\n", unsigned(n), unsigned(v), unsigned(ppc));
        break;
    }
}
