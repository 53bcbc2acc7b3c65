// AM3: writing an instruction's result to its destination.

#include "core/v60/am_common.h"

namespace v60_am {
namespace {

// AM3 stores the write latch of the size.
struct store_value {
    static void byte(v60& c, uint32_t a) { c.write8(a, c.m_writebyte); }
    static void half(v60& c, uint32_t a) { c.write16(a, c.m_writehalf); }
    static void word(v60& c, uint32_t a) { c.write32(a, c.m_writeword); }
};

struct am3 : standard_errors<am3>, sized_memory_modes<store_value> {
    static constexpr const char* name = "AM3";

    // A byte or halfword written to a register keeps the register's other bits.
    static uint32_t reg(v60& c)
    {
        uint32_t& r = reg_n(c);
        switch (c.m_opsize) {
        case 0: r = (r & 0xFFFFFF00) | c.m_writebyte; break;
        case 1: r = (r & 0xFFFF0000) | c.m_writehalf; break;
        case 2: r = c.m_writeword; break;
        default: break;
        }
        return 1;
    }

    // An immediate is no place to write to.
    static uint32_t imm_quick(v60& c) { v60_fatal("CPU - AM3 - IMMQ (PC=%06x)\n", c.PC()); }
    static uint32_t imm(v60& c) { v60_fatal("CPU - AM3 - IMM (PC=%06x)\n", c.PC()); }
};

}  // namespace
}  // namespace v60_am

uint32_t v60::write_operand()
{
    return v60_am::tables<v60_am::am3>::entry(*this);
}
