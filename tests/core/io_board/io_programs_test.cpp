// Z80 programs (assembled by z80asm at build time) running on the I/O
// boards: the window interface, the EEPROM through each board's wiring, the
// counter/timer interrupts, and snapshots of the standard board.

#include "io_fixture.h"
#include "z80_program.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace io_test;

constexpr double line_us = 41.0;  // the main board runs the I/O board this long every scan line

// Runs whole lines until the program halts; false when it never does.
template <class Board>
bool run_until_halt(Board& b, int max_lines = 2000)
{
    for (int i = 0; i < max_lines; ++i) {
        if (b.z80.halted())
            return true;
        b.run(line_us);
    }
    return b.z80.halted();
}

// ---------------------------------------------------------------------------
// The window interface
// ---------------------------------------------------------------------------

template <class Board>
void check_window_program(const char* program)
{
    rig<Board> r(z80_program(program));
    r.window[0x200] = 0xE7;  // left there by the main CPU
    ASSERT_TRUE(run_until_halt(*r));

    std::array<uint8_t, 2048> expect{};
    expect[0x134] = 0x99;
    expect[3] = 0x5C;
    expect[0x200] = 0xE7;
    EXPECT_EQ(r.window, expect);

    const uint16_t result = 0;  // offset of the results in RAM
    EXPECT_EQ(r->ram[result + 0], 0x99) << "register 12 reads the window at the address";
    EXPECT_EQ(r->ram[result + 1], 0xE7) << "the main CPU's byte";
    EXPECT_EQ(r->ram[result + 2], 0x01) << "register 11 keeps the last command";
    EXPECT_EQ(r->ram[result + 3], 0x08) << "register 13";
    EXPECT_EQ(r->ram[result + 4], 0xFF) << "register 7";
}

TEST(io_programs, window_commands_on_the_standard_board) { check_window_program<io_board>("window_standard"); }

TEST(io_programs, window_commands_on_the_advanced_board) { check_window_program<io_board2>("window_advanced"); }

TEST(io_programs, advanced_board_registers_through_z80_ports)
{
    rig<io_board2> r(z80_program("window_ports"));
    ASSERT_TRUE(run_until_halt(*r));
    EXPECT_EQ(r.window[0x155], 0xC3);
    EXPECT_EQ(r->ram[0], 0xC3);
    EXPECT_EQ(r->ram[1], 0xFF);
}

// ---------------------------------------------------------------------------
// The EEPROM through each board's wiring
// ---------------------------------------------------------------------------

struct eeprom_program_case {
    const char* name;
    bool advanced;
    uint64_t write_time;  // the chip's WRITE time in this board's cycles
};
void PrintTo(const eeprom_program_case& c, std::ostream* os) { *os << c.name; }

class eeprom_program : public ::testing::TestWithParam<eeprom_program_case> {};

template <class Board>
void check_eeprom_program(const eeprom_program_case& c)
{
    rig<Board> r(z80_program(c.name));
    ASSERT_TRUE(run_until_halt(*r));
    constexpr uint16_t written = 0xA35C;
    EXPECT_EQ(r->eeprom[5], written);
    EXPECT_EQ(ram_word(*r, 0), written) << "read back through data out";
    auto others = r->eeprom;
    others[5] = 0xFFFF;
    for (uint16_t w : others)
        ASSERT_EQ(w, 0xFFFF) << "only word 5 was written";

    // The program polled the ready status 38 cycles a poll; the write
    // started about a hundred cycles before the first poll.
    const uint64_t polled = uint64_t(ram_word(*r, 2)) * 38;
    EXPECT_GE(polled + 200, c.write_time);
    EXPECT_LE(polled, c.write_time + 38);
}

TEST_P(eeprom_program, writes_and_reads_back_a_word)
{
    const eeprom_program_case& c = GetParam();
    if (c.advanced)
        check_eeprom_program<io_board2>(c);
    else
        check_eeprom_program<io_board>(c);
}

INSTANTIATE_TEST_SUITE_P(boards, eeprom_program,
                         ::testing::Values(eeprom_program_case{"eeprom_standard", false, 7000},
                                           eeprom_program_case{"eeprom_advanced", true, 17203}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Counter/timer interrupts
// ---------------------------------------------------------------------------

TEST(io_programs, timer_control_a5_interrupts_every_65536_cycles_through_its_vector)
{
    rig<io_board2> r(z80_program("timers"));
    r->run(line_us);  // set-up done, no channel has reached zero yet
    ASSERT_TRUE(r->channels[0].running);
    ASSERT_TRUE(r->channels[2].running);
    const uint64_t first0 = r->channels[0].deadline;
    const uint64_t first2 = r->channels[2].deadline;
    ASSERT_GT(first0, r->z80.cycles);
    ASSERT_GT(first2, r->z80.cycles);

    // Each channel-0 interrupt shows up in the line whose slice holds its
    // deadline (or, the handler being a few dozen cycles long, the next).
    std::vector<uint64_t> seen_after;  // slice ends
    uint16_t count0 = 0;
    for (int line = 0; line < 4 * 424; ++line) {
        const uint64_t start = r->z80.cycles;
        r->run(line_us);
        const uint16_t now0 = ram_word(*r, 0);
        if (now0 != count0) {
            ASSERT_EQ(now0, count0 + 1) << "one interrupt per period";
            const uint64_t deadline = first0 + 65536ull * count0;
            EXPECT_LE(deadline, r->z80.cycles) << "interrupt " << count0;
            EXPECT_GE(deadline + 100, start) << "interrupt " << count0;
            count0 = now0;
        }
    }
    // Every deadline passed was counted, but perhaps the last, whose handler
    // may still be running.
    const uint64_t periods0 = (r->channels[0].deadline - first0) / 65536;
    EXPECT_TRUE(count0 == periods0 || count0 + 1u == periods0) << count0 << " of " << periods0;
    EXPECT_GE(count0, 10);

    // Channel 2 (vector base + 4) counted its 1,600-cycle periods; an
    // interrupt is lost only when channel 0's request was still pending.
    const uint64_t periods2 = (r->channels[2].deadline - first2) / 1600;
    const uint16_t count2 = ram_word(*r, 2);
    EXPECT_LE(count2, periods2);
    EXPECT_GE(count2 + count0 + 1, periods2);
    EXPECT_EQ(ram_word(*r, 4), 0) << "no interrupt through channels 1 or 3";
}

// ---------------------------------------------------------------------------
// Snapshots of the standard board
// ---------------------------------------------------------------------------

struct board_picture {
    std::array<uint8_t, 2048> window;
    std::vector<uint8_t> ram;
    eeprom_93c46::cells eeprom;
    eeprom_93c46::protocol serial;
    uint64_t cycles;
    std::array<uint16_t, 4> regs;
    uint8_t output;
    bool operator==(const board_picture& o) const
    {
        return window == o.window && ram == o.ram && eeprom == o.eeprom && cycles == o.cycles && regs == o.regs &&
               output == o.output && serial.state == o.serial.state && serial.data_bits == o.serial.data_bits &&
               serial.ready_at == o.serial.ready_at && serial.protect == o.serial.protect;
    }
};

board_picture picture(rig<io_board>& r)
{
    using reg = z80_cpu::reg;
    return {r.window,        r->ram,
            r->eeprom,       r->serial.p,
            r->z80.cycles,   {r->z80.get(reg::pc), r->z80.get(reg::af), r->z80.get(reg::hl), r->z80.get(reg::de)},
            r->output};
}

TEST(io_snapshot, a_restored_standard_board_runs_on_exactly_like_the_original)
{
    const auto program = z80_program("eeprom_standard");
    // Snapshots mid-command, while the write is programming, and mid-read.
    for (int at : {3, 12, 30, 45, 60}) {
        rig<io_board> original(program);
        for (int i = 0; i < at; ++i)
            original->run(line_us);
        io_board::state snap;
        original->save_state(snap);
        const auto window = original.window;
        for (int i = 0; i < 60; ++i)
            original->run(line_us);

        rig<io_board> copy(program);
        for (int i = 0; i < 7; ++i)  // another history
            copy->run(line_us);
        ASSERT_TRUE(copy->load_state(snap));
        copy.window = window;
        for (int i = 0; i < 60; ++i)
            copy->run(line_us);
        EXPECT_TRUE(picture(copy) == picture(original)) << "snapshot at line " << at;
        EXPECT_EQ(copy->eeprom[5], 0xA35C) << "snapshot at line " << at;
    }
}

TEST(io_snapshot, a_snapshot_with_a_foreign_z80_context_is_refused_without_change)
{
    rig<io_board> r(z80_program("eeprom_standard"));
    r->run(line_us);
    io_board::state snap;
    r->save_state(snap);
    snap.z80.context.pop_back();
    snap.ram[0] = 0x99;
    const auto before = picture(r);
    EXPECT_FALSE(r->load_state(snap));
    EXPECT_TRUE(picture(r) == before);
}

}  // namespace
