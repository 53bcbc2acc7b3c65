// Linked cabinets of one process stepped in lock step: idle boards whose
// games' link RAM is written through the bus, a table of mode set-ups with
// the status, records and exceptions each gives.

#include "board_fixture.h"
#include "core/link/linked_pair.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace {

using namespace board_test;
using link = corvin::link;
using frame = link::frame;

// The link RAM starts here in the main CPU's address space. peek() and game_setup() add offsets
// from corvin::link to it.
constexpr uint32_t link_base = 0xB00000;
constexpr uint32_t link_control = 0xB01000;

// Owner 1 gives 38, 41, 44 and owner 2 gives 75, 78, 81. Owners differ in each byte, so a record
// in the wrong place is noticed at once.
uint8_t record_byte(uint8_t owner, std::size_t i) { return uint8_t(owner * 37 + i * 3 + 1); }

// The tests mostly give cabinet n the owner n, so place p is expected to hold the record of owner
// p + 1. Call this after the group is built: the linked_pair constructor attaches fresh links, and
// anything written earlier would be lost.
void game_setup(corvin& b, uint8_t mode, uint8_t owner, bool enable = true, bool record = true)
{
    b.write8(link_control, enable ? 1 : 0);
    b.write8(link_base + link::mode_byte, mode);
    b.write8(link_base + link::record_flag_byte, record ? 1 : 0);
    // An exchange zeroes this byte, so the value left behind shows whether one took place.
    b.write8(link_base + link::cleared_byte, 0xEE);
    for (std::size_t i = 0; i < link::master_bytes_count; ++i)
        b.write8(uint32_t(link_base + link::master_bytes_first + i), uint8_t(owner * 16 + i));
    for (std::size_t i = 0; i < link::record_size; ++i)
        b.write8(uint32_t(link_base + link::record_offset + i), record_byte(owner, i));
}

// Reads back through the bus, as the game would.
uint8_t peek(corvin& b, std::size_t offset) { return b.read8(uint32_t(link_base + offset)); }

// Reads through the bus rather than link_ram, so it checks what the game would see. Place 1 starts
// one record_size after records_offset.
bool holds_record(corvin& b, int place, uint8_t owner)
{
    for (std::size_t i = 0; i < link::record_size; ++i)
        if (peek(b, link::records_offset + link::record_size * place + i) != record_byte(owner, i))
            return false;
    return true;
}

// Fresh links start zeroed, so zeros mean that no record was ever stored in this place.
bool place_is_empty(corvin& b, int place)
{
    for (std::size_t i = 0; i < link::record_size; ++i)
        if (peek(b, link::records_offset + link::record_size * place + i) != 0)
            return false;
    return true;
}

// Owner 1's block starts with 16 and owner 2's with 32, so a slave that kept its own bytes fails
// when asked for owner 1.
bool holds_master_bytes(corvin& b, uint8_t owner)
{
    for (std::size_t i = 0; i < link::master_bytes_count; ++i)
        if (peek(b, link::master_bytes_first + i) != uint8_t(owner * 16 + i))
            return false;
    return true;
}

// The empty hook keeps the game from doing anything, so the link RAM holds what the test and the
// exchanges put there.
std::unique_ptr<corvin> idle_board(std::string_view key = game8)
{
    auto b = make_board(key);
    b->run_hook = [](int) {};
    return b;
}

// The vector owns the boards while the group gets plain pointers. The tests declare the boards
// before the group, so the group is destroyed first.
std::vector<std::unique_ptr<corvin>> idle_boards(int n)
{
    std::vector<std::unique_ptr<corvin>> v;
    for (int i = 0; i < n; ++i)
        v.push_back(idle_board());
    return v;
}

std::vector<corvin*> pointers(const std::vector<std::unique_ptr<corvin>>& v)
{
    std::vector<corvin*> p;
    for (const auto& b : v)
        p.push_back(b.get());
    return p;
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TEST(linked_pair, construction_refuses_impossible_groups)
{
    // One board more than a group may hold, for the row with too many players.
    auto boards = idle_boards(5);
    auto monitor = idle_board();
    const auto p = pointers(boards);
    const char* count = "linked cabinets require two to four players or a monitor";
    const char* distinct = "linked cabinets must be distinct machines";

    struct refusal {
        std::vector<corvin*> players;
        corvin* monitor;
        const char* message;
    };
    // The first four rows break the count: no players, even with a monitor, one player alone, and
    // five. The others have an allowed count but repeat a board, contain a null pointer, or use a
    // player as the monitor too.
    const refusal refusals[] = {
        {{}, nullptr, count},
        {{}, monitor.get(), count},
        {{p[0]}, nullptr, count},
        {{p[0], p[1], p[2], p[3], p[4]}, nullptr, count},
        {{p[0], p[0]}, nullptr, distinct},
        {{p[0], p[1], p[0]}, nullptr, distinct},
        {{p[0], nullptr}, nullptr, distinct},
        {{p[0], p[1]}, p[1], distinct},
        {{p[0]}, p[0], distinct},
    };
    for (const refusal& r : refusals) {
        try {
            linked_pair group(r.players, r.monitor);
            // ADD_FAILURE records the error and goes on, so one accepted group doesn't hide the
            // rows after it.
            ADD_FAILURE() << "accepted " << r.players.size() << " players";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), r.message) << r.players.size() << " players";
        }
    }
    for (const auto& b : boards)  // nothing was attached by a refused group
        EXPECT_EQ(b->link_board, nullptr);
}

TEST(linked_pair, construction_attaches_fresh_links_that_the_group_steps)
{
    auto boards = idle_boards(2);
    auto monitor = idle_board();
    // Board 0 already has a link with data in it. The check for all-zero RAM below therefore shows
    // that the group doesn't carry on with the old contents.
    boards[0]->link_board = std::make_unique<link>();
    boards[0]->link_board->link_ram[100] = 7;
    linked_pair group(pointers(boards), monitor.get());

    for (corvin* b : {boards[0].get(), boards[1].get(), monitor.get()}) {
        ASSERT_NE(b->link_board, nullptr);
        EXPECT_TRUE(b->link_external);
        EXPECT_EQ(b->link_board->link_ram, frame{});
        EXPECT_FALSE(b->link_board->enabled);
    }
    // Frames and sources exist per player, so the monitor doesn't add to either count.
    EXPECT_EQ(group.frames.size(), 2u);
    EXPECT_EQ(group.frame_sources.size(), 2u);

    // Group links never move frames by themselves.
    uint8_t page[link::ram_size] = {};
    // The page is passed for both arguments because the call has to throw before its contents
    // matter. The monitor's transport refuses too, with a message of its own.
    try {
        boards[1]->link_board->transport(page, page);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "group links exchange snapshots together");
    }
    try {
        monitor->link_board->transport(page, page);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "a relay must not publish racing data");
    }
}

// ---------------------------------------------------------------------------
// The lock-step frame
// ---------------------------------------------------------------------------

TEST(linked_pair, three_cabinets_each_hold_all_three_records_after_a_frame)
{
    auto boards = idle_boards(3);
    linked_pair group(pointers(boards), nullptr);
    game_setup(*boards[0], link::mode_master, 1);
    game_setup(*boards[1], link::mode_slave, 2);
    game_setup(*boards[2], link::mode_slave, 3);
    group.run_frame();

    for (int i = 0; i < 3; ++i) {
        corvin& b = *boards[i];
        SCOPED_TRACE("cabinet " + std::to_string(i + 1));
        EXPECT_EQ(b.line, 0);
        EXPECT_EQ(b.frame_count, 1u);
        EXPECT_EQ(peek(b, link::status_byte), link::status_exchanged);
        // Cabinet numbers count from 1 while places count from 0, so cabinet 2 finds its own
        // record in place 1.
        EXPECT_EQ(peek(b, link::cabinet_byte), i + 1);
        EXPECT_EQ(peek(b, link::count_byte), 3);
        EXPECT_EQ(peek(b, link::cleared_byte), 0);
        for (int place = 0; place < 3; ++place)
            EXPECT_TRUE(holds_record(b, place, uint8_t(place + 1))) << "place " << place;
        // A group of three fills places 0 to 2 and leaves the fourth as it was.
        EXPECT_TRUE(place_is_empty(b, 3));
        EXPECT_TRUE(holds_master_bytes(b, 1)) << "slaves take the master's bytes 6-15";
        EXPECT_EQ(b.link_board->exchanges, 1u);
        // Bit 7 of the status register is clear once an exchange has happened.
        EXPECT_EQ(b.read16(0xB01002) & 0x80, 0);
    }
}

// A table of group set-ups: which cabinet is off, failed or in which mode,
// and whether the frame exchanges.
struct setup_case {
    // The three cabinet fields are indexes from 0, with -1 for none. If error is set, run_frame()
    // must throw that text and the value of exchanges isn't looked at.
    const char* name;
    std::vector<uint8_t> modes;
    int disabled = -1;      // cabinet whose link the game has not enabled
    int failed = -1;        // cabinet whose link is offline
    int without_record = -1;
    bool exchanges;
    const char* error = nullptr;  // std::logic_error from run_frame
};
void PrintTo(const setup_case& c, std::ostream* os) { *os << c.name; }

class group_setups : public ::testing::TestWithParam<setup_case> {};

// All the boards are prepared through the bus, the case's exception is applied, and one group
// frame runs. Every cabinet is then checked, because a single unready one decides for the whole
// group.
TEST_P(group_setups, status_records_and_exceptions)
{
    const setup_case& c = GetParam();
    auto boards = idle_boards(int(c.modes.size()));
    linked_pair group(pointers(boards), nullptr);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        game_setup(*boards[i], c.modes[i], uint8_t(i + 1), int(i) != c.disabled, int(i) != c.without_record);
        // The marker and the offline flag follow game_setup(), whose write to the enable register
        // restarts the link and would undo a failure.
        boards[i]->link_board->link_ram[link::status_byte] = 0x77;
        if (int(i) == c.failed)
            boards[i]->link_board->offline = true;
    }

    // For these cases the exception and its text are the whole check; the state of the boards
    // afterwards is left open.
    if (c.error) {
        try {
            group.run_frame();
            FAIL() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        return;
    }
    group.run_frame();
    for (std::size_t i = 0; i < boards.size(); ++i) {
        corvin& b = *boards[i];
        SCOPED_TRACE("cabinet " + std::to_string(i + 1));
        if (!c.exchanges) {
            // The whole group skips the frame: no status changes anywhere.
            EXPECT_EQ(peek(b, link::status_byte), 0x77);
            EXPECT_EQ(peek(b, link::cleared_byte), 0xEE);
            EXPECT_EQ(b.link_board->exchanges, 0u);
            continue;
        }
        EXPECT_EQ(peek(b, link::status_byte), link::status_exchanged);
        for (std::size_t place = 0; place < boards.size(); ++place) {
            // The record's bytes were written but not announced, so its place must still be zero
            // in every cabinet's RAM, the owner's included.
            if (int(place) == c.without_record)
                EXPECT_TRUE(place_is_empty(b, int(place))) << "place " << place << " left untouched";
            else
                EXPECT_TRUE(holds_record(b, int(place), uint8_t(place + 1))) << "place " << place;
        }
    }
}

constexpr const char* roles_error = "linked cabinets must be configured as master and slaves";

// Two kinds of bad set-up are kept apart. A link that is off, offline or in mode 3 makes the group
// skip the frame quietly, while enabled cabinets whose modes are not a master followed by slaves
// make run_frame() throw.
INSTANTIATE_TEST_SUITE_P(
    cases, group_setups,
    ::testing::Values(setup_case{"two_cabinets", {1, 2}, -1, -1, -1, true},
                      setup_case{"four_cabinets", {1, 2, 2, 2}, -1, -1, -1, true},
                      setup_case{"slave_without_record_leaves_its_place", {1, 2, 2}, -1, -1, 1, true},
                      setup_case{"master_without_record", {1, 2}, -1, -1, 0, true},
                      setup_case{"one_cabinet_not_enabled_cancels", {1, 2, 2}, 2, -1, -1, false},
                      setup_case{"master_not_enabled_cancels", {1, 2}, 0, -1, -1, false},
                      setup_case{"one_cabinet_offline_cancels", {1, 2, 2}, -1, 1, -1, false},
                      setup_case{"mode_3_cancels", {1, 2, 3}, -1, -1, -1, false},
                      setup_case{"two_masters_throw", {1, 1}, -1, -1, -1, false, roles_error},
                      setup_case{"slave_first_throws", {2, 1}, -1, -1, -1, false, roles_error},
                      setup_case{"relay_as_player_throws", {1, 0}, -1, -1, -1, false, roles_error}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(linked_pair, every_board_sees_the_exchange_before_its_line_384)
{
    auto boards = idle_boards(2);
    linked_pair group(pointers(boards), nullptr);
    game_setup(*boards[0], link::mode_master, 1);
    game_setup(*boards[1], link::mode_slave, 2);
    for (auto& b : boards) {
        // The hook outlives the loop iteration, so it captures a copy of the pointer and not the
        // loop variable.
        corvin* self = b.get();
        self->line_hook = [self](int line) {
            // Line 383 has run before the exchange, line 384 after it.
            const uint8_t status = self->link_board->link_ram[link::status_byte];
            if (line == 383) {
                EXPECT_NE(status, link::status_exchanged);
            } else if (line == 384) {
                EXPECT_EQ(status, link::status_exchanged);
            }
        };
    }
    group.run_frame();
    EXPECT_EQ(boards[1]->link_board->exchanges, 1u);
}

TEST(linked_pair, frames_must_start_at_a_boundary_with_a_first_player)
{
    auto boards = idle_boards(2);
    auto monitor = idle_board();
    linked_pair group(pointers(boards), monitor.get());
    monitor->run_scanline();
    try {
        group.run_frame();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "linked cabinets must start at a frame boundary");
    }
    EXPECT_EQ(boards[0]->line, 0) << "nothing ran";
    run_lines(*monitor, corvin::lines_per_frame - 1);

    // The first player can't be missing, whereas a later one may leave the group, as a test
    // further down shows.
    group.players[0] = nullptr;
    try {
        group.run_frame();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "linked cabinets are disconnected");
    }
}

TEST(linked_pair, a_monitor_relays_and_one_in_a_racing_mode_goes_offline)
{
    auto boards = idle_boards(2);
    auto monitor = idle_board();
    linked_pair group(pointers(boards), monitor.get());
    game_setup(*boards[0], link::mode_master, 1);
    game_setup(*boards[1], link::mode_slave, 2);
    // The monitor is enabled in relay mode without a record. Its own master bytes start with 144,
    // so finding owner 1's block, which starts with 16, proves the copy.
    game_setup(*monitor, link::mode_relay, 9, true, false);
    group.run_frame();
    EXPECT_EQ(peek(*monitor, link::status_byte), link::status_exchanged);
    EXPECT_EQ(peek(*monitor, link::cabinet_byte), 0);
    // Two racers are counted; the monitor isn't.
    EXPECT_EQ(peek(*monitor, link::count_byte), 2);
    EXPECT_TRUE(holds_record(*monitor, 0, 1));
    EXPECT_TRUE(holds_record(*monitor, 1, 2));
    EXPECT_TRUE(holds_master_bytes(*monitor, 1));

    // A monitor in the wrong mode is handled differently from a player in the wrong mode: the
    // relay prints a message and goes offline, and run_frame() doesn't throw.
    monitor->write8(link_base + link::mode_byte, link::mode_master);
    ::testing::internal::CaptureStderr();
    group.run_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Corvin relay: expected relay/master/slave modes 0/1/2\n");
    EXPECT_EQ(peek(*monitor, link::status_byte), link::status_failed);
    EXPECT_TRUE(monitor->link_board->offline);
    EXPECT_EQ(peek(*boards[1], link::status_byte), link::status_exchanged) << "the racers carry on";
}

TEST(linked_pair, one_player_with_a_monitor_exchanges_with_itself)
{
    auto player = idle_board();
    auto monitor = idle_board();
    // A single player is accepted because there is a monitor. link::exchange() itself refuses one
    // frame, yet the player must still see a completed exchange, with a count of 1 and its own
    // record in place 0.
    linked_pair group({player.get()}, monitor.get());
    game_setup(*player, link::mode_master, 1);
    game_setup(*monitor, link::mode_relay, 9, true, false);
    group.run_frame();
    EXPECT_EQ(peek(*player, link::status_byte), link::status_exchanged);
    EXPECT_EQ(peek(*player, link::cabinet_byte), 1);
    EXPECT_EQ(peek(*player, link::count_byte), 1);
    EXPECT_TRUE(holds_record(*player, 0, 1));
    EXPECT_EQ(peek(*player, link::cleared_byte), 0);
    EXPECT_EQ(peek(*monitor, link::count_byte), 1);
    EXPECT_TRUE(holds_record(*monitor, 0, 1));
}

TEST(linked_pair, a_single_slave_is_refused_as_a_group)
{
    auto player = idle_board();
    auto monitor = idle_board();
    linked_pair group({player.get()}, monitor.get());
    // The rule that the first player is the master holds for a group of one too.
    game_setup(*player, link::mode_slave, 1);
    EXPECT_THROW(group.run_frame(), std::logic_error);
}

TEST(linked_pair, the_monitor_game_mirrors_the_first_player_at_every_frame)
{
    // Declared before the monitor because the callback stored in its game refers to this vector.
    std::vector<corvin*> sources;
    next_gameplay = [&](corvin&) {
        game::gameplay_callbacks g;
        g.mirror_source = [&](corvin* source) { sources.push_back(source); };
        return g;
    };
    auto monitor = idle_board(game_hooks);
    // Cleared before the players are made, so the callback belongs to the monitor's game alone and
    // no later board picks up a reference to this test's locals.
    next_gameplay = nullptr;
    auto boards = idle_boards(2);
    linked_pair group(pointers(boards), monitor.get());
    group.run_frame();
    group.run_frame();
    // One call per frame, both times with the first player as the source.
    EXPECT_EQ(sources, (std::vector<corvin*>{boards[0].get(), boards[0].get()}));
}

TEST(linked_pair, a_frame_source_stands_in_for_a_player_in_the_others_view)
{
    auto boards = idle_boards(3);
    linked_pair group(pointers(boards), nullptr);
    game_setup(*boards[0], link::mode_master, 1);
    game_setup(*boards[1], link::mode_slave, 2);
    game_setup(*boards[2], link::mode_slave, 3);

    // Player 3 has left: the others see a frame made from what stood in its
    // place last time, with a record of owner 7.
    std::vector<frame> previous_seen;
    // The source receives what stood in the place last time and the player's current page. What it
    // returns is what the other cabinets see.
    group.frame_sources[2] = [&](const frame& previous, const frame& current) {
        previous_seen.push_back(previous);
        // Starting from the current page keeps the slave mode and the record flag, so the group's
        // roles still hold and the replaced record is passed on.
        frame f = current;
        for (std::size_t i = 0; i < link::record_size; ++i)
            f[link::record_offset + i] = record_byte(7, i);
        return f;
    };
    group.run_frame();
    EXPECT_TRUE(holds_record(*boards[0], 2, 7));
    EXPECT_TRUE(holds_record(*boards[1], 2, 7));
    EXPECT_TRUE(holds_record(*boards[2], 2, 3)) << "the player sees its own RAM in its place";
    EXPECT_TRUE(holds_record(*boards[2], 0, 1));
    // Copied now, because the second frame replaces what the group holds for this place.
    const frame stood_in = group.frames[2];

    group.run_frame();
    // Stops the test here if the count is wrong, since the lines below index both entries.
    ASSERT_EQ(previous_seen.size(), 2u);
    EXPECT_EQ(previous_seen[0], frame{}) << "frames start zeroed";
    EXPECT_EQ(previous_seen[1], stood_in) << "the frame that stood in its place the last time";
    // Owner 7's first byte is 7 * 37 + 1 = 260, which wraps to 4. This confirms that the earlier
    // frame is the altered one and not the player's own page.
    EXPECT_EQ(previous_seen[1][link::record_offset], record_byte(7, 0));
}

TEST(linked_pair, a_player_that_left_keeps_its_last_frame_in_the_others_view)
{
    auto boards = idle_boards(3);
    linked_pair group(pointers(boards), nullptr);
    game_setup(*boards[0], link::mode_master, 1);
    game_setup(*boards[1], link::mode_slave, 2);
    game_setup(*boards[2], link::mode_slave, 3);
    group.run_frame();

    // Only the group's pointer is dropped. The board itself still belongs to the vector, so its
    // frame count can be read below.
    group.players[2] = nullptr;  // gone; its place holds its last frame
    // Owner 2's record begins with 75, or 0x4B, so 0x55 is a visible change. It must reach cabinet
    // 1 in the same frame in which cabinet 3's place stays as it was.
    boards[1]->write8(uint32_t(link_base + link::record_offset), 0x55);
    group.run_frame();
    EXPECT_EQ(boards[2]->frame_count, 1u) << "a player that left is no longer stepped";
    EXPECT_EQ(boards[0]->frame_count, 2u);
    EXPECT_TRUE(holds_record(*boards[0], 2, 3));
    // This is the first byte of place 1, the place of the second cabinet.
    EXPECT_EQ(peek(*boards[0], link::records_offset + link::record_size), 0x55);
    // The exchange goes on with all three places although one player is gone.
    EXPECT_EQ(boards[0]->link_board->exchanges, 2u);
}

}  // namespace
