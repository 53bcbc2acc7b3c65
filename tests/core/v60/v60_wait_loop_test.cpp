// Wait loops: a branch to itself, or a compare or test with a branch back to
// it, that comes round unchanged is charged for the rest of the slice without
// running. The CPU must end every slice exactly as if it had run each turn;
// a run with the trace hook set (which never skips) is the reference.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace v60enc;

constexpr uint32_t code_at = 0x1000;
constexpr uint32_t flag_at = 0x2000;
constexpr uint32_t port_at = 0x8000;  // reads here have an effect of their own

// One window over the whole memory; reads of the port and every write count
// as accesses that did more than return memory bytes.
class effects_bus : public v60_bus {
public:
    explicit effects_bus(test_support::flat_bus& mem) : m_mem(mem) {}

    uint8_t read8(uint32_t a) override { return uint8_t(counted(a, m_mem.read8(a))); }
    uint16_t read16(uint32_t a) override { return uint16_t(counted(a, m_mem.read16(a))); }
    uint32_t read32(uint32_t a) override { return counted(a, m_mem.read32(a)); }
    void write8(uint32_t a, uint8_t v) override { ++effects, m_mem.write8(a, v); }
    void write16(uint32_t a, uint16_t v) override { ++effects, m_mem.write16(a, v); }
    void write32(uint32_t a, uint32_t v) override { ++effects, m_mem.write32(a, v); }
    v60_fetch_window fetch_window(uint32_t) override
    {
        return {m_mem.data(), 0, uint32_t(m_mem.size())};
    }

    uint64_t effects = 0;

private:
    uint32_t counted(uint32_t a, uint32_t v)
    {
        if ((a & 0xFFFFFF00) == port_at)
            ++effects;
        return v;
    }
    test_support::flat_bus& m_mem;
};

struct waiting_machine {
    test_support::flat_bus mem{1 << 16};
    effects_bus bus{mem};
    v60 cpu;

    explicit waiting_machine(bool reference)
    {
        cpu.attach(bus);
        cpu.m_bus_effects = &bus.effects;
        cpu.reset();
        if (reference)
            cpu.m_insn_trace = [](uint32_t) {};
    }

    // Everything a slice leaves behind that a later one could see.
    std::vector<uint32_t> outcome()
    {
        std::vector<uint32_t> out(std::begin(cpu.m_regs), std::end(cpu.m_regs));
        out.insert(out.end(), {cpu.get_psw(), uint32_t(cpu.m_cycles), cpu.m_ppc, uint32_t(bus.effects)});
        for (uint32_t a = flag_at; a < flag_at + 16; a += 4)
            out.push_back(mem.read32(a));
        return out;
    }
};

struct loop_case {
    const char* name;
    std::function<void(assembler&)> program;  // starts at code_at
    std::function<void(waiting_machine&)> setup;
    bool skips;
};

void no_setup(waiting_machine&) {}

// Counts afterwards, so a loop that is left early shows in R0.
void then_count(assembler& a)
{
    const uint32_t count = a.emit("ADD.W", {quick(1), R(0)});
    a.branch("BR", count);
}

void wait_on(assembler& a, const std::string& op, const std::vector<operand>& ops, const char* branch = "BE")
{
    const uint32_t head = a.emit(op, ops);
    a.branch(branch, head);
    then_count(a);
}

const loop_case loop_cases[] = {
    {"branch_to_itself", [](assembler& a) { a.branch("BR", a.here()); }, no_setup, true},
    {"compare_on_a_flag", [](assembler& a) { wait_on(a, "CMP.W", {direct(flag_at), quick(0)}); }, no_setup, true},
    {"test_a_flag", [](assembler& a) { wait_on(a, "TEST.H", {direct(flag_at)}); }, no_setup, true},
    {"test_one_bit", [](assembler& a) { wait_on(a, "TEST1", {quick(3), direct(flag_at)}); }, no_setup, true},
    {"flag_already_set", [](assembler& a) { wait_on(a, "CMP.W", {direct(flag_at), quick(0)}); },
     [](waiting_machine& m) { m.mem.write32(flag_at, 1); }, false},
    {"compare_reads_a_port", [](assembler& a) { wait_on(a, "CMP.W", {direct(port_at), quick(0)}); }, no_setup, false},
    {"compare_steps_a_register", [](assembler& a) { wait_on(a, "CMP.W", {inc(1), quick(0)}); },
     [](waiting_machine& m) { m.cpu.m_regs[1] = 0x4000; }, false},
    {"body_does_work", [](assembler& a) { then_count(a); }, no_setup, false},
    {"masked_interrupt_pending", [](assembler& a) { a.branch("BR", a.here()); },
     [](waiting_machine& m) { m.cpu.set_irq_line(1); }, true},
    {"atomic_part_inside", [](assembler& a) { wait_on(a, "CMP.W", {direct(flag_at), quick(0)}); },
     [](waiting_machine& m) {
         const uint32_t branch = code_at + uint32_t(encode("CMP.W", {direct(flag_at), quick(0)}).size());
         m.cpu.m_atomic_parts.push_back({code_at, branch, 0});
     },
     false},
};

class wait_loop : public ::testing::TestWithParam<loop_case> {};

TEST_P(wait_loop, slices_end_as_if_every_turn_ran)
{
    const loop_case& c = GetParam();
    assembler a(code_at);
    c.program(a);
    waiting_machine fast(false), reference(true);
    for (waiting_machine* m : {&fast, &reference}) {
        m->mem.load(code_at, a.code());
        m->cpu.PC() = code_at;
        c.setup(*m);
    }
    // Budgets that leave one or two instructions, or part of one, after the
    // last whole turn.
    for (int32_t budget : {8 * 1000, 8 * 1001, 8 * 1000 + 3, 8 * 1001 + 5, 8 * 3, 8}) {
        fast.cpu.run(budget);
        reference.cpu.run(budget);
        ASSERT_EQ(fast.outcome(), reference.outcome()) << "budget " << budget;
    }
    EXPECT_EQ(reference.cpu.m_wait_skipped, 0u);
    if (c.skips)
        EXPECT_GT(fast.cpu.m_wait_skipped, 1000u);
    else
        EXPECT_EQ(fast.cpu.m_wait_skipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(v60, wait_loop, ::testing::ValuesIn(loop_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(V60WaitLoop, AFlagSetBetweenSlicesEndsTheWait)
{
    assembler a(code_at);
    wait_on(a, "CMP.W", {direct(flag_at), quick(0)});
    waiting_machine fast(false), reference(true);
    for (waiting_machine* m : {&fast, &reference}) {
        m->mem.load(code_at, a.code());
        m->cpu.PC() = code_at;
        m->cpu.run(8 * 999);
        m->mem.write32(flag_at, 1);  // as an interrupt handler or another unit would
        m->cpu.run(8 * 20 + 4);
    }
    EXPECT_EQ(fast.outcome(), reference.outcome());
    EXPECT_GT(fast.cpu.m_wait_skipped, 0u);
    EXPECT_GT(fast.cpu.m_regs[0], 5u);  // it left the loop and counted
}

TEST(V60WaitLoop, NothingIsSkippedWithoutTheBusCount)
{
    assembler a(code_at);
    a.branch("BR", a.here());
    waiting_machine m(false);
    m.cpu.m_bus_effects = nullptr;
    m.mem.load(code_at, a.code());
    m.cpu.PC() = code_at;
    m.cpu.run(8 * 100);
    EXPECT_EQ(m.cpu.m_wait_skipped, 0u);
    EXPECT_EQ(m.cpu.PC(), code_at);
}

}  // namespace
