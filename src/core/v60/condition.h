#pragma once

// The sixteen conditions that TRAP and SETF select by number, in the order
// of the conditional branches' opcodes (BV, BNV, BL, BNL, BE, BNE, BNH, BH,
// BN, BP, BR, -, BLT, BGE, BLE, BGT). The branches themselves have one
// handler per condition and decode nothing at run time; these two
// instructions take the number from an operand.

#include "core/v60/v60.h"

// The flag bytes must already be 0 or 1 (normalize_flags): the signed
// conditions compare S with OV as stored.
inline bool v60_condition(const v60& c, uint32_t cc)
{
    const bool cy = c.m_cy, ov = c.m_ov, s = c.m_s, z = c.m_z;
    switch (cc & 0xF) {
    case 0: return ov;
    case 1: return !ov;
    case 2: return cy;
    case 3: return !cy;
    case 4: return z;
    case 5: return !z;
    case 6: return cy || z;
    case 7: return !(cy || z);
    case 8: return s;
    case 9: return !s;
    case 10: return true;
    case 11: return false;
    case 12: return s != ov;
    case 13: return s == ov;
    case 14: return z || (s != ov);
    default: return !(z || (s != ov));
    }
}
