// Integer arithmetic and logic: add, subtract, compare, logic, multiply, divide,
// remainder, shifts, rotates and the single-bit instructions.
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_add_b()
{
    not_built("ADD.B");
}

uint32_t v60::op_add_h()
{
    not_built("ADD.H");
}

uint32_t v60::op_add_w()
{
    not_built("ADD.W");
}

uint32_t v60::op_addc_b()
{
    not_built("ADDC.B");
}

uint32_t v60::op_addc_h()
{
    not_built("ADDC.H");
}

uint32_t v60::op_addc_w()
{
    not_built("ADDC.W");
}

uint32_t v60::op_sub_b()
{
    not_built("SUB.B");
}

uint32_t v60::op_sub_h()
{
    not_built("SUB.H");
}

uint32_t v60::op_sub_w()
{
    not_built("SUB.W");
}

uint32_t v60::op_subc_b()
{
    not_built("SUBC.B");
}

uint32_t v60::op_subc_h()
{
    not_built("SUBC.H");
}

uint32_t v60::op_subc_w()
{
    not_built("SUBC.W");
}

uint32_t v60::op_cmp_b()
{
    not_built("CMP.B");
}

uint32_t v60::op_cmp_h()
{
    not_built("CMP.H");
}

uint32_t v60::op_cmp_w()
{
    not_built("CMP.W");
}

uint32_t v60::op_and_b()
{
    not_built("AND.B");
}

uint32_t v60::op_and_h()
{
    not_built("AND.H");
}

uint32_t v60::op_and_w()
{
    not_built("AND.W");
}

uint32_t v60::op_or_b()
{
    not_built("OR.B");
}

uint32_t v60::op_or_h()
{
    not_built("OR.H");
}

uint32_t v60::op_or_w()
{
    not_built("OR.W");
}

uint32_t v60::op_xor_b()
{
    not_built("XOR.B");
}

uint32_t v60::op_xor_h()
{
    not_built("XOR.H");
}

uint32_t v60::op_xor_w()
{
    not_built("XOR.W");
}

uint32_t v60::op_not_b()
{
    not_built("NOT.B");
}

uint32_t v60::op_not_h()
{
    not_built("NOT.H");
}

uint32_t v60::op_not_w()
{
    not_built("NOT.W");
}

uint32_t v60::op_neg_b()
{
    not_built("NEG.B");
}

uint32_t v60::op_neg_h()
{
    not_built("NEG.H");
}

uint32_t v60::op_neg_w()
{
    not_built("NEG.W");
}

uint32_t v60::op_mul_b()
{
    not_built("MUL.B");
}

uint32_t v60::op_mul_h()
{
    not_built("MUL.H");
}

uint32_t v60::op_mul_w()
{
    not_built("MUL.W");
}

uint32_t v60::op_mulu_b()
{
    not_built("MULU.B");
}

uint32_t v60::op_mulu_h()
{
    not_built("MULU.H");
}

uint32_t v60::op_mulu_w()
{
    not_built("MULU.W");
}

uint32_t v60::op_div_b()
{
    not_built("DIV.B");
}

uint32_t v60::op_div_h()
{
    not_built("DIV.H");
}

uint32_t v60::op_div_w()
{
    not_built("DIV.W");
}

uint32_t v60::op_divu_b()
{
    not_built("DIVU.B");
}

uint32_t v60::op_divu_h()
{
    not_built("DIVU.H");
}

uint32_t v60::op_divu_w()
{
    not_built("DIVU.W");
}

uint32_t v60::op_rem_b()
{
    not_built("REM.B");
}

uint32_t v60::op_rem_h()
{
    not_built("REM.H");
}

uint32_t v60::op_rem_w()
{
    not_built("REM.W");
}

uint32_t v60::op_remu_b()
{
    not_built("REMU.B");
}

uint32_t v60::op_remu_h()
{
    not_built("REMU.H");
}

uint32_t v60::op_remu_w()
{
    not_built("REMU.W");
}

uint32_t v60::op_shl_b()
{
    not_built("SHL.B");
}

uint32_t v60::op_shl_h()
{
    not_built("SHL.H");
}

uint32_t v60::op_shl_w()
{
    not_built("SHL.W");
}

uint32_t v60::op_sha_b()
{
    not_built("SHA.B");
}

uint32_t v60::op_sha_h()
{
    not_built("SHA.H");
}

uint32_t v60::op_sha_w()
{
    not_built("SHA.W");
}

uint32_t v60::op_rot_b()
{
    not_built("ROT.B");
}

uint32_t v60::op_rot_h()
{
    not_built("ROT.H");
}

uint32_t v60::op_rot_w()
{
    not_built("ROT.W");
}

uint32_t v60::op_rotc_b()
{
    not_built("ROTC.B");
}

uint32_t v60::op_rotc_h()
{
    not_built("ROTC.H");
}

uint32_t v60::op_rotc_w()
{
    not_built("ROTC.W");
}

uint32_t v60::op_mulx()
{
    not_built("MULX");
}

uint32_t v60::op_mulux()
{
    not_built("MULUX");
}

uint32_t v60::op_divx()
{
    not_built("DIVX");
}

uint32_t v60::op_divux()
{
    not_built("DIVUX");
}

uint32_t v60::op_test1()
{
    not_built("TEST1");
}

uint32_t v60::op_set1()
{
    not_built("SET1");
}

uint32_t v60::op_clr1()
{
    not_built("CLR1");
}

uint32_t v60::op_not1()
{
    not_built("NOT1");
}
