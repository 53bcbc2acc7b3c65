// Bit-string (group 5B) and bit-field (group 5D) instructions.
//
// Placeholder bodies: this family is not written yet, and each handler stops
// the program naming its instruction.

#include "core/v60/v60.h"

uint32_t v60::op_sch0bsu()
{
    not_built("SCH0BSU");
}

uint32_t v60::op_sch1bsu()
{
    not_built("SCH1BSU");
}

uint32_t v60::op_movbsu()
{
    not_built("MOVBSU");
}

uint32_t v60::op_movbsd()
{
    not_built("MOVBSD");
}

uint32_t v60::op_extbfs()
{
    not_built("EXTBFS");
}

uint32_t v60::op_extbfz()
{
    not_built("EXTBFZ");
}

uint32_t v60::op_extbfl()
{
    not_built("EXTBFL");
}

uint32_t v60::op_insbfr()
{
    not_built("INSBFR");
}

uint32_t v60::op_insbfl()
{
    not_built("INSBFL");
}
