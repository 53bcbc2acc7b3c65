// Instructions without operand and single-operand (format III) instructions.
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_brk()
{
    not_built("BRK");
}

uint32_t v60::op_brkv()
{
    not_built("BRKV");
}

uint32_t v60::op_rsr()
{
    not_built("RSR");
}

uint32_t v60::op_trapfl()
{
    not_built("TRAPFL");
}

uint32_t v60::op_dispose()
{
    not_built("DISPOSE");
}

uint32_t v60::op_nop()
{
    not_built("NOP");
}

uint32_t v60::op_dec_b()
{
    not_built("DEC.B");
}

uint32_t v60::op_dec_h()
{
    not_built("DEC.H");
}

uint32_t v60::op_dec_w()
{
    not_built("DEC.W");
}

uint32_t v60::op_jmp()
{
    not_built("JMP");
}

uint32_t v60::op_inc_b()
{
    not_built("INC.B");
}

uint32_t v60::op_inc_h()
{
    not_built("INC.H");
}

uint32_t v60::op_inc_w()
{
    not_built("INC.W");
}

uint32_t v60::op_prepare()
{
    not_built("PREPARE");
}

uint32_t v60::op_tasi()
{
    not_built("TASI");
}

uint32_t v60::op_ret()
{
    not_built("RET");
}

uint32_t v60::op_popm()
{
    not_built("POPM");
}

uint32_t v60::op_pop()
{
    not_built("POP");
}

uint32_t v60::op_jsr()
{
    not_built("JSR");
}

uint32_t v60::op_retiu()
{
    not_built("RETIU");
}

uint32_t v60::op_pushm()
{
    not_built("PUSHM");
}

uint32_t v60::op_push()
{
    not_built("PUSH");
}

uint32_t v60::op_test_b()
{
    not_built("TEST.B");
}

uint32_t v60::op_test_h()
{
    not_built("TEST.H");
}

uint32_t v60::op_test_w()
{
    not_built("TEST.W");
}

uint32_t v60::op_getpsw()
{
    not_built("GETPSW");
}

uint32_t v60::op_trap()
{
    not_built("TRAP");
}

uint32_t v60::op_retis()
{
    not_built("RETIS");
}

uint32_t v60::op_sttask()
{
    not_built("STTASK");
}

uint32_t v60::op_clrtlb()
{
    not_built("CLRTLB");
}
