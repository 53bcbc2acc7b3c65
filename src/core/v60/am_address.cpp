// AM2 (effective address) and BAM2 (bit address).

#include "core/v60/am_common.h"

namespace v60_am {

namespace {

// Index scale and autoincrement step of AM2: 1, 2, 4, 8 for size codes 0-3.
// No instruction gives AM2 another code; one that did would get neither an
// index nor a step.
inline uint32_t scale(v60& c)
{
    return c.m_opsize <= 3 ? 1u << c.m_opsize : 0;
}

struct am2 : standard_errors<am2> {
    static constexpr const char* name = "AM2";

    template <shape M>
    static uint32_t mem(v60& c)
    {
        uint32_t e = address_of<M>(c);
        if constexpr (M.indexed)
            e += index_reg(c) * scale(c);
        c.m_amresult = e;
        c.m_amflag = 0;
        return M.length;
    }

    // A register operand delivers its number and raises m_amflag.
    static uint32_t reg(v60& c)
    {
        c.m_amresult = c.m_fieldbyte & reg_mask;
        c.m_amflag = 1;
        return 1;
    }

    static uint32_t autoinc(v60& c)
    {
        uint32_t& r = reg_n(c);
        c.m_amresult = r;
        c.m_amflag = 0;
        r += scale(c);
        return 1;
    }

    static uint32_t autodec(v60& c)
    {
        uint32_t& r = reg_n(c);
        r -= scale(c);
        c.m_amresult = r;
        c.m_amflag = 0;
        return 1;
    }

    static uint32_t imm_quick(v60& c)
    {
        c.m_amresult = c.m_fieldbyte & quick_mask;
        c.m_amflag = 0;
        return 1;
    }

    static uint32_t imm(v60& c)
    {
        c.m_amflag = 0;
        return read_immediate(c);
    }

    // The reserved selector is only logged: the instruction carries on with
    // a field of length 0 and the previous decode results.
    static uint32_t error1(v60& c)
    {
        v60_log("CPU - AM2 - 1 (PC=%06x)", c.PC());
        return 0;
    }
};

struct bam2 : standard_errors<bam2> {
    static constexpr const char* name = "BAM2";

    // The base goes to m_amresult, the signed bit offset (trailing
    // displacement, or the raw index register) to m_bitoffset.
    template <shape M>
    static uint32_t mem(v60& c)
    {
        c.m_amresult = base_of<M>(c);
        if constexpr (M.d2_bits != 0)
            c.m_bitoffset = int32_t(sdisp<M.d2_bits>(c, M.d2_at));
        else if constexpr (M.indexed)
            c.m_bitoffset = int32_t(index_reg(c));
        else
            c.m_bitoffset = 0;
        c.m_amflag = 0;
        return M.length;
    }

    static uint32_t autoinc(v60& c)
    {
        const uint32_t step = bit_step(c);
        if (step == 0)
            v60_fatal("CPU - AM2 - 7 (t0 PC=%x)\n", c.PC());
        uint32_t& r = reg_n(c);
        c.m_amresult = r;
        r += step;
        c.m_bitoffset = 0;
        c.m_amflag = 0;
        return 1;
    }

    static uint32_t autodec(v60& c)
    {
        const uint32_t step = bit_step(c);
        if (step == 0)
            v60_fatal("CPU - BAM2 - 7 (PC=%06x)\n", c.PC());
        uint32_t& r = reg_n(c);
        r -= step;
        c.m_amresult = r;
        c.m_bitoffset = 0;
        c.m_amflag = 0;
        return 1;
    }

    static uint32_t refused(v60& c) { v60_fatal("CPU - BAM2 - 6 (PC=%06x)\n", c.PC()); }
    static uint32_t reg(v60& c) { return refused(c); }
    static uint32_t imm_quick(v60& c) { return refused(c); }
    static uint32_t imm(v60& c) { return refused(c); }
};

}  // namespace
}  // namespace v60_am

uint32_t v60::operand_address()
{
    return v60_am::tables<v60_am::am2>::entry(*this);
}

uint32_t v60::bit_operand_address()
{
    return v60_am::tables<v60_am::bam2>::entry(*this);
}
