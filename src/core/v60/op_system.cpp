// System and I/O instructions.
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_ldtask()
{
    not_built("LDTASK");
}

uint32_t v60::op_stpr()
{
    not_built("STPR");
}

uint32_t v60::op_clrtlba()
{
    not_built("CLRTLBA");
}

uint32_t v60::op_ldpr()
{
    not_built("LDPR");
}

uint32_t v60::op_updpsw_w()
{
    not_built("UPDPSW.W");
}

uint32_t v60::op_updpsw_h()
{
    not_built("UPDPSW.H");
}

uint32_t v60::op_in_b()
{
    not_built("IN.B");
}

uint32_t v60::op_in_h()
{
    not_built("IN.H");
}

uint32_t v60::op_in_w()
{
    not_built("IN.W");
}

uint32_t v60::op_out_b()
{
    not_built("OUT.B");
}

uint32_t v60::op_out_h()
{
    not_built("OUT.H");
}

uint32_t v60::op_out_w()
{
    not_built("OUT.W");
}

uint32_t v60::op_setf()
{
    not_built("SETF");
}

uint32_t v60::op_bsr()
{
    not_built("BSR");
}

uint32_t v60::op_call()
{
    not_built("CALL");
}

uint32_t v60::op_chlvl()
{
    not_built("CHLVL");
}

uint32_t v60::op_chkar()
{
    not_built("CHKAR");
}

uint32_t v60::op_chkaw()
{
    not_built("CHKAW");
}

uint32_t v60::op_chkae()
{
    not_built("CHKAE");
}
