// Character-string instructions of groups 58 (bytes) and 5A (halfwords).
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_cmpc_b()
{
    not_built("CMPC.B");
}

uint32_t v60::op_cmpcf_b()
{
    not_built("CMPCF.B");
}

uint32_t v60::op_cmpcs_b()
{
    not_built("CMPCS.B");
}

uint32_t v60::op_movcu_b()
{
    not_built("MOVCU.B");
}

uint32_t v60::op_movcd_b()
{
    not_built("MOVCD.B");
}

uint32_t v60::op_movcfu_b()
{
    not_built("MOVCFU.B");
}

uint32_t v60::op_movcfd_b()
{
    not_built("MOVCFD.B");
}

uint32_t v60::op_movcs_b()
{
    not_built("MOVCS.B");
}

uint32_t v60::op_schcu_b()
{
    not_built("SCHCU.B");
}

uint32_t v60::op_schcd_b()
{
    not_built("SCHCD.B");
}

uint32_t v60::op_skpcu_b()
{
    not_built("SKPCU.B");
}

uint32_t v60::op_skpcd_b()
{
    not_built("SKPCD.B");
}

uint32_t v60::op_cmpc_h()
{
    not_built("CMPC.H");
}

uint32_t v60::op_cmpcf_h()
{
    not_built("CMPCF.H");
}

uint32_t v60::op_cmpcs_h()
{
    not_built("CMPCS.H");
}

uint32_t v60::op_movcu_h()
{
    not_built("MOVCU.H");
}

uint32_t v60::op_movcd_h()
{
    not_built("MOVCD.H");
}

uint32_t v60::op_movcfu_h()
{
    not_built("MOVCFU.H");
}

uint32_t v60::op_movcfd_h()
{
    not_built("MOVCFD.H");
}

uint32_t v60::op_movcs_h()
{
    not_built("MOVCS.H");
}

uint32_t v60::op_schcu_h()
{
    not_built("SCHCU.H");
}

uint32_t v60::op_schcd_h()
{
    not_built("SCHCD.H");
}

uint32_t v60::op_skpcu_h()
{
    not_built("SKPCU.H");
}

uint32_t v60::op_skpcd_h()
{
    not_built("SKPCD.H");
}
