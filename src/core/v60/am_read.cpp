// AM1 (operand value) and BAM1 (bit operand value).

#include "core/v60/am_common.h"

namespace v60_am {

// The returned length counts the field byte as well as the immediate: 1 + 1, 1 + 2 or 1 + 4 bytes.
// m_opsize and m_fieldaddr must be set beforehand.
uint32_t read_immediate(v60& c)
{
    switch (c.m_opsize) {
    case 0: c.m_amresult = c.fetch8(c.m_fieldaddr + 1); return 2;
    case 1: c.m_amresult = c.fetch16(c.m_fieldaddr + 1); return 3;
    case 2: c.m_amresult = c.fetch32(c.m_fieldaddr + 1); return 5;
    default: c.failed_check("immediate operand with size code above 2");
    }
}

namespace {

// AM1 reads the value into m_amresult.
struct load_value {
    static void byte(v60& c, uint32_t a) { c.m_amresult = c.read8(a); }
    static void half(v60& c, uint32_t a) { c.m_amresult = c.read16(a); }
    static void word(v60& c, uint32_t a) { c.m_amresult = c.read32(a); }
};

struct am1 : standard_errors<am1>, sized_memory_modes<load_value> {
    static constexpr const char* name = "AM1";

    static uint32_t reg(v60& c)
    {
        // Only the part the size code names is kept: 0x12345678 gives 0x78 for size 0 and 0x5678
        // for size 1. A code above 2 leaves m_amresult as it was.
        const uint32_t r = reg_n(c);
        switch (c.m_opsize) {
        case 0: c.m_amresult = r & 0xFF; break;
        case 1: c.m_amresult = r & 0xFFFF; break;
        case 2: c.m_amresult = r; break;
        default: break;
        }
        return 1;
    }

    // Immediate quick: the value 0-15 sits in the field byte, whatever the size.
    static uint32_t imm_quick(v60& c)
    {
        c.m_amresult = c.m_fieldbyte & quick_mask;
        return 1;
    }

    static uint32_t imm(v60& c) { return read_immediate(c); }
};

// BAM1 reads the whole 32-bit word that holds the bit: byte address
// B + (O >> 3), bit O & 7 of that word.
inline uint32_t bam1_step(v60& c)
{
    const uint32_t step = bit_step(c);
    if (step == 0)
        v60_fatal("CPU - BAM1 - 7\n");
    return step;
}

struct bam1 : standard_errors<bam1> {
    static constexpr const char* name = "BAM1";

    template <shape M>
    static uint32_t mem(v60& c)
    {
        const uint32_t b = base_of<M>(c);
        uint32_t o = 0;
        if constexpr (M.d2_bits != 0)
            o = udisp<M.d2_bits>(c, M.d2_at);
        else if constexpr (M.indexed)
            o = index_reg(c);
        // The offset is unsigned and so counts forward from the base: o = 19 reads the word at b +
        // 2 and leaves 3 in m_bitoffset.
        c.m_amresult = c.read32(b + (o >> 3));
        c.m_bitoffset = int32_t(o & 7);
        return M.length;
    }

    static uint32_t autoinc(v60& c)
    {
        const uint32_t step = bam1_step(c);
        uint32_t& r = reg_n(c);
        // r refers to the register itself, so the read has to come before the step.
        c.m_amresult = c.read32(r);
        c.m_bitoffset = 0;
        r += step;
        return 1;
    }

    static uint32_t autodec(v60& c)
    {
        const uint32_t step = bam1_step(c);
        uint32_t& r = reg_n(c);
        // The step comes first here: for a bit field with the register at 0x100, the word is read
        // at 0xFC and the register stays there.
        r -= step;
        c.m_amresult = c.read32(r);
        c.m_bitoffset = 0;
        return 1;
    }

    // A bit operand must lie in memory.
    static uint32_t refused(v60& c) { v60_fatal("CPU - BAM1 - 6 (PC=%06x)\n", c.PC()); }
    static uint32_t reg(v60& c) { return refused(c); }
    static uint32_t imm_quick(v60& c) { return refused(c); }
    static uint32_t imm(v60& c) { return refused(c); }
};

}  // namespace
}  // namespace v60_am

uint32_t v60::read_operand()
{
    // The tables pick the handler from the field byte and m_fieldm; the handler leaves the value
    // in m_amresult and returns the field's length.
    return v60_am::tables<v60_am::am1>::entry(*this);
}

uint32_t v60::read_bit_operand()
{
    // The caller gets the containing word in m_amresult and needs m_bitoffset to find the bit in
    // it.
    return v60_am::tables<v60_am::bam1>::entry(*this);
}
