// Phase generator: block/F-number, key code, detune, multiple, vibrato.

#include "core/ym2612/tables.h"
#include "core/ym2612/ym2612.h"

namespace {

constexpr uint32_t phase_increment_mask = 0xFFFFF;  // 20-bit accumulator
constexpr uint32_t detuned_mask = 0x1FFFF;          // 17 bits before MUL
constexpr uint32_t pm_fnum_mask = 0xFFF;            // twice the F-number with vibrato

// The key code: block in bits 4-2, then F-number bit 11 (N4) and a rounding
// bit (N3) from bits 11-8, splitting each octave into four.
uint8_t key_code(uint16_t fnum, uint8_t block)
{
    const bool f11 = fnum & 0x400;
    const bool f10 = fnum & 0x200;
    const bool f9 = fnum & 0x100;
    const bool f8 = fnum & 0x080;
    const bool n3 = (f11 && (f10 || f9 || f8)) || (!f11 && f10 && f9 && f8);
    return uint8_t((block << 2) | (f11 ? 2 : 0) | (n3 ? 1 : 0));
}

}  // namespace

void ym2612::update_frequencies(int ch)
{
    channel_state& c = s_.ch[ch];
    for (int i = 0; i < 4; ++i) {
        op_state& o = c.op[i];
        if (ch == 2 && ch3_special() && i < 3) {
            o.fnum = s_.ch3_fnum[i];
            o.block = s_.ch3_block[i];
        } else {
            o.fnum = c.fnum;
            o.block = c.block;
        }
        o.keycode = key_code(o.fnum, o.block);
        update_rates(o);
        update_increment(c, o);
    }
}

void ym2612::update_increment(const channel_state& c, op_state& o) const
{
    // Vibrato is added to twice the F-number, before the block shift, from
    // the chip's table (one position every four LFO steps). The key code,
    // and with it detune and key scaling, keeps the unmodulated note.
    uint32_t f2 = uint32_t(o.fnum) << 1;
    if (c.pms != 0 && s_.lfo_on) {
        // The sum keeps 12 bits: near the top of the F-number range the
        // deeper settings wrap around to a very low pitch.
        f2 = uint32_t(int32_t(f2) + ym2612_tables::pm_offset(*rom_, c.pms, o.fnum, s_.lfo_step >> 2)) & pm_fnum_mask;
    }
    uint32_t base = (f2 << o.block) >> 2;

    // Detune is added before the multiple and wraps within 17 bits, so a
    // negative detune on the lowest notes turns into a very high pitch, as on
    // the chip.
    int32_t dt = ym2612_tables::detune[o.detune & 3][o.keycode];
    if (o.detune & 4)
        dt = -dt;
    base = uint32_t(int32_t(base) + dt) & detuned_mask;

    const uint32_t inc = o.multiple == 0 ? base >> 1 : base * o.multiple;
    o.increment = inc & phase_increment_mask;
}

void ym2612::refresh_vibrato()
{
    for (int ch = 0; ch < channels; ++ch) {
        channel_state& c = s_.ch[ch];
        if (c.pms == 0)
            continue;
        for (auto& o : c.op)
            update_increment(c, o);
    }
}
