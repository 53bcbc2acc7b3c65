// The encoder against byte sequences worked out by hand from the V60
// encoding rules, so the other V60 tests can trust what it produces.

#include "v60_encoder.h"

#include <gtest/gtest.h>

using namespace v60enc;
using bytes = std::vector<uint8_t>;

namespace {

// Checks the encoder at three levels: one operand field, a whole instruction, and a short program
// with branches bound later. The first two run over tables in which a row holds the input and the
// exact bytes, so a new encoding is covered by adding a row. A further test feeds in operands that
// do not fit and expects an exception instead of truncated bytes. The field level comes first
// because instructions are built from the same fields, so a failure there usually explains those
// further down.
struct field_case {
    const char* name;
    operand op;
    // Operand size as a power of two: 0 is a byte, 1 a halfword, 2 a word. It sets how many bytes
    // an immediate takes: 0xAB at size 0 gives F4 AB, while 0xBEEF at size 1 gives F4 EF BE, low
    // byte first.
    int size;
    // Needed to tell modes apart: with bits 7-5 equal to 4, m set means autoincrement (0x89 for
    // R9) and m clear an indirect 8-bit displacement (0x84 for R4).
    bool m;
    bytes expected;
};

// First byte: bits 7-5 mode, bits 4-0 register; the m bit travels outside.
const field_case field_cases[] = {
    {"register", R(5), 2, true, {0x65}},
    {"register_indirect", ind(7), 2, false, {0x67}},
    {"disp8", disp(1, -1), 2, false, {0x01, 0xFF}},
    {"disp16", disp(2, 0x1234), 2, false, {0x22, 0x34, 0x12}},
    {"disp32", disp(3, 0x12345678), 2, false, {0x43, 0x78, 0x56, 0x34, 0x12}},
    {"disp8_forced_16", disp(3, 5, 16), 2, false, {0x23, 0x05, 0x00}},
    {"disp_indirect8", disp_ind(4, 0x10), 2, false, {0x84, 0x10}},
    {"disp_indirect8_negative", disp_ind(4, -2), 2, false, {0x84, 0xFE}},
    {"disp_indirect16_forced", disp_ind(4, -2, 16), 2, false, {0xA4, 0xFE, 0xFF}},
    {"disp_indirect32", disp_ind(4, 0x100000), 2, false, {0xC4, 0x00, 0x00, 0x10, 0x00}},
    {"double_disp8", dbl(6, 1, 2), 2, true, {0x06, 0x01, 0x02}},
    {"double_disp16", dbl(6, 0x100, 2), 2, true, {0x26, 0x00, 0x01, 0x02, 0x00}},
    {"double_disp32", dbl(6, 1, 0x10000), 2, true, {0x46, 1, 0, 0, 0, 0, 0, 1, 0}},
    {"autoincrement", inc(9), 2, true, {0x89}},
    {"autodecrement", dec(9), 2, true, {0xA9}},
    {"disp_indexed8", idx(1, 4, 2), 2, true, {0xC2, 0x01, 0x04}},
    {"disp_indexed16", idx(1, 0x400, 2), 2, true, {0xC2, 0x21, 0x00, 0x04}},
    {"disp_indexed32", idx(1, 0x40000, 2), 2, true, {0xC2, 0x41, 0x00, 0x00, 0x04, 0x00}},
    {"reg_indirect_indexed", ind_idx(31, 30), 2, true, {0xDE, 0x7F}},
    {"disp_indirect_indexed8", disp_ind_idx(1, 4, 2), 2, true, {0xC2, 0x81, 0x04}},
    {"disp_indirect_indexed16", disp_ind_idx(1, 4, 2, 16), 2, true, {0xC2, 0xA1, 0x04, 0x00}},
    {"disp_indirect_indexed32", disp_ind_idx(1, 4, 2, 32), 2, true, {0xC2, 0xC1, 4, 0, 0, 0}},
    {"quick", quick(7), 2, false, {0xE7}},
    {"immediate_byte", imm(0xAB), 0, false, {0xF4, 0xAB}},
    {"immediate_half", imm(0xBEEF), 1, false, {0xF4, 0xEF, 0xBE}},
    {"immediate_word", imm(0xDEADBEEF), 2, false, {0xF4, 0xEF, 0xBE, 0xAD, 0xDE}},
    {"pc_disp8", pc(-3), 2, false, {0xF0, 0xFD}},
    {"pc_disp16", pc(0x200), 2, false, {0xF1, 0x00, 0x02}},
    {"pc_disp32", pc(0x20000), 2, false, {0xF2, 0x00, 0x00, 0x02, 0x00}},
    {"direct", direct(0x00FF1234), 2, false, {0xF3, 0x34, 0x12, 0xFF, 0x00}},
    {"pc_disp_indirect8", pc_ind(8), 2, false, {0xF8, 0x08}},
    {"pc_disp_indirect16", pc_ind(8, 16), 2, false, {0xF9, 0x08, 0x00}},
    {"pc_disp_indirect32", pc_ind(8, 32), 2, false, {0xFA, 0x08, 0, 0, 0}},
    {"direct_deferred", direct_ind(0x1000), 2, false, {0xFB, 0x00, 0x10, 0, 0}},
    {"pc_double_disp8", pc_dbl(1, 2), 2, false, {0xFC, 0x01, 0x02}},
    {"pc_double_disp16", pc_dbl(1, 2, 16), 2, false, {0xFD, 1, 0, 2, 0}},
    {"pc_double_disp32", pc_dbl(1, 2, 32), 2, false, {0xFE, 1, 0, 0, 0, 2, 0, 0, 0}},
    {"pc_disp_indexed8", pc_idx(0x10, 3), 2, true, {0xC3, 0xF0, 0x10}},
    {"pc_disp_indexed16", pc_idx(0x10, 3, 16), 2, true, {0xC3, 0xF1, 0x10, 0x00}},
    {"pc_disp_indexed32", pc_idx(0x10, 3, 32), 2, true, {0xC3, 0xF2, 0x10, 0, 0, 0}},
    {"direct_indexed", direct_idx(0x2000, 3), 2, true, {0xC3, 0xF3, 0x00, 0x20, 0, 0}},
    {"pc_disp_indirect_indexed8", pc_ind_idx(0x10, 3), 2, true, {0xC3, 0xF8, 0x10}},
    {"pc_disp_indirect_indexed16", pc_ind_idx(0x10, 3, 16), 2, true, {0xC3, 0xF9, 0x10, 0}},
    {"pc_disp_indirect_indexed32", pc_ind_idx(0x10, 3, 32), 2, true, {0xC3, 0xFA, 0x10, 0, 0, 0}},
    {"direct_deferred_indexed", direct_ind_idx(0x2000, 3), 2, true, {0xC3, 0xFB, 0x00, 0x20, 0, 0}},
    {"raw", raw_field(true, {0xE0}), 2, true, {0xE0}},
};

TEST(EncoderField, EncodesModeBytes)
{
    for (const field_case& c : field_cases) {
        // Names the row in a failure message, since the loop goes on after a failed EXPECT and the
        // line number is the same for all rows.
        SCOPED_TRACE(c.name);
        const field f = encode_field(c.op, c.size);
        EXPECT_EQ(f.m, c.m);
        // Index modes put a byte for the index register before the base field: idx(1, 4, 2) gives
        // C2 (mode 6, R2), then 01 04, the plain 8-bit displacement field of R1.
        EXPECT_EQ(f.bytes, c.expected);
    }
}

struct insn_case {
    const char* name;
    const char* mnemonic;
    std::vector<operand> ops;
    // With automatic the encoder picks the format. Forcing form::II reaches the long encoding of
    // two registers, which would otherwise come out as format I.
    form f;
    bytes expected;
};

// In format I, d says which operand sits in the format byte: 0x23 is m 0, d 1, R3 as operand 2,
// and 0x43 is m 1, d 0, R3 as operand 1. When both are registers, operand 2 goes there: ADD.W R1,
// R2 gives 0x62, then 0x61 for R1. Branches take the short opcode when the displacement fits a
// signed byte, so BNE by 0x100 needs the 16-bit form, 0x75.
const insn_case insn_cases[] = {
    // Format V
    {"halt", "HALT", {}, form::automatic, {0x00}},
    {"nop", "NOP", {}, form::automatic, {0xCD}},
    // Format I: format byte 0 m d rrrrr; the register leaves the field list.
    {"format1_register_is_operand2", "MOV.W", {disp(1, 4), R(3)}, form::automatic, {0x2D, 0x23, 0x01, 0x04}},
    {"format1_register_is_operand1", "MOV.W", {R(3), inc(1)}, form::automatic, {0x2D, 0x43, 0x81}},
    {"format1_both_registers", "ADD.W", {R(1), R(2)}, form::automatic, {0x84, 0x62, 0x61}},
    // Format II: format byte 1 m1 m2 00000, then both fields.
    {"format2", "MOV.B", {inc(1), disp(2, 1)}, form::automatic, {0x09, 0xC0, 0x81, 0x02, 0x01}},
    {"format2_forced_with_registers", "ADD.W", {R(1), R(2)}, form::II, {0x84, 0xE0, 0x61, 0x62}},
    {"format2_immediate_takes_size1", "MOVS.BW", {imm(0x80), ind(4)}, form::automatic, {0x0C, 0x80, 0xF4, 0x80, 0x64}},
    {"format2_shift_count_is_a_byte", "SHL.W", {imm(3), ind(4)}, form::automatic, {0xAD, 0x80, 0xF4, 0x03, 0x64}},
    // Format III: the opcode's bit 0 is the m bit.
    {"format3_m0", "INC.W", {ind(2)}, form::automatic, {0xDC, 0x62}},
    {"format3_m1", "INC.W", {R(2)}, form::automatic, {0xDD, 0x62}},
    {"format3_immediate", "PUSH", {imm(0x12345678)}, form::automatic, {0xEE, 0xF4, 0x78, 0x56, 0x34, 0x12}},
    {"format3_halfword_immediate", "RETIU", {imm(8)}, form::automatic, {0xEA, 0xF4, 0x08, 0x00}},
    // Format IV
    {"branch8", "BR", {rel(-2)}, form::automatic, {0x6A, 0xFE}},
    {"branch16", "BNE", {rel(0x100)}, form::automatic, {0x75, 0x00, 0x01}},
    {"branch16_forced", "BGT", {rel(4, 16)}, form::automatic, {0x7F, 0x04, 0x00}},
    {"bsr", "BSR", {rel(-3)}, form::automatic, {0x48, 0xFD, 0xFF}},
    // Format VI: sub-operation in bits 7-5, register in 4-0
    {"dbr", "DBR", {R(4), rel(-6)}, form::automatic, {0xC6, 0xA4, 0xFA, 0xFF}},
    {"tb", "TB", {R(31), rel(8)}, form::automatic, {0xC7, 0xBF, 0x08, 0x00}},
    {"dbgt", "DBGT", {R(0), rel(0)}, form::automatic, {0xC7, 0xE0, 0x00, 0x00}},
    // Floating point: 5C with 1 m1 m2 sub
    {"movf", "MOVF.S", {R(1), R(2)}, form::automatic, {0x5C, 0xE8, 0x61, 0x62}},
    {"addf_memory", "ADDF.S", {ind(1), R(2)}, form::automatic, {0x5C, 0xB8, 0x61, 0x62}},
    {"cvt_sw", "CVT.SW", {ind(1), ind(2)}, form::automatic, {0x5F, 0x81, 0x61, 0x62}},
    // Format VII-a, -b, -c: 0 m1 m2 sub, lengths as bytes (bit 7: register)
    {"movcu", "MOVCU.B", {ind(1), len(5), ind(2), len_reg(3)}, form::automatic,
     {0x58, 0x08, 0x61, 0x05, 0x62, 0x83}},
    {"cmpc_m_bits", "CMPC.B", {R(1), len(1), inc(2), len(2)}, form::automatic,
     {0x58, 0x60, 0x61, 0x01, 0x82, 0x02}},
    {"schcu", "SCHCU.B", {ind(1), len(4), imm(0x41)}, form::automatic, {0x58, 0x18, 0x61, 0x04, 0xF4, 0x41}},
    {"movbsu", "MOVBSU", {disp(1, 6), len(3), disp(2, 7)}, form::automatic, {0x5B, 0x08, 0x01, 0x06, 0x03, 0x02, 0x07}},
    {"extbfz", "EXTBFZ", {ind(1), len(4), R(2)}, form::automatic, {0x5D, 0x29, 0x61, 0x04, 0x62}},
    {"insbfr", "INSBFR", {R(1), ind(2), len(8)}, form::automatic, {0x5D, 0x58, 0x61, 0x62, 0x08}},
    {"adddc", "ADDDC", {R(1), R(2), len(0)}, form::automatic, {0x59, 0x60, 0x61, 0x62, 0x00}},
};

TEST(EncoderInsn, EncodesInstructions)
{
    for (const insn_case& c : insn_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.mnemonic, c.ops, c.f), c.expected);
    }
}

TEST(EncoderErrors, RejectsWhatCannotBeEncoded)
{
    EXPECT_THROW(encode("FROB", {}), std::invalid_argument);
    EXPECT_THROW(encode("MOV.W", {R(1)}), std::invalid_argument);
    // One above the largest value that a byte immediate holds.
    EXPECT_THROW(encode("MOV.B", {imm(0x100), R(1)}), std::invalid_argument);
    // The value 1 would fit at any width, so this is not another range check.
    EXPECT_THROW(encode("MOV.D", {imm(1), R(1)}), std::invalid_argument);
    EXPECT_THROW(encode("BR", {rel(0x10000)}), std::invalid_argument);
    // 200 would fit a 16-bit displacement, but a forced width is not widened, and a signed byte
    // ends at 127.
    EXPECT_THROW(encode("BR", {rel(200, 8)}), std::invalid_argument);
    EXPECT_THROW(encode("MOV.W", {disp(1, 300, 8), R(2)}), std::invalid_argument);
    // The register number has five bits, so 31 is the last one.
    EXPECT_THROW(encode("MOV.W", {R(32), R(2)}), std::invalid_argument);
    EXPECT_THROW(encode("MOV.W", {ind(1), ind(2)}, form::I), std::invalid_argument);
    // The third operand must be a length, made with len or len_reg, not an addressing mode.
    EXPECT_THROW(encode("INSBFR", {R(1), ind(2), ind(3)}), std::invalid_argument);
    // quick and len check their range when the operand is built, so no call to encode is needed
    // here.
    EXPECT_THROW(quick(16), std::invalid_argument);
    // Seven bits are left for a length because bit 7 marks a register, as in 0x83 for len_reg(3).
    EXPECT_THROW(len(128), std::invalid_argument);
}

TEST(EncoderAssembler, BranchesCountFromTheOpcode)
{
    assembler a(0x1000);
    const uint32_t top = a.emit("NOP");
    a.branch("BR", top);                           // at 0x1001: back 1
    // The target is not known yet, so the displacement gets 16 bits even though the final
    // distance, 8, would fit in a byte.
    const uint32_t fwd = a.branch_forward("BE");   // at 0x1003, 16-bit
    const uint32_t loop = a.loop_forward("DBR", 2);  // at 0x1006
    a.emit("NOP");
    // The second NOP is at 0x100A, so here() is 0x100B, and 0x100B - 0x1003 gives 08 00.
    a.bind(fwd, a.here());
    // A forward slot may also be bound backwards: 0x1000 - 0x1006 is -6, stored as FA FF.
    a.bind(loop, top);
    // The extra parentheses keep the preprocessor from splitting the braced list into macro
    // arguments at its commas.
    EXPECT_EQ(a.code(), (bytes{0xCD, 0x6A, 0xFF, 0x74, 0x08, 0x00, 0xC6, 0xA2, 0xFA, 0xFF, 0xCD}));
}

}  // namespace
