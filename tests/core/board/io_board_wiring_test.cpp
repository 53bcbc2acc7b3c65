// The I/O boards inside the board: each scan line hands them the cabinet
// bytes, runs their Z80 for the line's 41 microseconds and takes their
// output back; the main CPU and the I/O program share the window.

#include "board_fixture.h"
#include "core/io_board/io_board.h"
#include "z80_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

using namespace board_test;

constexpr uint32_t window_base = 0xC00000;

struct wiring_case {
    const char* name;
    bool advanced;
    const char* program;
    double cycles_per_line;  // the I/O board's clock x 41 us
};
void PrintTo(const wiring_case& c, std::ostream* os) { *os << c.name; }

class io_wiring : public ::testing::TestWithParam<wiring_case> {};

std::unique_ptr<corvin> board_with(const wiring_case& c)
{
    corvin::regions r = tiny_regions();
    (c.advanced ? r.ioboard2 : r.ioboard) = z80_program(c.program);
    auto b = make_board(std::move(r));
    b->run_hook = [](int) {};  // the main CPU idles; only the I/O board works
    return b;
}

io_board_common& io_of(corvin& b, bool advanced)
{
    return advanced ? static_cast<io_board_common&>(*b.io2) : static_cast<io_board_common&>(*b.io);
}

TEST_P(io_wiring, the_io_program_sees_the_cabinet_and_answers_through_window_and_output)
{
    const wiring_case& c = GetParam();
    auto board = board_with(c);
    corvin& b = *board;
    ASSERT_NE(c.advanced ? static_cast<void*>(b.io2.get()) : static_cast<void*>(b.io.get()), nullptr);

    b.inputs = {0x3C, 0xFF, 0xFF};
    b.write8(window_base + 2 * 0x10, 0x5A);  // the main CPU's byte for the program
    run_lines(b, 20);
    EXPECT_EQ(b.output, 0x5A);
    EXPECT_EQ(b.read16(window_base), 0xFF3C);

    b.inputs[0] = 0xC3;
    b.write8(window_base + 2 * 0x10, 0x11);
    run_lines(b, 5);
    EXPECT_EQ(b.output, 0x11);
    EXPECT_EQ(b.read16(window_base), 0xFFC3);
}

TEST_P(io_wiring, each_line_runs_the_io_board_for_41_microseconds)
{
    const wiring_case& c = GetParam();
    auto board = board_with(c);
    io_board_common& io = io_of(*board, c.advanced);
    run_lines(*board, corvin::lines_per_frame);
    const double due = corvin::lines_per_frame * c.cycles_per_line;
    // Whole instructions: at most one instruction (here at most 19 cycles)
    // past what was due.
    EXPECT_GE(double(io.z80.cycles), due);
    EXPECT_LT(double(io.z80.cycles), due + 19.0);
}

TEST_P(io_wiring, analog_input_from_the_host_reaches_the_io_board)
{
    const wiring_case& c = GetParam();
    auto board = board_with(c);
    ASSERT_TRUE(board->has_analog_input(0));
    EXPECT_EQ(board->set_analog_input(0, 0x42), 1);
    EXPECT_EQ(io_of(*board, c.advanced).analog[0], 0x42);
    board->analog[2] = 0x24;
    run_lines(*board, 1);
    EXPECT_EQ(io_of(*board, c.advanced).analog[2], 0x24);
}

TEST_P(io_wiring, board_reset_clears_the_window_and_restarts_the_io_program)
{
    const wiring_case& c = GetParam();
    auto board = board_with(c);
    io_board_common& io = io_of(*board, c.advanced);
    io.eeprom[9] = 0x0909;
    run_lines(*board, 10);
    const uint16_t loops = uint16_t(io.ram[0] | io.ram[1] << 8);
    ASSERT_GT(loops, 0);
    board->io_window[0x300] = 0x33;

    board->reset();
    EXPECT_EQ(board->io_window[0x300], 0);
    EXPECT_EQ(io.z80.cycles, 0u);
    EXPECT_EQ(io.eeprom[9], 0x0909);
    // The standard board's RAM survives its reset, the advanced board's does not.
    const uint16_t after = uint16_t(io.ram[0] | io.ram[1] << 8);
    EXPECT_EQ(after, c.advanced ? 0 : loops);
}

INSTANTIATE_TEST_SUITE_P(boards, io_wiring,
                         ::testing::Values(wiring_case{"standard", false, "echo_standard", 164.0},
                                           wiring_case{"advanced", true, "echo_advanced", 41.0 * 9.8304}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
