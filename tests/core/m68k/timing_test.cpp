// Clock cycles per instruction against Motorola's 68000 execution time
// tables: one row per table entry worth checking, with the register values
// that the data-dependent ones need.

#include "cpu_fixture.h"

#include <ostream>

#include <vector>

namespace m68k_test {
namespace {

using m68k::reg;

// One table row: the instruction, its expected cost and the state that cost depends on. The
// defaults suit instructions with fixed timing, so most rows stop after cycles, and the fields are
// ordered so that a row gives only as many as it needs.
struct timing_case {
    const char* name;
    // The opcode word first, then its extension words in instruction order. The longest move here,
    // absolute long to absolute long, needs five words.
    std::vector<uint16_t> words;
    // Total for the instruction, including its operand accesses. For move_l_absl_absl that is 4
    // for the move plus 16 for each absolute long operand, 36 in all.
    int cycles;
    // Destination or counter in the data-dependent rows. Dividing 0x00010000 by 1 gives a quotient
    // that does not fit 16 bits, so DIVU gives up after 10 cycles. For DBF, 5 counts down and
    // loops in 10 cycles, while 0 becomes -1 and falls through in 14.
    uint32_t d0 = 0x12345678;
    // Source operand, shift count, bit number or CHK bound. MULU costs 2 more cycles for each 1
    // bit in it: 0x5555 has eight, so 38 + 16 = 54. MULS counts changes between neighbouring bits,
    // with a 0 added below bit 0, so 0xFFFF has one and costs 40. The default of 0 also keeps the
    // indexed addressing rows, which use d1 as index, inside the data area.
    uint32_t d1 = 0;
    // Condition codes on entry. 0x04 sets Z, which makes BEQ branch and ends DBEQ at once; 0x02
    // sets V, which makes TRAPV trap.
    uint16_t ccr = 0;
    // Runs the row in user mode. The same RTE opcode costs 20 cycles in supervisor mode and 34 in
    // user mode, where it raises a privilege violation.
    bool user = false;
};

// Test output names the case only.
void PrintTo(const timing_case& c, std::ostream* os)
{
    *os << c.name;
}

// GoogleTest builds a new fixture object for each row, so registers and memory changed by one
// instruction do not reach the next.
class timing_test : public cpu_fixture, public ::testing::WithParamInterface<timing_case> {};

TEST_P(timing_test, matches_published_table)
{
    const timing_case& t = GetParam();
    // The fixture places the words as the program; the registers are set afterwards so that each
    // row starts from the values below.
    program(t.words);
    set(reg::d0, t.d0);
    set(reg::d1, t.d1);
    set(reg::a0, data_at);
    set(reg::a1, data_at + 0x100);
    set(reg::a6, data_at + 0x200);
    // A return frame for RTS / RTE / RTR and a LINK frame for UNLK.
    mem.poke16(ssp_top - 8, 0x2700);
    // RTE and RTR pop the word at ssp_top - 8 first and then this long as the new PC. RTE takes
    // the whole 0x2700 as SR and so stays in supervisor mode, while RTR uses only the low byte,
    // which clears the condition codes.
    mem.poke32(ssp_top - 6, code_at + 0x100);
    mem.poke32(ssp_top - 2, 0);
    set(reg::sp, ssp_top - 8);
    // UNLK copies a6 to the stack pointer and pops the old a6 from there, so the long at data_at +
    // 0x200 must be a usable address.
    mem.poke32(data_at + 0x200, data_at + 0x300);
    set(reg::sr, 0x2700 | t.ccr);
    // The user stack pointer is set while still in supervisor mode; writing SR without the
    // supervisor bit then makes it the active stack. A trap from here switches back to the
    // supervisor stack prepared above.
    if (t.user) {
        set(reg::usp, usp_top);
        set(reg::sr, t.ccr);
    }
    // Covers one instruction, or for the exception rows the whole processing up to the handler.
    // Results in registers and memory are not looked at here, only the cycle count.
    EXPECT_EQ(step(), t.cycles);
}

// Word fields used below: A0 = 0x3000, A1 = 0x3100, A6 = 0x3200.
const timing_case cases[] = {
    // MOVE: 4 + source EA + destination EA.
    {"move_b_dn_dn", {0x1001}, 4},
    {"move_w_ind_dn", {0x3010}, 8},
    {"move_l_postinc_dn", {0x2018}, 12},
    {"move_l_predec_dn", {0x2020}, 14},
    {"move_w_disp_dn", {0x3028, 0x0010}, 12},
    {"move_w_index_dn", {0x3030, 0x1004}, 14},
    {"move_w_absw_dn", {0x3038, 0x3000}, 12},
    {"move_l_absl_dn", {0x2039, 0x0000, 0x3000}, 20},
    {"move_w_pcdisp_dn", {0x303A, 0x0010}, 12},
    {"move_w_pcindex_dn", {0x303B, 0x1004}, 14},
    {"move_w_imm_dn", {0x303C, 0x1234}, 8},
    {"move_l_imm_dn", {0x203C, 0x1234, 0x5678}, 12},
    {"move_w_dn_ind", {0x3080}, 8},
    {"move_w_dn_predec", {0x3100}, 8},
    {"move_l_dn_predec", {0x2100}, 12},
    {"move_l_ind_ind", {0x2290}, 20},
    {"move_w_disp_disp", {0x3368, 0x0002, 0x0004}, 20},
    {"move_l_absl_absl", {0x23F9, 0x0000, 0x3000, 0x0000, 0x3010}, 36},
    {"move_b_index_index", {0x13B0, 0x1001, 0x1002}, 24},
    {"movea_w_dn", {0x3240}, 4},
    {"movea_l_imm", {0x227C, 0x0000, 0x4000}, 12},
    {"moveq", {0x7001}, 4},
    // Standard instructions.
    {"add_w_dn_dn", {0xD041}, 4},
    {"add_l_dn_dn", {0xD081}, 8},
    {"add_l_ind_dn", {0xD090}, 14},
    {"add_l_imm_dn", {0xD0BC, 0x0000, 0x0001}, 16},
    {"add_w_dn_ind", {0xD150}, 12},
    {"add_l_dn_ind", {0xD190}, 20},
    {"add_b_dn_disp", {0xD128, 0x0003}, 16},
    {"adda_w_dn", {0xD2C1}, 8},
    {"adda_l_dn", {0xD3C1}, 8},
    {"adda_l_ind", {0xD3D0}, 14},
    {"suba_w_imm", {0x92FC, 0x0010}, 12},
    {"cmp_l_dn_dn", {0xB081}, 6},
    {"cmp_w_ind_dn", {0xB050}, 8},
    {"cmpa_w_dn", {0xB2C1}, 6},
    {"cmpa_l_dn", {0xB3C1}, 6},
    {"and_l_dn_dn", {0xC081}, 8},
    {"or_w_postinc_dn", {0x8058}, 8},
    {"eor_l_dn_dn", {0xB380}, 8},
    {"eor_w_dn_ind", {0xB350}, 12},
    // Immediate instructions.
    {"addi_w_dn", {0x0640, 0x0001}, 8},
    {"addi_l_dn", {0x0680, 0x0000, 0x0001}, 16},
    {"addi_w_ind", {0x0650, 0x0001}, 16},
    {"addi_l_ind", {0x0690, 0x0000, 0x0001}, 28},
    {"andi_l_dn", {0x0280, 0x0000, 0xFFFF}, 14},
    {"ori_l_dn", {0x0080, 0x0000, 0xFFFF}, 16},
    {"cmpi_l_dn", {0x0C80, 0x0000, 0x0001}, 14},
    {"cmpi_w_ind", {0x0C50, 0x0001}, 12},
    {"cmpi_l_ind", {0x0C90, 0x0000, 0x0001}, 20},
    {"addq_w_dn", {0x5240}, 4},
    {"addq_l_dn", {0x5280}, 8},
    {"addq_w_an", {0x5249}, 8},
    {"addq_l_an", {0x5289}, 8},
    {"subq_w_ind", {0x5350}, 12},
    {"subq_l_ind", {0x5390}, 20},
    // Multi-precision and decimal.
    {"addx_w_dn", {0xD141}, 4},
    {"addx_l_dn", {0xD181}, 8},
    {"addx_w_predec", {0xD348}, 18},
    {"addx_l_predec", {0xD388}, 30},
    {"cmpm_w", {0xB348}, 12},
    {"cmpm_l", {0xB388}, 20},
    {"abcd_dn", {0xC101}, 6},
    {"abcd_predec", {0xC309}, 18},
    {"nbcd_dn", {0x4800}, 6},
    {"nbcd_ind", {0x4810}, 12},
    // Single operand.
    {"clr_w_dn", {0x4240}, 4},
    {"clr_l_dn", {0x4280}, 6},
    {"clr_w_ind", {0x4250}, 12},
    {"clr_l_ind", {0x4290}, 20},
    {"neg_l_dn", {0x4480}, 6},
    {"not_w_postinc", {0x4658}, 12},
    {"negx_l_predec", {0x40A0}, 22},
    {"tst_w_dn", {0x4A40}, 4},
    {"tst_l_ind", {0x4A90}, 12},
    {"st_dn", {0x50C0}, 6},
    {"sf_dn", {0x51C0}, 4},
    {"st_ind", {0x50D0}, 12},
    {"tas_dn", {0x4AC0}, 4},
    // TAS: 14 + EA on memory, the read-modify-write cycle being longer
    // than a read and a write.
    {"tas_ind", {0x4AD0}, 18},
    {"tas_postinc", {0x4AD8}, 18},
    {"tas_disp", {0x4AE8, 0x0010}, 22},
    {"tas_absl", {0x4AF9, 0x0000, 0x3000}, 26},
    {"ext_w", {0x4880}, 4},
    {"ext_l", {0x48C0}, 4},
    {"swap", {0x4840}, 4},
    {"exg_dd", {0xC141}, 6},
    {"exg_da", {0xC189}, 6},
    // Multiply: 38 + 2n.
    {"mulu_zero", {0xC0C1}, 38, 0x12345678, 0x0000},
    {"mulu_all_ones", {0xC0C1}, 70, 0x12345678, 0xFFFF},
    {"mulu_alternate", {0xC0C1}, 54, 0x12345678, 0x5555},
    {"muls_zero", {0xC1C1}, 38, 0x12345678, 0x0000},
    {"muls_alternate", {0xC1C1}, 70, 0x12345678, 0x5555},
    {"muls_minus_one", {0xC1C1}, 40, 0x12345678, 0xFFFF},
    {"mulu_imm", {0xC0FC, 0x0003}, 46},
    // Divide: quick overflow paths and the trap.
    {"divu_overflow", {0x80C1}, 10, 0x00010000, 0x0001},
    {"divs_overflow_positive", {0x81C1}, 16, 0x00010000, 0x0001},
    {"divs_overflow_negative", {0x81C1}, 18, 0xFFFF0000, 0x0001},
    {"divu_by_zero", {0x80FC, 0x0000}, 42},
    // Shifts and rotates: 6 / 8 + 2n, memory 8 + EA.
    {"lsl_w_1", {0xE348}, 8},
    {"lsl_l_8", {0xE188}, 24},
    {"lsl_l_reg_63", {0xE3A8}, 134, 0x12345678, 63},
    {"lsl_w_reg_0", {0xE368}, 6, 0x12345678, 0},
    {"roxr_b_reg_40", {0xE230}, 86, 0x12345678, 40},
    {"asl_mem_ind", {0xE1D0}, 12},
    {"ror_mem_disp", {0xE6E8, 0x0002}, 16},
    // Bit operations (register forms: 2 more for bits 16-31).
    {"btst_dyn_dn", {0x0300}, 6, 0, 3},
    {"btst_imm_dn", {0x0800, 0x0003}, 10},
    {"btst_dyn_ind", {0x0310}, 8},
    {"btst_imm_ind", {0x0810, 0x0003}, 12},
    {"bchg_dyn_dn_low", {0x0340}, 6, 0, 3},
    {"bchg_dyn_dn_high", {0x0340}, 8, 0, 20},
    {"bclr_dyn_dn_low", {0x0380}, 8, 0, 3},
    {"bclr_dyn_dn_high", {0x0380}, 10, 0, 20},
    {"bset_imm_dn_low", {0x08C0, 0x0003}, 10},
    {"bset_imm_dn_high", {0x08C0, 0x0014}, 12},
    {"bclr_imm_dn_low", {0x0880, 0x0003}, 12},
    {"bclr_imm_dn_high", {0x0880, 0x001F}, 14},
    {"bchg_dyn_ind", {0x0350}, 12},
    {"bset_imm_ind", {0x08D0, 0x0001}, 16},
    // Branches.
    {"beq_b_taken", {0x6702}, 10, 0, 0, 0x04},
    {"beq_b_not_taken", {0x6702}, 8},
    {"beq_w_taken", {0x6700, 0x0004}, 10, 0, 0, 0x04},
    {"beq_w_not_taken", {0x6700, 0x0004}, 12},
    {"bra_b", {0x6002}, 10},
    {"bsr_b", {0x6102}, 18},
    {"bsr_w", {0x6100, 0x0010}, 18},
    {"dbeq_condition_true", {0x57C8, 0xFFFE}, 12, 5, 0, 0x04},
    {"dbf_loops", {0x51C8, 0xFFFE}, 10, 5},
    {"dbf_expires", {0x51C8, 0xFFFE}, 14, 0},
    // Address-only instructions.
    {"jmp_ind", {0x4ED0}, 8},
    {"jmp_disp", {0x4EE8, 0x0010}, 10},
    {"jmp_index", {0x4EF0, 0x1000}, 14, 0, 0},
    {"jmp_absl", {0x4EF9, 0x0000, 0x2000}, 12},
    {"jsr_ind", {0x4E90}, 16},
    {"jsr_pcdisp", {0x4EBA, 0x0010}, 18},
    {"jsr_absl", {0x4EB9, 0x0000, 0x2000}, 20},
    {"lea_ind", {0x43D0}, 4},
    {"lea_index", {0x43F0, 0x1000}, 12, 0, 0},
    {"lea_absw", {0x43F8, 0x2000}, 8},
    {"pea_ind", {0x4850}, 12},
    {"pea_absl", {0x4879, 0x0000, 0x2000}, 20},
    {"rts", {0x4E75}, 16},
    {"rte", {0x4E73}, 20},
    {"rtr", {0x4E77}, 20},
    {"link", {0x4E56, 0xFFF8}, 16},
    {"unlk", {0x4E5E}, 12},
    // MOVEM: base + 4 per word, 8 per long.
    {"movem_l_postinc_to_regs_4", {0x4CD8, 0x000F}, 44},
    {"movem_w_absl_to_regs_1", {0x4CB9, 0x0001, 0x0000, 0x3000}, 24},
    {"movem_w_regs_to_predec_2", {0x48A0, 0xC000}, 16},
    {"movem_l_regs_to_ind_8", {0x48D0, 0x00FF}, 72},
    {"movem_l_regs_to_disp_2", {0x48E8, 0x0003, 0x0010}, 28},
    {"movep_w_to_mem", {0x0188, 0x0000}, 16},
    {"movep_l_from_mem", {0x0148, 0x0000}, 24},
    // Miscellaneous.
    {"nop", {0x4E71}, 4},
    {"move_to_sr", {0x46FC, 0x2700}, 16},
    {"move_to_ccr", {0x44FC, 0x0000}, 16},
    {"move_from_sr_dn", {0x40C0}, 6},
    {"move_from_sr_ind", {0x40D0}, 12},
    {"andi_to_ccr", {0x023C, 0x0000}, 20},
    {"ori_to_sr", {0x007C, 0x0000}, 20},
    {"move_to_usp", {0x4E60}, 4},
    {"chk_in_bounds", {0x4181}, 10, 5, 10},
    {"reset", {0x4E70}, 132},
    {"trapv_no_trap", {0x4E76}, 4},
    // Exceptions, whole processing.
    {"chk_trap", {0x4181}, 40, 0xFFFF, 10},
    {"trap", {0x4E40}, 34},
    {"trapv_trap", {0x4E76}, 34, 0, 0, 0x02},
    {"illegal", {0x4AFC}, 34},
    {"line_a", {0xA000}, 34},
    {"line_f", {0xF000}, 34},
    {"privilege", {0x4E73}, 34, 0, 0, 0, true},
};

// Each row becomes a test of its own, so a single one can be run with a filter such as
// table/timing_test.matches_published_table/rte.
INSTANTIATE_TEST_SUITE_P(table, timing_test, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace m68k_test
