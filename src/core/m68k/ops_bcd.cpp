// ABCD SBCD NBCD: packed decimal arithmetic on bytes with the extend bit.
//
// The chip adds (or subtracts) in binary, then corrects each digit: +6 (-6)
// to the low digit when it went above 9 or carried (borrowed) out, and +0x60
// (-0x60) when the whole sum passed 99 (went below 0). X and C take the
// decimal carry; Z is only ever cleared, so a chain of bytes keeps Z for the
// whole number. N and V are left undefined by the manuals; the chip gives N
// the top bit of the corrected byte and V set when the correction flipped
// the top bit (0 to 1 for an add, 1 to 0 for a subtract).

#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

namespace m68k::detail {

uint32_t bcd_add(state& c, uint32_t src, uint32_t dst)
{
    const uint32_t x = c.flag_x;
    const uint32_t low = (dst & 0x0F) + (src & 0x0F) + x;
    const uint32_t binary = (dst & 0xFF) + (src & 0xFF) + x;
    uint32_t res = binary;
    if (low > 9)
        res += 0x06;
    const uint32_t carry = res > 0x99;
    if (carry)
        res += 0x60;
    c.flag_x = c.flag_c = carry;
    c.flag_v = (~binary & res & 0x80) >> 7;
    c.flag_n = (res >> 7) & 1;
    if (res & 0xFF)
        c.flag_z = 0;
    return res & 0xFF;
}

uint32_t bcd_sub(state& c, uint32_t src, uint32_t dst)
{
    const uint32_t x = c.flag_x;
    const int32_t low = int32_t(dst & 0x0F) - int32_t(src & 0x0F) - int32_t(x);
    const int32_t binary = int32_t(dst & 0xFF) - int32_t(src & 0xFF) - int32_t(x);
    int32_t res = binary;
    if (low < 0)
        res -= 0x06;
    const uint32_t borrow = binary < 0;
    if (borrow)
        res -= 0x60;
    c.flag_x = c.flag_c = borrow;
    c.flag_v = (uint32_t(binary) & ~uint32_t(res) & 0x80) >> 7;
    c.flag_n = (uint32_t(res) >> 7) & 1;
    if (res & 0xFF)
        c.flag_z = 0;
    return uint32_t(res) & 0xFF;
}

namespace {

template <bool add, bool memory>
void bcd_binary(state& c, uint16_t op)
{
    const unsigned ry = op & 7, rx = (op >> 9) & 7;
    if constexpr (memory) {
        c.a(ry) -= an_step<1>(ry);
        const uint32_t s = read<1>(c, c.a(ry));
        c.a(rx) -= an_step<1>(rx);
        const uint32_t d = read<1>(c, c.a(rx));
        write<1>(c, c.a(rx), add ? bcd_add(c, s, d) : bcd_sub(c, s, d));
        c.remaining -= timing::bcd_mem;
    } else {
        const uint32_t s = c.d(ry), d = c.d(rx);
        set_low<1>(c.d(rx), add ? bcd_add(c, s, d) : bcd_sub(c, s, d));
        c.remaining -= timing::bcd_dn;
    }
}

template <int S, int M>
struct nbcd {
    static void run(state& c, uint16_t op)
    {
        operand<M, 1> dst;
        dst.resolve(c, op & 7);
        const uint32_t d = dst.read(c);
        dst.write(c, bcd_sub(c, d, 0));
        c.remaining -= M == ea_dn ? timing::nbcd_dn : timing::nbcd_mem;
    }
};

}  // namespace

handler decode_bcd(uint16_t op)
{
    const unsigned line = op >> 12;
    if ((line == 0x8 || line == 0xC) && (op & 0x01F0) == 0x0100) {
        const bool memory = op & 8;
        if (line == 0xC)
            return memory ? bcd_binary<true, true> : bcd_binary<true, false>;
        return memory ? bcd_binary<false, true> : bcd_binary<false, false>;
    }
    if ((op & 0xFFC0) == 0x4800)
        return pick<nbcd, 1>(op, ea_data_alterable);
    return nullptr;
}

}  // namespace m68k::detail
