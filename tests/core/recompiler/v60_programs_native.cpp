// The V60 instruction tests' programs, run again through native code: a
// measurement, not a test of the suite. The V60 test files are linked with
// v60::run wrapped (-Wl,--wrap); each run the tests make on the interpreter
// is repeated from the same state and memory on a second CPU through the
// recompiler (a build with the run's PC as its entry), and the two are
// compared: registers, flags, interrupt line and interrupt-taken flag,
// cycle counter, fault and memory. At exit it prints how many runs ended
// the same, and the first differences. The twin's bus is a plain memory: runs whose outcome depends
// on the test's own bus (ports that refuse, hooks) differ for that alone.
// With V60_NATIVE_IN_PLACE set, the test's own CPU and bus run each slice
// through native code instead, and the V60 tests' own checks judge it.
// Reading the memory for the copies adds to the access counts some of the
// tests check.

#include "core/recompiler/native_code.h"
#include "core/recompiler/runtime.h"
#include "twin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int32_t __real__ZN3v603runEi(v60* cpu, int32_t cycles);

namespace {

constexpr std::size_t memory_bytes = std::size_t(1) << 24;

struct tally {
    int runs = 0, same = 0;
    std::vector<std::string> differences;
    ~tally()
    {
        std::printf("v60 programs through native code: %d of %d runs end in the interpreter's state\n", same, runs);
        for (std::size_t i = 0; i < differences.size() && i < 40; ++i)
            std::printf("  %s\n", differences[i].c_str());
    }
};
tally g_tally;
bool g_inside = false;

std::vector<uint8_t> copy_memory(v60_bus& bus)
{
    std::vector<uint8_t> bytes(memory_bytes);
    for (uint32_t a = 0; a < memory_bytes; a += 4) {
        const uint32_t v = bus.read32(a);
        std::memcpy(bytes.data() + a, &v, 4);
    }
    return bytes;
}

std::string compare(const v60& a, const std::vector<uint8_t>& a_memory, v60& b, rec_test::tracked_bus& b_bus)
{
    char text[200];
    for (int i = 0; i < v60_reg::count; ++i)
        if (a.m_regs[i] != b.m_regs[i]) {
            std::snprintf(text, sizeof text, "register %d: interpreter %08x, native %08x", i, a.m_regs[i],
                          b.m_regs[i]);
            return text;
        }
    if ((a.m_cy != 0) != (b.m_cy != 0) || (a.m_ov != 0) != (b.m_ov != 0) || (a.m_s != 0) != (b.m_s != 0) ||
        (a.m_z != 0) != (b.m_z != 0))
        return "flags";
    if (a.m_irq_line != b.m_irq_line)
        return "interrupt line";
    if (a.m_irq_taken != b.m_irq_taken)
        return "interrupt taken";
    if (a.m_cycles != *b.m_active_cycles) {
        std::snprintf(text, sizeof text, "counter: interpreter %d, native %d (PC %06x / %06x)", a.m_cycles,
                      *b.m_active_cycles, a.m_regs[v60_reg::PC], b.m_regs[v60_reg::PC]);
        return text;
    }
    if (a.fault() != b.fault())
        return "fault: \"" + a.fault() + "\" / \"" + b.fault() + "\"";
    const uint8_t* y = b_bus.mem.data();
    for (std::size_t i = 0; i < memory_bytes; ++i)
        if (a_memory[i] != y[i]) {
            std::snprintf(text, sizeof text, "memory at %06zx: interpreter %02x, native %02x", i, a_memory[i], y[i]);
            return text;
        }
    return "";
}

}  // namespace

namespace {

// The other way round (V60_NATIVE_IN_PLACE set): the test's own CPU on its
// own bus runs the slice through native code, and the V60 tests' own
// checks judge the result.
int32_t run_in_place(v60* cpu, int32_t cycles)
{
    if (!cpu->fault().empty())
        return cycles;
    g_inside = true;
    const std::vector<uint8_t> memory = copy_memory(*cpu->m_data_space->bus);
    const int32_t counter = cpu->m_cycles;
    rec::set_stack_bytes(std::size_t(1) << 20);
    rec::runtime runtime;
    runtime.bind(*cpu, "cvtest");
    *cpu->m_active_cycles = counter;
    rec::hints h;
    h.entries = {cpu->PC() & 0xFFFFFF};
    std::fflush(stderr);
    const int saved = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (rec::build_native(memory, h, nullptr))
        runtime.run(cycles);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(null);
    runtime.unbind();
    ++g_tally.runs;
    g_inside = false;
    return cycles;
}

}  // namespace

// v60::run, as the V60 tests call it.
extern "C" int32_t __wrap__ZN3v603runEi(v60* cpu, int32_t cycles)
{
    if (g_inside || !cpu->m_data_space || !cpu->m_data_space->bus)
        return __real__ZN3v603runEi(cpu, cycles);
    static const bool in_place = std::getenv("V60_NATIVE_IN_PLACE") != nullptr;
    if (in_place)
        return run_in_place(cpu, cycles);
    g_inside = true;
    v60::state before{};
    cpu->save_state(before);
    const std::vector<uint8_t> memory = copy_memory(*cpu->m_data_space->bus);
    const bool stopped_before = !cpu->fault().empty();
    g_inside = false;
    const int32_t result = __real__ZN3v603runEi(cpu, cycles);
    if (stopped_before)
        return result;
    g_inside = true;
    {
        rec_test::machine twin;
        twin.bus.mem.load(0, memory);
        twin.cpu.load_state(before);
        twin.cpu.m_atomic_parts = cpu->m_atomic_parts;
        twin.cpu.m_irq_ack = cpu->m_irq_ack;
        rec::set_stack_bytes(std::size_t(1) << 20);
        rec::runtime runtime;
        runtime.bind(twin.cpu, "cvtest");
        *twin.cpu.m_active_cycles = before.cycles;
        rec::hints h;
        h.entries = {before.regs[v60_reg::PC] & 0xFFFFFF};
        // (The recompiler's lines about the tests' odd programs stay out of
        // the way.)
        std::fflush(stderr);
        const int saved = dup(2), null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        const bool built = rec::build_native(memory, h, nullptr);
        if (built)
            runtime.run(cycles);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        close(null);
        const std::vector<uint8_t> after = copy_memory(*cpu->m_data_space->bus);
        ++g_tally.runs;
        std::string why = built ? compare(*cpu, after, twin.cpu, twin.bus) : "no build";
        if (why.empty())
            ++g_tally.same;
        else if (g_tally.differences.size() < 40) {
            const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
            g_tally.differences.push_back(std::string(test ? test->name() : "?") + ": " + why);
        }
        runtime.unbind();
    }
    g_inside = false;
    return result;
}
