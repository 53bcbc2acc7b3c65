// The interrupt line raised by the program itself in the middle of a slice,
// as the board's devices raise it: every way native code runs an
// instruction (a handler called from the build's code, a native operation,
// a jump back, interpreted code, RAM code, an atomic part, the game's own
// code charging its cycles or running instructions through interpret_one)
// must take the interrupt at the first instruction boundary after the one
// that raised it, as the interpreter does. The handler notes the address it
// interrupted, so an interrupt taken one instruction late shows in memory.

#include "core/recompiler/native_code.h"
#include "core/recompiler/runtime.h"
#include "twin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace v60enc;
using rec_test::twin;

namespace {

constexpr uint32_t main_code = 0x1000, sub = 0x3000, ram_sub = 0x500100, handler = 0x6000;
constexpr uint32_t port = 0x9100;  // a write sets the line, a read raises a pulse
constexpr uint32_t taken = 0x9000, interrupted_at = 0x9004;
constexpr uint32_t stack_top = 0x80000;

// What the game's own code at `sub` stands for: MOV.W #2, /port; MOV.W R0,
// R4; RSR, each charged as it is done.
uint32_t g_port_write_length = 0, g_move_length = 0;
bool games_own_code(v60* cpu)
{
    v60_bus_write32(*cpu->m_data_space, port, 2);
    cpu->PC() += g_port_write_length;
    rec::charge_cycles(1);
    cpu->m_regs[4] = cpu->m_regs[0];
    cpu->PC() += g_move_length;
    rec::charge_cycles(1);
    cpu->PC() = v60_bus_read32(*cpu->m_data_space, cpu->SP());
    cpu->SP() += 4;
    rec::charge_cycles(1);
    return true;
}

// The game's own code at `sub` running its instructions one by one through
// interpret_one, until the one that returns. (The build's own code has no
// instruction left for it: one the disassembler refuses ends a function's
// walk before it, and is interpreted from a dispatch.)
bool interpreted_by_the_games_code(v60*)
{
    while (rec::interpret_one() != 0) {
    }
    return true;
}

struct raise_case {
    const char* name;
    // Emits the stretch of the main loop that raises the line (after the
    // loop's first instruction at `top`); may load code elsewhere and add to
    // the hints and the CPUs' setup.
    std::function<void(twin& t, assembler& m, uint32_t top, rec::hints& h)> emit;
};

void port_write_sub(twin& t, uint32_t at)
{
    assembler s(at);
    s.emit("MOV.W", {quick(2), direct(port)});
    s.emit("ADD.W", {quick(1), R(4)});
    s.emit("RSR");
    t.load(s);
}

const raise_case cases[] = {
    {"a handler called from native code",
     [](twin&, assembler& m, uint32_t, rec::hints&) { m.emit("MOV.W", {quick(2), direct(port)}); }},
    {"a native byte load", [](twin&, assembler& m, uint32_t, rec::hints&) { m.emit("MOV.B", {direct(port), R(3)}); }},
    {"a jump back through the port",
     [](twin& t, assembler& m, uint32_t top, rec::hints& h) {
         m.emit("ADD.W", {quick(1), R(1)});
         const uint32_t jump = m.emit("JMP", {direct_ind(port)});
         h.edges[jump] = {top};
         t.poke32(port, top);
     }},
    {"interpreted code",
     [](twin& t, assembler& m, uint32_t, rec::hints&) {
         m.emit("MOV.W", {imm(sub), R(6)});
         m.emit("JSR", {ind(6)});  // no entry at sub: a miss
         port_write_sub(t, sub);
     }},
    {"a jump back through the port in interpreted code",
     [](twin& t, assembler& m, uint32_t, rec::hints&) {
         m.emit("MOV.W", {imm(sub), R(6)});
         m.emit("JSR", {ind(6)});
         assembler s(sub);
         s.emit("MOV.W", {quick(3), R(7)});
         const uint32_t loop = s.emit("SUB.W", {quick(1), R(7)});
         const uint32_t out = s.branch_forward("BE");
         s.emit("JMP", {direct_ind(port)});
         s.bind(out, s.here());
         s.emit("RSR");
         t.load(s);
         t.poke32(port, loop);
     }},
    {"RAM code",
     [](twin& t, assembler& m, uint32_t, rec::hints& h) {
         m.emit("JSR", {direct(ram_sub)});
         port_write_sub(t, ram_sub);
         h.ram = {{ram_sub & 0xFFF000, (ram_sub & 0xFFF000) + 0x1000}};
     }},
    {"an atomic part",
     [](twin& t, assembler& m, uint32_t, rec::hints&) {
         const uint32_t part = m.emit("MOV.W", {quick(2), direct(port)});
         m.emit("ADD.W", {quick(1), R(4)});
         const uint32_t end = m.emit("ADD.W", {quick(1), R(5)});
         t.each_cpu([&](v60& cpu) { cpu.m_atomic_parts = {{part, end, 0xFFFFFFFF}}; });
     }},
    {"the game's own code",
     [](twin& t, assembler& m, uint32_t, rec::hints&) {
         m.branch("BSR", sub);
         assembler s(sub);
         s.emit("MOV.W", {quick(2), direct(port)});
         g_port_write_length = s.here() - sub;
         const uint32_t move = s.emit("MOV.W", {R(0), R(4)});
         g_move_length = s.here() - move;
         s.emit("RSR");
         t.load(s);
         t.runtime.make_current();
         rec::add_hook(sub, &games_own_code);
     }},
    {"the game's own code through interpret_one",
     [](twin& t, assembler& m, uint32_t, rec::hints&) {
         m.branch("BSR", sub);
         port_write_sub(t, sub);
         t.runtime.make_current();
         rec::add_hook(sub, &interpreted_by_the_games_code);
     }},
};

TEST(interrupt_inside_a_slice, is_taken_at_the_first_boundary_after_the_instruction_that_raised_it)
{
    for (const raise_case& c : cases) {
        for (int slice : {13, 101}) {
            SCOPED_TRACE(std::string(c.name) + ", slices of " + std::to_string(slice));
            twin t;
            t.each_cpu([](v60& cpu) {
                cpu.SP() = stack_top;
                cpu.m_regs[v60_reg::PSW] |= v60_psw::IE;
            });
            for (rec_test::machine* m : {&t.interp, &t.native})
                m->bus.irq_port = port;
            assembler h(handler);
            h.emit("ADD.W", {quick(1), direct(taken)});
            h.emit("MOV.W", {ind(31), direct(interrupted_at)});  // the PC entry pushed
            h.emit("RETIS", {imm(0)});
            t.load(h);
            t.poke32(rec_test::vector_address(64), handler);

            rec::hints hints;
            hints.entries = {main_code, handler};
            assembler m(main_code);
            const uint32_t top = m.emit("ADD.W", {quick(1), R(0)});
            c.emit(t, m, top, hints);
            m.emit("ADD.W", {quick(1), R(1)});
            m.emit("ADD.W", {quick(1), R(2)});
            m.branch("BR", top);
            t.load(m);

            t.start(main_code);
            ::testing::internal::CaptureStderr();
            ASSERT_TRUE(t.build(hints));
            for (int i = 0; i < 60; ++i)
                ASSERT_TRUE(t.run_compared(1, slice + i % 7)) << "slice " << i;
            ::testing::internal::GetCapturedStderr();
            EXPECT_GE(t.native.bus.mem.peek32(taken), 10u);
            rec::add_hook(sub, nullptr);
        }
    }
}

}  // namespace
