// Bytes -> text, length and flags for every addressing mode and every
// instruction format, worked out by hand from the V60's encodings and the
// disassembler's fixed text form.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disasm_test_util.h"

namespace {

using namespace v60dasm_test;

// One row of the test tables below. The rows are positional aggregate initialisers, so the member
// order is part of their format. pc, length and flags all share one type, so swapping two of them
// would still compile and silently give every row a different meaning. A new member is easiest to
// add at the end with a default, which leaves the existing rows valid.
struct golden_case {
    // Becomes the last part of the generated test's name through case_name, so it must hold only
    // letters, digits and underscores and be unique within its instantiation. The same name may
    // appear again under another instantiation, since the prefix there differs.
    const char* name;
    // Address of the opcode byte. Relative targets in the expected text count from here, not from
    // the displacement byte or the next instruction. For br_short_back, 0x1000 plus the signed
    // byte FE (-2) gives FFE. For pc_disp8_back the displacement is the fourth byte, yet 0x1000 -
    // 0x80 = F80 still starts at the opcode. Sums wrap at 32 bits: with pc 0x10 and E0 (-0x20) the
    // text shows FFFFFFF0.
    uint32_t pc;
    // Every byte the decoder reads, which can be more than length counts.
    // ix_second_byte_bit4_clear holds four bytes for a length of 3, because the byte E0 is looked
    // at to reject the mode but is not counted. Trimming it would make the read-outside check
    // fail. Multi-byte values are little-endian, so 34 12 is 1234. In {09, 43, 64} the low five
    // bits of 43 name R3, and its bit 6 makes 64 mean R4 instead of [R4].
    std::vector<uint8_t> bytes;
    // The exact expected line, without address or newline. The mnemonic is padded to eight
    // columns, so one of eight characters runs straight into its operand, as in "updpsw.w#1, #2".
    // Numbers are upper-case hex without a prefix, and negative register displacements carry a
    // minus sign: FC prints as -4. Registers 29, 30 and 31 print as AP, FP and SP, so the field
    // 7E, whose low five bits are 30, gives [FP].
    const char* text;
    // Bytes the instruction takes up, which cannot be worked out from the text alone.
    // clrtlb_immediate_is_word prints only #78 but has length 6: one opcode byte, one mode byte F4
    // and four immediate bytes. It may also be smaller than bytes.size(), as with the undefined
    // opcode pair 58 03, which counts as 1.
    uint32_t length;
    // Expected upper half of the result word, built from the k_ constants of the test header. Each
    // row includes k_ok, even those for undefined opcodes that print as "$58". The others combine
    // freely: brkv is both conditional and a call, so its value is 0x10000000 + 0x20000000 +
    // 0x40000000 = 0x70000000.
    uint32_t flags;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as golden_case. Without it, a failure report would show the parameter as a raw dump of
// the object's memory instead of the row's name.
void PrintTo(const golden_case& c, std::ostream* os) { *os << c.name; }

// Needs no members or set-up, because each test builds its own code buffer and disassembler. The
// class exists to tie the single test body to the tables: each INSTANTIATE_TEST_SUITE_P below
// feeds its rows to that same body, giving names such as
// notable/golden.text_length_and_flags/br_short_back.
class golden : public ::testing::TestWithParam<golden_case> {};

// Decodes one row and checks the returned word in two halves. For be_long_forward, the bytes 74 10
// 00 at 0x2000 give the target 0x2000 + 0x0010 = 2010. The length 3 with k_ok and k_cond makes the
// word 0x30000003, which splits into 3 and 0x30000000. The checks are EXPECT rather than ASSERT,
// so a bad row reports its text, length and flags in one run.
TEST_P(golden, text_length_and_flags)
{
    // A reference is enough: GoogleTest keeps the parameter alive for the whole test, and the
    // row's byte vector need not be copied here.
    const golden_case& c = GetParam();
    // Kept as a named object because its read_outside flag is inspected afterwards. The
    // disassemble overload that takes a pc and bytes builds its own placed_code and drops it on
    // return, so the flag would be lost. The offset is an unsigned difference, so a read below pc
    // is caught as well: 0xFFF - 0x1000 wraps to 0xFFFFFFFF, which is past any row's size.
    placed_code code{c.pc, c.bytes};
    // The helper creates a new v60_disassembler and output stream on each call, so no state passes
    // from one row to the next and the rows can run in any order or alone.
    disassembly d = disassemble(code);
    // d.text is a std::string, so this compares characters and not pointers. Padding counts too:
    // "br" must be followed by exactly six spaces before its target.
    EXPECT_EQ(d.text, c.text);
    // Guards against an operand taking too many or too few bytes, which would put a listing out of
    // step from the next instruction on. In 3F 80 F4 63 the rejected immediate F4 takes just its
    // own byte, so 63 is decoded as the second operand [R3] and the total is 4.
    EXPECT_EQ(d.length(), c.length);
    // Compares all sixteen upper bits at once, so an unexpected extra flag fails just like a
    // missing one. GoogleTest prints the two compared values in decimal, where k_ok appears as
    // 268435456. The streamed hex word is there to make the flags and length readable.
    EXPECT_EQ(d.flags(), c.flags) << std::hex << d.result;
    // Needed because placed_code answers an outside read with zero, and a zero could still yield
    // the expected text and length by chance. The check stands before the call to measure, so it
    // covers only the reads made while producing text. It works one way only: bytes in the row
    // that are never read do not fail it.
    EXPECT_FALSE(code.read_outside) << "read a byte the case does not hold";
    // The text-free path gives the same result word.
    EXPECT_EQ(v60_disassembler::measure(c.pc, code), d.result);
}

// Passed to every instantiation as the name generator. Without it GoogleTest would number the
// rows, so inserting one would rename all the tests after it and break filters that select a
// single case.
std::string case_name(const ::testing::TestParamInfo<golden_case>& info) { return info.param.name; }

// Short name for a result with k_ok and none of the condition, call or return flags. It does not
// mean that execution goes on to the next instruction: the rows for br and jmp use it too, since
// an unconditional jump sets no flag of its own.
constexpr uint32_t k_plain = k_ok;

// The cases the instruction set's own notes single out.
INSTANTIATE_TEST_SUITE_P(notable, golden, ::testing::Values(
    golden_case{"br_short_back", 0x1000, {0x6A, 0xFE}, "br      FFE", 2, k_plain},
    golden_case{"be_long_forward", 0x2000, {0x74, 0x10, 0x00}, "be      2010", 3, k_ok | k_cond},
    golden_case{"ret_word_immediate", 0x1000, {0xE2, 0xF4, 0x10, 0x00, 0x00, 0x00}, "ret     #10", 6, k_ok | k_ret},
    golden_case{"mov_d_immediate_is_erram6_one_byte", 0x1000, {0x3F, 0x80, 0xF4, 0x63}, "mov.d   !ERRAM6, [R3]", 4, k_plain},
    golden_case{"eight_char_mnemonic_has_no_space", 0x1000, {0x13, 0x80, 0xE1, 0xE2}, "updpsw.w#1, #2", 4, k_plain},
    golden_case{"undefined_58_sub_prints_main_opcode", 0x1000, {0x58, 0x03}, "$58", 1, k_plain},
    golden_case{"opcode_6B_is_no_branch", 0x1000, {0x6B, 0x10}, "$6B", 1, k_plain},
    golden_case{"opcode_7B_is_no_branch", 0x1000, {0x7B, 0x10, 0x00}, "$7B", 1, k_plain},
    golden_case{"undefined_5F_sub_02", 0x1000, {0x5F, 0x02}, "$5F", 1, k_plain},
    golden_case{"undefined_5E_sub_01", 0x1000, {0x5E, 0x01}, "$5E", 1, k_plain},
    golden_case{"undefined_main_06", 0x1000, {0x06}, "$06", 1, k_plain},
    golden_case{"undefined_main_CE", 0x1000, {0xCE}, "$CE", 1, k_plain},
    golden_case{"tb_with_register", 0x3000, {0xC7, 0xA3, 0x10, 0x00}, "tb      R3, 3010[PC]", 4, k_ok | k_cond},
    golden_case{"jmp_odd_opcode_register", 0x1000, {0xD7, 0x63}, "jmp     R3", 2, k_plain}
), case_name);

// Every mode with m = 0, as operand 1 of mov.w in format I (register second).
INSTANTIATE_TEST_SUITE_P(modes_m0, golden, ::testing::Values(
    golden_case{"disp8_negative", 0x1000, {0x2D, 0x20, 0x03, 0xFC}, "mov.w   -4[R3], R0", 4, k_plain},
    golden_case{"disp8_positive", 0x1000, {0x2D, 0x20, 0x03, 0x7F}, "mov.w   7F[R3], R0", 4, k_plain},
    golden_case{"disp16", 0x1000, {0x2D, 0x20, 0x23, 0x34, 0x12}, "mov.w   1234[R3], R0", 5, k_plain},
    golden_case{"disp32_most_negative", 0x1000, {0x2D, 0x20, 0x43, 0x00, 0x00, 0x00, 0x80}, "mov.w   -80000000[R3], R0", 7, k_plain},
    golden_case{"register_indirect_fp", 0x1000, {0x2D, 0x20, 0x7E}, "mov.w   [FP], R0", 3, k_plain},
    golden_case{"disp_indirect8_ap", 0x1000, {0x2D, 0x20, 0x9D, 0x10}, "mov.w   [10[AP]], R0", 4, k_plain},
    golden_case{"disp_indirect16", 0x1000, {0x2D, 0x20, 0xA1, 0xFF, 0xFF}, "mov.w   [-1[R1]], R0", 5, k_plain},
    golden_case{"disp_indirect32", 0x1000, {0x2D, 0x20, 0xC2, 0x00, 0x01, 0x00, 0x00}, "mov.w   [100[R2]], R0", 7, k_plain},
    golden_case{"immediate_quick", 0x1000, {0x2D, 0x20, 0xE5}, "mov.w   #5, R0", 3, k_plain},
    golden_case{"immediate_quick_15", 0x1000, {0x2D, 0x20, 0xEF}, "mov.w   #F, R0", 3, k_plain},
    golden_case{"pc_disp8_back", 0x1000, {0x2D, 0x20, 0xF0, 0x80}, "mov.w   F80[PC], R0", 4, k_plain},
    golden_case{"pc_disp16", 0x1000, {0x2D, 0x20, 0xF1, 0x00, 0x10}, "mov.w   2000[PC], R0", 5, k_plain},
    golden_case{"pc_disp32", 0x1000, {0x2D, 0x20, 0xF2, 0x00, 0x00, 0x00, 0x01}, "mov.w   1001000[PC], R0", 7, k_plain},
    golden_case{"pc_disp_wraps_unsigned", 0x10, {0x2D, 0x20, 0xF0, 0xE0}, "mov.w   FFFFFFF0[PC], R0", 4, k_plain},
    golden_case{"direct", 0x1000, {0x2D, 0x20, 0xF3, 0x78, 0x56, 0x34, 0x12}, "mov.w   12345678, R0", 7, k_plain},
    golden_case{"immediate_word", 0x1000, {0x2D, 0x20, 0xF4, 0x78, 0x56, 0x34, 0x12}, "mov.w   #12345678, R0", 7, k_plain},
    golden_case{"immediate_half", 0x1000, {0x1B, 0x20, 0xF4, 0x34, 0x12}, "mov.h   #1234, R0", 5, k_plain},
    golden_case{"immediate_byte", 0x1000, {0x09, 0x20, 0xF4, 0x80}, "mov.b   #80, R0", 4, k_plain},
    golden_case{"pc_disp_indirect8", 0x1000, {0x2D, 0x20, 0xF8, 0x10}, "mov.w   [1010[PC]], R0", 4, k_plain},
    golden_case{"pc_disp_indirect16", 0x1000, {0x2D, 0x20, 0xF9, 0xFE, 0xFF}, "mov.w   [FFE[PC]], R0", 5, k_plain},
    golden_case{"pc_disp_indirect32", 0x1000, {0x2D, 0x20, 0xFA, 0x00, 0x00, 0x01, 0x00}, "mov.w   [11000[PC]], R0", 7, k_plain},
    golden_case{"direct_deferred", 0x1000, {0x2D, 0x20, 0xFB, 0x00, 0x00, 0xC0, 0x00}, "mov.w   [C00000], R0", 7, k_plain},
    golden_case{"pc_double_disp8", 0x1000, {0x2D, 0x20, 0xFC, 0x10, 0xF8}, "mov.w   -8[1010[PC]], R0", 5, k_plain},
    golden_case{"pc_double_disp16", 0x1000, {0x2D, 0x20, 0xFD, 0x00, 0x01, 0x20, 0x00}, "mov.w   20[1100[PC]], R0", 7, k_plain},
    golden_case{"pc_double_disp32", 0x1000, {0x2D, 0x20, 0xFE, 0x04, 0x00, 0x00, 0x00, 0xFC, 0xFF, 0xFF, 0xFF}, "mov.w   -4[1004[PC]], R0", 11, k_plain},
    golden_case{"invalid_21", 0x1000, {0x2D, 0x20, 0xF5}, "mov.w   !ERRAM5, R0", 3, k_plain},
    golden_case{"invalid_22", 0x1000, {0x2D, 0x20, 0xF6}, "mov.w   !ERRAM5, R0", 3, k_plain},
    golden_case{"invalid_23", 0x1000, {0x2D, 0x20, 0xF7}, "mov.w   !ERRAM5, R0", 3, k_plain},
    golden_case{"invalid_31", 0x1000, {0x2D, 0x20, 0xFF}, "mov.w   !ERRAM5, R0", 3, k_plain}
), case_name);

// Every mode with m = 1 (format byte bit 6), indexed forms with index R3.
INSTANTIATE_TEST_SUITE_P(modes_m1, golden, ::testing::Values(
    golden_case{"double_disp8", 0x1000, {0x2D, 0x60, 0x05, 0x10, 0xF0}, "mov.w   -10[10[R5]], R0", 5, k_plain},
    golden_case{"double_disp16", 0x1000, {0x2D, 0x60, 0x25, 0x00, 0x01, 0x02, 0x00}, "mov.w   2[100[R5]], R0", 7, k_plain},
    golden_case{"double_disp32", 0x1000, {0x2D, 0x60, 0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}, "mov.w   1[-1[R5]], R0", 11, k_plain},
    golden_case{"register_sp", 0x1000, {0x2D, 0x60, 0x7F}, "mov.w   SP, R0", 3, k_plain},
    golden_case{"autoincrement", 0x1000, {0x2D, 0x60, 0x83}, "mov.w   [R3+], R0", 3, k_plain},
    golden_case{"autodecrement", 0x1000, {0x2D, 0x60, 0xA3}, "mov.w   [-R3], R0", 3, k_plain},
    golden_case{"invalid_selector_7", 0x1000, {0x2D, 0x60, 0xE0}, "mov.w   !ERRAM1, R0", 3, k_plain},
    golden_case{"ix_disp8", 0x1000, {0x2D, 0x60, 0xC3, 0x04, 0x10}, "mov.w   10[R4](R3), R0", 5, k_plain},
    golden_case{"ix_disp16", 0x1000, {0x2D, 0x60, 0xC3, 0x24, 0xFE, 0xFF}, "mov.w   -2[R4](R3), R0", 6, k_plain},
    golden_case{"ix_disp32", 0x1000, {0x2D, 0x60, 0xC3, 0x44, 0x00, 0x00, 0x01, 0x00}, "mov.w   10000[R4](R3), R0", 8, k_plain},
    golden_case{"ix_register_indirect", 0x1000, {0x2D, 0x60, 0xC3, 0x64}, "mov.w   [R4](R3), R0", 4, k_plain},
    golden_case{"ix_disp_indirect8", 0x1000, {0x2D, 0x60, 0xC3, 0x84, 0x08}, "mov.w   [8[R4]](R3), R0", 5, k_plain},
    golden_case{"ix_disp_indirect16", 0x1000, {0x2D, 0x60, 0xC3, 0xA4, 0x00, 0x80}, "mov.w   [-8000[R4]](R3), R0", 6, k_plain},
    golden_case{"ix_disp_indirect32", 0x1000, {0x2D, 0x60, 0xC3, 0xC4, 0x00, 0x00, 0x00, 0x01}, "mov.w   [1000000[R4]](R3), R0", 8, k_plain},
    golden_case{"ix_pc_disp8", 0x1000, {0x2D, 0x60, 0xC3, 0xF0, 0x20}, "mov.w   1020[PC](R3), R0", 5, k_plain},
    golden_case{"ix_pc_disp16", 0x1000, {0x2D, 0x60, 0xC3, 0xF1, 0x00, 0xF0}, "mov.w   0[PC](R3), R0", 6, k_plain},
    golden_case{"ix_pc_disp32", 0x1000, {0x2D, 0x60, 0xC3, 0xF2, 0x00, 0x00, 0x10, 0x00}, "mov.w   101000[PC](R3), R0", 8, k_plain},
    golden_case{"ix_direct", 0x1000, {0x2D, 0x60, 0xC3, 0xF3, 0x00, 0x00, 0x20, 0x00}, "mov.w   200000(R3), R0", 8, k_plain},
    golden_case{"ix_pc_disp_indirect8", 0x1000, {0x2D, 0x60, 0xC3, 0xF8, 0x04}, "mov.w   [1004[PC]](R3), R0", 5, k_plain},
    golden_case{"ix_pc_disp_indirect16", 0x1000, {0x2D, 0x60, 0xC3, 0xF9, 0x00, 0x01}, "mov.w   [1100[PC]](R3), R0", 6, k_plain},
    golden_case{"ix_pc_disp_indirect32", 0x1000, {0x2D, 0x60, 0xC3, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF}, "mov.w   [FFF[PC]](R3), R0", 8, k_plain},
    golden_case{"ix_direct_deferred", 0x1000, {0x2D, 0x60, 0xC3, 0xFB, 0x00, 0x10, 0x00, 0x00}, "mov.w   [1000](R3), R0", 8, k_plain},
    golden_case{"ix_second_byte_bit4_clear", 0x1000, {0x2D, 0x60, 0xC3, 0xE0}, "mov.w   !ERRAM3, R0", 3, k_plain},
    golden_case{"ix_second_byte_group7a_4", 0x1000, {0x2D, 0x60, 0xC3, 0xF4}, "mov.w   !ERRAM3, R0", 3, k_plain},
    golden_case{"ix_second_byte_group7a_12", 0x1000, {0x2D, 0x60, 0xC3, 0xFC}, "mov.w   !ERRAM3, R0", 3, k_plain}
), case_name);

// Operands that denote an address (bit strings) show "@" in every mode:
// sch0bsu <operand>, #10, R1.
INSTANTIATE_TEST_SUITE_P(address_flag, golden, ::testing::Values(
    golden_case{"at_disp8", 0x1000, {0x5B, 0x20, 0x03, 0x04, 0x10, 0x61}, "sch0bsu 4@[R3], #10, R1", 6, k_plain},
    golden_case{"at_disp8_negative", 0x1000, {0x5B, 0x20, 0x03, 0xFC, 0x10, 0x61}, "sch0bsu -4@[R3], #10, R1", 6, k_plain},
    golden_case{"at_register_indirect", 0x1000, {0x5B, 0x20, 0x63, 0x10, 0x61}, "sch0bsu @[R3], #10, R1", 5, k_plain},
    golden_case{"at_disp_indirect", 0x1000, {0x5B, 0x20, 0x83, 0x04, 0x10, 0x61}, "sch0bsu @[4[R3]], #10, R1", 6, k_plain},
    golden_case{"at_pc_disp", 0x1000, {0x5B, 0x20, 0xF0, 0x10, 0x10, 0x61}, "sch0bsu 1010@[PC], #10, R1", 6, k_plain},
    golden_case{"at_direct", 0x1000, {0x5B, 0x20, 0xF3, 0x78, 0x56, 0x34, 0x12, 0x10, 0x61}, "sch0bsu @12345678, #10, R1", 9, k_plain},
    golden_case{"at_pc_disp_indirect", 0x1000, {0x5B, 0x20, 0xF8, 0x10, 0x10, 0x61}, "sch0bsu @[1010[PC]], #10, R1", 6, k_plain},
    golden_case{"at_direct_deferred", 0x1000, {0x5B, 0x20, 0xFB, 0x78, 0x56, 0x34, 0x12, 0x10, 0x61}, "sch0bsu @[12345678], #10, R1", 9, k_plain},
    golden_case{"at_pc_double_disp", 0x1000, {0x5B, 0x20, 0xFC, 0x10, 0x04, 0x10, 0x61}, "sch0bsu 4@[1010[PC]], #10, R1", 7, k_plain},
    golden_case{"at_double_disp", 0x1000, {0x5B, 0x60, 0x05, 0x10, 0x04, 0x10, 0x61}, "sch0bsu 4@[10[R5]], #10, R1", 7, k_plain},
    golden_case{"at_autoincrement", 0x1000, {0x5B, 0x60, 0x83, 0x10, 0x61}, "sch0bsu @[R3+], #10, R1", 5, k_plain},
    golden_case{"at_autodecrement", 0x1000, {0x5B, 0x60, 0xA3, 0x10, 0x61}, "sch0bsu @[-R3], #10, R1", 5, k_plain},
    golden_case{"at_ix_disp", 0x1000, {0x5B, 0x60, 0xC3, 0x04, 0x10, 0x10, 0x61}, "sch0bsu R3@10[R4], #10, R1", 7, k_plain},
    golden_case{"at_ix_register_indirect", 0x1000, {0x5B, 0x60, 0xC3, 0x64, 0x10, 0x61}, "sch0bsu R3@[R4], #10, R1", 6, k_plain},
    golden_case{"at_ix_disp_indirect", 0x1000, {0x5B, 0x60, 0xC3, 0x84, 0x08, 0x10, 0x61}, "sch0bsu R3@[8[R4]], #10, R1", 7, k_plain},
    golden_case{"at_ix_pc_disp", 0x1000, {0x5B, 0x60, 0xC3, 0xF0, 0x20, 0x10, 0x61}, "sch0bsu R3@1020[PC], #10, R1", 7, k_plain},
    golden_case{"at_ix_direct", 0x1000, {0x5B, 0x60, 0xC3, 0xF3, 0x00, 0x00, 0x20, 0x00, 0x10, 0x61}, "sch0bsu R3@200000, #10, R1", 10, k_plain},
    golden_case{"at_ix_pc_disp_indirect", 0x1000, {0x5B, 0x60, 0xC3, 0xF8, 0x04, 0x10, 0x61}, "sch0bsu R3@[1004[PC]], #10, R1", 7, k_plain},
    golden_case{"at_ix_direct_deferred", 0x1000, {0x5B, 0x60, 0xC3, 0xFB, 0x00, 0x10, 0x00, 0x00, 0x10, 0x61}, "sch0bsu R3@[1000], #10, R1", 10, k_plain},
    golden_case{"length_byte_names_register", 0x1000, {0x5B, 0x60, 0x7F, 0x9C, 0x61}, "sch0bsu SP, R28, R1", 5, k_plain}
), case_name);

// One or more instructions of every format and group.
INSTANTIATE_TEST_SUITE_P(formats, golden, ::testing::Values(
    golden_case{"halt", 0x1000, {0x00}, "halt", 1, k_plain},
    golden_case{"clrtlba", 0x1000, {0x10}, "clrtlba", 1, k_plain},
    golden_case{"nop", 0x1000, {0xCD}, "nop", 1, k_plain},
    golden_case{"trapfl", 0x1000, {0xCB}, "trapfl", 1, k_plain},
    golden_case{"dispose", 0x1000, {0xCC}, "dispose", 1, k_plain},
    golden_case{"brk_is_a_call", 0x1000, {0xC8}, "brk", 1, k_ok | k_call},
    golden_case{"brkv_is_conditional_call", 0x1000, {0xC9}, "brkv", 1, k_ok | k_cond | k_call},
    golden_case{"rsr_returns", 0x1000, {0xCA}, "rsr", 1, k_ok | k_ret},
    golden_case{"bv_short", 0x1000, {0x60, 0x05}, "bv      1005", 2, k_ok | k_cond},
    golden_case{"br_long_back_one", 0x1000, {0x7A, 0xFF, 0xFF}, "br      FFF", 3, k_plain},
    golden_case{"bgt_long_wraps", 0x1000, {0x7F, 0x00, 0x80}, "bgt     FFFF9000", 3, k_ok | k_cond},
    golden_case{"bsr", 0x1000, {0x48, 0x00, 0x01}, "bsr     1100", 3, k_ok | k_call},
    golden_case{"dbr_back", 0x1000, {0xC6, 0xA5, 0xF0, 0xFF}, "dbr     R5, FF0[PC]", 4, k_ok | k_cond},
    golden_case{"dbv_sp", 0x1000, {0xC6, 0x1F, 0x04, 0x00}, "dbv     SP, 1004[PC]", 4, k_ok | k_cond},
    golden_case{"dbgt", 0x1000, {0xC7, 0xE0, 0x00, 0x00}, "dbgt    R0, 1000[PC]", 4, k_ok | k_cond},
    golden_case{"f1_register_first", 0x1000, {0x09, 0x03, 0x64}, "mov.b   R3, [R4]", 3, k_plain},
    golden_case{"f1_register_second", 0x1000, {0x09, 0x23, 0x64}, "mov.b   [R4], R3", 3, k_plain},
    golden_case{"f1_m_bit_is_bit6", 0x1000, {0x09, 0x43, 0x64}, "mov.b   R3, R4", 3, k_plain},
    golden_case{"f1_field_first_uses_first_descriptor", 0x1000, {0x0C, 0x21, 0xF4, 0x80}, "movs.bw #80, R1", 4, k_plain},
    golden_case{"f1_register_first_uses_second_descriptor", 0x1000, {0x0C, 0x01, 0xF4, 0x78, 0x56, 0x34, 0x12}, "movs.bw R1, #12345678", 7, k_plain},
    golden_case{"f2_m_bits_6", 0x1000, {0x84, 0xC0, 0x61, 0x62}, "add.w   R1, [R2]", 4, k_plain},
    golden_case{"f2_m_bits_5", 0x1000, {0x84, 0xA0, 0x61, 0x62}, "add.w   [R1], R2", 4, k_plain},
    golden_case{"f2_second_field_follows_first", 0x1000, {0x85, 0x80, 0xF4, 0x00, 0x00, 0x00, 0x01, 0xF3, 0x00, 0x10, 0x00, 0x00}, "mul.w   #1000000, 1000", 12, k_plain},
    golden_case{"call_pc_relative", 0x1000, {0x49, 0x80, 0xF1, 0x00, 0x01, 0x63}, "call    1100[PC], [R3]", 6, k_ok | k_call},
    golden_case{"call_direct", 0x1000, {0x49, 0xA0, 0xF3, 0x00, 0x20, 0x00, 0x00, 0x7D}, "call    2000, AP", 8, k_ok | k_call},
    golden_case{"jmp_even_memory", 0x1000, {0xD6, 0x63}, "jmp     [R3]", 2, k_plain},
    golden_case{"jsr_pc_relative", 0x1000, {0xE8, 0xF0, 0x10}, "jsr     1010[PC]", 3, k_ok | k_call},
    golden_case{"jsr_direct", 0x1000, {0xE8, 0xF3, 0x00, 0x00, 0x02, 0x00}, "jsr     20000", 6, k_ok | k_call},
    golden_case{"retiu_half_immediate", 0x1000, {0xEA, 0xF4, 0x08, 0x00}, "retiu   #8", 4, k_ok | k_ret},
    golden_case{"retis_odd_register", 0x1000, {0xFB, 0x7F}, "retis   SP", 2, k_ok | k_ret},
    golden_case{"trap", 0x1000, {0xF8, 0xE3}, "trap    #3", 2, k_ok | k_call},
    golden_case{"push_autodecrement_sp", 0x1000, {0xEF, 0xBF}, "push    [-SP]", 2, k_plain},
    golden_case{"prepare", 0x1000, {0xDE, 0xF4, 0x10, 0x00, 0x00, 0x00}, "prepare #10", 6, k_plain},
    golden_case{"pushm", 0x1000, {0xEC, 0xF4, 0xFF, 0x7F, 0x00, 0x80}, "pushm   #80007FFF", 6, k_plain},
    golden_case{"test_b_byte_immediate", 0x1000, {0xF0, 0xF4, 0xFF}, "test.b  #FF", 3, k_plain},
    golden_case{"f7a_cmpc_b", 0x1000, {0x58, 0x00, 0x63, 0x05, 0x64, 0x06}, "cmpc.b  [R3], #5, [R4], #6", 6, k_plain},
    golden_case{"f7a_register_lengths", 0x1000, {0x58, 0x00, 0x63, 0x83, 0x64, 0x9A}, "cmpc.b  [R3], R3, [R4], R26", 6, k_plain},
    golden_case{"f7a_eight_char_mnemonic", 0x1000, {0x58, 0x0A, 0x63, 0x05, 0x64, 0x06}, "movcfu.b[R3], #5, [R4], #6", 6, k_plain},
    golden_case{"f7a_m_bits", 0x1000, {0x5A, 0x68, 0x63, 0x05, 0x64, 0x06}, "movcu.h R3, #5, R4, #6", 6, k_plain},
    golden_case{"f7b_schcu_b", 0x1000, {0x58, 0x18, 0x63, 0x05, 0xE7}, "schcu.b [R3], #5, #7", 5, k_plain},
    golden_case{"f7b_schcd_h_half_immediate", 0x1000, {0x5A, 0x19, 0x63, 0x05, 0xF4, 0x34, 0x12}, "schcd.h [R3], #5, #1234", 7, k_plain},
    golden_case{"f7b_movbsu", 0x1000, {0x5B, 0x08, 0x63, 0x10, 0x64}, "movbsu  @[R3], #10, @[R4]", 5, k_plain},
    golden_case{"f7b_extbfz", 0x1000, {0x5D, 0x29, 0x83, 0x08, 0x10, 0x61}, "extbfz  @[8[R3]], #10, R1", 6, k_plain},
    golden_case{"f7c_adddc", 0x1000, {0x59, 0x00, 0x63, 0x64, 0x05}, "adddc   [R3], [R4], #5", 5, k_plain},
    golden_case{"f7c_insbfr", 0x1000, {0x5D, 0x78, 0x61, 0x82, 0x85}, "insbfr  R1, @[R2+], R5", 5, k_plain},
    golden_case{"f7c_cvtd_zp_half_immediate", 0x1000, {0x59, 0x18, 0xF4, 0x34, 0x12, 0x63, 0x30}, "cvtd.zp #1234, [R3], #30", 7, k_plain},
    golden_case{"float_movf_s", 0x1000, {0x5C, 0x08, 0xF4, 0x00, 0x00, 0x80, 0x3F, 0x63}, "movf.s  #3F800000, [R3]", 8, k_plain},
    golden_case{"float_sclf_s_half_count", 0x1000, {0x5C, 0x30, 0xF4, 0x02, 0x00, 0x61}, "sclf.s  #2, R1", 6, k_plain},
    golden_case{"float_addf_l", 0x1000, {0x5E, 0x78, 0x61, 0x62}, "addf.l  R1, R2", 4, k_plain}
), case_name);

// Where the CPU decodes an operand with another size than the one printed,
// the length counts what the CPU consumes while the text keeps the printed
// size.
INSTANTIATE_TEST_SUITE_P(cpu_lengths, golden, ::testing::Values(
    golden_case{"out_b_port_immediate_is_word", 0x1000, {0x21, 0x80, 0xE5, 0xF4, 0x10, 0x00, 0xC0, 0x00}, "out.b   #5, #10", 8, k_plain},
    golden_case{"out_b_format1_port_immediate_is_word", 0x1000, {0x21, 0x01, 0xF4, 0x10, 0x00, 0xC0, 0x00}, "out.b   R1, #10", 7, k_plain},
    golden_case{"out_b_value_immediate_stays_byte", 0x1000, {0x21, 0xA0, 0xF4, 0x55, 0x61}, "out.b   #55, R1", 5, k_plain},
    golden_case{"out_h_port_immediate_is_word", 0x1000, {0x23, 0x80, 0xE5, 0xF4, 0x34, 0x12, 0xC0, 0x00}, "out.h   #5, #1234", 8, k_plain},
    golden_case{"in_b_port_immediate_stays_byte", 0x1000, {0x20, 0x80, 0xF4, 0x10, 0x61}, "in.b    #10, [R1]", 5, k_plain},
    golden_case{"cvt_sw_source_immediate_is_word", 0x1000, {0x5F, 0x21, 0xF4, 0x00, 0x00, 0x80, 0x3F, 0x61}, "cvt.sw  #0, R1", 8, k_plain},
    golden_case{"cvt_ws_destination_immediate_is_word", 0x1000, {0x5F, 0x00, 0xE1, 0xF4, 0xAA, 0xBB, 0xCC, 0xDD}, "cvt.ws  #1, #AA", 8, k_plain},
    golden_case{"cvt_ws_source_word", 0x1000, {0x5F, 0x20, 0xF4, 0x78, 0x56, 0x34, 0x12, 0x61}, "cvt.ws  #12345678, R1", 8, k_plain},
    golden_case{"cmpc_h_immediate_is_byte", 0x1000, {0x5A, 0x00, 0xF4, 0x05, 0x03, 0x63, 0x04}, "cmpc.h  #305, #3, [R3], #4", 7, k_plain},
    golden_case{"cmpcf_h_immediate_is_byte", 0x1000, {0x5A, 0x01, 0x63, 0x05, 0xF4, 0x06, 0x07}, "cmpcf.h [R3], #5, #706, #7", 7, k_plain},
    golden_case{"cmpcs_h_immediates_are_bytes", 0x1000, {0x5A, 0x02, 0xF4, 0x01, 0x02, 0xF4, 0x03, 0x04}, "cmpcs.h #201, #2, #403, #4", 8, k_plain},
    golden_case{"movcu_h_immediate_stays_half", 0x1000, {0x5A, 0x08, 0xF4, 0x34, 0x12, 0x05, 0x63, 0x06}, "movcu.h #1234, #5, [R3], #6", 8, k_plain},
    golden_case{"cmpc_b_immediate_byte", 0x1000, {0x58, 0x00, 0xF4, 0x05, 0x03, 0x63, 0x04}, "cmpc.b  #5, #3, [R3], #4", 7, k_plain},
    golden_case{"clrtlb_immediate_is_word", 0x1000, {0xFE, 0xF4, 0x78, 0x56, 0x34, 0x12}, "clrtlb  #78", 6, k_plain},
    golden_case{"xch_format2_two_fields", 0x1000, {0x45, 0xE0, 0x61, 0x62}, "xch.w   R1, R2", 4, k_plain},
    golden_case{"xch_format1", 0x1000, {0x41, 0x01, 0x62}, "xch.b   R1, [R2]", 3, k_plain},
    golden_case{"caxi_stays_format1", 0x1000, {0x4C, 0x81, 0x62}, "caxi    R1, [R2]", 3, k_plain}
), case_name);

}  // namespace
