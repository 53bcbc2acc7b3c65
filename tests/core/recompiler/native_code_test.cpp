// Native code against the interpreter: the same programs run through the
// interpreter alone and through the build, with and without the native
// operations, compared after every slice: hand-written programs for each
// kind of control flow, generated programs, interrupts arriving inside
// native code, deep call chains, native code dropped when the game writes
// the program, and code that stops the CPU.

#include "core/recompiler/analyser.h"
#include "core/recompiler/native_code.h"
#include "twin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

using namespace v60enc;
using rec_test::twin;

namespace {

constexpr uint32_t stack_top = 0x80000;
constexpr uint32_t data = 0x9000;
constexpr uint32_t handler_address = 0x6000;
constexpr uint32_t irq_counter = 0x8F00;

// Native operations on, then off (CV_NO_NATIVE_OPS), for a test body.
void both_ways(const std::function<void(bool native_ops)>& body)
{
    for (bool ops : {true, false}) {
        SCOPED_TRACE(ops ? "native operations" : "CV_NO_NATIVE_OPS");
        if (!ops)
            setenv("CV_NO_NATIVE_OPS", "1", 1);
        body(ops);
        unsetenv("CV_NO_NATIVE_OPS");
    }
}

void interrupt_handler(twin& t)
{
    assembler h(handler_address);
    h.emit("ADD.W", {quick(1), direct(irq_counter)});
    h.emit("MOV.W", {R(0), direct(irq_counter + 4)});
    h.emit("RETIS", {imm(0)});
    t.load(h);
    t.poke32(rec_test::vector_address(64), handler_address);
}

void prepare(twin& t)
{
    t.each_cpu([](v60& cpu) {
        cpu.SP() = stack_top;
        cpu.m_regs[v60_reg::PSW] |= v60_psw::IE;
    });
}

// ---------------------------------------------------------------------------
// every kind of flow, by hand

struct flow_program {
    static constexpr uint32_t main = 0x1000, sub1 = 0x2000, sub2 = 0x2100, sub3 = 0x2200, trap_handler = 0x2400,
                              returns_further = 0x2500;
    rec::hints hints;

    explicit flow_program(twin& t)
    {
        assembler m(main);
        m.emit("MOV.W", {quick(0), R(0)});
        const uint32_t loop = m.emit("ADD.W", {quick(1), R(0)});
        m.emit("MOV.B", {direct(data), R(3)});       // native byte load
        m.emit("MOV.B", {direct(data + 1), R(31)});  // into SP: stays generic (SP is set again below)
        m.emit("MOV.W", {imm(stack_top), R(31)});
        m.emit("TEST1", {quick(1), R(0)});  // native bit test
        const uint32_t be = m.branch_forward("BE");
        m.emit("ADD.W", {quick(3), R(4)});
        m.bind(be, m.here());
        const uint32_t bne = m.branch_forward("BNE");
        m.emit("ADD.W", {quick(5), R(4)});
        m.bind(bne, m.here());
        m.emit("CMP.W", {imm(7), R(0)});
        const uint32_t blt = m.branch_forward("BLT");  // a generic branch
        m.emit("SUB.W", {quick(1), R(5)});
        m.bind(blt, m.here());
        m.branch("BSR", sub1);
        m.emit("JSR", {direct(sub2)});
        m.emit("CALL", {direct(sub3), disp(31, 0)});
        m.emit("TRAP", {imm(0xA2)});  // always, vector 50
        // A callee that returns one instruction further than its call.
        m.branch("BSR", returns_further);
        m.emit("ADD.W", {quick(1), R(11)});  // skipped
        m.emit("ADD.W", {quick(1), R(12)});
        // A computed jump to one of two places, both in the function.
        m.emit("MOV.W", {R(0), R(6)});
        m.emit("AND.W", {quick(1), R(6)});
        m.emit("SHL.W", {quick(2), R(6)});
        m.emit("ADD.W", {imm(0x7FFF0000), R(6)});  // the table's address, set below
        const uint32_t table_add = m.here() - 4;
        m.emit("MOV.W", {ind(6), R(6)});
        const uint32_t jump = m.emit("JMP", {ind(6)});
        m.emit("NOP");  // (an edge to the jump's own next address is dropped)
        const uint32_t case0 = m.emit("ADD.W", {quick(2), R(7)});
        const uint32_t join = m.branch_forward("BR");
        const uint32_t case1 = m.emit("SUB.W", {quick(2), R(7)});
        m.bind(join, m.here());
        // A counted loop.
        m.emit("MOV.W", {quick(3), R(8)});
        const uint32_t count = m.emit("ADD.W", {R(8), R(9)});
        m.loop("DBR", 8, count);
        m.emit("CMP.W", {imm(1000), R(0)});
        m.branch("BNE", loop);  // native bne back
        m.branch("BR", main);   // native br back
        const uint32_t table = m.here();
        m.bytes({uint8_t(case0), uint8_t(case0 >> 8), 0, 0, uint8_t(case1), uint8_t(case1 >> 8), 0, 0});
        t.load(m);
        t.poke32(table_add, table);

        assembler s1(sub1);
        s1.emit("ADD.W", {quick(1), direct(data + 0x10)});
        s1.emit("RSR");
        t.load(s1);
        assembler s2(sub2);
        s2.emit("ADD.W", {R(0), direct(data + 0x14)});
        s2.emit("RSR");
        t.load(s2);
        assembler s3(sub3);
        s3.emit("ADD.W", {quick(2), direct(data + 0x18)});
        s3.emit("RET", {quick(0)});
        t.load(s3);
        assembler th(trap_handler);
        th.emit("ADD.W", {quick(1), direct(data + 0x1C)});
        th.emit("RETIS", {imm(4)});
        t.load(th);
        t.poke32(rec_test::vector_address(50), trap_handler);
        assembler rf(returns_further);
        rf.emit("ADD.W", {imm(3), ind(31)});  // past the caller's next ADD.W (three bytes)
        rf.emit("RSR");
        t.load(rf);
        interrupt_handler(t);

        hints.entries = {main, sub1, sub2, sub3, trap_handler, returns_further, handler_address};
        hints.edges[jump] = {case0, case1};
    }
};

TEST(native_code, every_kind_of_flow_matches_the_interpreter_slice_by_slice)
{
    both_ways([](bool ops) {
        for (int slice : {8, 37, 100, 251, 1000}) {
            SCOPED_TRACE(slice);
            twin t;
            flow_program p(t);
            prepare(t);
            t.poke32(data, 0x000000AB);
            t.start(flow_program::main);
            rec::native_stats stats;
            ASSERT_TRUE(t.build(p.hints, &stats));
            EXPECT_EQ(stats.native_ops == 0, !ops);
            EXPECT_GT(stats.functions, 5u);
            for (int i = 0; i < 40; ++i) {
                if (i == 7 || i == 23)
                    t.each_cpu([](v60& cpu) { cpu.set_irq_line(2); });
                ASSERT_TRUE(t.run_compared(1, slice)) << "slice " << i;
            }
            EXPECT_EQ(rec::interpreted_count(), 0u) << std::hex << rec::first_interpreted() << " "
                                                    << flow_program::returns_further;
        }
    });
}

// ---------------------------------------------------------------------------
// generated programs

class program_generator {
public:
    explicit program_generator(uint32_t seed) : m_random(seed) {}

    static constexpr int functions = 5;
    static uint32_t function_address(int i) { return 0x10000 + uint32_t(i) * 0x1000; }

    void write(twin& t, rec::hints& h)
    {
        for (int f = 0; f < functions; ++f) {
            h.entries.insert(function_address(f));
            t.load(function(f));
        }
    }

private:
    int pick(int n) { return int(m_random() % uint32_t(n)); }
    int reg() { return pick(10); }

    operand source()
    {
        switch (pick(3)) {
        case 0: return R(reg());
        case 1: return imm(uint32_t(m_random()) & 0xFFF);
        default: return direct(data + uint32_t(pick(16)) * 4);
        }
    }

    void alu(assembler& a)
    {
        static const char* const ops[] = {"ADD.W", "SUB.W", "AND.W", "OR.W", "XOR.W", "CMP.W", "MOV.W"};
        switch (pick(10)) {
        case 0: a.emit("MOV.B", {direct(data + uint32_t(pick(64))), R(reg())}); break;
        case 1: a.emit("TEST1", {quick(pick(16)), R(reg())}); break;
        case 2: a.emit("MOV.W", {R(reg()), direct(data + uint32_t(pick(16)) * 4)}); break;
        case 3: a.emit("SHL.W", {imm(uint8_t(pick(9) - 4)), R(reg())}); break;
        default: a.emit(ops[pick(7)], {source(), R(reg())}); break;
        }
    }

    assembler function(int f)
    {
        assembler a(function_address(f));
        const int blocks = 3 + pick(6);
        std::vector<uint32_t> starts;
        std::vector<std::pair<uint32_t, int>> pending;  // branch, target block
        for (int b = 0; b < blocks; ++b) {
            starts.push_back(a.here());
            const int n = 1 + pick(6);
            for (int i = 0; i < n; ++i)
                alu(a);
            switch (pick(6)) {
            case 0:
            case 1: {
                static const char* const branches[] = {"BE", "BNE", "BLT", "BGE", "BL", "BNH", "BN", "BP"};
                pending.push_back({a.branch_forward(branches[pick(8)]), pick(blocks)});
                break;
            }
            case 2:
                if (f + 1 < functions)
                    a.branch("BSR", function_address(f + 1 + pick(functions - f - 1)));
                break;
            case 3:
                if (f + 1 < functions)
                    a.emit("JSR", {direct(function_address(f + 1 + pick(functions - f - 1)))});
                break;
            case 4: {
                // A short counted loop back to this block.
                const int r = reg();
                a.emit("AND.W", {imm(3), R(r)});
                a.emit("ADD.W", {quick(1), R(r)});
                a.loop("DBR", r, starts.back());
                break;
            }
            default: break;
            }
        }
        if (f == 0)
            a.branch("BR", starts.front());
        else
            a.emit("RSR");
        for (const auto& [branch, block] : pending)
            a.bind(branch, starts[std::size_t(block)]);
        return a;
    }

    std::mt19937 m_random;
};

TEST(native_code, generated_programs_match_the_interpreter_slice_by_slice)
{
    both_ways([](bool) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(seed);
            twin t;
            program_generator g(seed);
            rec::hints h;
            g.write(t, h);
            interrupt_handler(t);
            h.entries.insert(handler_address);
            prepare(t);
            std::mt19937 values(seed * 7);
            for (int i = 0; i < 64; ++i)
                t.poke32(data + uint32_t(i) * 4, values());
            t.each_cpu([seed](v60& cpu) {
                for (int r = 0; r < 10; ++r)
                    cpu.m_regs[r] = seed * 0x01010101u * uint32_t(r + 1);
            });
            t.start(program_generator::function_address(0));
            ASSERT_TRUE(t.build(h));
            for (int i = 0; i < 60; ++i) {
                if (i % 9 == 4)
                    t.each_cpu([](v60& cpu) { cpu.set_irq_line(2); });
                ASSERT_TRUE(t.run_compared(1, 97 + i * 13)) << "slice " << i;
            }
        }
    });
}

// ---------------------------------------------------------------------------
// building

TEST(native_code, mutable_ranges_are_checked_before_anything_is_built)
{
    struct range_case {
        const char* name;
        std::vector<rec::address_range> ranges;
        bool ok;
        const char* message;
    };
    const range_case cases[] = {
        {"ram_a_whole", {{0x400000, 0x410000}}, true, ""},
        {"ram_a_one_past", {{0x400000, 0x410001}}, false, "rec: invalid mutable code range 400000..410001\n"},
        {"work_ram_whole", {{0x500000, 0x540000}}, true, ""},
        {"across_the_gap", {{0x4F0000, 0x500010}}, false, "rec: invalid mutable code range 4f0000..500010\n"},
        {"empty", {{0x500010, 0x500010}}, false, "rec: invalid mutable code range 500010..500010\n"},
        {"overlapping", {{0x500000, 0x500100}, {0x5000F0, 0x500200}}, false,
         "rec: overlapping mutable code ranges at 5000f0\n"},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        twin t;
        t.load(0x1000, encode("RSR"));
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000};
        h.ram = c.ranges;
        rec::native_stats stats;
        stats.functions = 99;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(t.build(h, &stats), c.ok);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(stats.functions, c.ok ? 1u : 99u);
        EXPECT_EQ(rec::installed_program() != nullptr, c.ok);
        EXPECT_EQ(c.ok && stats.overlay != nullptr, c.ok);
        if (c.ok) {
            EXPECT_FALSE(rec::installed_program()->image.empty());
        }
    }
}

TEST(native_code, a_build_without_mutable_ranges_keeps_no_image_and_its_fallback_declines)
{
    twin t;
    t.load(0x1000, encode("RSR"));
    t.start(0x1000);
    rec::hints h;
    h.entries = {0x1000};
    rec::native_stats stats;
    ASSERT_TRUE(t.build(h, &stats));
    EXPECT_EQ(stats.overlay, nullptr);
    rec::native_program* p = rec::installed_program();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->image.empty());
    EXPECT_FALSE(rec::compile_ram_code(*p, 0x500000));
}

TEST(native_code, which_instructions_become_native_operations)
{
    struct op_case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::size_t native_ops;
    };
    const op_case cases[] = {
        {"byte_load_into_r3", encode("MOV.B", {direct(data), R(3)}), 1},
        {"byte_load_into_sp", encode("MOV.B", {direct(data), R(31)}), 0},
        {"byte_load_register_indirect", encode("MOV.B", {ind(2), R(3)}), 0},
        {"bit_test", encode("TEST1", {quick(5), R(7)}), 1},
        {"bit_test_of_a_register_bit_number", encode("TEST1", {R(1), R(7)}), 0},
        {"be", encode("BE", {rel(2, 8)}), 1},
        {"bne16", encode("BNE", {rel(3, 16)}), 1},
        {"bh_stays_generic", encode("BH", {rel(2, 8)}), 0},
    };
    for (const op_case& c : cases) {
        SCOPED_TRACE(c.name);
        twin t;
        std::vector<uint8_t> code = c.bytes;
        const std::vector<uint8_t> rsr = encode("RSR");
        code.insert(code.end(), 8, 0xCD);  // NOPs the branches may skip into
        code.insert(code.end(), rsr.begin(), rsr.end());
        t.load(0x1000, code);
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000};
        rec::native_stats stats;
        ASSERT_TRUE(t.build(h, &stats));
        EXPECT_EQ(stats.native_ops, c.native_ops);
    }
}

// A V60 call chain deeper than the native stack allows carries on in the
// interpreter, which keeps the depth as a count.
TEST(native_code, a_call_chain_too_deep_for_the_native_stack_is_interpreted_from_there)
{
    rec::set_stack_bytes(std::size_t(256) << 10);
    {
        twin t;
        constexpr uint32_t f = 0x1000, depth = 30000;
        assembler a(f);
        a.emit("CMP.W", {imm(depth), R(0)});
        const uint32_t done = a.branch_forward("BE");
        a.emit("ADD.W", {quick(1), R(0)});
        a.branch("BSR", f);
        a.emit("ADD.W", {quick(1), R(1)});
        a.bind(done, a.here());
        a.emit("RSR");
        t.load(a);
        assembler m(0x3000);
        const uint32_t top = m.emit("MOV.W", {quick(0), R(0)});
        m.branch("BSR", f);
        m.emit("ADD.W", {quick(1), R(2)});
        m.branch("BR", top);
        t.load(m);
        prepare(t);
        t.start(0x3000);
        rec::hints h;
        h.entries = {f, 0x3000};
        ASSERT_TRUE(t.build(h));
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(t.run_compared(60, 4000 * 8));
        const std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find("rec: V60 calls nested too deep for native code at 001000"), std::string::npos)
            << messages;
        EXPECT_GE(t.native.cpu.m_regs[2], 1u) << "the chain came back";
    }
    rec::set_stack_bytes(rec::default_stack_bytes);
}

// ---------------------------------------------------------------------------
// the game writes its program

TEST(native_code, code_the_game_writes_is_dropped_and_never_runs_stale)
{
    // Two patches: the byte load reads another address, and the be turns
    // into a bne. Native operations bake both in.
    struct patch_case {
        const char* name;
        bool suspended_inside;  // the patch comes while a slice ended inside the function
    };
    for (const patch_case c : {patch_case{"between_calls", false}, patch_case{"while_inside", true}}) {
        SCOPED_TRACE(c.name);
        twin t;
        assembler a(0x1000);
        const uint32_t top = a.emit("ADD.W", {quick(1), R(0)});
        const uint32_t load = a.emit("MOV.B", {direct(data), R(3)});
        const uint32_t be = a.branch_forward("BE");
        a.emit("ADD.W", {quick(1), R(4)});
        a.bind(be, a.here());
        a.emit("ADD.W", {R(3), R(5)});
        a.branch("BR", top);
        t.load(a);
        t.poke32(data, 0x11);
        t.poke32(data + 4, 0x22);
        prepare(t);
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000};
        ASSERT_TRUE(t.build(h));
        ASSERT_TRUE(t.run_compared(3, c.suspended_inside ? 20 : 48));

        auto patch = [&](uint32_t at, uint8_t value) {
            for (rec_test::machine* m : {&t.interp, &t.native})
                m->bus.mem.poke8(at, value);
        };
        patch(load + 2 + 1, uint8_t(data + 4));  // the direct address's low byte
        patch(be, 0x65);                          // be -> bne (8-bit form)
        t.runtime.make_current();
        EXPECT_EQ(rec::drop_native_code(load, be + 2), 1u);
        ASSERT_TRUE(t.run_compared(30, 53));
        EXPECT_EQ(t.native.cpu.m_regs[3] & 0xFF, 0x22u);
        EXPECT_GE(rec::interpreted_count(), 1u);  // the dropped function's entry
    }
}

// A write over an instruction's last byte (a branch's displacement, which
// the native be bakes in), not its first, drops the function as well; a
// write next to the function drops nothing.
TEST(native_code, a_write_over_an_instructions_tail_drops_its_code)
{
    twin t;
    assembler a(0x1000);
    const uint32_t top = a.emit("CMP.W", {R(0), R(0)});  // Z: the be is always taken
    const uint32_t be = a.branch_forward("BE");
    a.emit("ADD.W", {quick(1), R(4)});
    a.bind(be, a.here());
    a.emit("ADD.W", {quick(1), R(5)});
    a.emit("ADD.W", {quick(1), R(6)});
    a.branch("BR", top);
    const uint32_t end = a.here();
    t.load(a);
    t.start(0x1000);
    rec::hints h;
    h.entries = {0x1000};
    ASSERT_TRUE(t.build(h));
    ASSERT_TRUE(t.run_compared(3, 48));
    t.runtime.make_current();
    EXPECT_EQ(rec::drop_native_code(top - 1, top), 0u);
    EXPECT_EQ(rec::drop_native_code(end, end + 4), 0u);
    for (rec_test::machine* m : {&t.interp, &t.native})
        m->bus.mem.poke8(be + 1, uint8_t(m->bus.mem.read8(be + 1) + 3));  // past the ADD to R5 too
    EXPECT_EQ(rec::drop_native_code(be + 1, be + 2), 1u);
    const uint32_t r5 = t.native.cpu.m_regs[5];
    ASSERT_TRUE(t.run_compared(10, 48));
    EXPECT_EQ(t.native.cpu.m_regs[5], r5);
}

// Without dropping, the same patch shows what would go wrong: the native
// operations still carry the old bytes.
TEST(native_code, a_patch_not_reported_leaves_native_operations_stale)
{
    twin t;
    assembler a(0x1000);
    const uint32_t top = a.emit("MOV.B", {direct(data), R(3)});
    a.emit("ADD.W", {R(3), R(5)});
    a.branch("BR", top);
    t.load(a);
    t.poke32(data, 0x11);
    t.poke32(data + 4, 0x22);
    t.start(0x1000);
    rec::hints h;
    h.entries = {0x1000};
    ASSERT_TRUE(t.build(h));
    ASSERT_TRUE(t.run_compared(2, 48));
    for (rec_test::machine* m : {&t.interp, &t.native})
        m->bus.mem.poke8(top + 3, uint8_t(data + 4));
    t.run(48);
    EXPECT_FALSE(t.same());
}


// ---------------------------------------------------------------------------
// the interpreter's rules at the edges of a slice

// A counting loop whose interrupt handler counts too, started with the
// line already held or with a slice of no cycles: the first boundary of a
// new coroutine (after a start or a restart) serves the line before any
// instruction, and a slice of no cycles runs none.
TEST(native_code, a_fresh_coroutine_serves_a_held_line_first_and_an_empty_slice_runs_nothing)
{
    struct start_case {
        const char* name;
        int line;               // interrupt line at the start (0: none)
        bool restart;           // run a while, then restart the coroutine with the line set
        std::vector<int> slices;
    };
    const start_case cases[] = {
        {"held_line", 1, false, {100, 37, 8}},
        {"pulse", 2, false, {8, 100}},
        {"empty_slice", 0, false, {0, 0, 100}},
        {"empty_slice_with_the_line_held", 1, false, {0, 8, 0, 50}},
        {"restart_with_the_line_held", 1, true, {0, 24, 100}},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        twin t;
        assembler m(0x1000);
        const uint32_t top = m.emit("ADD.W", {quick(1), R(0)});
        m.emit("ADD.W", {R(0), R(1)});
        m.branch("BR", top);
        t.load(m);
        interrupt_handler(t);
        prepare(t);
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000, handler_address};
        ASSERT_TRUE(t.build(h));
        if (c.restart) {
            ASSERT_TRUE(t.run_compared(3, 20));
            t.runtime.restart();
        }
        t.each_cpu([&c](v60& cpu) { cpu.set_irq_line(c.line); });
        for (std::size_t i = 0; i < c.slices.size(); ++i)
            ASSERT_TRUE(t.run_compared(1, c.slices[i])) << "slice " << i;
        if (c.line != 0) {
            EXPECT_GE(t.native.bus.mem.read32(irq_counter), 1u);
        }
    }
}

// An atomic part runs whole, with no interrupt between its instructions and
// the slice's end looked at only after it, however small the slices.
TEST(native_code, atomic_parts_run_whole_as_on_the_interpreter)
{
    for (int slice : {8, 20, 44}) {
        SCOPED_TRACE(slice);
        twin t;
        assembler m(0x1000);
        const uint32_t top = m.emit("ADD.W", {quick(1), R(0)});
        const uint32_t part = m.emit("MOV.W", {R(0), direct(data)});
        m.emit("ADD.W", {quick(2), R(2)});
        m.emit("ADD.W", {R(2), direct(data + 4)});
        const uint32_t alt_end = m.emit("SUB.W", {quick(1), R(3)});
        m.emit("ADD.W", {R(3), R(4)});
        m.branch("BR", top);
        t.load(m);
        interrupt_handler(t);
        prepare(t);
        t.each_cpu([&](v60& cpu) { cpu.m_atomic_parts = {{part, 0xFFFFFF, alt_end}}; });
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000, handler_address};
        ASSERT_TRUE(t.build(h));
        for (int i = 0; i < 40; ++i) {
            if (i % 5 == 1)
                t.each_cpu([](v60& cpu) { cpu.set_irq_line(2); });
            ASSERT_TRUE(t.run_compared(1, slice)) << "slice " << i;
        }
        EXPECT_GE(t.native.bus.mem.read32(irq_counter), 4u);
    }
}

// An atomic part that never ends (a loop that neither reaches the part's
// end nor branches to itself) stops the CPU after its 4,096th instruction,
// as on the interpreter: 2,048 turns, PC back at the loop's head.
TEST(native_code, an_atomic_part_that_never_ends_stops_the_cpu_at_its_4096th_instruction)
{
    twin t;
    assembler m(0x1000);
    m.emit("NOP");
    const uint32_t part = m.emit("ADD.W", {quick(1), R(0)});
    m.branch("BR", part);
    t.load(m);
    prepare(t);
    t.each_cpu([&](v60& cpu) { cpu.m_atomic_parts = {{part, 0xFFFFFFFF, 0xFFFFFFFF}}; });
    t.start(0x1000);
    rec::hints h;
    h.entries = {0x1000};
    ASSERT_TRUE(t.build(h));
    ASSERT_TRUE(t.run_compared(2, 100));
    EXPECT_EQ(t.native.cpu.fault(), "v60: the atomic part at 001001 did not end in 4096 instructions (PC 001001)");
    EXPECT_EQ(t.native.cpu.fault(), t.interp.cpu.fault());
    EXPECT_EQ(t.native.cpu.m_regs[0], 2048u);
}

// Two functions that jump to each other through a register, for ever: each
// jump leaves its function for good, so the native stack does not grow
// (a small coroutine stack would run out after a few thousand).
TEST(native_code, computed_jumps_between_functions_keep_no_native_frames)
{
    rec::set_stack_bytes(std::size_t(256) << 10);
    {
        twin t;
        for (const auto& [from, to] : {std::pair<uint32_t, uint32_t>{0x1000, 0x2000}, {0x2000, 0x1000}}) {
            assembler a(from);
            a.emit("ADD.W", {quick(1), R(from == 0x1000 ? 0 : 1)});
            a.emit("MOV.W", {imm(to), R(6)});
            a.emit("JMP", {ind(6)});
            t.load(a);
        }
        prepare(t);
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000, 0x2000};
        ASSERT_TRUE(t.build(h));
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(t.run_compared(40, 4000 * 8));
        const std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(messages, "");
        EXPECT_GT(t.native.cpu.m_regs[0], 20000u);
        EXPECT_EQ(rec::interpreted_count(), 0u);
    }
    rec::set_stack_bytes(rec::default_stack_bytes);
}

// The native frame a hook is called from, each time, and what the code at
// its address stands for: MOV.W R2, R3; RSR, each charged as it is done.
std::vector<uintptr_t> g_leaf_frames;
uint32_t g_leaf_move_length = 0;
bool leaf_notes_its_frame(v60* cpu)
{
    g_leaf_frames.push_back(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    cpu->m_regs[3] = cpu->m_regs[2];
    cpu->PC() += g_leaf_move_length;
    rec::charge_cycles(1);
    cpu->PC() = v60_bus_read32(*cpu->m_data_space, cpu->SP());
    cpu->SP() += 4;
    rec::charge_cycles(1);
    return true;
}

// A function that a V60 call entered from native code, left for another
// function by a computed jump: its native frame goes, the other function
// runs in its place and returns to the caller's native code after the call.
// A leaf called from the other function sees the same native frame whether
// the call went there directly or through the function that jumped, turn
// after turn.
TEST(native_code, a_function_left_by_a_computed_jump_after_a_call_gives_up_its_native_frame)
{
    constexpr uint32_t main = 0x1000, jumper = 0x2000, other = 0x3000, leaf = 0x4000;
    twin t;
    assembler m(main);
    const uint32_t top = m.emit("ADD.W", {quick(1), R(0)});
    m.branch("BSR", other);
    m.branch("BSR", jumper);
    m.emit("ADD.W", {quick(1), R(1)});
    m.branch("BR", top);
    t.load(m);
    assembler j(jumper);
    j.emit("ADD.W", {quick(1), R(5)});
    j.emit("MOV.W", {imm(other), R(6)});
    j.emit("JMP", {ind(6)});
    t.load(j);
    assembler o(other);
    o.emit("ADD.W", {quick(1), R(2)});
    o.branch("BSR", leaf);
    o.emit("RSR");
    t.load(o);
    assembler l(leaf);
    const uint32_t move = l.emit("MOV.W", {R(2), R(3)});
    g_leaf_move_length = l.here() - move;
    l.emit("RSR");
    t.load(l);
    prepare(t);
    t.start(main);
    rec::hints h;
    h.entries = {main, jumper, other, leaf};
    ASSERT_TRUE(t.build(h));
    t.runtime.make_current();
    rec::add_hook(leaf, &leaf_notes_its_frame);
    g_leaf_frames.clear();
    for (int slice : {37, 100, 13})
        ASSERT_TRUE(t.run_compared(20, slice)) << slice;
    rec::add_hook(leaf, nullptr);
    EXPECT_GE(t.native.cpu.m_regs[1], 20u);
    ASSERT_GE(g_leaf_frames.size(), 40u);
    for (std::size_t i = 0; i < g_leaf_frames.size(); ++i)
        ASSERT_EQ(g_leaf_frames[i], g_leaf_frames[0]) << "call " << i;
    EXPECT_EQ(rec::interpreted_count(), 0u);
}

// ---------------------------------------------------------------------------
// bounds of a build

// A code map entry into a run of zero bytes (one endless straight line of
// halts) and a function longer than the bound: each is cut at the bound
// with one line; the long one runs natively up to the cut and on the
// interpreter from there, as a whole like the interpreter.
TEST(native_code, a_function_is_cut_at_its_bound_and_the_rest_is_interpreted)
{
    constexpr uint32_t long_function = 0x10000, zeros = 0x40000;
    constexpr int length = int(rec::max_function_instructions) + 3000;
    twin t;
    assembler m(0x1000);
    const uint32_t top = m.emit("ADD.W", {quick(1), R(0)});
    m.emit("JSR", {direct(long_function)});
    m.branch("BR", top);
    t.load(m);
    assembler f(long_function);
    for (int i = 0; i < length; ++i)
        f.emit("ADD.W", {quick(1), R(i % 2 + 1)});
    f.emit("RSR");
    t.load(f);
    prepare(t);
    t.start(0x1000);
    rec::hints h;
    h.entries = {0x1000, long_function, zeros};
    rec::native_stats stats;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(t.build(h, &stats));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rec: function 010000 is cut at 16384 instructions; the rest of it is interpreted\n"
              "rec: function 040000 is cut at 16384 instructions; the rest of it is interpreted\n");
    EXPECT_LE(stats.instructions, 2 * rec::max_function_instructions + 3);
    ASSERT_TRUE(t.run_compared(8, 40000));
    EXPECT_GE(t.native.cpu.m_regs[0], 2u);
    EXPECT_GE(rec::interpreted_count(), 2u);  // the rest of each call
}

// A build compiles at most its limit of instructions, function by function
// in address order; a function that would pass it is left to the
// interpreter, with one line. A loop of 4 instructions calling two
// functions of 6: a limit of 16 compiles all three, 15 leaves the last out.
// (The build's limit is two million instructions, seconds of compiling: a
// small one stands in.)
TEST(native_code, a_build_compiles_up_to_its_instruction_limit_and_not_one_more)
{
    for (std::size_t limit : {16, 15}) {
        SCOPED_TRACE(limit);
        twin t;
        assembler m(0x1000);
        m.emit("ADD.W", {quick(1), R(0)});
        m.branch("BSR", 0x2000);
        m.branch("BSR", 0x3000);
        m.branch("BR", 0x1000);
        t.load(m);
        for (uint32_t at : {0x2000, 0x3000}) {
            assembler f(at);
            for (int i = 0; i < 5; ++i)
                f.emit("ADD.W", {quick(1), R(at >> 12)});
            f.emit("RSR");
            t.load(f);
        }
        prepare(t);
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000};
        rec::set_build_instruction_limit(limit);
        rec::native_stats stats;
        ::testing::internal::CaptureStderr();
        const bool built = t.build(h, &stats);
        const std::string messages = ::testing::internal::GetCapturedStderr();
        rec::set_build_instruction_limit(rec::max_build_instructions);
        ASSERT_TRUE(built);
        EXPECT_EQ(messages, limit == 16 ? ""
                                        : "rec: native code stops at 10 instructions; 1 functions are left to the "
                                          "interpreter\n");
        EXPECT_EQ(stats.functions, limit == 16 ? 3u : 2u);
        EXPECT_EQ(stats.instructions, limit == 16 ? 16u : 10u);
        ASSERT_TRUE(t.run_compared(5, 100));
        EXPECT_EQ(rec::interpreted_count() > 0, limit == 15);
    }
}

// ---------------------------------------------------------------------------
// the program's memory

// No page of the process is writable and executable at once, with code
// built and run (and one function dropped, which writes into code).
TEST(native_code, no_mapping_is_writable_and_executable_while_native_code_runs)
{
    twin t;
    flow_program p(t);
    prepare(t);
    t.start(flow_program::main);
    ASSERT_TRUE(t.build(p.hints));
    ASSERT_TRUE(t.run_compared(20, 251));
    t.runtime.make_current();
    EXPECT_EQ(rec::drop_native_code(flow_program::sub1, flow_program::sub1 + 1), 1u);
    ASSERT_TRUE(t.run_compared(20, 251));
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int executable = 0;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        ASSERT_EQ(perms.size(), 4u) << line;
        EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << line;
        executable += perms[2] == 'x';
    }
    EXPECT_GT(executable, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// code the CPU cannot run

// An opcode with no instruction (left to the interpreter by the build) and
// an instruction that decodes but names no register (run from native code):
// either stops the CPU with the interpreter's fault, the later slices run
// nothing, and after a reset and a restart the CPU runs again.
TEST(native_code, code_the_cpu_cannot_run_stops_it_as_on_the_interpreter_until_a_reset)
{
    struct fault_case {
        const char* name;
        std::function<void(assembler&)> emit;
    };
    const fault_case cases[] = {
        {"no_instruction", [](assembler& a) { a.bytes({0x30, 0x00}); }},
        {"ldpr_of_no_register", [](assembler& a) { a.emit("LDPR", {R(0), imm(99)}); }},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        twin t;
        assembler m(0x1000);
        const uint32_t top = m.emit("ADD.W", {quick(1), R(1)});
        m.branch("BSR", 0x2000);
        m.branch("BR", top);
        t.load(m);
        assembler f(0x2000);
        f.emit("ADD.W", {quick(1), R(0)});
        f.emit("NOP");
        const uint32_t faulty = f.here();
        c.emit(f);
        f.emit("RSR");
        t.load(f);
        assembler after(0x3000);
        after.emit("ADD.W", {quick(1), R(2)});
        after.branch("BR", 0x3000);
        t.load(after);
        prepare(t);
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000, 0x2000, 0x3000};
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(t.build(h));
        ASSERT_TRUE(t.run_compared(4, 64));
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(t.native.cpu.fault().empty());
        EXPECT_EQ(t.native.cpu.fault(), t.interp.cpu.fault());
        EXPECT_EQ(t.native.cpu.PC(), faulty);
        EXPECT_EQ(t.native.cpu.m_regs[1], 1u);

        t.each_cpu([](v60& cpu) {
            cpu.reset();
            cpu.PC() = 0x3000;
        });
        prepare(t);
        t.runtime.restart();
        EXPECT_TRUE(t.native.cpu.fault().empty());
        ASSERT_TRUE(t.run_compared(3, 80));
        EXPECT_EQ(t.native.cpu.m_regs[2], 15u);
    }
}

// A restart at a PC that is no function's entry (a saved state put back):
// the code goes on natively from there, through the returns of the function
// it was in, and never falls to the interpreter.
TEST(native_code, a_restart_inside_a_function_goes_on_in_its_native_code)
{
    for (const int cycles : {20, 28, 44}) {
        SCOPED_TRACE(cycles);
        twin t;
        assembler m(0x1000);
        const uint32_t top = m.emit("ADD.W", {quick(1), R(0)});
        m.branch("BSR", 0x2000);
        m.emit("ADD.W", {quick(1), R(1)});
        m.branch("BR", top);
        t.load(m);
        assembler s(0x2000);
        s.emit("ADD.W", {quick(1), R(2)});
        s.emit("ADD.W", {R(2), R(3)});
        s.emit("RSR");
        t.load(s);
        prepare(t);
        t.start(0x1000);
        rec::hints h;
        h.entries = {0x1000, 0x2000};
        ASSERT_TRUE(t.build(h));
        ASSERT_TRUE(t.run_compared(3, cycles));
        ASSERT_NE(t.native.cpu.PC(), 0x1000u);
        ASSERT_NE(t.native.cpu.PC(), 0x2000u);
        t.runtime.restart();
        ASSERT_TRUE(t.run_compared(20, cycles));
        EXPECT_EQ(rec::interpreted_count(), 0u);
    }
}
