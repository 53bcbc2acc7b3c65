// The sound program waits in two kinds of busy loop: a scan over a table of
// entries for one whose flag bit is set, and a poll of the FM chip's status
// for a timer flag. Both are found in the program at reset; while the 68000
// runs, the core calls a hook before the first instruction of each, and the
// hook jumps over whole iterations whose outcome is already known, charging
// their cycles as skipped. The machine reaches the same state at the same
// cycle as when every iteration runs: the last iterations of a slice, and
// every one whose outcome could differ, still run instruction by instruction.

#include "core/m68k/m68k.h"
#include "core/sound_board/cvaudio.h"

#include <algorithm>

namespace {

// Table scan:  loop: BTST #b,(disp,A4) / BEQ.W next / ...found...
//              next: ADDA.L #k,A4 / DBRA D4,loop
constexpr uint16_t op_btst_disp_a4 = 0x082C;
constexpr uint16_t op_beq_w = 0x6700;
constexpr uint16_t op_adda_l_imm_a4 = 0xD9FC;
constexpr uint16_t op_dbra_d4 = 0x51CC;
constexpr uint16_t max_bit = 7;  // BTST on memory tests a byte
// Status poll: loop: MOVEA.L #$D00001,A0 / MOVE.B (A0),D0 / LSR.W #1,D0 / BCC.S loop (or BCS.S)
constexpr uint16_t op_movea_l_imm_a0 = 0x207C;
constexpr uint32_t fm_status = 0x00D00001;
constexpr uint16_t op_move_b_a0_d0 = 0x1010;
constexpr uint16_t op_lsr_w_1_d0 = 0xE248;
constexpr uint16_t op_bcc_s_back_12 = 0x64F4;
constexpr uint16_t condition_low_bit = 0x0100;  // BCC and BCS differ in it
constexpr uint32_t pattern_bytes = 12;

// Loops are looked for, and hooked, in the program's 256 KB only.
constexpr uint32_t loop_pc_limit = 0x40000;
constexpr uint32_t dbra_count_mask = 0xFFFF;  // DBRA counts in the low word

}  // namespace

void cvaudio::find_idle_loops()
{
    m_loops.clear();
    m_loop_at.assign(loop_pc_limit / 2, 0);

    const std::vector<uint8_t>& p = m_program;
    const uint32_t size = uint32_t(std::min<std::size_t>(p.size() & ~std::size_t(1), loop_pc_limit));
    if (size < pattern_bytes)
        return;
    const auto w = [&](uint32_t x) { return uint16_t(p[x] << 8 | p[x + 1]); };
    const auto l = [&](uint32_t x) { return uint32_t(w(x)) << 16 | w(x + 2); };

    for (uint32_t i = 0; i + pattern_bytes <= size && m_loops.size() < std::size_t(max_idle_loops); i += 2) {
        if (w(i) == op_btst_disp_a4 && w(i + 2) <= max_bit && w(i + 6) == op_beq_w) {
            const int64_t e = int16_t(w(i + 8));
            const int64_t t = int64_t(i) + 8 + e;
            if (t >= 0 && int64_t(i) + e + 18 <= int64_t(size)) {
                const uint32_t n = uint32_t(t);
                if (w(n) == op_adda_l_imm_a4 && w(n + 6) == op_dbra_d4 && t + 8 + int16_t(w(n + 8)) == int64_t(i)) {
                    idle_loop loop;
                    loop.kind = idle_loop::table_scan;
                    loop.pc = i;
                    loop.bit = w(i + 2);
                    loop.disp = int16_t(w(i + 4));
                    loop.step = int32_t(l(n + 2));
                    m_loops.push_back(loop);
                }
            }
        }
        if (m_loops.size() < std::size_t(max_idle_loops) && w(i) == op_movea_l_imm_a0 && l(i + 2) == fm_status &&
            w(i + 6) == op_move_b_a0_d0 && w(i + 8) == op_lsr_w_1_d0 &&
            (w(i + 10) & ~condition_low_bit) == op_bcc_s_back_12) {
            idle_loop loop;
            loop.kind = idle_loop::status_poll;
            loop.pc = i;
            m_loops.push_back(loop);
        }
    }
    for (std::size_t k = 0; k < m_loops.size(); ++k)
        m_loop_at[m_loops[k].pc / 2] = uint8_t(k + 1);
}

void cvaudio::arm_idle_skip()
{
    if (m_idle_on && !m_loops.empty())
        m_cpu->set_instruction_hook(idle_hook, this, m_loop_at.data(), loop_pc_limit);
    else
        m_cpu->set_instruction_hook(nullptr, nullptr);
}

void cvaudio::idle_hook(void* board, uint32_t pc)
{
    static_cast<cvaudio*>(board)->skip_idle(pc);
}

void cvaudio::skip_idle(uint32_t pc)
{
    idle_loop& loop = m_loops[m_loop_at[pc / 2] - 1];
    const int run = m_cpu->cycles_run();
    if (loop.kind == idle_loop::status_poll)
        skip_status_poll(loop);
    else
        skip_table_scan(loop);
    loop.slice = m_slice;
    loop.cycles_run = run;
    loop.writes = m_writes;
}

bool cvaudio::flag_clear_at(uint32_t address, int bit) const
{
    const uint32_t a = (address & 0xFFFFFF) - ram_base;
    return a < ram_size && !((m_ram[a] >> bit) & 1);
}

void cvaudio::skip_status_poll(idle_loop& loop)
{
    m68k::cpu& c = *m_cpu;
    std::array<uint32_t, 17> regs;
    for (int r = 0; r < 16; ++r)
        regs[std::size_t(r)] = c.get_reg(m68k::reg(int(m68k::reg::d0) + r));
    regs[16] = c.get_reg(m68k::reg::sr);

    // Between two visits in one slice with no write in between, the status
    // byte cannot have changed (the FM timers advance only after the 68000's
    // part of the slice), and equal registers mean the loop is about to do
    // exactly what it did last time. Skip whole iterations, leaving 1 to p
    // cycles so the slice ends inside an iteration as it would have.
    const int run = c.cycles_run();
    if (loop.slice == m_slice && loop.writes == m_writes && run > loop.cycles_run && regs == loop.regs) {
        const int p = run - loop.cycles_run;
        const int left = c.cycles_remaining() - 1;
        const int skip = left - left % p;
        if (skip > 0) {
            c.modify_timeslice(-skip);
            m_slice_skipped += skip;
        }
    }
    loop.regs = regs;
}

void cvaudio::skip_table_scan(idle_loop& loop)
{
    m68k::cpu& c = *m_cpu;
    uint32_t a4 = c.get_reg(m68k::reg::a4);
    uint32_t d4 = c.get_reg(m68k::reg::d4);
    const int run = c.cycles_run();

    // One iteration measured: the last visit found its flag clear and went
    // round once (A4 moved by a step, the count by one) with no write in
    // between, so nothing else ran.
    if (loop.slice == m_slice && loop.writes == m_writes && loop.per_iteration == 0 && loop.flag_clear &&
        (loop.d4 & dbra_count_mask) != 0 && a4 == loop.a4 + uint32_t(loop.step) &&
        (d4 & dbra_count_mask) == ((loop.d4 - 1) & dbra_count_mask))
        loop.per_iteration = run - loop.cycles_run;

    const int64_t f = loop.per_iteration;
    if (f > 0) {
        // Entries ahead whose flag is clear in RAM go round without effect
        // but on A4 and D4. The last count (where DBRA falls through) and
        // the iterations that would cross the end of the slice run normally.
        const uint32_t count = d4 & dbra_count_mask;
        const int64_t remaining = c.cycles_remaining();
        uint32_t n = 0;
        while (n < count && f * (n + 1) < remaining &&
               flag_clear_at(a4 + uint32_t(loop.disp) + uint32_t(loop.step) * n, loop.bit))
            ++n;
        if (n > 0) {
            a4 += uint32_t(loop.step) * n;
            d4 = (d4 & ~dbra_count_mask) | ((count - n) & dbra_count_mask);
            c.set_reg(m68k::reg::a4, a4);
            c.set_reg(m68k::reg::d4, d4);
            const int skip = int(f * n);
            c.modify_timeslice(-skip);
            m_slice_skipped += skip;
        }
    }
    loop.a4 = a4;
    loop.d4 = d4;
    loop.flag_clear = flag_clear_at(a4 + uint32_t(loop.disp), loop.bit);
}
