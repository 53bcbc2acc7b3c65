// The low-level geometry processor on a board: hand-encoded DSP programs in
// the gxu_program region, the main CPU's three port windows, the DSP's table
// and data ports over synthetic copro regions (table words that equal their
// index, so a result names the word it came from), the run step with its
// time limit, statistics and snapshots.

#include "board_fixture.h"
#include "core/gxu/gxu_hle.h"
#include "gxu_lle_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>

namespace {

using namespace board_test;
using namespace gxu_test;

// ---------------------------------------------------------------------------
// Construction and the FIFO port
// ---------------------------------------------------------------------------

TEST(gxu_lle, program_memory_holds_the_first_8192_bytes_and_wraps_at_2048_words)
{
    std::vector<uint32_t> words(2049, 0);
    words[0] = 0x11111111;
    words[2047] = 0x22222222;
    words[2048] = 0x33333333;  // past program memory
    corvin::regions r = tiny_regions();
    r.gxu_program = program_image(words, 8196);
    auto board = make_board(std::move(r));
    corvin::gxu_lle& g = *board->gxu_low_level;
    EXPECT_EQ(g.read_program(0), 0x11111111u);
    EXPECT_EQ(g.read_program(2047), 0x22222222u);
    EXPECT_EQ(g.read_program(2048), 0x11111111u);
    EXPECT_EQ(g.read_program(0xFFFF), 0x22222222u);
}

TEST(gxu_lle, a_word_crosses_as_two_halves_and_the_dsp_runs_on_the_high_half)
{
    lle_board t(echo);
    corvin& b = t.b();
    b.write_map(fifo_port, 0x1234, 0xFFFF);
    EXPECT_EQ(b.gxu_stats().input_pushes, 0u);  // the low half alone pushes nothing
    b.write_map(fifo_port + 2, 0x5678, 0xFFFF);
    EXPECT_EQ(b.gxu_stats().input_pushes, 1u);
    // The DSP has already taken the word and echoed it.
    EXPECT_EQ(t.gxu->output_fifo, std::deque<uint32_t>{0x56781234});
    EXPECT_EQ(receive(b), 0x56781234u);
    EXPECT_EQ(b.gxu_out_latch, 0x56781234u);
}

TEST(gxu_lle, the_lane_mask_does_not_apply_to_fifo_halves)
{
    lle_board t(echo);
    corvin& b = t.b();
    b.write_map(fifo_port, 0xAB12, 0x00FF);
    b.write_map(fifo_port + 2, 0xCD34, 0xFF00);
    EXPECT_EQ(receive(b), 0xCD34AB12u);
}

TEST(gxu_lle, hooks_replace_the_word_pushed_and_the_word_read)
{
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    next_gameplay = [&](corvin&) {
        game::gameplay_callbacks g;
        g.geometry_write = [](uint32_t, uint32_t v) { return v ^ 0xFFFF0000; };
        g.geometry_read = [&reads](uint32_t pc, uint32_t v) {
            reads.emplace_back(pc, v);
            return v + 1;
        };
        return g;
    };
    lle_board t(echo, index_words(16), {}, game_hooks);
    next_gameplay = nullptr;
    corvin& b = t.b();
    b.cpu.PC() = 0x1234;
    send(b, 0x00010002);
    EXPECT_EQ(receive(b), 0xFFFE0003u);  // pushed 0xFFFE0002, read back plus one
    EXPECT_EQ(b.gxu_out_latch, 0xFFFE0003u);
    // The hook is called on an empty FIFO too, with 0, and its answer is
    // delivered and latched.
    EXPECT_EQ(b.read_map(fifo_port), 1u);
    EXPECT_EQ(b.gxu_out_latch, 1u);
    EXPECT_EQ(reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1234, 0xFFFE0002}, {0x1234, 0}}));
}

TEST(gxu_lle, an_empty_read_through_memory_space_returns_0_counts_and_keeps_the_latch)
{
    lle_board t(echo);
    corvin& b = t.b();
    send(b, 0xCAFEF00D);
    EXPECT_EQ(receive(b), 0xCAFEF00Du);
    b.cpu.PC() = 0x4444;
    EXPECT_EQ(b.read_map(fifo_port), 0u);
    EXPECT_EQ(b.read_map(fifo_port + 2), 0xCAFEu);  // the latch keeps the last word
    EXPECT_EQ(b.gxu_stats().output_underflows, 1u);
    EXPECT_EQ(b.gxu_underflows.at(0x4444), 1u);
    // Only an IN may run again: a memory-space read leaves the retry flag clear.
    EXPECT_EQ(b.cpu.m_io_retry, 0u);
}

TEST(gxu_lle, an_empty_read_through_io_space_asks_the_instruction_to_run_again)
{
    lle_board t(echo);
    corvin& b = t.b();
    EXPECT_EQ(b.io_read16(fifo_port), 0u);
    EXPECT_EQ(b.cpu.m_io_retry, 1u);
    b.cpu.m_io_retry = 0;
    // With a word waiting the read completes and asks for nothing.
    send(b, 0x00000042);
    EXPECT_EQ(b.io_read16(fifo_port), 0x42u);
    EXPECT_EQ(b.cpu.m_io_retry, 0u);
    EXPECT_FALSE(b.gxu_io_read);
}

TEST(gxu_lle, a_memory_read_of_an_empty_fifo_does_not_cost_a_later_in_its_word)
{
    lle_board t(echo);
    corvin& b = t.b();
    // A stray memory-space read of the empty port, then a word arrives and
    // an IN (I/O space) takes it: the IN must not be told to run again.
    EXPECT_EQ(b.read16(fifo_port), 0u);
    send(b, 0x00000777);
    EXPECT_EQ(b.io_read16(fifo_port), 0x777u);
    EXPECT_EQ(b.cpu.m_io_retry, 0u);
}

TEST(gxu_lle, unmapped_addresses_of_the_window_read_open_and_ignore_writes)
{
    lle_board t(echo);
    corvin& b = t.b();
    EXPECT_EQ(b.gxu_lle_read(0xDA0000), 0xFFFFFFFFu);
    EXPECT_EQ(b.gxu_lle_read(0xD40000), 0xFFFFFFFFu);
    EXPECT_EQ(b.read_map(0xDC0000), 0xFFFFu);
    b.write_map(0xDA0000, 0x1234, 0xFFFF);
    EXPECT_EQ(b.gxu_stats().input_pushes, 0u);
}

TEST(gxu_lle, the_callers_rounding_mode_survives_every_port_access)
{
    // The DSP program switches to rounding toward zero before it echoes; the
    // main CPU's side must find its own mode again after each access.
    std::vector<uint32_t> program = {dsp::rounding(3)};
    for (uint32_t w : echo)
        program.push_back(w);
    program.back() = dsp::jmp(1);
    lle_board t(program);
    corvin& b = t.b();
    const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST};
    for (int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        send(b, 0x3F800000);
        EXPECT_EQ(std::fegetround(), mode);
        EXPECT_EQ(receive(b), 0x3F800000u);
        EXPECT_EQ(std::fegetround(), mode);
    }
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(t.gxu->core.mode & 6, 6);  // the program's choice stays with the DSP
}

// ---------------------------------------------------------------------------
// Shared RAM from the main CPU's side
// ---------------------------------------------------------------------------

struct shared_read_case {
    const char* name;
    uint16_t address;
    uint32_t word_index;
    uint16_t address_after;
};

class gxu_lle_shared_read : public ::testing::TestWithParam<shared_read_case> {};

TEST_P(gxu_lle_shared_read, halves_come_low_first_and_bit_15_counts_after_the_high_half)
{
    const shared_read_case& c = GetParam();
    lle_board t(echo);
    corvin& b = t.b();
    t.gxu->shared_ram[c.word_index] = 0xAAAA5555;
    b.write_map(address_port, c.address, 0xFFFF);
    EXPECT_EQ(b.read_map(ram_port), 0x5555u);
    EXPECT_EQ(b.gxu_address, c.address);
    EXPECT_EQ(b.read_map(ram_port + 2), 0xAAAAu);
    EXPECT_EQ(b.gxu_address, c.address_after);
    EXPECT_EQ(b.read_map(address_port), c.address_after);
}

INSTANTIATE_TEST_SUITE_P(cases, gxu_lle_shared_read,
                         ::testing::Values(shared_read_case{"auto_increment", 0x8000, 0, 0x8001},
                                           shared_read_case{"no_increment", 0x0000, 0, 0x0000},
                                           shared_read_case{"index_wraps_at_8192_words", 0x2005, 5, 0x2005},
                                           shared_read_case{"latch_wraps_to_0_and_stops", 0xFFFF, 0x1FFF, 0x0000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(gxu_lle, shared_ram_writes_merge_lanes_into_the_data_latch_and_store_on_the_high_half)
{
    lle_board t(echo);
    corvin& b = t.b();
    b.write_map(address_port, 0x8010, 0xFFFF);
    b.write_map(ram_port, 0x1234, 0xFFFF);
    EXPECT_EQ(t.gxu->shared_ram[0x10], 0u);  // nothing stored yet
    b.write_map(ram_port + 2, 0x5678, 0xFFFF);
    EXPECT_EQ(t.gxu->shared_ram[0x10], 0x56781234u);
    EXPECT_EQ(b.gxu_address, 0x8011);
    // Byte lanes merge into the latch; the word goes out whole.
    b.write_map(ram_port, 0xFF00, 0xFF00);
    b.write_map(ram_port + 2, 0x00AA, 0x00FF);
    EXPECT_EQ(t.gxu->shared_ram[0x11], 0x56AAFF34u);
    // The address latch itself merges by lanes.
    b.write_map(address_port, 0x0077, 0x00FF);
    EXPECT_EQ(b.gxu_address, 0x8077);
}

// The DSP takes a trigger word, loops for about 9.9 million cycles (longer
// than one run step's 6.4 million), then reads shared word 0 through its
// port latch and outputs it.
std::vector<uint32_t> slow_reader()
{
    return {
        dsp::ldi(dsp::B1, input_fifo), from_data(dsp::A),                              // 0-1: trigger
        dsp::ldi(dsp::C1, 150),                                                         // 2
        dsp::ldi(dsp::C0, 255),                                                         // 3: outer body
        dsp::rep(0), dsp::ctl(dsp::NOP, 1),                                             // 4-5: 256 idle cycles
        dsp::jmp(4, dsp::C0_RUNNING), dsp::jmp(3, dsp::C1_RUNNING),                     // 6-7
        dsp::ldi(dsp::B1, 1), from_port(dsp::D),                                        // 8-9: shared[latch 0]
        dsp::ldi(dsp::B1, output_fifo), to_data(dsp::D), dsp::jmp(0),                   // 10-12
    };
}

TEST(gxu_lle, a_dsp_past_the_time_limit_is_reported_and_a_shared_write_lands_after_its_run)
{
    lle_board t(slow_reader());
    corvin& b = t.b();
    b.write_map(address_port, 0x0000, 0xFFFF);
    b.write_map(ram_port, 0x1111, 0xFFFF);
    b.write_map(ram_port + 2, 0x1111, 0xFFFF);

    testing::internal::CaptureStderr();
    send(b, 1);  // the DSP starts its long loop and is cut off
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_THAT(message, testing::MatchesRegex("gxu: still running after 6\\.4M cycles \\(pc 00[3-7]\\)\n"));
    EXPECT_EQ(b.gxu_stats().run_timeouts, 1u);
    EXPECT_GE(b.gxu_cycles(), 6400000);
    EXPECT_TRUE(t.gxu->output_fifo.empty());

    // This write's run step lets the DSP finish and read word 0 before the
    // new word lands.
    b.write_map(ram_port, 0x2222, 0xFFFF);
    b.write_map(ram_port + 2, 0x2222, 0xFFFF);
    EXPECT_EQ(b.gxu_stats().run_timeouts, 1u);
    EXPECT_TRUE(b.gxu_stats().stalled);
    EXPECT_EQ(receive(b), 0x11111111u);
    EXPECT_EQ(t.gxu->shared_ram[0], 0x22222222u);
    // 150 x (255 x 258 + 2) idle cycles and a few more.
    EXPECT_GT(b.gxu_cycles(), 150 * (255 * 258 + 2));
    EXPECT_LT(b.gxu_cycles(), 150 * (255 * 258 + 2) + 100);
}

// ---------------------------------------------------------------------------
// The DSP's ports
// ---------------------------------------------------------------------------

TEST(gxu_lle, port_latches_reach_shared_ram_stepping_by_1_or_by_4)
{
    lle_board t(port_service);
    // Group 2 (ports 16, 17): latch 5, one word written through the data port.
    EXPECT_EQ(t.port(16, 5, 16), 5u);
    EXPECT_EQ(t.port(17, 0xAAAA, 16), 6u);
    EXPECT_EQ(t.gxu->shared_ram[5], 0xAAAAu);
    // Bit 18 set: four words a step; the index takes the low 13 bits.
    EXPECT_EQ(t.port(24, 0x4000A, 24), 0x4000Au);
    EXPECT_EQ(t.port(25, 0xBBBB, 24), 0x4000Eu);
    EXPECT_EQ(t.gxu->shared_ram[0xA], 0xBBBBu);
    // Reading the data port advances too; the index wraps at 8,192 words.
    t.gxu->shared_ram[0x1FFF] = 0x1357;
    t.gxu->shared_ram[0] = 0x2468;
    EXPECT_EQ(t.port(0, 0x1FFF, 1), 0x1357u);
    EXPECT_EQ(t.port(unused_port, 0, 1), 0x2468u);
    EXPECT_EQ(t.port(unused_port, 0, 0), 0x2001u);
    // The other six ports of a group read 0.
    EXPECT_EQ(t.port(unused_port, 0, 2), 0u);
    EXPECT_EQ(t.port(unused_port, 0, 7), 0u);
}

struct table_port_case {
    const char* name;
    uint32_t operand_port;
    uint32_t operand;
    uint32_t read_port;
    uint32_t expected;
};

class gxu_lle_table_port : public ::testing::TestWithParam<table_port_case> {};

// Which port sets which operand and which port reads which variant, over
// words equal to their index (the lookups themselves: gxu_table_lookup_test).
TEST_P(gxu_lle_table_port, reads_the_word_its_operand_selects)
{
    const table_port_case& c = GetParam();
    lle_board t(port_service);
    EXPECT_EQ(t.port(c.operand_port, c.operand, c.read_port), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, gxu_lle_table_port,
    ::testing::Values(
        table_port_case{"any_sine_port_sets_the_angle", 34, 0x38001, 32, 0x80000001},
        table_port_case{"reciprocal_second_word_of_the_pair", 41, 0x40400000, 41, 0x7F80A001},
        table_port_case{"reciprocal_of_1_keeps_exponent_0", 40, 0x3F800000, 40, 0x00008000},
        table_port_case{"inverse_sqrt_second_word", 42, 0x40800000, 43, 0x7F80C001},
        table_port_case{"inverse_sqrt_even_exponent_half", 43, 0x40000000, 42, 0x7F80E000},
        table_port_case{"data_window_base_port_reads_0", 46, 0x12345, 46, 0},
        table_port_case{"other_ports_read_0", 44, 0x12345, 44, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(gxu_lle, table_reads_past_a_short_region_answer_0)
{
    // Ten bytes: words 0 and 1 whole, word 2 half present.
    std::vector<uint8_t> tables = {1, 0, 0, 0, 2, 0, 0, 0, 0x34, 0x12};
    lle_board t(port_service, tables);
    EXPECT_EQ(t.port(32, 1, 32), 2u);
    EXPECT_EQ(t.port(32, 2, 32), 0x1234u);
    EXPECT_EQ(t.port(32, 3, 32), 0u);
    EXPECT_EQ(t.port(32, 0x4000, 32), 0u);  // word 0x3FFF
    EXPECT_EQ(t.port(40, 0x40400000, 40) & 0x807FFFFF, 0u);
    EXPECT_EQ(t.port(42, 0x40800000, 43) & 0x807FFFFF, 0u);
    EXPECT_EQ(t.port(39, 0x1000, 36), 0u);
}

TEST(gxu_lle, copro_data_window_reads_words_through_a_power_of_two_mask)
{
    lle_board t(port_service, index_words(16), index_words(0x10000));
    EXPECT_EQ(t.port(46, 0x18000, 0x8005), 0x8005u);  // (5 | 0x18000) & 0xFFFF
    EXPECT_EQ(t.port(46, 0x00000, 0xFFFF), 0x7FFFu);
    // The window base's low 15 bits do not count.
    EXPECT_EQ(t.port(46, 0x07FFF, 0x8003), 0x0003u);
}

struct window_size_case {
    const char* name;
    std::size_t bytes;
    uint32_t port;
    uint32_t expected;
};

class gxu_lle_window_size : public ::testing::TestWithParam<window_size_case> {};

TEST_P(gxu_lle_window_size, stays_inside_a_region_of_any_size)
{
    const window_size_case& c = GetParam();
    std::vector<uint8_t> data = index_words(uint32_t(c.bytes / 4));
    data.resize(c.bytes, 0xEE);
    lle_board t(port_service, index_words(16), data);
    EXPECT_EQ(t.port(46, 0, c.port), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, gxu_lle_window_size,
                         ::testing::Values(window_size_case{"no_region", 0, 0x8001, 0},
                                           window_size_case{"three_bytes", 3, 0x8000, 0},
                                           window_size_case{"one_word", 4, 0x8007, 0},
                                           window_size_case{"three_words", 12, 0x8007, 2},  // 7 & 2
                                           window_size_case{"five_and_a_half_words", 22, 0x8006, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Statistics, reset and snapshots
// ---------------------------------------------------------------------------

TEST(gxu_lle, statistics_count_fifo_traffic_and_depths)
{
    // Takes two words per output word.
    const std::vector<uint32_t> pairs = {
        dsp::ldi(dsp::B1, input_fifo), from_data(dsp::A), from_data(dsp::D),
        dsp::ldi(dsp::B1, output_fifo), to_data(dsp::D), to_data(dsp::A), dsp::jmp(0),
    };
    lle_board t(pairs);
    corvin& b = t.b();
    send(b, {1, 2, 3, 4});
    b.read_map(fifo_port);
    const corvin::gxu_stats_record s = b.gxu_stats();
    EXPECT_EQ(s.input_pushes, 4u);
    EXPECT_EQ(s.input_pops, 4u);
    EXPECT_EQ(s.output_pushes, 4u);
    EXPECT_EQ(s.output_pops, 1u);
    EXPECT_EQ(s.input_depth, 0u);
    EXPECT_EQ(s.output_depth, 3u);
    EXPECT_EQ(s.input_max_depth, 1u);
    EXPECT_EQ(s.output_max_depth, 4u);
    // Every run step ends on an empty input FIFO.
    EXPECT_EQ(s.input_underflows, 5u);  // one stall for each run step
    EXPECT_TRUE(s.stalled);
    EXPECT_EQ(s.pc, 1u);  // waiting to load the next first word
    EXPECT_EQ(receive(b), 1u);  // the pair came out second word first
}

TEST(gxu_lle, reset_clears_fifos_counters_shared_ram_and_latches_and_keeps_the_banks)
{
    lle_board t(port_service);
    corvin& b = t.b();
    t.port(8, 0x55, unused_port);
    send(b, {46, 0x8000, unused_port});  // leaves one result queued
    t.gxu->bank0_ram[3] = 7;
    t.gxu->bank1_ram[3] = 8;
    t.gxu->shared_ram[9] = 9;
    b.reset();
    EXPECT_EQ(b.gxu_stats().input_pushes, 0u);
    EXPECT_EQ(b.gxu_stats().output_depth, 0u);
    EXPECT_EQ(b.gxu_cycles(), 0);
    EXPECT_EQ(t.gxu->ram_latch[1], 0u);
    EXPECT_EQ(t.gxu->data_window, 0u);
    EXPECT_EQ(t.gxu->shared_ram[9], 0u);
    EXPECT_EQ(t.gxu->bank0_ram[3], 7u);
    EXPECT_EQ(t.gxu->bank1_ram[3], 8u);
    EXPECT_EQ(t.gxu->core.pc, 0u);
    EXPECT_EQ(t.gxu->core.status, mb86233::status_reset);
}

TEST(gxu_lle, a_restored_snapshot_continues_exactly_like_the_original)
{
    lle_board t(port_service);
    corvin& b = t.b();
    t.port(8, 0x40010, unused_port);
    send(b, {9, 0xABCD});  // half a command: the DSP waits in the middle
    const std::shared_ptr<corvin::gxu_lle_state> saved = b.save_gxu_state();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->shared_ram.size(), 8192u);

    send(b, 8);
    const uint32_t first = receive(b);
    const corvin::gxu_stats_record after_first = b.gxu_stats();
    send(b, {40, 0x40400000, 41});
    const uint32_t second = receive(b);

    ASSERT_TRUE(b.load_gxu_state(saved));
    send(b, 8);
    EXPECT_EQ(receive(b), first);
    EXPECT_EQ(first, 0x40014u);
    const corvin::gxu_stats_record again = b.gxu_stats();
    EXPECT_EQ(again.input_pushes, after_first.input_pushes);
    EXPECT_EQ(again.output_pops, after_first.output_pops);
    EXPECT_EQ(again.pc, after_first.pc);
    send(b, {40, 0x40400000, 41});
    EXPECT_EQ(receive(b), second);
}

TEST(gxu_lle, snapshots_only_restore_onto_a_board_of_the_same_kind)
{
    lle_board low(echo);
    auto high = make_board();
    const auto saved = low.b().save_gxu_state();
    EXPECT_EQ(high->save_gxu_state(), nullptr);
    EXPECT_TRUE(high->load_gxu_state(nullptr));
    EXPECT_FALSE(high->load_gxu_state(saved));
    EXPECT_FALSE(low.b().load_gxu_state(nullptr));
    const corvin::gxu_stats_record none = high->gxu_stats();
    EXPECT_EQ(none.input_pushes + none.output_pushes + none.input_underflows + none.run_timeouts, 0u);
    EXPECT_EQ(none.pc, 0u);
    EXPECT_EQ(none.stalled, 0u);
}

TEST(gxu_lle_death, a_state_with_the_wrong_shared_ram_size_stops_the_program)
{
    lle_board t(echo);
    auto saved = t.b().save_gxu_state();
    saved->shared_ram.resize(5);
    EXPECT_DEATH(t.b().load_gxu_state(saved), "gxu state: invalid shared RAM size 5");
}

}  // namespace
