// The main CPU and the low-level geometry processor together: a V60 program
// talks to a DSP program through the FIFO port with OUT and IN. An IN that
// finds no word waits by running again, and no word is ever lost, also after
// a read of the empty port through memory space.

#include "../mb86233/dsp_asm.h"
#include "board_fixture.h"
#include "core/gxu/gxu_lle.h"
#include "gxu_test_support.h"
#include "v60_encoder.h"

#include <gtest/gtest.h>

namespace {

using namespace board_test;
using namespace v60enc;

constexpr uint32_t reset_address = 0xFFFFF0;
constexpr uint32_t main_address = 0x001000;
constexpr uint32_t fifo = 0xD80000;
constexpr uint32_t results = 0x500000;
constexpr uint32_t sentinel = 0xDEADDEAD;

// The DSP copies every input word to its output.
std::vector<uint8_t> echo_program()
{
    const std::vector<uint32_t> words = {
        dsp::ldi(dsp::B1, 256),  dsp::load_reg(dsp::D, dsp::based(0)),
        dsp::ldi(dsp::B1, 1024), dsp::store_reg(dsp::D, dsp::based(0)),
        dsp::jmp(0),
    };
    std::vector<uint8_t> image(8192, 0);
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k)
            image[4 * i + k] = uint8_t(words[i] >> (8 * k));
    return image;
}

void place(std::vector<uint8_t>& image, const assembler& a)
{
    std::copy(a.code().begin(), a.code().end(), image.begin() + a.origin());
}

struct program {
    corvin::regions regions;
    uint32_t first_in = 0;   // the IN that finds its word waiting
    uint32_t second_in = 0;  // the IN that polls an empty FIFO
};

program make_program()
{
    program p;
    p.regions = tiny_regions(game8);
    p.regions.maincpu.assign(0x1000000, 0xFF);
    p.regions.gxu_program = echo_program();

    assembler boot(reset_address);
    boot.emit("JMP", {direct(main_address)});
    place(p.regions.maincpu, boot);

    assembler m(main_address);
    m.emit("MOV.W", {imm(sentinel), R(2)});
    m.emit("MOV.W", {direct(fifo), R(5)});  // a memory-space read of the empty port
    m.emit("OUT.W", {imm(0x11223344), direct(fifo)});
    p.first_in = m.emit("IN.W", {direct(fifo), R(1)});
    m.emit("MOV.W", {R(1), direct(results)});
    p.second_in = m.emit("IN.W", {direct(fifo), R(2)});
    m.emit("MOV.W", {R(2), direct(results + 4)});
    const uint32_t end = m.here();
    m.branch("BR", end);
    place(p.regions.maincpu, m);
    return p;
}

TEST(gxu_v60, an_in_polling_the_empty_fifo_retries_and_loses_no_word)
{
    program p = make_program();
    auto board = make_board(std::move(p.regions));
    corvin& b = *board;
    ASSERT_NE(b.gxu_low_level, nullptr);

    // Up to the first IN: the memory read found nothing and left no request
    // to run again behind.
    while (b.cpu.PC() != p.first_in)
        b.cpu.step();
    EXPECT_EQ(b.cpu.m_regs[5], 0u);
    EXPECT_EQ(b.cpu.m_io_retry, 0u);
    EXPECT_EQ(b.gxu_stats().output_underflows, 1u);

    // The echoed word is there: the IN takes it at the first attempt.
    b.cpu.step();
    EXPECT_EQ(b.cpu.m_regs[1], 0x11223344u);
    EXPECT_NE(b.cpu.PC(), p.first_in);
    b.cpu.step();
    ASSERT_EQ(b.cpu.PC(), p.second_in);

    // Nothing more comes: the IN runs again and again, each attempt giving
    // the DSP a run step and counting one empty read at its own address.
    const uint64_t cycles_before = uint64_t(b.gxu_cycles());
    for (int attempt = 0; attempt < 5; ++attempt) {
        b.cpu.step();
        ASSERT_EQ(b.cpu.PC(), p.second_in);
        EXPECT_EQ(b.cpu.m_regs[2], sentinel);
        EXPECT_EQ(b.cpu.m_io_retry, 0u);
    }
    EXPECT_EQ(b.gxu_underflows.at(p.second_in), 5u);
    EXPECT_GT(uint64_t(b.gxu_cycles()), cycles_before);

    // A word arrives; the next attempt takes it.
    gxu_test::send(b, 0xCAFEBABE);
    b.cpu.step();
    EXPECT_EQ(b.cpu.m_regs[2], 0xCAFEBABEu);
    b.cpu.step();
    EXPECT_EQ(b.read32(results), 0x11223344u);
    EXPECT_EQ(b.read32(results + 4), 0xCAFEBABEu);

    // Every word the DSP produced reached the CPU once.
    const corvin::gxu_stats_record s = b.gxu_stats();
    EXPECT_EQ(s.output_pushes, 2u);
    EXPECT_EQ(s.output_pops, 2u);
    EXPECT_EQ(s.output_depth, 0u);
}

TEST(gxu_v60, the_program_runs_through_whole_scan_lines_too)
{
    program p = make_program();
    auto board = make_board(std::move(p.regions));
    corvin& b = *board;
    run_lines(b, 4);  // the CPU ends up polling at the second IN
    EXPECT_EQ(b.cpu.PC(), p.second_in);
    EXPECT_EQ(b.read32(results), 0x11223344u);
    gxu_test::send(b, 0x0BADF00D);
    run_lines(b, 1);
    EXPECT_EQ(b.read32(results + 4), 0x0BADF00Du);
}

}  // namespace
