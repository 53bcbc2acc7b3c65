// Wait loops on a bus that says which accesses have effects, as the board's
// does: native code skips the turns that change nothing by its own rule
// (the loop's shape proved at build time) and the interpreter by comparing
// the CPU's state; after every slice both must agree (and a slice that
// only goes on waiting must have skipped as many instructions both ways),
// with memory the program waits on changed between slices and interrupts
// arriving inside.

#include "core/recompiler/native_code.h"
#include "twin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace v60enc;
using rec_test::twin;

namespace {

constexpr uint32_t code = 0x1000, handler = 0x6000;
constexpr uint32_t var = 0x9000, passes = 0x9004, interrupts = 0x9008;
constexpr uint32_t io = 0xF00000;  // reads from here on have effects
constexpr uint32_t stack_top = 0x80000;

struct wait_case {
    const char* name;
    // Emits the loop from `head` (bound by the caller before the call).
    void (*loop)(assembler& a, uint32_t head);
    bool skips;  // whether its idle turns are skipped at all
};

const wait_case cases[] = {
    {"compare with memory",
     [](assembler& a, uint32_t head) {
         a.emit("CMP.W", {direct(var), R(10)});
         a.branch("BE", head);
     },
     true},
    {"test of memory",
     [](assembler& a, uint32_t head) {
         a.emit("TEST.W", {direct(var)});
         a.branch("BNE", head);
     },
     true},
    {"branch to itself", [](assembler& a, uint32_t head) { a.branch("BR", head); }, true},
    {"compare through an autoincrement",  // steps R1: never a wait loop
     [](assembler& a, uint32_t head) {
         a.emit("CMP.W", {inc(1), R(10)});
         a.branch("BE", head);
     },
     false},
    {"compare with an I/O port",  // every read has an effect
     [](assembler& a, uint32_t head) {
         a.emit("CMP.W", {direct(io), R(10)});
         a.branch("BE", head);
     },
     false},
};

// top: R10 = var; the loop; then one pass counted and round again.
void load_program(twin& t, const wait_case& c)
{
    assembler a(code);
    const uint32_t top = a.emit("MOV.W", {direct(var), R(10)});
    c.loop(a, a.here());
    a.emit("ADD.W", {quick(1), direct(passes)});
    a.branch("BR", top);
    t.load(a);

    assembler h(handler);
    h.emit("ADD.W", {quick(1), direct(interrupts)});
    h.emit("RETIS", {imm(0)});
    t.load(h);
    t.poke32(rec_test::vector_address(64), handler);
}

TEST(wait_loops, native_code_skips_idle_turns_and_ends_every_slice_as_the_interpreter)
{
    for (const wait_case& c : cases) {
        for (bool ops : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (ops ? ", native operations" : ", CV_NO_NATIVE_OPS"));
            if (!ops)
                setenv("CV_NO_NATIVE_OPS", "1", 1);
            twin t;
            load_program(t, c);
            t.start(code);
            t.each_cpu([](v60& cpu) {
                cpu.SP() = stack_top;
                cpu.m_regs[v60_reg::PSW] |= v60_psw::IE;
                cpu.m_regs[1] = 0x20000;
            });
            t.interp.bus.count_effects(t.interp.cpu, io);
            t.native.bus.count_effects(t.native.cpu, io);
            rec::hints h;
            h.entries = {code, handler};
            ASSERT_TRUE(t.build(h));
            unsetenv("CV_NO_NATIVE_OPS");

            for (int slice = 0; slice < 300; ++slice) {
                // What another unit does between slices: the waited-on word
                // changes now and then, and an interrupt comes.
                const bool changed = slice % 7 == 3, interrupt = slice % 50 == 20;
                if (changed)
                    t.poke32(var, uint32_t(slice % 3));
                if (interrupt)
                    t.each_cpu([](v60& cpu) { cpu.set_irq_line(2); });
                const uint64_t native_before = t.native.cpu.m_wait_skipped;
                const uint64_t interp_before = t.interp.cpu.m_wait_skipped;
                ASSERT_TRUE(t.run_compared(1, 997 + slice % 5));
                // A slice that goes on waiting skips as many instructions
                // both ways. (Where other code ran at its start, the
                // interpreter, comparing its whole state, may find that
                // code's decode fields at the loop's head and skip nothing.)
                if (!changed && !interrupt) {
                    ASSERT_EQ(t.native.cpu.m_wait_skipped - native_before, t.interp.cpu.m_wait_skipped - interp_before)
                        << "slice " << slice;
                }
            }
            EXPECT_EQ(t.native.bus.mem.peek32(interrupts), 6u);
            EXPECT_EQ(t.native.cpu.m_wait_skipped > 0, c.skips);
            EXPECT_EQ(t.interp.cpu.m_wait_skipped > 0, c.skips);
        }
    }
}

}  // namespace
