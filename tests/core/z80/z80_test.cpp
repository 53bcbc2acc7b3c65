// The Z80 adapter: whole instructions with the Zilog manual's cycle counts,
// the pending interrupt request with its data byte, the callbacks, and
// snapshots that carry the CPU's hidden state.

#include "core/z80/z80.h"
#include "z80_program.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using reg = z80_cpu::reg;

// 64 KB of flat memory, with the ports and writes the CPU made.
struct machine {
    std::array<uint8_t, 0x10000> mem{};
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::vector<std::pair<uint16_t, uint8_t>> outs;
    std::vector<uint16_t> ins;
    uint8_t in_value = 0x5A;
    void* seen_user = nullptr;

    static machine& of(void* user) { return *static_cast<machine*>(user); }
    static constexpr z80_cpu::callbacks bus{
        [](void* u, uint16_t a) -> uint8_t { return of(u).seen_user = u, of(u).mem[a]; },
        [](void* u, uint16_t a, uint8_t v) {
            of(u).mem[a] = v;
            of(u).writes.emplace_back(a, v);
        },
        [](void* u, uint16_t p) -> uint8_t {
            of(u).ins.push_back(p);
            return of(u).in_value;
        },
        [](void* u, uint16_t p, uint8_t v) { of(u).outs.emplace_back(p, v); },
    };
    z80_cpu cpu{bus, this};

    void load(const std::vector<uint8_t>& bytes, uint16_t at = 0)
    {
        std::copy(bytes.begin(), bytes.end(), mem.begin() + at);
    }
    // The 16-bit word on top of the stack.
    uint16_t top_of_stack() const
    {
        const uint16_t sp = cpu.get(reg::sp);
        return uint16_t(mem[sp] | mem[uint16_t(sp + 1)] << 8);
    }
};

// ---------------------------------------------------------------------------
// One step = one whole instruction, with its documented cycle count
// ---------------------------------------------------------------------------

struct timing_case {
    const char* name;
    std::vector<uint8_t> code;
    std::function<void(z80_cpu&)> setup;
    int cycles;
    uint16_t pc_after;
};

void PrintTo(const timing_case& c, std::ostream* os) { *os << c.name; }

class instruction_timing : public ::testing::TestWithParam<timing_case> {};

TEST_P(instruction_timing, one_step_runs_the_instruction_with_its_prefixes)
{
    const timing_case& c = GetParam();
    auto m = std::make_unique<machine>();
    m->load(c.code, 0x0100);
    m->cpu.set(reg::pc, 0x0100);
    m->cpu.set(reg::sp, 0x8000);
    if (c.setup)
        c.setup(m->cpu);
    const uint64_t before = m->cpu.cycles;
    EXPECT_EQ(m->cpu.step(), c.cycles);
    EXPECT_EQ(m->cpu.cycles - before, uint64_t(c.cycles));
    EXPECT_EQ(m->cpu.get(reg::pc), c.pc_after);
}

void set_b(z80_cpu& c, uint16_t b) { c.set(reg::bc, uint16_t(b << 8)); }

// Cycle counts from the Zilog Z80 CPU user manual.
INSTANTIATE_TEST_SUITE_P(
    zilog_manual, instruction_timing,
    ::testing::Values(
        timing_case{"nop", {0x00}, nullptr, 4, 0x0101},
        timing_case{"ld_bc_nn", {0x01, 0x34, 0x12}, nullptr, 10, 0x0103},
        timing_case{"ld_ix_nn", {0xDD, 0x21, 0x34, 0x12}, nullptr, 14, 0x0104},
        timing_case{"ld_a_ix_d", {0xDD, 0x7E, 0x05}, nullptr, 19, 0x0103},
        timing_case{"bit_0_ix_d", {0xDD, 0xCB, 0x05, 0x46}, nullptr, 20, 0x0104},
        timing_case{"set_1_iy_d", {0xFD, 0xCB, 0x02, 0xCE}, nullptr, 23, 0x0104},
        timing_case{"rlc_b", {0xCB, 0x00}, nullptr, 8, 0x0102},
        timing_case{"ld_a_nn", {0x3A, 0x00, 0x80}, nullptr, 13, 0x0103},
        timing_case{"out_n_a", {0xD3, 0x10}, nullptr, 11, 0x0102},
        timing_case{"in_a_n", {0xDB, 0x10}, nullptr, 11, 0x0102},
        timing_case{"ex_sp_ix", {0xDD, 0xE3}, nullptr, 23, 0x0102},
        timing_case{"ld_i_a", {0xED, 0x47}, nullptr, 9, 0x0102},
        timing_case{"im_2", {0xED, 0x5E}, nullptr, 8, 0x0102},
        timing_case{"call_nn", {0xCD, 0x00, 0x20}, nullptr, 17, 0x2000},
        timing_case{"djnz_taken", {0x10, 0xFE}, [](z80_cpu& c) { set_b(c, 2); }, 13, 0x0100},
        timing_case{"djnz_falls_through", {0x10, 0xFE}, [](z80_cpu& c) { set_b(c, 1); }, 8, 0x0102},
        timing_case{"ldir_repeats", {0xED, 0xB0}, [](z80_cpu& c) { c.set(reg::bc, 2); }, 21, 0x0100},
        timing_case{"ldir_last_byte", {0xED, 0xB0}, [](z80_cpu& c) { c.set(reg::bc, 1); }, 16, 0x0102},
        timing_case{"push_ix", {0xDD, 0xE5}, nullptr, 15, 0x0102},
        // A redundant prefix costs its own 4 cycles and belongs to the same step.
        timing_case{"doubled_prefix", {0xDD, 0xDD, 0x21, 0x34, 0x12}, nullptr, 18, 0x0105}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(z80, cycles_accumulate_and_reset_clears_them_with_the_cpu)
{
    auto m = std::make_unique<machine>();
    m->load({0x00, 0x01, 0x00, 0x00, 0xDD, 0x21, 0x00, 0x00});  // nop; ld bc,0; ld ix,0
    m->cpu.step();
    m->cpu.step();
    m->cpu.step();
    EXPECT_EQ(m->cpu.cycles, 4u + 10u + 14u);
    m->cpu.request_irq(0xFF);
    m->cpu.reset();
    EXPECT_EQ(m->cpu.cycles, 0u);
    EXPECT_EQ(m->cpu.get(reg::pc), 0u);
    EXPECT_FALSE(m->cpu.irq_pending());
    EXPECT_EQ(m->cpu.get(reg::iff1), 0u);
}

// ---------------------------------------------------------------------------
// Interrupt requests
// ---------------------------------------------------------------------------

TEST(z80_interrupts, mode_2_vector_comes_from_i_and_the_data_byte_after_the_ei_shadow)
{
    auto m = std::make_unique<machine>();
    // im 2; ld a,40h; ld i,a; ei; nop; halt
    m->load({0xED, 0x5E, 0x3E, 0x40, 0xED, 0x47, 0xFB, 0x00, 0x76});
    m->mem[0x4012] = 0x00;  // vector table entry 0x12 -> 0x3000
    m->mem[0x4013] = 0x30;
    m->cpu.set(reg::sp, 0x8000);
    m->cpu.request_irq(0x12);

    for (int i = 0; i < 3; ++i)  // interrupts disabled: the request waits
        m->cpu.step();
    EXPECT_TRUE(m->cpu.irq_pending());
    EXPECT_EQ(m->cpu.step(), 4);  // ei
    EXPECT_EQ(m->cpu.step(), 4);  // nop: the instruction after EI always runs
    EXPECT_EQ(m->cpu.get(reg::pc), 0x0008);
    EXPECT_TRUE(m->cpu.irq_pending());

    EXPECT_EQ(m->cpu.step(), 19);  // the acknowledge cycle of mode 2
    EXPECT_FALSE(m->cpu.irq_pending());
    EXPECT_EQ(m->cpu.get(reg::pc), 0x3000);
    EXPECT_EQ(m->top_of_stack(), 0x0008);
    EXPECT_EQ(m->cpu.get(reg::iff1), 0u);
}

TEST(z80_interrupts, a_withdrawn_request_is_never_taken)
{
    auto m = std::make_unique<machine>();
    // di; nop; nop; ei; nop; nop; nop
    m->load({0xF3, 0x00, 0x00, 0xFB, 0x00, 0x00, 0x00});
    m->cpu.request_irq(0xFF);
    for (int i = 0; i < 3; ++i)
        m->cpu.step();
    EXPECT_TRUE(m->cpu.irq_pending());
    m->cpu.withdraw_irq();
    for (int i = 0; i < 4; ++i)
        m->cpu.step();
    EXPECT_EQ(m->cpu.get(reg::pc), 0x0007);
    EXPECT_FALSE(m->cpu.irq_pending());
}

TEST(z80_interrupts, halt_idles_in_4_cycle_steps_until_the_interrupt_and_returns_past_it)
{
    auto m = std::make_unique<machine>();
    m->load({0xED, 0x56, 0xFB, 0x76});  // im 1; ei; halt
    m->cpu.set(reg::sp, 0x8000);
    for (int i = 0; i < 3; ++i)
        m->cpu.step();
    EXPECT_TRUE(m->cpu.halted());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m->cpu.step(), 4);
    EXPECT_TRUE(m->cpu.halted());

    m->cpu.request_irq(0x00);
    EXPECT_EQ(m->cpu.step(), 13);  // mode 1: RST 38h
    EXPECT_FALSE(m->cpu.halted());
    EXPECT_EQ(m->cpu.get(reg::pc), 0x0038);
    EXPECT_EQ(m->top_of_stack(), 0x0004);
}

TEST(z80_interrupts, mode_0_executes_the_data_byte)
{
    auto m = std::make_unique<machine>();
    m->load({0xED, 0x46, 0xFB, 0x00, 0x00});  // im 0; ei; nop; nop
    m->cpu.set(reg::sp, 0x8000);
    m->cpu.request_irq(0xD7);  // RST 10h
    m->cpu.step();
    m->cpu.step();
    m->cpu.step();
    m->cpu.step();
    EXPECT_EQ(m->cpu.get(reg::pc), 0x0010);
    EXPECT_EQ(m->top_of_stack(), 0x0004);
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

TEST(z80_callbacks, ports_see_the_whole_address_and_the_user_pointer_is_passed)
{
    auto m = std::make_unique<machine>();
    // ld a,12h; in a,(34h); ld bc,0ABCDh; out (c),a; ld (9000h),a
    m->load({0x3E, 0x12, 0xDB, 0x34, 0x01, 0xCD, 0xAB, 0xED, 0x79, 0x32, 0x00, 0x90});
    for (int i = 0; i < 5; ++i)
        m->cpu.step();
    EXPECT_EQ(m->seen_user, m.get());
    ASSERT_EQ(m->ins.size(), 1u);
    EXPECT_EQ(m->ins[0], 0x1234);  // IN A,(n) puts A on the high half
    ASSERT_EQ(m->outs.size(), 1u);
    EXPECT_EQ(m->outs[0], std::make_pair(uint16_t(0xABCD), uint8_t(0x5A)));
    EXPECT_EQ(m->mem[0x9000], 0x5A);
}

TEST(z80_callbacks, missing_callbacks_read_open_bus_and_drop_writes)
{
    z80_cpu cpu({}, nullptr);
    // Every fetch reads 0xFF: RST 38h over and over, pushing into nowhere.
    EXPECT_EQ(cpu.step(), 11);
    EXPECT_EQ(cpu.get(reg::pc), 0x0038);
}

// ---------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------

struct trace_entry {
    uint16_t pc, af, bc, de, hl;
    uint64_t cycles;
    bool operator==(const trace_entry&) const = default;
};

// Interrupts arrive at fixed step numbers, the same for every run.
bool irq_due(int step) { return step % 9 == 4; }

std::vector<trace_entry> run_trace(machine& m, int first_step, int steps)
{
    std::vector<trace_entry> t;
    for (int s = first_step; s < first_step + steps; ++s) {
        if (irq_due(s))
            m.cpu.request_irq(0xFF);
        m.cpu.step();
        t.push_back({m.cpu.get(reg::pc), m.cpu.get(reg::af), m.cpu.get(reg::bc), m.cpu.get(reg::de),
                     m.cpu.get(reg::hl), m.cpu.cycles});
    }
    return t;
}

TEST(z80_snapshot, a_restored_cpu_continues_exactly_like_the_original)
{
    const std::vector<uint8_t> program = z80_program("snapshot_trace");
    ASSERT_FALSE(program.empty());
    constexpr int later = 120;

    // Take the snapshot at every step of the first few loops, so that some
    // land right after EI, during HALT, with a request pending, and between
    // the load that sets MEMPTR and the BIT that shows it.
    for (int at = 0; at < 60; ++at) {
        auto original = std::make_unique<machine>();
        original->load(program);
        run_trace(*original, 0, at);
        z80_cpu::state snap;
        original->cpu.save_state(snap);
        const auto memory = original->mem;

        // The copy starts from another history: other registers, another MEMPTR.
        auto copy = std::make_unique<machine>();
        copy->load({0x21, 0x34, 0x12, 0x7E, 0x00});  // ld hl,1234h; ld a,(hl)
        copy->cpu.step();
        copy->cpu.step();
        ASSERT_TRUE(copy->cpu.load_state(snap));
        copy->mem = memory;

        const auto expected = run_trace(*original, at, later);
        const auto actual = run_trace(*copy, at, later);
        ASSERT_EQ(actual, expected) << "snapshot at step " << at;
        ASSERT_EQ(copy->mem, original->mem) << "snapshot at step " << at;
        EXPECT_EQ(copy->seen_user, copy.get());  // the copy's callbacks reach its own machine
    }
}

TEST(z80_snapshot, the_hidden_memptr_reaches_the_flags_after_a_restore)
{
    // ld a,(0A8FFh) sets MEMPTR to 0A900h; BIT 2,(HL) then copies bits 5 and
    // 3 of 0A9h into F. A CPU restored in between must show them.
    auto m = std::make_unique<machine>();
    m->load({0x21, 0x00, 0x90, 0x3A, 0xFF, 0xA8, 0xCB, 0x56});  // ld hl,9000h; ld a,(0A8FFh); bit 2,(hl)
    m->cpu.step();
    m->cpu.step();
    z80_cpu::state snap;
    m->cpu.save_state(snap);
    m->cpu.step();
    const uint8_t f_original = uint8_t(m->cpu.get(reg::af));
    EXPECT_EQ(f_original & 0x28, 0x28);

    auto other = std::make_unique<machine>();
    other->mem = m->mem;
    ASSERT_TRUE(other->cpu.load_state(snap));
    other->cpu.step();
    EXPECT_EQ(uint8_t(other->cpu.get(reg::af)), f_original);
}

TEST(z80_snapshot, a_snapshot_of_the_wrong_size_is_refused_without_change)
{
    auto m = std::make_unique<machine>();
    m->cpu.set(reg::hl, 0x1234);
    m->cpu.cycles = 77;
    z80_cpu::state bad;
    bad.context.assign(3, 0);
    bad.cycles = 5;
    EXPECT_FALSE(m->cpu.load_state(bad));
    EXPECT_EQ(m->cpu.get(reg::hl), 0x1234);
    EXPECT_EQ(m->cpu.cycles, 77u);
}

TEST(z80_snapshot, pending_request_and_its_byte_travel_with_the_snapshot)
{
    auto m = std::make_unique<machine>();
    m->cpu.request_irq(0x24);
    z80_cpu::state snap;
    m->cpu.save_state(snap);
    m->cpu.withdraw_irq();
    ASSERT_TRUE(m->cpu.load_state(snap));
    EXPECT_TRUE(m->cpu.irq_pending());

    // im 2 with I = 0x40: the restored byte picks table entry 0x24.
    m->load({0xED, 0x5E, 0x3E, 0x40, 0xED, 0x47, 0xFB, 0x00});
    m->mem[0x4024] = 0x00;
    m->mem[0x4025] = 0x50;
    m->cpu.set(reg::sp, 0x8000);
    for (int i = 0; i < 6; ++i)
        m->cpu.step();
    EXPECT_EQ(m->cpu.get(reg::pc), 0x5000);
}

}  // namespace
