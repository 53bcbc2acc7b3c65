// Instruction fetch through the windows a bus grants: bytes inside a window
// come from host memory as it is at the moment of the fetch, bytes outside
// it (or straddling its end) through the bus, and a window is taken again
// whenever the bus might have changed under it.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

using v60_test::logging_bus;
using v60_test::machine;

namespace {

using namespace v60enc;

// A logging bus that grants one window over its memory, or says it has none
// for a stretch (null data), and counts the requests.
class window_bus : public logging_bus {
public:
    window_bus(test_support::flat_bus& mem) : logging_bus(mem), m_mem(mem) {}

    v60_fetch_window fetch_window(uint32_t address) override
    {
        ++requests;
        if (address - grant.base < grant.size)
            return {grant.data ? grant.data : m_mem.data() + grant.base, grant.base, grant.size};
        if (address - refuse.base < refuse.size)
            return refuse;
        return v60_bus::fetch_window(address);
    }

    v60_fetch_window grant{};   // data null: the memory at `base`
    v60_fetch_window refuse{};  // a stretch without a window
    int requests = 0;

private:
    test_support::flat_bus& m_mem;
};

struct windowed_machine : machine {
    window_bus windowed{mem};
    windowed_machine() { cpu.m_fetch_bus = &windowed; }

    std::vector<uint32_t> fetched_through_bus() const
    {
        std::vector<uint32_t> out;
        for (const auto& e : windowed.log_entries)
            for (uint32_t i = 0; i < uint32_t(e.width / 8); ++i)
                out.push_back(e.address + i);
        return out;
    }
};

std::vector<uint8_t> mov_imm(uint32_t value, int reg = 0) { return encode("MOV.W", {imm(value), R(reg)}); }

// MOV.W #imm32, R0 is seven bytes; its last four are the immediate. The
// window ends at 0x1008, so an instruction at `at` reads through the bus
// exactly its bytes at 0x1008 and above.
struct edge_case {
    const char* name;
    uint32_t at;
    std::vector<uint32_t> through_bus;
};

class fetch_window_edge : public ::testing::TestWithParam<edge_case> {};

TEST_P(fetch_window_edge, bytes_past_the_window_come_through_the_bus)
{
    windowed_machine m;
    m.windowed.grant = {nullptr, 0x1000, 8};
    m.load(GetParam().at, mov_imm(0x89ABCDEF));
    m.windowed.log_entries.clear();
    m.windowed.logging = true;
    m.run_instructions(1);
    EXPECT_EQ(m.cpu.m_regs[0], 0x89ABCDEFu);
    EXPECT_EQ(m.cpu.PC(), GetParam().at + 7);
    EXPECT_EQ(m.fetched_through_bus(), GetParam().through_bus);
}

INSTANTIATE_TEST_SUITE_P(
    v60, fetch_window_edge,
    ::testing::Values(edge_case{"inside", 0x1000, {}},
                      // a word that straddles the end is read whole through the bus
                      edge_case{"immediate_straddles_the_end", 0x1002, {0x1005, 0x1006, 0x1007, 0x1008}},
                      edge_case{"immediate_outside", 0x1004, {0x1007, 0x1008, 0x1009, 0x100A}},
                      edge_case{"opcode_outside", 0x1008, {0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x100D, 0x100E}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(V60FetchWindow, WritesToWindowedCodeAreSeenByTheNextFetch)
{
    // The program patches the immediate of the instruction that follows it,
    // then runs it; a second run patches it again.
    windowed_machine m;
    m.windowed.grant = {nullptr, 0, 0x10000};
    assembler a(0x2000);
    const uint32_t patch = a.emit("MOV.W", {R(1), direct(0)});  // address bound below
    a.emit("MOV.W", {imm(0xAAAAAAAA), R(0)});  // the target
    const uint32_t spin = a.here();
    a.branch("BR", spin);
    std::vector<uint8_t> code = a.code();
    const uint32_t immediate = spin - 4;  // the last four bytes of the target
    const std::vector<uint8_t> fixed = encode("MOV.W", {R(1), direct(immediate)});
    std::copy(fixed.begin(), fixed.end(), code.begin() + (patch - a.origin()));
    m.load(a.origin(), code);
    m.windowed.logging = true;

    for (uint32_t value : {0x11223344u, 0x55667788u}) {
        m.cpu.PC() = patch;
        m.cpu.m_regs[1] = value;
        m.run_instructions(2);
        EXPECT_EQ(m.cpu.m_regs[0], value);
        EXPECT_EQ(m.cpu.PC(), spin);
    }
    EXPECT_TRUE(m.windowed.log_entries.empty());  // every byte came through the window
}

TEST(V60FetchWindow, AStretchWithoutAWindowIsAskedForOnceARun)
{
    windowed_machine m;
    m.windowed.refuse = {nullptr, 0x3000, 0x100};
    assembler a(0x3000);
    const uint32_t loop = a.emit("ADD.W", {quick(1), R(0)});
    a.branch("BR", loop);
    m.load(a.origin(), a.code());
    m.windowed.log_entries.clear();
    m.windowed.logging = true;
    m.run_instructions(10);
    EXPECT_EQ(m.cpu.m_regs[0], 5u);
    EXPECT_EQ(m.windowed.requests, 1);
    // Every byte of the stream came through the bus, one read each: five
    // times the three bytes of ADD and the two of BR.
    std::vector<uint32_t> expected;
    for (int i = 0; i < 5; ++i)
        expected.insert(expected.end(), {0x3000, 0x3001, 0x3002, 0x3003, 0x3004});
    EXPECT_EQ(m.fetched_through_bus(), expected);
}

TEST(V60FetchWindow, WindowsAreTakenAgainAtEachRunAndAfterTheTraceHook)
{
    // Two memories hold different programs at the same address; the bus's
    // grant moves from one to the other.
    windowed_machine m;
    std::vector<uint8_t> first(0x100, 0), second(0x100, 0);
    const std::vector<uint8_t> one = mov_imm(1), two = mov_imm(2);
    for (uint32_t at = 0; at + 7 <= 0x100; at += 7) {
        std::copy(one.begin(), one.end(), first.begin() + at);
        std::copy(two.begin(), two.end(), second.begin() + at);
    }
    m.windowed.grant = {first.data(), 0x4000, 0x100};
    m.cpu.PC() = 0x4000;
    m.run_instructions(1);
    EXPECT_EQ(m.cpu.m_regs[0], 1u);

    m.windowed.grant.data = second.data();  // between runs
    m.run_instructions(1);
    EXPECT_EQ(m.cpu.m_regs[0], 2u);

    // Within a run: the trace hook moves the grant back before the third
    // instruction.
    int traced = 0;
    m.cpu.m_insn_trace = [&](uint32_t) {
        if (++traced == 3)
            m.windowed.grant.data = first.data();
    };
    m.run_instructions(3);
    EXPECT_EQ(m.cpu.m_regs[0], 1u);
    EXPECT_EQ(m.cpu.PC(), 0x4000u + 5 * 7);
}

}  // namespace
