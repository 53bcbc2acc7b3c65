/*
 * Maps each opcode to its handler by asking the instruction families in turn; the first non-null
 * answer wins, and unclaimed opcodes become illegal.
 */
#include "core/m68k/decode.h"

#include <array>

namespace m68k::detail {
namespace {

handler decode(uint16_t op)
{
    switch (op >> 12) {
    case 0xA: return line_a;
    case 0xF: return line_f;
    default: break;
    }
    static constexpr handler (*families[])(uint16_t) = {
        decode_system, decode_move, decode_alu,    decode_muldiv, decode_bcd,
        decode_shift,  decode_bit,  decode_branch, decode_movem,
    };
    for (auto family : families) {
        if (handler h = family(op))
            return h;
    }
    return illegal;
}

}  // namespace

const handler* opcode_table()
{
    static const std::array<handler, 0x10000> table = [] {
        std::array<handler, 0x10000> t{};
        // The counter is wider than an opcode because a 16-bit one would wrap at 0xFFFF and never
        // end the loop.
        for (uint32_t op = 0; op < 0x10000; ++op)
            t[op] = decode(uint16_t(op));
        return t;
    }();
    return table.data();
}

}  // namespace m68k::detail
