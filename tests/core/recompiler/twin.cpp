/*
 * Puts an interpreter machine and a native machine through the same steps and reports the first
 * point where their states part. The setup calls apply each change to both sides; start then sets
 * PC and binds the runtime, build compiles from a copy of the native machine's memory, and run
 * gives both sides the same cycle budget. Programs therefore have to be loaded before build. The
 * state check looks only at memory pages that one of the buses has marked dirty.
 */
#include "twin.h"

#include <algorithm>
#include <cstring>

namespace rec_test {

twin::twin() = default;

twin::~twin() = default;

void twin::load(uint32_t address, const std::vector<uint8_t>& bytes)
{
    for (machine* m : {&interp, &native}) {
        m->bus.mem.load(address, bytes);
        // mem.load goes beneath the bus's write functions, which would otherwise mark the pages,
        // and same() skips unmarked ones. Four bytes at 0x0FFE mark pages 0 and 1.
        m->bus.mark(address, uint32_t(bytes.size()));
    }
}

void twin::poke32(uint32_t address, uint32_t value)
{
    for (machine* m : {&interp, &native}) {
        m->bus.mem.poke32(address, value);
        m->bus.mark(address, 4);
    }
}

void twin::each_cpu(const std::function<void(v60&)>& f)
{
    f(interp.cpu);
    f(native.cpu);
}

void twin::start(uint32_t pc)
{
    interp.cpu.PC() = pc;
    native.cpu.PC() = pc;
    runtime.bind(native.cpu, "cvtest");
}

bool twin::build(const rec::hints& h, rec::native_stats* stats)
{
    runtime.make_current();
    // The test programs lie in the first megabyte; RAM code ranges reach
    // further. (The reset address is then outside the image, which ends its
    // walk at once.)
    std::size_t size = 0x100000;
    // A RAM range ending at 0x540000 grows the image to 0x540000 bytes. No end may pass the 16 MiB
    // memory, because the copy below reads that many bytes from its start.
    for (const rec::address_range& r : h.ram)
        size = std::max<std::size_t>(size, r.end);
    std::vector<uint8_t> image(native.bus.mem.data(), native.bus.mem.data() + size);
    return rec::build_native(image, h, stats);
}

void twin::run(int cycles)
{
    interp.cpu.run(cycles);
    runtime.run(cycles);
}

::testing::AssertionResult twin::run_compared(int slices, int cycles)
{
    for (int i = 0; i < slices; ++i) {
        run(cycles);
        // The first mismatch ends the loop, so both machines stay as they were when they parted.
        if (::testing::AssertionResult r = same(); !r)
            return r << " (after slice " << i + 1 << " of " << cycles << " cycles)";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult twin::same() const
{
    const v60& a = interp.cpu;
    const v60& b = native.cpu;
    for (int i = 0; i < v60_reg::count; ++i)
        if (a.m_regs[i] != b.m_regs[i])
            return ::testing::AssertionFailure() << "register " << i << ": interpreter " << std::hex << a.m_regs[i]
                                                 << ", native " << b.m_regs[i];
    if (a.m_cy != b.m_cy || a.m_ov != b.m_ov || a.m_s != b.m_s || a.m_z != b.m_z)
        return ::testing::AssertionFailure() << "flags CY OV S Z: interpreter " << int(a.m_cy) << int(a.m_ov)
                                             << int(a.m_s) << int(a.m_z) << ", native " << int(b.m_cy)
                                             << int(b.m_ov) << int(b.m_s) << int(b.m_z);
    if (a.m_irq_line != b.m_irq_line)
        return ::testing::AssertionFailure() << "interrupt line " << int(a.m_irq_line) << " vs " << int(b.m_irq_line);
    if (a.m_irq_taken != b.m_irq_taken)
        return ::testing::AssertionFailure() << "interrupt taken: interpreter " << int(a.m_irq_taken) << ", native "
                                             << int(b.m_irq_taken);
    // The native count is read through m_active_cycles, the interpreter's straight from m_cycles.
    if (interp_counter() != native_counter())
        return ::testing::AssertionFailure() << "cycle counter: interpreter " << interp_counter() << ", native "
                                             << native_counter();
    const uint8_t* x = const_cast<machine&>(interp).bus.mem.data();
    const uint8_t* y = const_cast<machine&>(native).bus.mem.data();
    // The union catches a page that only one side wrote. Marks are not cleared between slices, so
    // a page once written is compared after every later slice too.
    const std::bitset<tracked_bus::pages> pages = interp.bus.dirty | native.bus.dirty;
    for (std::size_t p = 0; p < tracked_bus::pages; ++p) {
        if (!pages[p])
            continue;
        const std::size_t at = p << tracked_bus::page_bits;
        const std::size_t n = std::size_t(1) << tracked_bus::page_bits;
        if (std::memcmp(x + at, y + at, n) == 0)
            continue;
        // Reached only when the page differs, to find the first differing address.
        for (std::size_t i = at; i < at + n; ++i)
            if (x[i] != y[i])
                return ::testing::AssertionFailure() << "memory at " << std::hex << i << ": interpreter "
                                                     << int(x[i]) << ", native " << int(y[i]);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace rec_test
