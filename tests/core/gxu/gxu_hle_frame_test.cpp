// The high-level geometry library's frame: the three port windows, the
// command stream through a game's dispatcher, the op table, the FIFO bound,
// the exact quarter turns of the angle functions, and the reset.

#include "board_fixture.h"
#include "core/gxu/gxu_hle.h"
#include "gxu_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using namespace board_test;
using namespace gxu_test;

// What the main CPU sees of a port: the low 16 bits of the handler's answer.
uint32_t read16(corvin& b, uint32_t address) { return b.read_map(address) & 0xFFFF; }

// ---------------------------------------------------------------------------
// The command stream through the FIFO port
// ---------------------------------------------------------------------------

TEST(gxu_hle_port, a_command_runs_when_its_last_argument_arrives)
{
    dispatched_board t;
    corvin& b = *t.board;
    // A word goes in as two halves, low half first; the write at the port + 2 completes and pushes
    // it. The command word stays in the queue while its arguments are missing, which is why one
    // word is still there below.
    b.write_map(fifo_port, 0x0000, 0xFFFF);
    b.write_map(fifo_port + 2, 0x0000, 0xFFFF);  // op 0x00, add: waits for two words
    EXPECT_EQ(b.gxu_input.words.size(), 1u);
    EXPECT_TRUE(b.gxu_output.words.empty());
    send(b, bits(2.0f));
    EXPECT_TRUE(b.gxu_output.words.empty());
    send(b, bits(3.0f));
    EXPECT_TRUE(b.gxu_input.words.empty());
    // Reading the low half takes the word off the output and latches it; the high half then comes
    // from the latch. The low half must therefore be read first.
    EXPECT_EQ(read16(b, fifo_port), 0x0000u);
    EXPECT_EQ(read16(b, fifo_port + 2), 0x40A0u);  // 5.0 = 0x40A00000
    EXPECT_EQ(b.gxu_op_counts.at(0), 1u);
    EXPECT_FALSE(b.gxu_input.underflow);
}

TEST(gxu_hle_port, bits_0_to_22_of_a_command_word_are_ignored)
{
    dispatched_board t;
    corvin& b = *t.board;
    send(b, {0x00012345, bits(2.0f), bits(3.0f)});
    EXPECT_EQ(receive(b), bits(5.0f));
    // The operation number is the word shifted right by 23. 0x00FFFFFF already has bit 23 set, the
    // bit that command(0x01) sets, so this is operation 1, a subtraction, with all the ignored
    // bits on.
    send(b, {0x00FFFFFF | command(0x01), bits(2.0f), bits(3.0f)});
    EXPECT_EQ(receive(b), bits(-1.0f));
}

struct unhandled_case {
    // `word` is a complete command word and `op` the number it should be tallied under: 0x2D800000
    // >> 23 = 0x5B.
    const char* name;
    uint32_t word;
    int op;
};

class gxu_hle_unhandled : public ::testing::TestWithParam<unhandled_case> {};

TEST_P(gxu_hle_unhandled, a_word_naming_no_operation_is_tallied_dropped_and_stops_dispatch)
{
    const unhandled_case& c = GetParam();
    dispatched_board t;
    corvin& b = *t.board;
    // Queued without dispatch, then one dispatcher run: the bad word goes,
    // the complete add behind it waits for the next push.
    b.gxu_input.words = {c.word, command(0x00), bits(2.0f), bits(3.0f)};
    // Assigning to the queue directly does not fire the push callback, so this call is the only
    // dispatcher run up to here. It must remove one word and leave three, not go on to the add.
    gxu_dispatch(b, *t.game, op_table);
    EXPECT_EQ(b.gxu_unhandled_ops, (std::map<int, uint64_t>{{c.op, 1}}));
    EXPECT_EQ(b.gxu_input.words.size(), 3u);
    EXPECT_TRUE(b.gxu_output.words.empty());
    send(b, command(0x50));  // a nop's push runs the add, then the nop
    EXPECT_EQ(receive(b), bits(5.0f));
    EXPECT_TRUE(b.gxu_input.words.empty());
    EXPECT_EQ(b.gxu_op_counts.at(0x50), 1u);
}

INSTANTIATE_TEST_SUITE_P(cases, gxu_hle_unhandled,
                         ::testing::Values(unhandled_case{"op_0x04_has_no_entry", 0x02000000, 0x04},
                                           unhandled_case{"op_0x5B_has_no_entry", 0x2D800000, 0x5B},
                                           unhandled_case{"op_0x68_is_past_the_table", 0x34000000, 0x68},
                                           unhandled_case{"op_0x70_is_past_the_table", 0x38000000, 0x70},
                                           unhandled_case{"op_0x1FF_is_the_largest", 0xFFFFFFFF, 0x1FF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(gxu_hle_port, an_empty_read_returns_0_and_is_tallied_by_program_counter)
{
    dispatched_board t;
    corvin& b = *t.board;
    send(b, {command(0x00), bits(2.0f), bits(3.0f)});
    EXPECT_EQ(receive(b), bits(5.0f));
    b.cpu.PC() = 0x2468;
    EXPECT_EQ(read16(b, fifo_port), 0u);
    EXPECT_EQ(read16(b, fifo_port + 2), 0u);  // the latch was cleared
    EXPECT_EQ(read16(b, fifo_port), 0u);
    // Two, not three: only the low-half reads try to take a word, and the high-half read between
    // them just returns the latch.
    EXPECT_EQ(b.gxu_underflows.at(0x2468), 2u);
    EXPECT_TRUE(b.gxu_output.underflow);
    // The high-level path never asks the CPU to repeat a read.
    EXPECT_EQ(b.io_read16(fifo_port), 0u);
    EXPECT_EQ(b.cpu.m_io_retry, 0u);
}

TEST(gxu_hle_port, a_low_half_alone_pushes_nothing_and_a_second_low_half_replaces_it)
{
    auto board = make_board();  // no dispatcher: pushed words stay queued
    corvin& b = *board;
    b.write_map(fifo_port, 0x1111, 0xFFFF);
    // All 16 bits replace the earlier 0x1111 although the mask covers only the low byte. The RAM
    // window further down does merge by lanes, so the two ports must not share this code.
    b.write_map(fifo_port, 0x2222, 0x00FF);  // the lane mask is not applied
    EXPECT_TRUE(b.gxu_input.words.empty());
    b.write_map(fifo_port + 2, 0x3F80, 0xFF00);
    EXPECT_EQ(b.gxu_in_latch, 0x3F802222u);
    EXPECT_EQ(b.gxu_input.words, std::deque<uint32_t>{0x3F802222});
}

TEST(gxu_hle_port, hooks_see_the_program_counter_and_replace_words_both_ways)
{
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    // The setting is picked up while a board is built, so it has to be in place before
    // `dispatched_board` and is cleared right after, or later boards would get these hooks as
    // well.
    next_gameplay = [&](corvin&) {
        game::gameplay_callbacks g;
        g.geometry_write = [](uint32_t pc, uint32_t v) { return pc == 0x100 ? bits(10.0f) : v; };
        g.geometry_read = [&reads](uint32_t pc, uint32_t v) {
            reads.emplace_back(pc, v);
            // Flips the sign bit, so the 13.0 the add produces reaches the CPU as -13.0.
            return v ^ 0x80000000;
        };
        return g;
    };
    dispatched_board t;  // built with game_hooks, so it takes next_gameplay too
    next_gameplay = nullptr;
    corvin& b = *t.board;
    send(b, command(0x00));
    // The write hook acts on the program counter at the time of the push. Only this word is sent
    // from 0x100, so the sum is 10 + 3 = 13 and the 3.0 from 0x200 passes unchanged.
    b.cpu.PC() = 0x100;
    send(b, bits(1.0f));  // replaced by 10.0
    b.cpu.PC() = 0x200;
    send(b, bits(3.0f));
    EXPECT_EQ(b.gxu_in_pc, 0x200u);
    EXPECT_EQ(receive(b), bits(-13.0f));
    EXPECT_EQ(b.gxu_out_latch, bits(-13.0f));
    EXPECT_EQ(read16(b, fifo_port), 0u);  // the hook also sees the 0 of an empty read
    // The flipped 0 is 0x80000000. Its low half is still 0, so the latch is where the hook's
    // effect can be seen.
    EXPECT_EQ(b.gxu_out_latch, 0x80000000u);
    // The hook is called once per word, at the low-half read, and receives the value before its
    // own change.
    EXPECT_EQ(reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0x200, bits(13.0f)}, {0x200, 0}}));
}

// ---------------------------------------------------------------------------
// The library RAM window and the address latch
// ---------------------------------------------------------------------------

struct ram_case {
    const char* name;
    // The address as written to the latch, where bit 15 asks for counting and the lower 15 bits
    // select the word. `after` is the latch once both halves of one 32-bit access are done.
    uint16_t address;
    uint32_t word;
    uint16_t after;
};

class gxu_hle_ram : public ::testing::TestWithParam<ram_case> {};

TEST_P(gxu_hle_ram, a_high_half_access_uses_the_word_and_then_counts_on_bit_15)
{
    const ram_case& c = GetParam();
    dispatched_board t;
    corvin& b = *t.board;
    b.gxu_ram[c.word] = 0x89ABCDEF;
    b.write_map(address_port, c.address, 0xFFFF);
    EXPECT_EQ(read16(b, address_port), c.address);
    EXPECT_EQ(read16(b, ram_port), 0xCDEFu);
    EXPECT_EQ(read16(b, ram_port + 2), 0x89ABu);
    EXPECT_EQ(b.gxu_address, c.after);

    // The read above may have moved the address on, so it is set again to aim the write at the
    // same word.
    b.write_map(address_port, c.address, 0xFFFF);
    b.write_map(ram_port, 0x4444, 0xFFFF);
    EXPECT_EQ(b.gxu_ram[c.word], 0x89ABCDEFu);  // the low half only fills the latch
    b.write_map(ram_port + 2, 0x3333, 0xFFFF);
    EXPECT_EQ(b.gxu_ram[c.word], 0x33334444u);
    EXPECT_EQ(b.gxu_address, c.after);
}

// From 0xFFFF the access uses word 0x7FFF, then the 16-bit latch counts over to 0x0000. That also
// clears bit 15, so counting stops after the wrap.
INSTANTIATE_TEST_SUITE_P(cases, gxu_hle_ram,
                         ::testing::Values(ram_case{"plain", 0x0010, 0x0010, 0x0010},
                                           ram_case{"auto_increment", 0x8010, 0x0010, 0x8011},
                                           ram_case{"top_word_then_wrap_to_0", 0xFFFF, 0x7FFF, 0x0000},
                                           ram_case{"top_word_without_increment", 0x7FFF, 0x7FFF, 0x7FFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(gxu_hle_ram, lanes_merge_into_the_address_and_data_latches)
{
    dispatched_board t;
    corvin& b = *t.board;
    b.write_map(address_port, 0x1234, 0xFFFF);
    // Only the upper byte is taken from this write: 0x1234 becomes 0xAB34.
    b.write_map(address_port, 0xAB00, 0xFF00);
    EXPECT_EQ(b.gxu_address, 0xAB34);
    // Bit 15 is clear, so both high-half writes below land in word 5. The first stores 0x33441122;
    // the partial writes then change one byte of each half still held in the data latch, giving
    // 0x994411FF.
    b.write_map(address_port, 0x0005, 0xFFFF);
    b.write_map(ram_port, 0x1122, 0xFFFF);
    b.write_map(ram_port + 2, 0x3344, 0xFFFF);
    b.write_map(ram_port, 0x00FF, 0x00FF);
    b.write_map(ram_port + 2, 0x9900, 0xFF00);
    EXPECT_EQ(b.gxu_ram[5], 0x994411FFu);
}

// ---------------------------------------------------------------------------
// The op table and the dispatch contract
// ---------------------------------------------------------------------------

TEST(gxu_op_table, holds_59_operations_of_which_five_are_the_games)
{
    const std::set<uint32_t> replaced = {0x57, 0x59, 0x62, 0x64, 0x65};
    const std::set<uint32_t> empty = {0x04, 0x0B, 0x0C, 0x0D, 0x0E, 0x17, 0x18, 0x19, 0x20, 0x21, 0x22, 0x23,
                                      0x2C, 0x44, 0x45, 0x46, 0x47, 0x49, 0x4C, 0x51, 0x53, 0x58, 0x5A, 0x5B};
    int operations = 0;
    for (uint32_t op = 0; op < gxu_op_count; ++op) {
        const auto& e = op_table[op];
        // The run 0x2E to 0x42 holds 21 empty entries and the set above 24 more. Taken from a
        // table of 104 entries these 45 leave the 59 operations counted below.
        const bool none = (op >= 0x2E && op <= 0x42) || empty.count(op);
        SCOPED_TRACE(op);
        // An entry has either a library function or a replacement run on the game's object, never
        // both; an entry with neither is what the dispatcher tallies as unhandled.
        EXPECT_EQ(!e.function && !e.replacement, none);
        EXPECT_EQ(e.replacement != nullptr, replaced.count(op) == 1);
        EXPECT_FALSE(e.function && e.replacement);
        operations += none ? 0 : 1;
    }
    EXPECT_EQ(operations, 59);
    // Two operation numbers may share one function, so an entry's function does not identify its
    // number.
    EXPECT_EQ(op_table[0x5D].function, op_table[0x5E].function);
    EXPECT_EQ(op_table[0x50].function, op_table[0x63].function);
}

TEST(gxu_op_table, every_operation_pops_exactly_the_words_its_entry_counts)
{
    // Each op runs on a board of its own from its command word and exactly
    // its argument words: it must leave the input FIFO empty without ever
    // finding it empty, and the next command must decode from the next word.
    for (uint32_t op = 0; op < gxu_op_count; ++op) {
        const auto& e = op_table[op];
        if (!e.function && !e.replacement)
            continue;
        SCOPED_TRACE(op);
        dispatched_board t;
        corvin& b = *t.board;
        send(b, command(op));
        // For an operation without arguments this loop does not run: the command word alone must
        // have triggered it.
        for (uint64_t i = 0; i < e.arguments; ++i) {
            EXPECT_EQ(b.gxu_op_counts.count(int(op)), 0u) << "ran before its last word";
            send(b, i + 1);
        }
        EXPECT_EQ(b.gxu_op_counts[int(op)], 1u);
        // An operation that pops too few words leaves some here, and one that pops too many sets
        // the underflow flag checked next. The two checks together pin the entry's argument count
        // to the real number of pops.
        EXPECT_TRUE(b.gxu_input.words.empty());
        EXPECT_FALSE(b.gxu_input.underflow);
    }
}

TEST(gxu_dispatch, replacement_ops_run_on_the_games_object)
{
    dispatched_board t;
    corvin& b = *t.board;
    send(b, {command(0x65), 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(t.game->bounds, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    // The first takes three arguments and the second none, so both have run by the end of this
    // send. Each pushes one word, and the order of the two answers shows that they ran in stream
    // order.
    send(b, {command(0x57), 0, 0, 0, command(0x64)});
    EXPECT_EQ(t.game->range_tests, 1);
    EXPECT_EQ(receive(b), 0x57u);
    EXPECT_EQ(receive(b), 0x64u);
}

TEST(gxu_dispatch, a_skip_discards_the_counted_words_before_anything_is_decoded)
{
    dispatched_board t;
    corvin& b = *t.board;
    // The fourth argument is the count, which only takes effect when operation 0x62 runs and arms
    // the skip.
    send(b, {command(0x59), 0, 0, 0, 3});  // count 3
    send(b, {command(0x62), 0});
    EXPECT_EQ(t.game->to_skip, 3u);
    // Three words that would be commands are thrown away as they come.
    send(b, {command(0x11), command(0x11), command(0x11)});
    EXPECT_TRUE(b.gxu_output.words.empty());
    // Both counters return to 0 once the last counted word is gone, so the next word, the add, is
    // decoded normally and a later skip starts afresh.
    EXPECT_EQ(t.game->to_skip, 0u);
    EXPECT_EQ(t.game->skipped, 0u);
    send(b, {command(0x00), bits(1.0f), bits(2.0f)});
    EXPECT_EQ(receive(b), bits(3.0f));
    EXPECT_EQ(b.gxu_op_counts.count(0x11), 0u);
}

// The skip of op 0x62 begins with the next dispatcher call: words already
// queued behind its argument in the same call are read as commands.
TEST(gxu_dispatch, a_skip_starts_with_the_next_call_so_words_queued_behind_it_still_run)
{
    dispatched_board t;
    corvin& b = *t.board;
    // Sets the count directly instead of sending operation 0x59 first.
    t.game->count = 2;
    // Nine words queued before one push: the skip, two additions and the
    // start of a multiplication.
    b.gxu_input.words = {command(0x62), 0,          command(0x00), bits(1.0f),   bits(2.0f),
                         command(0x00), bits(3.0f), bits(4.0f),    command(0x02)};
    // This single push starts one dispatcher call that works through the queue as far as it can:
    // the skip command and both adds, then it stops at the multiplication, which has one of its
    // two words.
    send(b, bits(6.0f));
    EXPECT_EQ(b.gxu_op_counts.at(0x62), 1u);
    EXPECT_EQ(b.gxu_op_counts.at(0x00), 2u);
    EXPECT_EQ(receive(b), bits(3.0f));
    EXPECT_EQ(receive(b), bits(7.0f));
    // The multiplication waits for its second word, the skip still pending.
    EXPECT_EQ(t.game->to_skip, 2u);
    EXPECT_EQ(b.gxu_input.words, (std::deque<uint32_t>{command(0x02), bits(6.0f)}));
    // The next call discards two words before anything else: the waiting
    // command and its word.
    send(b, command(0x00));
    EXPECT_EQ(t.game->to_skip, 0u);
    // The add's command word came behind the two discarded words and stayed queued, so it only
    // needs its arguments now.
    send(b, {bits(1.0f), bits(1.0f)});
    EXPECT_EQ(receive(b), bits(2.0f));
    EXPECT_EQ(b.gxu_op_counts.count(0x02), 0u);
}

TEST(gxu_dispatch, the_reset_hook_clears_the_skip_and_the_fifos)
{
    dispatched_board t;
    corvin& b = *t.board;
    // Leaves a skip half done. If the reset did not clear it, the add sent at the end would be
    // swallowed instead of answered.
    t.game->to_skip = 5;
    t.game->skipped = 2;
    b.gxu_output.words = {1, 2};
    b.gxu_input.underflow = true;
    b.reset();
    EXPECT_EQ(t.game->to_skip, 0u);
    EXPECT_EQ(t.game->skipped, 0u);
    EXPECT_TRUE(b.gxu_output.words.empty());
    EXPECT_TRUE(b.gxu_input.underflow);  // the flags keep their values
    send(b, {command(0x00), bits(1.0f), bits(1.0f)});
    EXPECT_EQ(receive(b), bits(2.0f));
}

TEST(gxu_fifo, without_a_dispatcher_the_input_keeps_only_its_newest_words)
{
    auto board = make_board();
    corvin& b = *board;
    // Nothing takes words from the input on this board, so without a bound the queue would grow
    // with each write.
    ASSERT_FALSE(b.gxu_input.on_push);
    const uint32_t extra = 10;
    for (uint32_t i = 0; i < corvin::gxu_input_limit + extra; ++i)
        send(b, i);
    EXPECT_EQ(b.gxu_input.words.size(), corvin::gxu_input_limit);
    // The values pushed are their own sequence numbers, so a front of 10 shows that words 0 to 9
    // were dropped, the oldest first, and that the newest one was kept.
    EXPECT_EQ(b.gxu_input.words.front(), extra);
    EXPECT_EQ(b.gxu_input.words.back(), corvin::gxu_input_limit + extra - 1);
    EXPECT_EQ(b.gxu_input_dropped, extra);
    EXPECT_EQ(read16(b, fifo_port), 0u);  // nothing ever answers
}

TEST(gxu_fifo, pops_of_an_empty_input_give_0_and_set_underflow_and_pushes_fire_on_push)
{
    auto board = make_board();
    corvin& b = *board;
    EXPECT_EQ(b.gxu_pop_u32(), 0u);
    EXPECT_EQ(b.gxu_pop_float(), 0.0f);
    EXPECT_TRUE(b.gxu_input.underflow);
    int pushes = 0;
    b.gxu_output.on_push = [&] { ++pushes; };
    // Negative zero must keep its sign bit on the way through the FIFO: its word is 0x80000000,
    // where a conversion by value would give 0.
    b.gxu_push_float(-0.0f);
    b.gxu_push_u32(7);
    EXPECT_EQ(pushes, 2);
    EXPECT_EQ(b.gxu_output.words, (std::deque<uint32_t>{0x80000000, 7}));
}

// ---------------------------------------------------------------------------
// Angles
// ---------------------------------------------------------------------------

struct angle_case {
    const char* name;
    // A full turn is 0x10000 and only the low 16 bits count, so 0x4000 is a quarter turn and
    // 0xFFFF4000 is the same angle.
    uint32_t angle;
    float sine;
    float cosine;
};

class gxu_angle : public ::testing::TestWithParam<angle_case> {};

TEST_P(gxu_angle, quarter_turns_are_exact)
{
    const angle_case& c = GetParam();
    // The bits are compared, not the floats, since 0.0 == -0.0 would let a wrong sign of zero
    // pass.
    EXPECT_EQ(bits(gxu_sin(c.angle)), bits(c.sine));
    EXPECT_EQ(bits(gxu_cos(c.angle)), bits(c.cosine));
}

INSTANTIATE_TEST_SUITE_P(cases, gxu_angle,
                         ::testing::Values(angle_case{"zero", 0x0000, 0.0f, 1.0f},
                                           angle_case{"quarter", 0x4000, 1.0f, 0.0f},
                                           angle_case{"half", 0x8000, 0.0f, -1.0f},
                                           angle_case{"three_quarters", 0xC000, -1.0f, 0.0f},
                                           angle_case{"high_bits_ignored", 0xFFFF4000, 1.0f, 0.0f},
                                           angle_case{"full_turn_is_zero", 0x10000, 0.0f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(gxu_angle, other_angles_are_the_double_functions_rounded_to_float)
{
    EXPECT_EQ(gxu_cos(0x2000), float(0.70710678118654752));
    EXPECT_EQ(gxu_sin(0x2000), float(0.70710678118654752));
    // Starting at 1 with a step of 97 passes over 0x4000, 0x8000 and 0xC000. The double functions
    // do not give an exact 0 there, for instance for the cosine of a quarter turn, so those angles
    // would fail this comparison.
    for (uint32_t a = 1; a < 0x10000; a += 97) {
        // The angle is taken as signed, from minus half a turn to just under half a turn: 0xC000
        // is -0x4000, or -pi / 2. Using the unsigned value could round differently and break the
        // exact match.
        const double radians = int16_t(a) * (2.0 * M_PI / 65536.0);
        ASSERT_EQ(gxu_sin(a), float(std::sin(radians))) << a;
        ASSERT_EQ(gxu_cos(a), float(std::cos(radians))) << a;
    }
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

TEST(gxu_hle_reset, clears_latches_registers_stack_and_accumulator_and_keeps_the_rest)
{
    dispatched_board t;
    corvin& b = *t.board;
    b.gxu_address = 0x8123;
    b.gxu_data_latch = 5;
    // Every field gets a value that differs from its reset state, so the checks below can tell
    // cleared from kept.
    b.gxu_reg_sine = b.gxu_reg_recip = b.gxu_reg_isqrt = b.gxu_reg_address = 7;
    b.gxu_reg_atan = {1, 2, 3, 4};
    b.gxu_reg_window = 0x18000;
    b.gxu_stack_depth = 3;
    b.gxu_acc = 2.5f;
    b.gxu_matrix.fill(9.0f);
    b.gxu_slots[4].fill(4.0f);
    b.gxu_cursor = 0x1234;
    b.gxu_hit_record = 17;
    b.gxu_forward_count = 3;
    b.gxu_in_latch = 0xAAAA;
    b.gxu_op_counts[1] = 1;
    b.reset();
    EXPECT_EQ(b.gxu_address, 0);
    EXPECT_EQ(b.gxu_data_latch, 0u);
    // One check covers all four: each was 7, so any left alone would make the sum nonzero.
    EXPECT_EQ(b.gxu_reg_sine + b.gxu_reg_recip + b.gxu_reg_isqrt + b.gxu_reg_address, 0u);
    EXPECT_EQ(b.gxu_reg_atan, (std::array<uint32_t, 4>{}));
    EXPECT_EQ(b.gxu_reg_window, 0x18000u);
    EXPECT_EQ(b.gxu_stack_depth, 0);
    EXPECT_EQ(b.gxu_acc, 0.0f);
    // Twelve floats: three unit rows, then a zero translation.
    EXPECT_EQ(b.gxu_matrix, (corvin::gxu_transform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    // From here on the state survives a reset: the matrix slots, the cursor, the last hit record,
    // the forward count, the input latch and the tallies.
    EXPECT_EQ(b.gxu_slots[4][0], 4.0f);
    EXPECT_EQ(b.gxu_cursor, 0x1234);
    EXPECT_EQ(b.gxu_hit_record, 17u);
    EXPECT_EQ(b.gxu_forward_count, 3u);
    EXPECT_EQ(b.gxu_in_latch, 0xAAAAu);
    EXPECT_EQ(b.gxu_op_counts.at(1), 1u);
}

// The game replacement's reset hook runs after the registers and RAM are
// cleared and before the FIFOs, the stack depth, the accumulator and the
// current matrix are.
TEST(gxu_hle_reset, the_replacements_hook_runs_between_the_ram_and_the_fifos)
{
    // The first two start at 1 because 0 is what the hook should find. If the hook never ran, the
    // checks for 0 would fail.
    struct seen {
        uint32_t reg_sine = 1, ram0 = 1;
        std::size_t input = 0, output = 0;
        int32_t depth = 0;
        float acc = 0.0f, m0 = 0.0f;
    } at_hook;
    next_gxu_hle = [&at_hook](corvin& b) {
        return game::gxu_hle_hooks{{}, [&at_hook, &b] {
                                       // Copies the board's state at the moment the hook is
                                       // called; by the time reset returns, the later steps have
                                       // cleared the rest of it.
                                       at_hook = {b.gxu_reg_sine,       b.gxu_ram[0],      b.gxu_input.words.size(),
                                                  b.gxu_output.words.size(), b.gxu_stack_depth, b.gxu_acc,
                                                  b.gxu_matrix[0]};
                                   }};
    };
    auto board = make_board(game_hooks);
    // The board keeps its own hook from here on. Clearing the global keeps a hook that refers to
    // the local `at_hook` away from boards built by later tests.
    next_gxu_hle = nullptr;
    corvin& b = *board;
    b.gxu_reg_sine = 7;
    b.gxu_ram[0] = 9;
    b.gxu_input.words = {1, 2};
    b.gxu_output.words = {3};
    b.gxu_stack_depth = 3;
    b.gxu_acc = 2.5f;
    b.gxu_matrix.fill(9.0f);
    b.reset();
    EXPECT_EQ(at_hook.reg_sine, 0u);
    EXPECT_EQ(at_hook.ram0, 0u);
    // The queues, depth, accumulator and matrix still hold what was set before the reset, while
    // the register and RAM word already read 0. Moving a step of the reset across the hook call
    // breaks one of these checks.
    EXPECT_EQ(at_hook.input, 2u);
    EXPECT_EQ(at_hook.output, 1u);
    EXPECT_EQ(at_hook.depth, 3);
    EXPECT_EQ(at_hook.acc, 2.5f);
    EXPECT_EQ(at_hook.m0, 9.0f);
    EXPECT_TRUE(b.gxu_input.words.empty());
    EXPECT_TRUE(b.gxu_output.words.empty());
    EXPECT_EQ(b.gxu_stack_depth, 0);
    EXPECT_EQ(b.gxu_acc, 0.0f);
    EXPECT_EQ(b.gxu_matrix[0], 1.0f);
}

TEST(gxu_hle_reset, construction_leaves_the_matrix_zero_until_the_first_reset)
{
    // The board is constructed directly and reset by hand, so that its state between the two can
    // be observed.
    corvin b(tiny_regions());
    EXPECT_EQ(b.gxu_matrix, corvin::gxu_transform{});
    b.reset();
    EXPECT_EQ(b.gxu_matrix[0], 1.0f);
}

}  // namespace
