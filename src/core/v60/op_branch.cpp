// Branches and counted loops.
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_bv8()
{
    not_built("BV (disp8)");
}

uint32_t v60::op_bnv8()
{
    not_built("BNV (disp8)");
}

uint32_t v60::op_bl8()
{
    not_built("BL (disp8)");
}

uint32_t v60::op_bnl8()
{
    not_built("BNL (disp8)");
}

uint32_t v60::op_be8()
{
    not_built("BE (disp8)");
}

uint32_t v60::op_bne8()
{
    not_built("BNE (disp8)");
}

uint32_t v60::op_bnh8()
{
    not_built("BNH (disp8)");
}

uint32_t v60::op_bh8()
{
    not_built("BH (disp8)");
}

uint32_t v60::op_bn8()
{
    not_built("BN (disp8)");
}

uint32_t v60::op_bp8()
{
    not_built("BP (disp8)");
}

uint32_t v60::op_br8()
{
    not_built("BR (disp8)");
}

uint32_t v60::op_blt8()
{
    not_built("BLT (disp8)");
}

uint32_t v60::op_bge8()
{
    not_built("BGE (disp8)");
}

uint32_t v60::op_ble8()
{
    not_built("BLE (disp8)");
}

uint32_t v60::op_bgt8()
{
    not_built("BGT (disp8)");
}

uint32_t v60::op_bv16()
{
    not_built("BV (disp16)");
}

uint32_t v60::op_bnv16()
{
    not_built("BNV (disp16)");
}

uint32_t v60::op_bl16()
{
    not_built("BL (disp16)");
}

uint32_t v60::op_bnl16()
{
    not_built("BNL (disp16)");
}

uint32_t v60::op_be16()
{
    not_built("BE (disp16)");
}

uint32_t v60::op_bne16()
{
    not_built("BNE (disp16)");
}

uint32_t v60::op_bnh16()
{
    not_built("BNH (disp16)");
}

uint32_t v60::op_bh16()
{
    not_built("BH (disp16)");
}

uint32_t v60::op_bn16()
{
    not_built("BN (disp16)");
}

uint32_t v60::op_bp16()
{
    not_built("BP (disp16)");
}

uint32_t v60::op_br16()
{
    not_built("BR (disp16)");
}

uint32_t v60::op_blt16()
{
    not_built("BLT (disp16)");
}

uint32_t v60::op_bge16()
{
    not_built("BGE (disp16)");
}

uint32_t v60::op_ble16()
{
    not_built("BLE (disp16)");
}

uint32_t v60::op_bgt16()
{
    not_built("BGT (disp16)");
}

uint32_t v60::branch16()
{
    not_built("taken long branch");
}

uint32_t v60::loop_branch()
{
    not_built("taken counted loop");
}

uint32_t v60::op_dbv(uint32_t)
{
    not_built("DBV");
}

uint32_t v60::op_dbl(uint32_t)
{
    not_built("DBL");
}

uint32_t v60::op_dbe(uint32_t)
{
    not_built("DBE");
}

uint32_t v60::op_dbnh(uint32_t)
{
    not_built("DBNH");
}

uint32_t v60::op_dbn(uint32_t)
{
    not_built("DBN");
}

uint32_t v60::op_dbr(uint32_t)
{
    not_built("DBR");
}

uint32_t v60::op_dblt(uint32_t)
{
    not_built("DBLT");
}

uint32_t v60::op_dble(uint32_t)
{
    not_built("DBLE");
}

uint32_t v60::op_dbnv(uint32_t)
{
    not_built("DBNV");
}

uint32_t v60::op_dbnl(uint32_t)
{
    not_built("DBNL");
}

uint32_t v60::op_dbne(uint32_t)
{
    not_built("DBNE");
}

uint32_t v60::op_dbh(uint32_t)
{
    not_built("DBH");
}

uint32_t v60::op_dbp(uint32_t)
{
    not_built("DBP");
}

uint32_t v60::op_tb(uint32_t)
{
    not_built("TB");
}

uint32_t v60::op_dbge(uint32_t)
{
    not_built("DBGE");
}

uint32_t v60::op_dbgt(uint32_t)
{
    not_built("DBGT");
}
