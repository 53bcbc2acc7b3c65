// The frame of 424 scan lines: the CPU's share of each line, the events at
// lines 0, 384 and 423, and the order of the units within a line.

#include "board_fixture.h"
#include "core/sound_board/cvaudio.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace board_test;

// A board whose CPU slices go to a recorder instead of the interpreter.
class frame : public ::testing::Test {
protected:
    std::unique_ptr<corvin> build(std::string_view key)
    {
        auto board = make_board(key);
        board->run_hook = [this](int cycles) { slices.push_back(cycles); };
        return board;
    }
    std::vector<int> slices;
};

TEST_F(frame, divisor_8_gives_656_cycles_every_line)
{
    auto b = build(game8);
    b->run_frame();
    ASSERT_EQ(slices.size(), 424u);
    for (int s : slices)
        ASSERT_EQ(s, 656);
    EXPECT_EQ(b->slice_carry, 0.0);
}

TEST_F(frame, divisor_4_5_carries_the_fraction)
{
    auto b = build(game45);
    b->run_frame();
    ASSERT_EQ(slices.size(), 424u);
    for (int s : slices)
        ASSERT_TRUE(s == 1166 || s == 1167) << s;
    const long total = std::accumulate(slices.begin(), slices.end(), 0L);
    // 424 x 5,248 / 4.5 = 494,478.2...
    EXPECT_TRUE(total == 494478 || total == 494479) << total;

    // Nine frames are exactly 2 x 424 x 5,248 cycles, give or take the last
    // rounding of the carried fraction.
    for (int i = 0; i < 8; ++i)
        b->run_frame();
    const long nine = std::accumulate(slices.begin(), slices.end(), 0L);
    EXPECT_LE(std::labs(nine - 4450304L), 1) << nine;
}

TEST_F(frame, run_frame_from_the_middle_finishes_the_frame)
{
    auto b = build(game8);
    std::vector<int> lines;
    b->line_hook = [&lines](int line) { lines.push_back(line); };
    run_lines(*b, 200);
    lines.clear();
    EXPECT_EQ(b->run_frame(), 0);
    ASSERT_EQ(lines.size(), 224u);
    EXPECT_EQ(lines.front(), 200);
    EXPECT_EQ(lines.back(), 423);
    EXPECT_EQ(b->line, 0);
    EXPECT_EQ(b->frame_count, 1u);
}

TEST_F(frame, vertical_blank_arrives_before_the_slice_of_line_384)
{
    auto b = build(game8);
    b->write8(0xE00002, 0xFD);  // only vertical blank unmasked
    std::vector<int> raised_at;
    b->run_hook = [&](int) {
        if (b->irq_pending & 0x02) {
            raised_at.push_back(b->line);
            b->write8(0xE00000, 0x10);
        }
    };
    b->run_frame();
    b->run_frame();
    EXPECT_EQ(raised_at, (std::vector<int>{384, 384}));
}

TEST_F(frame, frame_hooks_and_inputs_restored_after_line_423)
{
    std::vector<std::string> events;
    corvin* board = nullptr;
    next_gameplay = [&](corvin&) {
        game::gameplay_callbacks g;
        g.frame_begin = [&] {
            events.push_back("begin@" + std::to_string(board->line));
            board->inputs[0] &= 0xFE;  // the game holds a button for this frame
        };
        g.frame_end = [&] { events.push_back("end@" + std::to_string(board->line)); };
        return g;
    };
    auto b = build(game_hooks);
    next_gameplay = nullptr;
    board = b.get();
    b->inputs = {0xFF, 0xF0, 0x0F};

    std::vector<uint8_t> seen;
    b->line_hook = [&](int line) {
        if (line == 100)
            seen.push_back(b->inputs[0]);
    };
    b->run_frame();
    EXPECT_EQ(events, (std::vector<std::string>{"begin@0", "end@0"}));
    EXPECT_EQ(seen, std::vector<uint8_t>{0xFE});
    EXPECT_EQ(b->held_inputs, (std::array<uint8_t, 3>{0xFF, 0xF0, 0x0F}));
    EXPECT_EQ(b->inputs, (std::array<uint8_t, 3>{0xFF, 0xF0, 0x0F}));
}

TEST_F(frame, frames_count_and_hooks_run_while_drawing_is_off)
{
    int ends = 0;
    next_gameplay = [&](corvin&) {
        game::gameplay_callbacks g;
        g.frame_end = [&ends] { ++ends; };
        return g;
    };
    auto b = build(game_hooks);
    next_gameplay = nullptr;
    b->draw_frames = false;
    b->run_frame();
    b->run_frame();
    EXPECT_EQ(b->frame_count, 2u);
    EXPECT_EQ(ends, 2);
}

TEST_F(frame, units_run_after_the_cpu_within_each_line)
{
    // A command written during line 0's slice is held for 5,120 cycles of
    // latch time: 8 lines of 656, so it reaches the sound board's queue in
    // line 7, whose sound slice hands it to the sound CPU.
    auto b = build(game8);
    b->create_sound_board();
    int delivered_in = -1;
    b->run_hook = [&](int) {
        if (b->line == 0)
            b->write8(0xC40000, 0x42);
    };
    b->line_hook = [&](int line) {
        if (delivered_in < 0 && (!b->sound->commands.empty() || b->sound->pending_command >= 0))
            delivered_in = line;
    };
    b->run_frame();
    EXPECT_EQ(delivered_in, 7);
}

TEST_F(frame, timers_are_stepped_once_per_line)
{
    auto b = build(game8);
    b->write8(0xE00002, 0xFE);
    b->write16(0xE00008, 1);
    int first = -1;
    b->line_hook = [&](int line) {
        if (first < 0 && (b->irq_pending & 1))
            first = line;
    };
    b->run_frame();
    EXPECT_EQ(first, 3);  // the fourth line
}

TEST_F(frame, the_sound_board_produces_48_khz_over_its_41_microsecond_slices)
{
    auto b = build(game8);
    b->create_sound_board();
    b->run_frame();
    // 424 x 41 us x 48 kHz = 834.4 stereo frames.
    EXPECT_EQ(b->audio.size(), 2u * 834u);
    b->audio.clear();
    run_lines(*b, 1000 - 424);
    b->audio.clear();
    run_lines(*b, 1000);
    EXPECT_EQ(b->audio.size(), 2u * 1968u);
}

TEST_F(frame, without_a_sound_board_the_latch_still_runs)
{
    auto b = build(game8);
    b->write8(0xC40000, 0x42);
    run_lines(*b, 8);
    EXPECT_EQ(b->sound_in_flight, -1);
    EXPECT_EQ(b->read16(0xC40002), 0xFF85);
    EXPECT_TRUE(b->audio.empty());
}

TEST_F(frame, the_io_window_busy_time_runs_with_the_lines)
{
    auto b = build(game8);
    b->write8(0xC00000 + 2 * 32, 3);
    run_lines(*b, 2439);
    EXPECT_EQ(b->io_mode, 3);
    run_lines(*b, 1);
    EXPECT_EQ(b->io_mode, 0);
}

TEST_F(frame, list_banks_flip_at_vertical_blank_of_odd_frames_when_asked)
{
    auto b = build(game8);
    b->write16(0x680000, 0x0004);  // automatic flip
    std::vector<uint16_t> selected;
    for (int i = 0; i < 4; ++i) {
        b->run_frame();
        selected.push_back(b->read16(0x680000) & 0x40);
    }
    // Frame 0 is even (no flip), frame 1 odd (flip), and so on.
    EXPECT_EQ(selected, (std::vector<uint16_t>{0x00, 0x40, 0x40, 0x00}));
}

TEST(frame_trace, the_trace_hook_is_handed_to_the_cpu_before_each_slice)
{
    auto b = make_board();
    b->run_hook = nullptr;
    b->trace_hook = [](uint32_t) {};
    b->cpu.m_cycles = -100000;  // the slice runs no instruction
    b->run_scanline();
    EXPECT_TRUE(b->cpu.m_insn_trace);
    b->trace_hook = nullptr;
    b->run_scanline();
    EXPECT_FALSE(b->cpu.m_insn_trace);
}

}  // namespace
