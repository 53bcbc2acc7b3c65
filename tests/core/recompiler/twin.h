#pragma once

// Two identical V60 machines on flat 16 MiB memories, for comparing the
// recompiler with the interpreter: `interp` runs through the interpreter's
// run loop, `native` through its own recompiler runtime. The same slices go
// to both, and after each the registers, flags, PC, interrupt line and
// interrupt-taken flag, cycle counter and memory must agree.

#include "core/recompiler/native_code.h"
#include "core/recompiler/runtime.h"
#include "flat_bus.h"
#include "v60_encoder.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

namespace rec_test {

// A flat 16 MiB memory that notes the 4 KB pages written, so that two of
// them are compared quickly.
class tracked_bus : public v60_bus {
public:
    static constexpr uint32_t page_bits = 12;
    static constexpr std::size_t pages = (std::size_t(1) << 24) >> page_bits;

    // A device that moves the interrupt line in the middle of a slice, as
    // the board's do: a write to `irq_port` sets the CPU's line to the value
    // written (1 held, 2 a pulse, 0 cleared), a read of it raises a pulse
    // (and reads 0). Off while the port is 0xFFFFFFFF.
    uint32_t irq_port = 0xFFFFFFFF;
    v60* irq_cpu = nullptr;
    bool irq_write(uint32_t a, uint32_t v)
    {
        if ((a & 0xFFFFFF) != irq_port)
            return false;
        ++effects;
        irq_cpu->set_irq_line(int(v));
        return true;
    }

    uint8_t read8(uint32_t a) override
    {
        note_read(a);
        return mem.read8(a);
    }
    uint16_t read16(uint32_t a) override
    {
        note_read(a);
        return mem.read16(a);
    }
    uint32_t read32(uint32_t a) override
    {
        note_read(a);
        return mem.read32(a);
    }
    void write8(uint32_t a, uint8_t v) override
    {
        if (irq_write(a, v))
            return;
        mark(a, 1);
        ++effects;
        mem.write8(a, v);
    }
    void write16(uint32_t a, uint16_t v) override
    {
        if (irq_write(a, v))
            return;
        mark(a, 2);
        ++effects;
        mem.write16(a, v);
    }
    void write32(uint32_t a, uint32_t v) override
    {
        if (irq_write(a, v))
            return;
        mark(a, 4);
        ++effects;
        mem.write32(a, v);
    }
    // As the board's bus, when a test asks for it (count_effects): the
    // first megabyte's bytes as a fetch window, and a count of the accesses
    // that do more than return memory bytes (every write, and every read at
    // or above io_start), which lets the CPU skip wait loops.
    v60_fetch_window fetch_window(uint32_t a) override
    {
        if (!windows || a >= window_end)
            return v60_bus::fetch_window(a);
        return {mem.data(), 0, window_end};
    }
    void count_effects(v60& cpu, uint32_t io)
    {
        windows = true;
        io_start = io;
        cpu.m_bus_effects = &effects;
    }
    void note_read(uint32_t a)
    {
        if ((a & 0xFFFFFF) >= io_start)
            ++effects;
        if ((a & 0xFFFFFF) == irq_port) {
            ++effects;
            irq_cpu->set_irq_line(2);
        }
    }
    // Work RAM as the board grants it: the RAM code's bytes are compared
    // through it.
    uint8_t* direct_ptr(uint32_t a, uint32_t length) override
    {
        if (a >= 0x500000 && uint64_t(a) + length <= 0x540000)
            return mem.data() + a;
        return nullptr;
    }
    void mark(uint32_t a, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            dirty.set(((a + i) & 0xFFFFFF) >> page_bits);
    }

    test_support::flat_bus mem{std::size_t(1) << 24};
    std::bitset<pages> dirty;
    static constexpr uint32_t window_end = 0x100000;
    bool windows = false;
    uint32_t io_start = 0xFFFFFFFF;
    uint64_t effects = 0;
};

struct machine {
    machine()
    {
        cpu.attach(bus);
        cpu.reset();
        bus.irq_cpu = &cpu;
    }
    tracked_bus bus;
    v60 cpu;
};

struct twin {
    twin();
    ~twin();

    machine interp;
    machine native;
    rec::runtime runtime;

    // Both machines: bytes at an address.
    void load(uint32_t address, const std::vector<uint8_t>& bytes);
    void load(const v60enc::assembler& code) { load(code.origin(), code.code()); }
    void poke32(uint32_t address, uint32_t value);
    // Both CPUs.
    void each_cpu(const std::function<void(v60&)>& f);
    // PC of both, then the native side bound to its runtime (a fresh
    // coroutine at PC).
    void start(uint32_t pc);
    // Builds native code for the native machine's memory with `h`.
    bool build(const rec::hints& h = {}, rec::native_stats* stats = nullptr);
    // One slice on each.
    void run(int cycles);
    // The same slice on each, `slices` times, comparing after each.
    ::testing::AssertionResult run_compared(int slices, int cycles);

    ::testing::AssertionResult same() const;
    int32_t interp_counter() const { return interp.cpu.m_cycles; }
    int32_t native_counter() const { return *native.cpu.m_active_cycles; }
};

// An interrupt vector of the flat machines (SBR 0): vector n at 4n.
inline constexpr uint32_t vector_address(uint32_t n) { return n * 4; }

}  // namespace rec_test
