#pragma once

// A 68000 on a flat test memory with a vector table whose every entry
// leads to its own handler address, so a test can tell which exception was
// taken from where the PC lands.

#include "test_bus.h"

#include "core/m68k/m68k.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>

namespace m68k_test {

class cpu_fixture : public ::testing::Test {
public:
    // The memory layout, public so that tables of cases can name it.
    static constexpr uint32_t code_at = 0x1000;
    static constexpr uint32_t ssp_top = 0x8000;
    static constexpr uint32_t usp_top = 0x6000;
    static constexpr uint32_t data_at = 0x3000;
    static constexpr uint32_t handlers_at = 0x20000;
    static constexpr uint16_t nop = 0x4E71;

    static constexpr uint32_t handler(int vec) { return handlers_at + uint32_t(vec) * 16; }

protected:

    cpu_fixture() : cpu(mem.bus())
    {
        mem.poke32(0, ssp_top);
        mem.poke32(4, code_at);
        for (int v = 2; v < 256; ++v) {
            mem.poke32(uint32_t(v) * 4, handler(v));
            mem.code(handler(v), {nop, nop, nop, nop});
        }
        cpu.pulse_reset();
    }

    void program(std::initializer_list<uint16_t> words) { mem.code(code_at, words); }
    void program(std::span<const uint16_t> words) { mem.code(code_at, words); }
    // `count` NOPs from code_at on.
    void program_nops(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            mem.poke16(code_at + 2 * i, nop);
    }

    // Runs exactly one instruction (or one interrupt entry) and returns its
    // cycles.
    int step() { return cpu.execute(1); }

    uint32_t get(m68k::reg r) const { return cpu.get_reg(r); }
    void set(m68k::reg r, uint32_t v) { cpu.set_reg(r, v); }
    void enter_user_mode()
    {
        set(m68k::reg::usp, usp_top);
        set(m68k::reg::sr, 0x0000);
    }

    test_bus mem;
    m68k::cpu cpu;
};

}  // namespace m68k_test
