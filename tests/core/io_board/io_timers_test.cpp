// The advanced board's counter/timer channels driven directly, at exact Z80
// cycle counts.

#include "io_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace io_test;

struct timer_rig : rig<io_board2> {
    void at(uint64_t cycle) { board->z80.cycles = cycle; }
};

TEST(io_timers, control_a5_with_constant_0_runs_a_65536_cycle_period)
{
    timer_rig t;
    t->write_channel(0, 0x48);  // bit 0 clear on channel 0: the vector base (low bits dropped)
    EXPECT_EQ(t->vector_base, 0x48);
    t->write_channel(0, 0x4E);
    EXPECT_EQ(t->vector_base, 0x48);

    t.at(1000);
    t->write_channel(0, 0xA5);
    EXPECT_TRUE(t->channels[0].awaiting_constant);
    EXPECT_FALSE(t->channels[0].running);
    t->write_channel(0, 0x00);
    EXPECT_TRUE(t->channels[0].running);
    EXPECT_EQ(t->channels[0].constant, 256);
    EXPECT_EQ(t->channels[0].deadline, 1000u + 65536u);
    EXPECT_EQ(t->next_deadline, 1000u + 65536u);

    for (int k = 1; k <= 3; ++k) {
        const uint64_t deadline = 1000u + 65536u * k;
        t.at(deadline - 1);
        t->service_timers();
        EXPECT_FALSE(t->z80.irq_pending()) << k;
        t.at(deadline);
        t->service_timers();
        EXPECT_TRUE(t->z80.irq_pending()) << k;
        EXPECT_EQ(t->channels[0].deadline, deadline + 65536u);
        EXPECT_EQ(t->next_deadline, deadline + 65536u);
        t->z80.withdraw_irq();  // as if taken
    }
}

TEST(io_timers, each_channel_interrupts_with_vector_base_plus_twice_its_number)
{
    for (int c = 0; c < 4; ++c) {
        timer_rig t;
        t->write_channel(0, 0x30);
        t->write_channel(c, 0x85);  // interrupts, prescale 16, constant follows
        t->write_channel(c, 10);
        t.at(160);
        t->service_timers();
        ASSERT_TRUE(t->z80.irq_pending()) << c;
        // The byte the Z80 reads in the acknowledge cycle: vector base + 2c.
        // Mode 2 with I = 0x40 takes the handler from 0x4030 + 2c.
        io_board2& b = *t;
        b.z80.set(z80_cpu::reg::i, 0x40);
        b.z80.set(z80_cpu::reg::im, 2);
        b.z80.set(z80_cpu::reg::iff1, 1);
        b.z80.set(z80_cpu::reg::sp, 0xF000);
        b.z80.step();
        EXPECT_EQ(b.z80.get(z80_cpu::reg::pc), 0xFFFF) << "read from ROM padding at 0x" << std::hex << 0x4030 + 2 * c;
        EXPECT_EQ(b.ram[0xF000 - 0xE000 - 2], 0x00) << "return address pushed";
        EXPECT_FALSE(b.z80.irq_pending());
    }
}

TEST(io_timers, the_vector_byte_reaches_the_z80)
{
    // A ROM whose mode-2 table entries differ per slot shows which slot the
    // acknowledge picked.
    std::vector<uint8_t> rom(0x8000, 0x00);
    for (int slot = 0; slot < 0x100; slot += 2) {
        rom[0x4000 + slot] = uint8_t(slot);
        rom[0x4000 + slot + 1] = 0x12;
    }
    rig<io_board2> t(rom);
    t->write_channel(0, 0x38);
    t->write_channel(3, 0x85);
    t->write_channel(3, 1);
    t->z80.cycles = 16;
    t->service_timers();
    t->z80.set(z80_cpu::reg::i, 0x40);
    t->z80.set(z80_cpu::reg::im, 2);
    t->z80.set(z80_cpu::reg::iff1, 1);
    t->z80.set(z80_cpu::reg::sp, 0xF000);
    t->z80.step();
    EXPECT_EQ(t->z80.get(z80_cpu::reg::pc), 0x1200 + 0x38 + 2 * 3);
}

TEST(io_timers, a_pending_request_is_not_doubled_and_a_late_service_advances_one_period)
{
    timer_rig t;
    t->write_channel(1, 0x85);
    t->write_channel(1, 1);  // 16 cycles
    t->write_channel(2, 0x85);
    t->write_channel(2, 1);
    t.at(100);  // both long past their deadline of 16
    t->service_timers();
    EXPECT_TRUE(t->z80.irq_pending());
    t->z80.step();  // interrupts are off: the Z80 runs on and the request waits
    EXPECT_TRUE(t->z80.irq_pending());
    // Channel 1 got the line; channel 2's zero count found it busy.
    EXPECT_EQ(t->channels[1].deadline, 32u);
    EXPECT_EQ(t->channels[2].deadline, 32u);
    EXPECT_EQ(t->next_deadline, 32u);
}

struct read_case {
    const char* name;
    uint8_t control;
    uint8_t constant;
    uint64_t elapsed;
    int expect;
};
void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class timer_reads : public ::testing::TestWithParam<read_case> {};

TEST_P(timer_reads, count_still_to_go_rounded_up)
{
    const read_case& c = GetParam();
    timer_rig t;
    t.at(500);
    t->write_channel(1, c.control);
    t->write_channel(1, c.constant);
    t.at(500 + c.elapsed);
    EXPECT_EQ(t->read_channel(1), c.expect);
}

INSTANTIATE_TEST_SUITE_P(cases, timer_reads,
                         ::testing::Values(read_case{"prescale_16_at_start", 0x05, 100, 0, 100},
                                           read_case{"prescale_16_one_cycle_in", 0x05, 100, 1, 100},
                                           read_case{"prescale_16_one_tick_in", 0x05, 100, 16, 99},
                                           read_case{"prescale_16_last_cycle", 0x05, 100, 1599, 1},
                                           read_case{"prescale_16_deadline", 0x05, 100, 1600, 0},
                                           read_case{"prescale_16_past", 0x05, 100, 5000, 0},
                                           read_case{"prescale_256", 0x25, 3, 300, 2},
                                           read_case{"constant_0_reads_low_byte", 0x25, 0, 1, 0},
                                           read_case{"counter_mode_does_not_run", 0x45, 7, 300, 7},
                                           read_case{"external_trigger_does_not_run", 0x0D, 9, 300, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(io_timers, reset_bit_stops_and_a_plain_control_word_restarts_with_the_old_constant)
{
    timer_rig t;
    t->write_channel(0, 0x85);
    t->write_channel(0, 50);
    EXPECT_TRUE(t->channels[0].running);
    t->write_channel(0, 0x03);  // control word with reset
    EXPECT_FALSE(t->channels[0].running);
    EXPECT_EQ(t->next_deadline, io_board2::no_deadline);
    EXPECT_EQ(t->read_channel(0), 50);

    t.at(2000);
    t->write_channel(0, 0x81);  // interrupts, prescale 16, no reset, no constant
    EXPECT_TRUE(t->channels[0].running);
    EXPECT_EQ(t->channels[0].deadline, 2000u + 16u * 50u);

    // A control word to a running channel changes its mode, not its count.
    t.at(2100);
    t->write_channel(0, 0x01);
    EXPECT_EQ(t->channels[0].deadline, 2000u + 16u * 50u);
    t.at(2800);
    t->service_timers();
    EXPECT_FALSE(t->z80.irq_pending()) << "interrupts now off";
    EXPECT_EQ(t->channels[0].deadline, 2800u + 800u);
}

TEST(io_timers, next_deadline_is_the_earliest_running_channel)
{
    timer_rig t;
    t->write_channel(3, 0x05);
    t->write_channel(3, 10);  // 160
    t->write_channel(1, 0x25);
    t->write_channel(1, 1);  // 256
    EXPECT_EQ(t->next_deadline, 160u);
    t->write_channel(3, 0x03);
    EXPECT_EQ(t->next_deadline, 256u);
}

TEST(io_timers, run_serves_the_channels_between_instructions)
{
    // NOPs with interrupts off: the request stays pending, the deadline moves on.
    rig<io_board2> r(std::vector<uint8_t>(0x8000, 0x00));
    r->write_channel(0, 0x85);
    r->write_channel(0, 5);  // 80 cycles
    r->run(41.0);            // 404 cycles: deadlines 80, 160, ..., 400 pass
    EXPECT_TRUE(r->z80.irq_pending());
    EXPECT_EQ(r->channels[0].deadline, 480u);
}

}  // namespace
