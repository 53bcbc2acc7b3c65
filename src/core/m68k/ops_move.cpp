// MOVE, MOVEA and MOVEQ.

#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

namespace m68k::detail {
namespace {

// The source (and its extension words) is read in full before the
// destination's extension words are fetched.
template <int S, int SM, int DM>
void move(state& c, uint16_t op)
{
    operand<SM, S> src;
    src.resolve(c, op & 7);
    const uint32_t v = src.read(c);
    const unsigned dreg = (op >> 9) & 7;
    if constexpr (DM == ea_an) {
        // MOVEA: a word is sign-extended; the flags stay.
        c.a(dreg) = uint32_t(sign_extend<S>(v));
    } else {
        operand<DM, S> dst;
        // Resolved only after the source is done, so MOVE.W (A0)+,(A0)+ with A0 at 0x1000 reads
        // 0x1000 and writes 0x1002. The time for the destination mode comes from move_dest_time
        // below.
        dst.resolve_untimed(c, dreg);
        set_logic_flags<S>(c, v);
        dst.write(c, v);
        c.remaining -= move_dest_time<DM, S>;
    }
    c.remaining -= timing::move_base;
}

template <int S, int SM, std::size_t... DM>
constexpr std::array<handler, 9> move_dests(std::index_sequence<DM...>)
{
    return {{&move<S, SM, int(DM)>...}};
}

template <int S, std::size_t... SM>
constexpr std::array<std::array<handler, 9>, ea_mode_count> move_table(std::index_sequence<SM...>)
{
    return {{move_dests<S, int(SM)>(std::make_index_sequence<9>{})...}};
}

template <int S>
handler pick_move(int src, int dst)
{
    static constexpr auto table = move_table<S>(std::make_index_sequence<ea_mode_count>{});
    // Rows hold nine entries, so dst must be below 9; the ea_alterable check in decode_move has to
    // come first.
    return table[src][dst];
}

void moveq(state& c, uint16_t op)
{
    // The byte is sign-extended to the full register: 0x72FF puts 0xFFFFFFFF in D1.
    const uint32_t v = uint32_t(int32_t(int8_t(op)));
    c.d((op >> 9) & 7) = v;
    set_logic_flags<4>(c, v);
    c.remaining -= timing::moveq;
}

}  // namespace

handler decode_move(uint16_t op)
{
    const unsigned line = op >> 12;
    if (line == 0x7)
        return op & 0x0100 ? nullptr : moveq;
    if (line < 1 || line > 3)
        return nullptr;
    const int src = ea_mode_of(op);
    // The destination field has mode and register the other way round from the source: in 0x20C1
    // bits 6-8 hold mode 3 and bits 9-11 register 0, (A0)+.
    const int dst = ea_mode_of((op >> 6) & 7, (op >> 9) & 7);
    if (!ea_allowed(src, ea_all) || !ea_allowed(dst, ea_alterable))
        return nullptr;
    switch (line) {
    case 1:  // byte: no address register either way
        // The byte table has address register entries too, so this test must keep them from being
        // reached.
        if (src == ea_an || dst == ea_an)
            return nullptr;
        return pick_move<1>(src, dst);
    case 3: return pick_move<2>(src, dst);
    default: return pick_move<4>(src, dst);
    }
}

}  // namespace m68k::detail
