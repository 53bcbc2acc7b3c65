// A host that overrides only its profile and controls behaves as a game
// with no special needs: every default, one row each. Then the defaults that
// forward to other operations.

#include "board_fixture.h"
#include "param_name.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using host_test::minimal_host;

// One default to check. The name is shown with a failure, and check receives a started host
// together with the board that its context points to.
struct default_case {
    const char* name;
    std::function<void(game_host&, corvin&)> check;
};

const default_case default_cases[] = {
    {"load_course_pack refuses as not built",
     [](game_host& h, corvin&) {
         // The regions start with two bytes, so a refusal that cleared or filled them would change
         // the size checked below.
         corvin::regions out;
         out.maincpu = {1, 2};
         std::string error;
         EXPECT_FALSE(h.load_course_pack("/data", "packs/velmor", out, error));
         EXPECT_EQ(error, "not built");
         EXPECT_EQ(out.maincpu.size(), 2u) << "regions untouched";
     }},
    {"analog_from_buttons: rest, 0 or 255",
     [](game_host& h, corvin& b) {
         // The third and fourth arguments are the low and high buttons, and 0x80 is the rest
         // value. One button alone gives the end of the range, 0 or 255; both together cancel out
         // and give rest, just as neither does.
         EXPECT_EQ(h.analog_from_buttons(b, 0, 0, 0, 0x80, true), 0x80) << "neither";
         EXPECT_EQ(h.analog_from_buttons(b, 0, 1, 1, 0x80, false), 0x80) << "both";
         EXPECT_EQ(h.analog_from_buttons(b, 0, 1, 0, 0x80, true), 0) << "low only";
         EXPECT_EQ(h.analog_from_buttons(b, 0, 0, 1, 0x80, true), 255) << "high only";
     }},
    {"course_names, code_map_path: none",
     [](game_host& h, corvin&) {
         EXPECT_TRUE(h.course_names({}).empty());
         EXPECT_TRUE(h.code_map_path({}).empty());
     }},
    {"analog_override: not driven", [](game_host& h, corvin& b) { EXPECT_EQ(h.analog_override(b, 3), -1); }},
    {"display_quality_settings: none", [](game_host& h, corvin&) { EXPECT_TRUE(h.display_quality_settings().empty()); }},
    {"default_eeprom: none", [](game_host& h, corvin& b) { EXPECT_TRUE(h.default_eeprom(b).empty()); }},
    {"boot and reset questions answer no",
     [](game_host& h, corvin&) {
         EXPECT_FALSE(h.code_patches_changed());
         EXPECT_FALSE(h.after_boot());
         EXPECT_FALSE(h.picture_shape_changed(16.0f / 9.0f));
         EXPECT_FALSE(h.forces_4_3());
         EXPECT_STREQ(h.picture_shape_help(), "");
         EXPECT_FALSE(h.has_play_style());
         EXPECT_EQ(h.apply_pending_settings(), 0);
     }},
    {"no extra menu rows",
     [](game_host& h, corvin&) {
         EXPECT_TRUE(h.display_menu_items().empty());
         EXPECT_TRUE(h.display_quality_menu_items().empty());
         EXPECT_TRUE(h.sound_menu_items().empty());
         EXPECT_TRUE(h.game_menu_items().empty());
         EXPECT_TRUE(h.player_menu_items().empty());
         EXPECT_TRUE(h.shared_menu_items().empty());
         EXPECT_TRUE(h.root_items_after_game().empty());
         EXPECT_TRUE(h.root_items_after_controls().empty());
     }},
    {"frame questions answer no",
     [](game_host& h, corvin& b) {
         EXPECT_FALSE(h.sync_shared_settings(b));
         EXPECT_FALSE(h.view_hold_restarts());
         EXPECT_FALSE(h.quick_restart());
         EXPECT_FALSE(h.after_input_poll());
     }},
    {"no two-cabinet modes",
     [](game_host& h, corvin& b) {
         EXPECT_FALSE(h.at_join_point());
         EXPECT_EQ(h.local_multiplayer(), nullptr);
         EXPECT_EQ(h.make_local_link(&b, nullptr, nullptr), nullptr);
         EXPECT_EQ(h.link_status(b), cabinet_status{});
     }},
    {"no LAN play",
     [](game_host& h, corvin&) {
         EXPECT_FALSE(h.supports_lan());
         EXPECT_EQ(h.lan_config(), lan_config{});
         EXPECT_FALSE(h.lan_link_page_filter());
         EXPECT_TRUE(h.lan_shared_settings().empty());
         // Even a non-empty list of bytes is turned down, so a host that shares no settings never
         // reports that it applied some.
         EXPECT_FALSE(h.apply_lan_shared_settings({1, 2, 3}));
         EXPECT_EQ(h.nvram_settings_range(), nvram_range{});
     }},
    {"no save file of its own",
     [](game_host& h, corvin&) {
         EXPECT_STREQ(h.save_file_name(), "");
         EXPECT_TRUE(h.save_data().empty());
         EXPECT_EQ(h.save_generation(), 0);
     }},
    {"frame_timing_probes leaves the zeros",
     [](game_host& h, corvin&) {
         // The caller zeroes the array, so a default that adds nothing still leaves six defined
         // values to read.
         uint32_t values[6] = {};
         h.frame_timing_probes(values);
         for (uint32_t v : values)
             EXPECT_EQ(v, 0u);
     }},
    {"boot_complete is the board's game-ready test",
     [](game_host& h, corvin& b) { EXPECT_TRUE(h.boot_complete(b)) << "the test game names no boot flag"; }},
};

class game_host_default : public ::testing::TestWithParam<default_case> {};

// Host, context and board are made anew for each row, so no check can see what an earlier one
// changed. The board is put into the context before start, which receives the context by address.
TEST_P(game_host_default, holds)
{
    minimal_host host;
    game_host_context context;
    auto board = board_test::make_board();
    context.board = board.get();
    host.start(&context);
    SCOPED_TRACE(GetParam().name);
    GetParam().check(host, *board);
}

INSTANTIATE_TEST_SUITE_P(cases, game_host_default, ::testing::ValuesIn(default_cases), test_support::named_case());

// Uses a board whose game does name a boot flag, unlike the table's last row. One byte set to 1 at
// the flag's offset + 2 turns the answer from no to yes. The host is never started here: the board
// passed in is enough for the question.
TEST(game_host, boot_complete_follows_the_profiles_boot_flag)
{
    minimal_host host;
    auto board = board_test::make_board(board_test::game45);
    EXPECT_FALSE(host.boot_complete(*board));
    board->work_ram[board_test::boot_flag_offset + 2] = 1;
    EXPECT_TRUE(host.boot_complete(*board));
}

// A link that links nothing.
struct idle_link : local_cabinet_link {
    void run_frame() override {}
    cabinet_link_state cabinet_state(unsigned) const override { return {}; }
};

// A host with one list of game rows and its own local link.
class linking_host : public minimal_host {
public:
    // A single labelled row, so a test can recognise it when it comes back through another menu
    // function.
    std::vector<menu_item> game_menu_items() override
    {
        menu_item row;
        row.label = "Laps";
        return {row};
    }
    std::unique_ptr<local_cabinet_link> make_local_link(corvin* first, corvin* second, corvin* monitor) override
    {
        // Records the arguments in order before handing out a link, so the tests can tell which
        // calls reached this function and with what.
        calls.push_back({first, second, monitor});
        return std::make_unique<idle_link>();
    }
    std::vector<std::array<corvin*, 3>> calls;
};

TEST(game_host, player_rows_default_to_the_game_rows)
{
    // The class overrides the game rows but not the player rows, so a row found here shows that
    // the base class forwards to the virtual game_menu_items.
    linking_host host;
    const std::vector<menu_item> rows = host.player_menu_items();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "Laps");
}

TEST(game_host, a_link_group_of_one_or_two_players_is_made_by_make_local_link)
{
    linking_host host;
    // Three different addresses, so a swapped argument would show up in the recorded calls.
    corvin* a = reinterpret_cast<corvin*>(0x1000);  // only passed on, never used
    corvin* b = reinterpret_cast<corvin*>(0x2000);
    corvin* monitor = reinterpret_cast<corvin*>(0x3000);
    corvin* one[] = {a};
    corvin* two[] = {a, b};
    EXPECT_TRUE(host.make_local_link_group(one, monitor));
    EXPECT_TRUE(host.make_local_link_group(two, nullptr));
    ASSERT_EQ(host.calls.size(), 2u);
    // The group's size decides the second argument: {a} becomes (a, null, monitor), while {a, b}
    // fills both player places. The monitor is passed on as given, null included.
    EXPECT_EQ(host.calls[0], (std::array<corvin*, 3>{a, nullptr, monitor}));
    EXPECT_EQ(host.calls[1], (std::array<corvin*, 3>{a, b, nullptr}));
}

TEST(game_host, a_link_group_of_three_players_gets_no_link_and_one_message)
{
    linking_host host;
    // Null pointers are enough, because the refusal depends on the count of three. The empty call
    // list at the end shows that make_local_link is not even tried.
    corvin* three[] = {nullptr, nullptr, nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host.make_local_link_group(three, nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Local link: expected one or two players\n");
    EXPECT_TRUE(host.calls.empty());

    minimal_host plain;
    // One player is an accepted count, so this group does get as far as the default
    // make_local_link, whose null result is passed back.
    corvin* one[] = {nullptr};
    EXPECT_FALSE(plain.make_local_link_group(one, nullptr)) << "without make_local_link there is no link";
}

}  // namespace
