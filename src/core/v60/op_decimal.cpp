// Packed-decimal instructions of group 59.
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_adddc()
{
    not_built("ADDDC");
}

uint32_t v60::op_subdc()
{
    not_built("SUBDC");
}

uint32_t v60::op_subrdc()
{
    not_built("SUBRDC");
}

uint32_t v60::op_cvtd_pz()
{
    not_built("CVTD.PZ");
}

uint32_t v60::op_cvtd_zp()
{
    not_built("CVTD.ZP");
}
