// Opcode dispatch: the main table, the group tables behind the two-byte
// opcodes, and what happens on opcodes without an instruction.

#include "core/v60/dispatch.h"

namespace {

// Turns a member function into a plain function taking the CPU, the form the tables store. The
// target is a template argument, so the wrapper looks nothing up at run time.
template <uint32_t (v60::*H)()>
uint32_t call(v60& cpu)
{
    return (cpu.*H)();
}

// Format III instructions come in opcode pairs whose bit 0 is the m bit of
// the addressing field; the table hands it to the shared handler.
template <uint32_t (v60::*H)(), uint8_t M>
uint32_t call_m(v60& cpu)
{
    // Must be set before the handler runs, because decoding the addressing field combines m_fieldm
    // with the field byte. Opcode 0xD0 thus reaches op_dec_b with m = 0, and 0xD1 reaches the same
    // handler with m = 1.
    cpu.m_fieldm = M;
    return (cpu.*H)();
}

using loop_entry = uint32_t (*)(v60&, uint32_t);

// The loop handlers take the register number as an argument, so they need their own wrapper and
// table type.
template <uint32_t (v60::*H)(uint32_t)>
uint32_t call_loop(v60& cpu, uint32_t reg)
{
    return (cpu.*H)(reg);
}

}  // namespace

#define H(name) &call<&v60::name>
// Expands to two neighbouring entries, even opcode first; four pairs fill a row of eight.
#define PAIR(name) &call_m<&v60::name, 0>, &call_m<&v60::name, 1>
#define U H(op_unhandled)

// Rows 6 and 7 are the branches with 8- and 16-bit displacements; from 0xD0
// on, each instruction takes an even/odd pair.
const v60::handler v60_main_table[256] = {
    // 0x00
    H(op_halt), H(op_ldtask), H(op_stpr), U, U, U, U, U,
    H(op_rvbit), H(op_mov_b), H(op_movs_bh), H(op_movz_bh), H(op_movs_bw), H(op_movz_bw), U, U,
    // 0x10
    H(op_clrtlba), U, H(op_ldpr), H(op_updpsw_w), U, U, U, U,
    U, H(op_movt_hb), U, H(op_mov_h), H(op_movs_hw), H(op_movz_hw), U, U,
    // 0x20
    H(op_in_b), H(op_out_b), H(op_in_h), H(op_out_h), H(op_in_w), H(op_out_w), U, U,
    U, H(op_movt_wb), U, H(op_movt_wh), H(op_rvbyt), H(op_mov_w), U, U,
    // 0x30
    U, U, U, U, U, U, U, U,
    H(op_not_b), H(op_neg_b), H(op_not_h), H(op_neg_h), H(op_not_w), H(op_neg_w), U, H(op_mov_d),
    // 0x40
    H(op_movea_b), H(op_xch_b), H(op_movea_h), H(op_xch_h), H(op_movea_w), H(op_xch_w), U, H(op_setf),
    H(op_bsr), H(op_call), H(op_updpsw_h), H(op_chlvl), U, H(op_chkar), H(op_chkaw), H(op_chkae),
    // 0x50 (0x5E, the double-precision group, is not carried out)
    H(op_rem_b), H(op_remu_b), H(op_rem_h), H(op_remu_h), H(op_rem_w), H(op_remu_w), U, U,
    H(op_58), H(op_59), H(op_5A), H(op_5B), H(op_5C), H(op_5D), U, H(op_5F),
    // 0x60
    H(op_bv8), H(op_bnv8), H(op_bl8), H(op_bnl8), H(op_be8), H(op_bne8), H(op_bnh8), H(op_bh8),
    H(op_bn8), H(op_bp8), H(op_br8), U, H(op_blt8), H(op_bge8), H(op_ble8), H(op_bgt8),
    // 0x70
    H(op_bv16), H(op_bnv16), H(op_bl16), H(op_bnl16), H(op_be16), H(op_bne16), H(op_bnh16), H(op_bh16),
    H(op_bn16), H(op_bp16), H(op_br16), U, H(op_blt16), H(op_bge16), H(op_ble16), H(op_bgt16),
    // 0x80
    H(op_add_b), H(op_mul_b), H(op_add_h), H(op_mul_h), H(op_add_w), H(op_mul_w), H(op_mulx), H(op_test1),
    H(op_or_b), H(op_rot_b), H(op_or_h), H(op_rot_h), H(op_or_w), H(op_rot_w), U, U,
    // 0x90
    H(op_addc_b), H(op_mulu_b), H(op_addc_h), H(op_mulu_h), H(op_addc_w), H(op_mulu_w), H(op_mulux), H(op_set1),
    H(op_subc_b), H(op_rotc_b), H(op_subc_h), H(op_rotc_h), H(op_subc_w), H(op_rotc_w), U, U,
    // 0xA0
    H(op_and_b), H(op_div_b), H(op_and_h), H(op_div_h), H(op_and_w), H(op_div_w), H(op_divx), H(op_clr1),
    H(op_sub_b), H(op_shl_b), H(op_sub_h), H(op_shl_h), H(op_sub_w), H(op_shl_w), U, U,
    // 0xB0
    H(op_xor_b), H(op_divu_b), H(op_xor_h), H(op_divu_h), H(op_xor_w), H(op_divu_w), H(op_divux), H(op_not1),
    H(op_cmp_b), H(op_sha_b), H(op_cmp_h), H(op_sha_h), H(op_cmp_w), H(op_sha_w), U, U,
    // 0xC0
    U, U, U, U, U, U, H(loop_group_c6), H(loop_group_c7),
    H(op_brk), H(op_brkv), H(op_rsr), H(op_trapfl), H(op_dispose), H(op_nop), U, U,
    // 0xD0
    PAIR(op_dec_b), PAIR(op_dec_h), PAIR(op_dec_w), PAIR(op_jmp),
    PAIR(op_inc_b), PAIR(op_inc_h), PAIR(op_inc_w), PAIR(op_prepare),
    // 0xE0
    PAIR(op_tasi), PAIR(op_ret), PAIR(op_popm), PAIR(op_pop),
    PAIR(op_jsr), PAIR(op_retiu), PAIR(op_pushm), PAIR(op_push),
    // 0xF0
    PAIR(op_test_b), PAIR(op_test_h), PAIR(op_test_w), PAIR(op_getpsw),
    PAIR(op_trap), PAIR(op_retis), PAIR(op_sttask), PAIR(op_clrtlb),
};

// Each group has its own filler, so the fatal report names the group in which the selector had no
// instruction.
#define G58 H(op_58_unhandled)
const v60::handler v60_group_58[32] = {
    H(op_cmpc_b), H(op_cmpcf_b), H(op_cmpcs_b), G58, G58, G58, G58, G58,
    H(op_movcu_b), H(op_movcd_b), H(op_movcfu_b), H(op_movcfd_b), H(op_movcs_b), G58, G58, G58,
    G58, G58, G58, G58, G58, G58, G58, G58,
    H(op_schcu_b), H(op_schcd_b), H(op_skpcu_b), H(op_skpcd_b), G58, G58, G58, G58,
};

#define G5A H(op_5A_unhandled)
// Laid out slot for slot like group 58, with the halfword handlers in place of the byte ones. A
// selector therefore picks the same operation in both groups, and the two tables have to keep the
// same order.
const v60::handler v60_group_5A[32] = {
    H(op_cmpc_h), H(op_cmpcf_h), H(op_cmpcs_h), G5A, G5A, G5A, G5A, G5A,
    H(op_movcu_h), H(op_movcd_h), H(op_movcfu_h), H(op_movcfd_h), H(op_movcs_h), G5A, G5A, G5A,
    G5A, G5A, G5A, G5A, G5A, G5A, G5A, G5A,
    H(op_schcu_h), H(op_schcd_h), H(op_skpcu_h), H(op_skpcd_h), G5A, G5A, G5A, G5A,
};

#define G59 H(op_59_unhandled)
// Each row holds eight selectors, so the two conversions sit at 0x10 and 0x18.
const v60::handler v60_group_59[32] = {
    H(op_adddc), H(op_subdc), H(op_subrdc), G59, G59, G59, G59, G59,
    G59, G59, G59, G59, G59, G59, G59, G59,
    H(op_cvtd_pz), G59, G59, G59, G59, G59, G59, G59,
    H(op_cvtd_zp), G59, G59, G59, G59, G59, G59, G59,
};

// Not carried out: SCH0BSD, SCH1BSD, NOTBSU/D and the logical bit-string
// operations 0x10-0x1B.
#define G5B H(op_5B_unhandled)
// A handler's position is its selector: op_movbsu, first in the second row, answers to 0x08. A
// selector byte of 0x48 reaches it too, since bit 6 is masked off before indexing.
const v60::handler v60_group_5B[32] = {
    H(op_sch0bsu), G5B, H(op_sch1bsu), G5B, G5B, G5B, G5B, G5B,
    H(op_movbsu), H(op_movbsd), G5B, G5B, G5B, G5B, G5B, G5B,
    G5B, G5B, G5B, G5B, G5B, G5B, G5B, G5B,
    G5B, G5B, G5B, G5B, G5B, G5B, G5B, G5B,
};

// Not carried out: the compares CMPBFS/Z/L (0x00-0x02).
#define G5D H(op_5D_unhandled)
const v60::handler v60_group_5D[32] = {
    G5D, G5D, G5D, G5D, G5D, G5D, G5D, G5D,
    H(op_extbfs), H(op_extbfz), H(op_extbfl), G5D, G5D, G5D, G5D, G5D,
    G5D, G5D, G5D, G5D, G5D, G5D, G5D, G5D,
    H(op_insbfr), H(op_insbfl), G5D, G5D, G5D, G5D, G5D, G5D,
};

#define G5C H(op_5C_unhandled)
// Selector 0x18, the start of the last row, is op_addf_s; the three arithmetic handlers after it
// take 0x19 to 0x1B.
const v60::handler v60_group_5C[32] = {
    H(op_cmpf_s), G5C, G5C, G5C, G5C, G5C, G5C, G5C,
    H(op_movf_s), H(op_negf_s), H(op_absf_s), G5C, G5C, G5C, G5C, G5C,
    H(op_sclf_s), G5C, G5C, G5C, G5C, G5C, G5C, G5C,
    H(op_addf_s), H(op_subf_s), H(op_mulf_s), H(op_divf_s), G5C, G5C, G5C, G5C,
};

// Only the word/single conversions exist; those to and from double
// precision (0x08-0x11) are not carried out.
#define G5F H(op_5F_unhandled)
const v60::handler v60_group_5F[32] = {
    H(op_cvt_ws), H(op_cvt_sw), G5F, G5F, G5F, G5F, G5F, G5F,
    G5F, G5F, G5F, G5F, G5F, G5F, G5F, G5F,
    G5F, G5F, G5F, G5F, G5F, G5F, G5F, G5F,
    G5F, G5F, G5F, G5F, G5F, G5F, G5F, G5F,
};

namespace {

#define L(name) &call_loop<&v60::name>
// Indexed by the top three bits of the selector byte, which leaves the low five for the register.
// Selector 0xA3 gives 0xA3 >> 5 = 5 and 0xA3 & 0x1F = 3: op_dbr on register 3.
const loop_entry group_C6[8] = {
    L(op_dbv), L(op_dbl), L(op_dbe), L(op_dbnh), L(op_dbn), L(op_dbr), L(op_dblt), L(op_dble),
};
// The same selector layout as group C6, but its own handlers: 0xA3 here runs op_tb on register 3.
const loop_entry group_C7[8] = {
    L(op_dbnv), L(op_dbnl), L(op_dbne), L(op_dbh), L(op_dbp), L(op_tb), L(op_dbge), L(op_dbgt),
};

// Five bits give 0-31, which matches the 32 entries of each group table, so indexing needs no
// bounds test.
constexpr uint8_t group_index_mask = 0x1F;
constexpr uint8_t loop_reg_mask = 0x1F;
// Shifting an 8-bit selector right by five leaves 0-7, exactly the range of the two loop tables.
constexpr int loop_op_shift = 5;

}  // namespace

#undef H
#undef PAIR
#undef U
#undef L

// ---------------------------------------------------------------------------
// HALT does not stop the CPU: execution goes on with the next byte.

uint32_t v60::op_halt()
{
    return 1;
}

uint32_t v60::op_unhandled()
{
    // fetch16 takes the opcode together with the byte after it, and %02x sets only a minimum
    // width, so the report can show four digits.
    v60_fatal("Unhandled OpCode found : %02x at %08x\n", fetch16(PC()), PC());
}

// ---------------------------------------------------------------------------
// Group dispatchers. The selector byte's bits 7-5 are not part of the index:
// the handlers read bits 6 and 5 as the m bits of their two fields.

uint32_t v60::op_58()
{
    // The whole selector is kept in m_subop, not just the index, because the handler receives only
    // the CPU and still needs the m bits. Selector 0x61 runs entry 1, op_cmpcf_b, with bits 6 and
    // 5 both set.
    m_subop = fetch8(PC() + 1);
    return v60_group_58[m_subop & group_index_mask](*this);
}

uint32_t v60::op_59()
{
    m_subop = fetch8(PC() + 1);
    return v60_group_59[m_subop & group_index_mask](*this);
}

uint32_t v60::op_5A()
{
    m_subop = fetch8(PC() + 1);
    return v60_group_5A[m_subop & group_index_mask](*this);
}

uint32_t v60::op_5B()
{
    m_subop = fetch8(PC() + 1);
    return v60_group_5B[m_subop & group_index_mask](*this);
}

uint32_t v60::op_5D()
{
    m_subop = fetch8(PC() + 1);
    return v60_group_5D[m_subop & group_index_mask](*this);
}

uint32_t v60::op_5C()
{
    // Groups 5C and 5F keep the selector in m_formatbyte, where the groups above use m_subop. A
    // handler moved between the two kinds of group would have to read its m bits from the other
    // member.
    m_formatbyte = fetch8(PC() + 1);
    return v60_group_5C[m_formatbyte & group_index_mask](*this);
}

uint32_t v60::op_5F()
{
    // Selector 0x21 masks to 1 and runs op_cvt_sw, with bit 5 still available in m_formatbyte.
    m_formatbyte = fetch8(PC() + 1);
    return v60_group_5F[m_formatbyte & group_index_mask](*this);
}

uint32_t v60::loop_group_c6()
{
    // Nothing is stored in the CPU here: the register number travels as an argument, and the
    // operation is used up by the table lookup.
    const uint8_t selector = fetch8(PC() + 1);
    return group_C6[selector >> loop_op_shift](*this, selector & loop_reg_mask);
}

uint32_t v60::loop_group_c7()
{
    const uint8_t selector = fetch8(PC() + 1);
    return group_C7[selector >> loop_op_shift](*this, selector & loop_reg_mask);
}

uint32_t v60::op_58_unhandled()
{
    // The PC still points at the opcode byte, since the dispatcher reads the selector at PC + 1
    // without advancing. The selector itself is not printed; it is the byte after the reported
    // address.
    v60_fatal("Unhandled 58 opcode at PC: /%06x\n", PC());
}

uint32_t v60::op_59_unhandled()
{
    v60_fatal("Unhandled 59 opcode at PC: /%06x\n", PC());
}

uint32_t v60::op_5A_unhandled()
{
    v60_fatal("Unhandled 5A opcode at PC: /%06x\n", PC());
}

uint32_t v60::op_5B_unhandled()
{
    v60_fatal("Unhandled 5B opcode at PC: /%06x\n", PC());
}

uint32_t v60::op_5D_unhandled()
{
    v60_fatal("Unhandled 5D opcode at PC: /%06x\n", PC());
}

uint32_t v60::op_5C_unhandled()
{
    v60_fatal("Unhandled 5C opcode at %08x\n", PC());
}

uint32_t v60::op_5F_unhandled()
{
    v60_fatal("Unhandled 5F opcode at %08x\n", PC());
}
