// Single-precision floating point (group 5C) and conversions (group 5F).
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_cmpf_s()
{
    not_built("CMPF.S");
}

uint32_t v60::op_movf_s()
{
    not_built("MOVF.S");
}

uint32_t v60::op_negf_s()
{
    not_built("NEGF.S");
}

uint32_t v60::op_absf_s()
{
    not_built("ABSF.S");
}

uint32_t v60::op_sclf_s()
{
    not_built("SCLF.S");
}

uint32_t v60::op_addf_s()
{
    not_built("ADDF.S");
}

uint32_t v60::op_subf_s()
{
    not_built("SUBF.S");
}

uint32_t v60::op_mulf_s()
{
    not_built("MULF.S");
}

uint32_t v60::op_divf_s()
{
    not_built("DIVF.S");
}

uint32_t v60::op_cvt_ws()
{
    not_built("CVT.WS");
}

uint32_t v60::op_cvt_sw()
{
    not_built("CVT.SW");
}
