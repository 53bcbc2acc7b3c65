// Data moves and conversions: MOV, MOVEA, MOVS, MOVZ, MOVT, RVBIT, RVBYT, MOV.D, XCH.
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_mov_b()
{
    not_built("MOV.B");
}

uint32_t v60::op_mov_h()
{
    not_built("MOV.H");
}

uint32_t v60::op_mov_w()
{
    not_built("MOV.W");
}

uint32_t v60::op_mov_d()
{
    not_built("MOV.D");
}

uint32_t v60::op_movea_b()
{
    not_built("MOVEA.B");
}

uint32_t v60::op_movea_h()
{
    not_built("MOVEA.H");
}

uint32_t v60::op_movea_w()
{
    not_built("MOVEA.W");
}

uint32_t v60::op_movs_bh()
{
    not_built("MOVS.BH");
}

uint32_t v60::op_movs_bw()
{
    not_built("MOVS.BW");
}

uint32_t v60::op_movs_hw()
{
    not_built("MOVS.HW");
}

uint32_t v60::op_movz_bh()
{
    not_built("MOVZ.BH");
}

uint32_t v60::op_movz_bw()
{
    not_built("MOVZ.BW");
}

uint32_t v60::op_movz_hw()
{
    not_built("MOVZ.HW");
}

uint32_t v60::op_movt_hb()
{
    not_built("MOVT.HB");
}

uint32_t v60::op_movt_wb()
{
    not_built("MOVT.WB");
}

uint32_t v60::op_movt_wh()
{
    not_built("MOVT.WH");
}

uint32_t v60::op_rvbit()
{
    not_built("RVBIT");
}

uint32_t v60::op_rvbyt()
{
    not_built("RVBYT");
}

uint32_t v60::op_xch_b()
{
    not_built("XCH.B");
}

uint32_t v60::op_xch_h()
{
    not_built("XCH.H");
}

uint32_t v60::op_xch_w()
{
    not_built("XCH.W");
}
