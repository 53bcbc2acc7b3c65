// The board's controllers as the main CPU sees them through the bus: the
// interrupt controller, the sound latch, the two timers and the I/O window.

#include "board_fixture.h"
#include "core/io_board/io_board.h"
#include "core/sound_board/cvaudio.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace board_test;

constexpr uint32_t irq_ack = 0xE00000;
constexpr uint32_t irq_mask = 0xE00002;
constexpr uint32_t sound_data = 0xC40000;
constexpr uint32_t sound_status = 0xC40002;
constexpr uint32_t timer0_reload = 0xE00008;
constexpr uint32_t timer1_reload = 0xE0000A;
constexpr uint32_t timer0_count = 0xE0000C;
constexpr uint32_t timer1_count = 0xE0000E;
constexpr uint32_t io_window = 0xC00000;

uint32_t window_address(uint32_t index) { return io_window + 2 * index; }

class registers : public ::testing::Test {
protected:
    std::unique_ptr<corvin> board = make_board();
    corvin& b = *board;
    uint8_t line_held() const { return b.cpu.m_irq_line; }
};

// ---------------------------------------------------------------------------
// Interrupt controller
// ---------------------------------------------------------------------------

TEST_F(registers, reset_masks_every_source)
{
    EXPECT_EQ(b.read16(irq_mask), 0x00FF);
    b.raise_irq(corvin::irq_vblank);
    b.raise_irq(corvin::irq_timer);
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(line_held(), 0);
}

TEST_F(registers, a_masked_event_is_lost_even_after_unmasking)
{
    b.write8(irq_mask, 0xF7);  // only the sound source unmasked
    b.irq_pending = 0;
    b.cpu.set_irq_line(0);
    b.raise_irq(corvin::irq_vblank);
    b.write8(irq_mask, 0x00);
    EXPECT_EQ(b.irq_pending & 0x02, 0);
    b.raise_irq(corvin::irq_vblank);
    EXPECT_EQ(b.irq_pending & 0x02, 0x02);
    EXPECT_EQ(line_held(), 1);
}

TEST_F(registers, acknowledge_takes_the_lowest_pending_source)
{
    b.write8(irq_mask, 0x00);
    b.irq_pending = 0;
    b.raise_irq(corvin::irq_sound);
    b.raise_irq(corvin::irq_vblank);
    EXPECT_EQ(b.irq_acknowledge(), 1);
    EXPECT_EQ(b.irq_current, 1u);
    b.irq_pending = 0;
    EXPECT_EQ(b.irq_acknowledge(), 1);  // nothing pending: the last one again
    b.raise_irq(7);
    EXPECT_EQ(b.irq_acknowledge(), 7);
}

TEST_F(registers, acknowledge_commands)
{
    b.write8(irq_mask, 0x00);
    b.irq_pending = 0;
    b.raise_irq(corvin::irq_vblank);
    b.raise_irq(corvin::irq_sound);
    b.irq_current = 3;

    b.write8(irq_ack, 0x20);  // clears the current source; bit 1 still holds the line
    EXPECT_EQ(b.irq_pending, 0x02);
    EXPECT_EQ(line_held(), 1);

    b.write8(irq_ack, 0x30);  // any other value does nothing
    b.write16(irq_ack, 0x1000);  // nor does the high lane
    EXPECT_EQ(b.irq_pending, 0x02);

    b.irq_current = 1;
    b.write8(irq_ack, 0x20);
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(line_held(), 0);

    b.raise_irq(corvin::irq_vblank);
    b.raise_irq(corvin::irq_timer);
    b.write8(irq_ack, 0x10);  // clears everything
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(line_held(), 0);
}

TEST_F(registers, unmasking_raises_the_sound_level_again)
{
    // After reset the command slot is free, which is the sound condition.
    b.write8(irq_mask, 0xFF & ~0x08);
    EXPECT_EQ(b.irq_pending, 0x08);
    EXPECT_EQ(line_held(), 1);
    b.write8(irq_ack, 0x10);
    // Slot busy and no reply: writing the mask raises nothing.
    b.write8(sound_data, 0x01);
    b.write8(irq_ack, 0x10);
    b.write8(sound_data, 0x02);
    b.write8(irq_mask, 0xF7);
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(b.read16(irq_mask), 0x00F7);
}

// ---------------------------------------------------------------------------
// Sound latch
// ---------------------------------------------------------------------------

TEST_F(registers, latch_status_follows_slot_and_flight)
{
    EXPECT_EQ(b.read16(sound_status), 0xFF85);
    b.write8(sound_data, 0x11);
    EXPECT_EQ(b.read16(sound_status), 0xFF81);  // in flight, slot free
    b.write8(sound_data, 0x22);
    EXPECT_EQ(b.read16(sound_status), 0xFF80);  // slot taken
    b.write8(sound_data, 0x33);                 // replaces the waiting byte
    EXPECT_EQ(b.sound_pending, 0x33);
    EXPECT_EQ(b.read16(sound_data), 0xFF00);  // no reply
}

TEST_F(registers, commands_reach_the_sound_board_5120_cycles_apart)
{
    b.create_sound_board();
    b.write8(irq_mask, 0x00);
    b.write8(irq_ack, 0x10);
    b.write8(sound_data, 0x11);
    EXPECT_EQ(b.irq_pending, 0x08);  // a command went into flight
    b.write8(irq_ack, 0x10);
    b.write8(sound_data, 0x22);
    EXPECT_EQ(b.irq_pending, 0);  // waiting behind the first; no reply to report

    // 7 x 656 = 4,592 < 5,120 <= 8 x 656 = 5,248.
    for (int i = 0; i < 7; ++i)
        b.step_sound_latch(656);
    EXPECT_TRUE(b.sound->commands.empty());
    b.step_sound_latch(656);
    EXPECT_EQ(b.sound->commands, std::deque<uint8_t>{0x11});
    EXPECT_EQ(b.sound_in_flight, 0x22);
    EXPECT_EQ(b.sound_hold, 5120 - 128);  // the overshoot carries
    EXPECT_EQ(b.irq_pending, 0x08);
    EXPECT_EQ(b.read16(sound_status), 0xFF81);

    // 4,992 left: the second command needs eight more lines.
    for (int i = 0; i < 7; ++i)
        b.step_sound_latch(656);
    EXPECT_EQ(b.sound->commands.size(), 1u);
    b.step_sound_latch(656);
    EXPECT_EQ(b.sound->commands, (std::deque<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(b.read16(sound_status), 0xFF85);
}

TEST_F(registers, replies_are_taken_one_at_a_time_and_spaced)
{
    b.create_sound_board();
    b.write8(irq_mask, 0x00);
    b.write8(irq_ack, 0x10);
    b.sound->replies = {0xA1, 0xA2};
    b.step_sound_latch(656);
    EXPECT_EQ(b.sound_reply, 0xA1);
    EXPECT_EQ(b.irq_pending, 0x08);
    EXPECT_EQ(b.read16(sound_status), 0xFF87);
    EXPECT_EQ(b.read16(sound_data), 0xFFA1);  // consumed
    EXPECT_EQ(b.read16(sound_data), 0xFF00);

    // The next reply waits until 5,120 cycles have passed since the last.
    for (int i = 0; i < 7; ++i)
        b.step_sound_latch(656);
    EXPECT_EQ(b.sound_reply, -1);
    b.step_sound_latch(656);
    EXPECT_EQ(b.sound_reply, 0xA2);
    EXPECT_TRUE(b.sound->replies.empty());
}

TEST_F(registers, a_waiting_reply_raises_the_interrupt_for_a_queued_command)
{
    b.create_sound_board();
    b.write8(irq_mask, 0x00);
    b.write8(sound_data, 0x01);
    b.sound->replies = {0x99};
    b.step_sound_latch(656);
    b.write8(irq_ack, 0x10);
    b.write8(sound_data, 0x02);  // slot taken while a reply waits
    EXPECT_EQ(b.irq_pending, 0x08);
}

TEST_F(registers, without_a_sound_board_delivered_commands_are_dropped)
{
    b.write8(sound_data, 0x11);
    for (int i = 0; i < 8; ++i)
        b.step_sound_latch(656);
    EXPECT_EQ(b.sound_in_flight, -1);
    EXPECT_EQ(b.read16(sound_status), 0xFF85);
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

TEST_F(registers, a_reload_of_1_expires_in_the_fourth_line_then_every_2048_cycles)
{
    b.write8(irq_mask, 0xFE);
    b.write16(timer0_reload, 1);
    std::vector<int> expiries;
    for (int step = 1; step <= 16; ++step) {
        b.step_timers(656);
        if (b.irq_pending & 1) {
            expiries.push_back(step);
            b.write8(irq_ack, 0x10);
        }
    }
    // 2,048-cycle periods end at 2,048, 4,096, 6,144, 8,192 and 10,240: in
    // steps 4, 7, 10, 13 and 16 of 656 cycles.
    EXPECT_EQ(expiries, (std::vector<int>{4, 7, 10, 13, 16}));
}

TEST_F(registers, count_reads_latch_whole_units_and_hold_when_stopped)
{
    b.write16(timer1_reload, 3);  // 6,144 cycles
    EXPECT_EQ(b.read16(timer1_count), 3);
    b.step_timers(656);
    EXPECT_EQ(b.read16(timer1_count), 2);  // 5,488 / 2,048
    b.step_timers(656 * 3);
    EXPECT_EQ(b.read16(timer1_count), 1);  // 3,520 / 2,048
    b.write16(timer1_reload, 0);  // stopped: the last latched count stays
    EXPECT_EQ(b.read16(timer1_count), 1);
}

TEST_F(registers, a_stopped_timer_reads_its_last_latch)
{
    b.write16(timer0_reload, 5);
    b.step_timers(656);
    EXPECT_EQ(b.read16(timer0_count), 4);  // 9,584 / 2,048
    b.write16(timer0_reload, 0);
    EXPECT_EQ(b.read16(timer0_count), 4);
    b.step_timers(100000);
    EXPECT_EQ(b.read16(timer0_count), 4);
    EXPECT_EQ(b.irq_pending, 0);
}

TEST_F(registers, timer_reload_ignores_the_lane_mask)
{
    b.write8(timer0_reload + 1, 0x12);  // high lane only: still the whole value
    EXPECT_EQ(b.timer_reload[0], 0x1200);
    EXPECT_EQ(b.timer_count[0], 0x1200 * 2048);
}

TEST_F(registers, both_timers_share_interrupt_bit_0)
{
    b.write8(irq_mask, 0xFE);
    b.write16(timer1_reload, 2);  // 4,096 cycles: expires in the seventh line
    for (int i = 0; i < 7; ++i)
        b.step_timers(656);
    EXPECT_EQ(b.irq_pending, 0x01);
}

// ---------------------------------------------------------------------------
// I/O window served by the board
// ---------------------------------------------------------------------------

TEST_F(registers, window_reads_without_an_io_board)
{
    b.inputs = {0xFE, 0xFD, 0xFB};
    b.analog = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
    b.output = 0x5A;
    b.io_window[40] = 0x3C;
    struct {
        uint32_t index;
        uint16_t value;
    } const cases[] = {
        {0, 0xFF81},   // named analog channel, answered without an I/O board
        {1, 0xFF00},   // channel without a name
        {2, 0xFF83},
        {3, 0xFF00},
        {8, 0xFFFE},  {9, 0xFFFD}, {10, 0xFFFB},  // the three input ports
        {11, 0xFFFF}, {14, 0xFFFF},
        {15, 0xFF5A},  // output byte
        {32, 0xFF00},  // mode: idle
        {33, 0xFF40},  // ready
        {40, 0xFF3C},  // plain window byte
        {2047, 0xFF00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b.read16(window_address(c.index)), c.value) << c.index;
}

TEST(registers_without_analog, analog_channels_read_zero_when_the_game_needs_an_io_board)
{
    auto board = make_board(game45);
    board->analog = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(board->read16(window_address(0)), 0xFF00);
    EXPECT_EQ(board->read16(window_address(2)), 0xFF00);
    EXPECT_FALSE(board->has_analog_input(0));
    EXPECT_EQ(board->set_analog_input(0, 9), 0);
    EXPECT_EQ(board->analog[0], 1);
}

TEST_F(registers, window_writes_without_an_io_board)
{
    b.write8(window_address(15), 0x66);
    EXPECT_EQ(b.output, 0x66);
    b.write8(window_address(9), 0x12);  // stored in the window, reads still the inputs
    EXPECT_EQ(b.io_window[9], 0x12);
    EXPECT_EQ(b.read16(window_address(9)), 0xFFFF);
    b.write16(window_address(100), 0x1234);  // one byte per word: the low lane
    EXPECT_EQ(b.io_window[100], 0x34);
    b.write8(window_address(100) + 1, 0x56);  // high lane alone is ignored
    EXPECT_EQ(b.io_window[100], 0x34);
}

TEST_F(registers, a_mode_3_command_keeps_the_window_busy_for_2440_lines)
{
    b.write8(window_address(32), 3);
    EXPECT_EQ(b.read16(window_address(32)), 0xFF03);
    // 2,439 x 656 = 1,599,984 < 1,600,000 <= 2,440 x 656.
    for (int i = 0; i < 2439; ++i)
        b.step_io_board(656);
    EXPECT_EQ(b.read16(window_address(32)), 0xFF03);
    b.step_io_board(656);
    EXPECT_EQ(b.read16(window_address(32)), 0xFF00);
}

TEST_F(registers, other_commands_finish_within_a_line)
{
    b.write8(window_address(32), 1);
    EXPECT_EQ(b.read16(window_address(32)), 0xFF01);
    b.step_io_board(656);
    EXPECT_EQ(b.read16(window_address(32)), 0xFF00);
}

TEST_F(registers, every_window_read_costs_the_cpu_one_cycle)
{
    int32_t& cycles = *b.cpu.m_active_cycles;
    cycles = 100;
    b.read16(window_address(8));
    b.read8(window_address(8) + 1);
    b.io_read16(window_address(33));
    b.read32(window_address(0));  // two words
    EXPECT_EQ(cycles, 95);
    b.write8(window_address(40), 1);  // writes are free
    b.read16(sound_status);           // and so is the rest of the map
    EXPECT_EQ(cycles, 95);
}

TEST_F(registers, analog_input_from_the_host)
{
    EXPECT_TRUE(b.has_analog_input(0));
    EXPECT_FALSE(b.has_analog_input(1));  // no name
    EXPECT_FALSE(b.has_analog_input(8));
    EXPECT_EQ(b.set_analog_input(2, 0x44), 1);
    EXPECT_EQ(b.analog[2], 0x44);
    EXPECT_EQ(b.set_analog_input(1, 0x44), 0);
    EXPECT_EQ(b.analog[1], 0x11);
    EXPECT_EQ(b.set_analog_input(200, 0x44), 0);
}

// ---------------------------------------------------------------------------
// With an I/O board the window is shared memory
// ---------------------------------------------------------------------------

TEST(registers_with_io_board, window_is_plain_storage_and_the_io_board_gets_the_cabinet_bytes)
{
    corvin::regions r = tiny_regions();
    r.ioboard = std::vector<uint8_t>(16, 0x00);
    auto board = make_board(std::move(r));
    corvin& b = *board;
    ASSERT_NE(b.io, nullptr);

    b.write8(window_address(32), 3);
    b.write8(window_address(15), 0x77);
    EXPECT_EQ(b.io_window[32], 3);
    EXPECT_EQ(b.io_window[15], 0x77);
    EXPECT_EQ(b.output, 0);
    EXPECT_EQ(b.io_mode, 0);
    for (uint32_t index : {0u, 8u, 11u, 15u, 32u, 33u})
        EXPECT_EQ(b.read16(window_address(index)), 0xFF00 | b.io_window[index]) << index;

    b.inputs = {1, 2, 3};
    b.io->output = 0x42;
    b.step_io_board(656);
    EXPECT_EQ(b.io->inputs, b.inputs);
    EXPECT_EQ(b.io->analog, b.analog);
    EXPECT_EQ(b.output, 0x42);

    // The host's analog input reaches both copies.
    EXPECT_TRUE(b.has_analog_input(0));
    EXPECT_EQ(b.set_analog_input(0, 0x10), 1);
    EXPECT_EQ(b.io->analog[0], 0x10);
    EXPECT_FALSE(b.has_analog_input(1));

    // Reset clears the shared window.
    b.io_window[500] = 9;
    b.reset();
    EXPECT_EQ(b.io_window[500], 0);
}

}  // namespace
