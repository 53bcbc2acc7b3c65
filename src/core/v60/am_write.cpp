// AM3: writing an instruction's result to its destination.

#include "core/v60/am_common.h"

namespace v60_am {
namespace {

// Stores the write value of the size at `e`, indexed by `index` elements.
// Any other size code stores nothing.
inline void write_value(v60& c, uint32_t e, uint32_t index)
{
    switch (c.m_opsize) {
    case 0: c.write8(e + index, c.m_writebyte); break;
    case 1: c.write16(e + index * 2, c.m_writehalf); break;
    case 2: c.write32(e + index * 4, c.m_writeword); break;
    default: break;
    }
}

struct am3 : standard_errors<am3> {
    static constexpr const char* name = "AM3";

    template <shape M>
    static uint32_t mem(v60& c)
    {
        const uint32_t e = address_of<M>(c);
        if constexpr (M.indexed)
            write_value(c, e, index_reg(c));
        else
            write_value(c, e, 0);
        return M.length;
    }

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

    static uint32_t autoinc(v60& c)
    {
        uint32_t& r = reg_n(c);
        switch (c.m_opsize) {
        case 0: c.write8(r, c.m_writebyte); r += 1; break;
        case 1: c.write16(r, c.m_writehalf); r += 2; break;
        case 2: c.write32(r, c.m_writeword); r += 4; break;
        default: break;
        }
        return 1;
    }

    static uint32_t autodec(v60& c)
    {
        uint32_t& r = reg_n(c);
        switch (c.m_opsize) {
        case 0: r -= 1; c.write8(r, c.m_writebyte); break;
        case 1: r -= 2; c.write16(r, c.m_writehalf); break;
        case 2: r -= 4; c.write32(r, c.m_writeword); break;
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
