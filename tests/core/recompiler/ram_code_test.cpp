// RAM code: compiled when first reached, versions reused while their bytes
// are still there, guards that catch code rewriting itself, bounded
// versions, and code that cannot be compiled left to the interpreter; the
// interpreter is the reference throughout.

#include "core/recompiler/native_code.h"
#include "twin.h"

#include <gtest/gtest.h>

using namespace v60enc;
using rec_test::twin;

namespace {

constexpr uint32_t stack_top = 0x80000;
constexpr uint32_t main_code = 0x1000;

// Work RAM (the bus grants a direct pointer there) and the RAM at 0x400000
// (compared byte by byte through the bus).
constexpr uint32_t ram_places[] = {0x500100, 0x400100};

struct ram_setup {
    twin t;
    rec::hints h;
    uint32_t ram;

    explicit ram_setup(uint32_t at) : ram(at)
    {
        h.entries = {main_code};
        h.ram = {{at & 0xFFF000, (at & 0xFFF000) + 0x1000}};
        t.each_cpu([](v60& cpu) { cpu.SP() = stack_top; });
    }
    void start()
    {
        t.start(main_code);
        ASSERT_TRUE(t.build(h));
    }
    const rec::native_overlay_stats& stats()
    {
        t.runtime.make_current();
        return *rec::installed_program()->overlay;
    }
};

void halt_loop(assembler& a)
{
    const uint32_t self = a.here();
    a.branch("BR", self);
}

TEST(ram_code, reached_twice_unchanged_it_is_compiled_once)
{
    for (uint32_t at : ram_places) {
        SCOPED_TRACE(at);
        ram_setup s(at);
        assembler m(main_code);
        m.emit("JSR", {direct(at)});
        m.emit("JSR", {direct(at)});
        halt_loop(m);
        s.t.load(m);
        assembler r(at);
        r.emit("ADD.W", {quick(1), R(0)});
        r.emit("RSR");
        s.t.load(r);
        s.start();
        ASSERT_TRUE(s.t.run_compared(4, 100));
        EXPECT_EQ(s.t.native.cpu.m_regs[0], 2u);
        EXPECT_EQ(s.stats().compiled, 1u);
        EXPECT_EQ(s.stats().reused, 1u);
        EXPECT_EQ(rec::interpreted_count(), 0u);
    }
}

TEST(ram_code, a_changed_byte_makes_a_second_version_and_the_old_bytes_reuse_the_first)
{
    for (uint32_t at : ram_places) {
        SCOPED_TRACE(at);
        ram_setup s(at);
        assembler m(main_code);
        m.emit("JSR", {direct(at)});
        m.emit("MOV.B", {imm(0xE2), direct(at + 2)});  // add.w #1 -> #2
        m.emit("JSR", {direct(at)});
        m.emit("MOV.B", {imm(0xE1), direct(at + 2)});  // and back
        m.emit("JSR", {direct(at)});
        halt_loop(m);
        s.t.load(m);
        assembler r(at);
        r.emit("ADD.W", {quick(1), R(0)});
        r.emit("RSR");
        s.t.load(r);
        s.start();
        ASSERT_TRUE(s.t.run_compared(6, 100));
        EXPECT_EQ(s.t.native.cpu.m_regs[0], 4u);
        EXPECT_EQ(s.stats().compiled, 2u);
        EXPECT_EQ(s.stats().reused, 1u);
    }
}

TEST(ram_code, a_store_into_the_next_instruction_trips_its_guard)
{
    for (uint32_t at : ram_places) {
        SCOPED_TRACE(at);
        ram_setup s(at);
        assembler m(main_code);
        m.emit("JSR", {direct(at)});
        halt_loop(m);
        s.t.load(m);
        assembler r(at);
        const uint32_t store = r.emit("MOV.B", {imm(0xE5), direct(0)});  // target set below
        const uint32_t add = r.emit("ADD.W", {quick(1), R(0)});
        r.emit("RSR");
        s.t.load(r);
        s.t.poke32(store + 5, add + 2);  // the store's address: the field byte of the ADD's #1
        s.start();
        ASSERT_TRUE(s.t.run_compared(4, 100));
        EXPECT_EQ(s.t.native.cpu.m_regs[0], 5u);
        EXPECT_EQ(s.stats().guard_mismatches, 1u);
        EXPECT_EQ(s.stats().compiled, 2u);  // the second from the ADD on
    }
}

// A loop that rewrites an instruction of its own body at every turn: each
// turn needs a new version, but the versions kept stay bounded, also those
// still running when they are evicted.
TEST(ram_code, code_that_keeps_rewriting_itself_keeps_a_bounded_number_of_versions)
{
    for (uint32_t at : ram_places) {
        SCOPED_TRACE(at);
        ram_setup s(at);
        assembler m(main_code);
        m.emit("MOV.W", {imm(30), R(6)});
        m.emit("JSR", {direct(at)});
        halt_loop(m);
        s.t.load(m);
        assembler r(at);
        const uint32_t loop = r.emit("MOV.W", {R(5), direct(0)});  // into the ADD's immediate
        const uint32_t add = r.emit("ADD.W", {imm(0), R(0)});
        r.emit("ADD.W", {quick(1), R(5)});
        r.loop("DBR", 6, loop);
        r.emit("RSR");
        s.t.load(r);
        s.t.poke32(loop + 2 + 1, add + 3);
        s.start();
        ASSERT_TRUE(s.t.run_compared(20, 150));
        EXPECT_EQ(s.t.native.cpu.m_regs[0], 29u * 30u / 2u);
        const rec::native_overlay_stats& st = s.stats();
        EXPECT_GE(st.compiled, 20u);
        EXPECT_GT(st.evicted, 0u);
        const rec::native_program& p = *rec::installed_program();
        for (const auto& [entry, versions] : p.versions)
            EXPECT_LE(versions.size(), rec::ram_versions_per_entry) << std::hex << entry;
        // Evicted versions that were running are gone once their calls
        // returned.
        std::size_t ram = 0;
        for (const auto& f : p.functions)
            ram += f->range_end != 0;
        EXPECT_EQ(ram, p.ram_functions);
    }
}

// A build keeps at most 1,024 RAM functions: as many one-instruction
// functions as that, each called once, are all kept; one more evicts the
// oldest.
TEST(ram_code, the_ram_function_after_the_1024th_evicts_the_oldest)
{
    constexpr uint32_t at = 0x500000;
    const std::size_t limit = rec::ram_functions_limit;
    for (std::size_t count : {limit, limit + 1}) {
        SCOPED_TRACE(count);
        ram_setup s(at);
        s.t.load(at, std::vector<uint8_t>(count, encode("RSR")[0]));
        assembler m(main_code);
        m.emit("MOV.W", {imm(at), R(6)});
        const uint32_t loop = m.emit("JSR", {ind(6)});
        m.emit("ADD.W", {quick(1), R(6)});
        m.emit("CMP.W", {imm(at + uint32_t(count)), R(6)});
        m.branch("BNE", loop);
        halt_loop(m);
        s.t.load(m);
        s.start();
        ASSERT_TRUE(s.t.run_compared(8, 8000));
        ASSERT_EQ(s.t.native.cpu.m_regs[6], at + count) << "every function was called";
        const rec::native_overlay_stats& st = s.stats();
        const rec::native_program& p = *rec::installed_program();
        EXPECT_EQ(st.compiled, count);
        EXPECT_EQ(st.evicted, count - limit);
        EXPECT_EQ(p.ram_functions, limit);
        EXPECT_EQ(p.versions.contains(at), count == limit);
        EXPECT_TRUE(p.versions.contains(at + 1));
    }
}

// An instruction that ends exactly at its range's end is compiled; one that
// would reach one byte past it is not, and the code is left to the
// interpreter.
TEST(ram_code, an_instruction_crossing_the_end_of_its_range_leaves_the_code_to_the_interpreter)
{
    assembler r(0x500100);
    r.emit("NOP");
    r.emit("ADD.W", {imm(0x12345678), R(0)});  // at 500101
    const uint32_t rsr = r.emit("RSR");
    struct end_case {
        const char* name;
        uint32_t range_end;
        const char* messages;
        uint64_t compiled;
    };
    const end_case cases[] = {
        {"ends_at_the_end", r.here(), "", 1},
        {"one_byte_past", rsr - 1,
         "rec: RAM instruction 500101 crosses its executable range\n"
         "rec: couldn't compile RAM code at 500100; the interpreter runs it\n",
         0},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        ram_setup s(0x500100);
        s.h.ram = {{0x500100, c.range_end}};
        assembler m(main_code);
        m.emit("JSR", {direct(0x500100)});
        halt_loop(m);
        s.t.load(m);
        s.t.load(r);
        s.start();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(s.t.run_compared(3, 100));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
        EXPECT_EQ(s.t.native.cpu.m_regs[0], 0x12345678u);
        EXPECT_EQ(s.stats().compiled, c.compiled);
        EXPECT_EQ(s.stats().interpreted, 1u - c.compiled);
    }
}

// A RAM routine that rewrites its own first instruction and calls itself,
// twelve deep: each level runs a new version of the entry while the older
// ones are still running below it. Past eight versions the oldest are
// evicted while they run; each is freed only when its call has returned,
// and none is evicted twice. (Run under the address sanitizer too: a
// version freed while running is a use after free there.)
TEST(ram_code, versions_evicted_while_they_run_are_freed_after_their_calls_return)
{
    constexpr uint32_t at = 0x500100;
    ram_setup s(at);
    assembler m(main_code);
    const uint32_t top = m.emit("MOV.W", {imm(12), R(6)});
    m.emit("JSR", {direct(at)});
    m.emit("ADD.W", {quick(1), R(9)});
    m.branch("BR", top);
    s.t.load(m);
    assembler r(at);
    const uint32_t first = r.emit("ADD.W", {imm(0), R(0)});
    r.emit("CMP.W", {imm(0), R(6)});
    const uint32_t done = r.branch_forward("BE");
    r.emit("SUB.W", {quick(1), R(6)});
    r.emit("MOV.W", {R(6), direct(first + 2)});  // the first ADD's immediate: new bytes for the next level
    r.emit("JSR", {direct(at)});
    r.bind(done, r.here());
    r.emit("RSR");
    s.t.load(r);
    s.start();
    ASSERT_TRUE(s.t.run_compared(40, 100));
    ASSERT_GE(s.t.native.cpu.m_regs[9], 2u) << "the whole recursion came back at least twice";
    const rec::native_overlay_stats& st = s.stats();
    const rec::native_program& p = *rec::installed_program();
    EXPECT_GT(st.evicted, 0u);
    // (The slice may end deep in a recursion: versions evicted under it are
    // still running there.)
    std::size_t kept = 0;
    for (const auto& f : p.functions) {
        if (f->range_end == 0)
            continue;
        kept += !f->retired;
        if (f->retired) {
            EXPECT_GT(f->active, 0) << "evicted, and still kept after its calls returned";
        }
    }
    EXPECT_EQ(kept, p.ram_functions);
    EXPECT_EQ(st.compiled - st.evicted, p.ram_functions);
    EXPECT_LE(p.versions.at(at).size(), rec::ram_versions_per_entry);
}

TEST(ram_code, code_that_does_not_decode_is_left_to_the_interpreter_with_one_line)
{
    ram_setup s(0x500100);
    s.t.load(0x500100, {0x6B, 0x00});  // an undefined opcode
    s.t.load(main_code, encode("RSR"));
    s.start();
    s.t.runtime.make_current();
    rec::native_program& p = *rec::installed_program();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rec::compile_ram_code(p, 0x500100));
    EXPECT_FALSE(rec::compile_ram_code(p, 0x500100));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rec: cannot decode RAM code at 500100; the interpreter runs it\n");
    EXPECT_EQ(p.overlay->interpreted, 2u);
    EXPECT_EQ(p.overlay->compiled, 0u);
}

}  // namespace
