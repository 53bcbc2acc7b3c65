// Players joining and leaving: join requests and controller claims, joins
// up to four players, retirements (the saves stay with their players), the
// session reset, the quick restart and the recompile decisions.

#include "cabinet_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace cabinet_test;
using test_support::read_file;

// A split-screen session with one booted player.
struct solo : session_bench {
    // EXPECT is used because a constructor cannot hold a fatal ASSERT, which returns from its
    // function. first_start_seen is set so that a later Start asks to join instead of claiming
    // player 1.
    solo()
    {
        start(1);
        EXPECT_TRUE(boot_cabinets_together(s));
        s.first_start_seen = true;
    }
    void join(uint32_t pad)
    {
        ASSERT_TRUE(request_join(s, pad));
        // request_join also answers true for a request it ignores, so the flag is what shows that
        // the join was queued.
        ASSERT_TRUE(s.join_queued);
        ASSERT_TRUE(join_player(s));
    }
};

TEST(cabinet_players, players_join_one_by_one_up_to_four)
{
    solo b;
    testing::internal::CaptureStderr();
    b.join(0x7ffffffe);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("two cabinets: player 2 join requested; waiting for the test\n"), std::string::npos);
    EXPECT_NE(log.find("two cabinets: player 2 joined, two cabinets running, split-screen enabled\n"),
              std::string::npos);
    EXPECT_EQ(b.s.players, 2);
    EXPECT_TRUE(b.s.link);
    EXPECT_EQ(b.s.controls.joined[1], 0x7ffffffeu);
    EXPECT_FALSE(b.s.join_queued);
    EXPECT_EQ(b.s.controls.queued_join, 0u);
    EXPECT_EQ(b.s.slots[1]->settings.players[0], b.s.controls.bindings[1]) << "the player's own bindings";
    EXPECT_EQ(b.host(1).syncs, 1) << "the shared settings of cabinet 0";
    EXPECT_EQ(b.s.slots[0]->context->link_role, 1);
    EXPECT_EQ(b.s.slots[1]->context->link_role, 2);
    EXPECT_TRUE(fs::exists(b.dir / "nvram.sav")) << "everything saved before the change";

    b.join(12);
    b.join(13);
    EXPECT_EQ(b.s.players, 4);
    EXPECT_EQ(b.s.link_players, 4);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_TRUE(b.board(slot).game_ready()) << slot;
        // The menu points at the hosts, so its places must follow the slots, or it could reach a
        // host that is gone or another player's.
        EXPECT_EQ(b.s.menu_state.places[size_t(slot)].host, &b.host(slot));
    }
    EXPECT_EQ(b.s.menu_state.players, 4);

    // A fifth pad is not heard.
    EXPECT_TRUE(request_join(b.s, 14));
    EXPECT_FALSE(b.s.join_queued);
}

TEST(cabinet_players, join_requests_that_are_ignored)
{
    {
        solo b;
        b.s.lan.state = [] { return 1; };
        request_join(b.s, 5);
        EXPECT_FALSE(b.s.join_queued) << "a LAN room is open";
    }
    {
        solo b;
        request_join(b.s, 5);
        request_join(b.s, 6);
        EXPECT_EQ(b.s.controls.queued_join, 5u) << "one join at a time";
    }
    {
        session_bench b(cabinet_layout::windows);
        b.start(2);
        request_join(b.s, 5);
        EXPECT_FALSE(b.s.join_queued) << "one window per cabinet has no joins";
    }
}

// Four players and the monitor would make five boards, so the last join gives the monitor up: its
// slot is emptied, and cabinet 0's setting is turned off and left dirty, to be saved later.
TEST(cabinet_players, a_fourth_player_switches_the_monitor_off)
{
    solo b;
    b.s.slots[0]->settings.live_monitor = 1;
    ASSERT_TRUE(update_local_link(b.s));
    b.join(2);
    b.join(3);
    ASSERT_TRUE(b.s.slots[live_monitor_slot]) << "three players and the monitor";
    testing::internal::CaptureStderr();
    b.join(4);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Live Monitor: disabled for four players\n"),
              std::string::npos);
    EXPECT_EQ(b.s.players, 4);
    EXPECT_FALSE(b.s.slots[live_monitor_slot]);
    EXPECT_EQ(b.s.slots[0]->settings.live_monitor, 0);
    EXPECT_TRUE(b.s.settings_dirty(0));
}

// One byte value fills the whole image, so a file on disk tells by its content which player's RAM
// it came from.
std::vector<uint8_t> marked(uint8_t mark) { return std::vector<uint8_t>(corvin::nvram_image_size, mark); }

// When player 1 leaves, the remaining cabinets move down a slot as they are: slot 1 becomes slot 0
// and slot 2 becomes slot 1. Bindings move with their players and the shared settings stay with
// slot 0, while the save folders stay with the cabinets.
TEST(cabinet_players, player_1_leaves_and_the_saves_stay_with_their_players)
{
    solo b;
    b.s.slots[0]->settings.scale = 5;
    b.join(2);
    b.join(3);
    session_cabinet* second = b.s.slots[1].get();
    session_cabinet* third = b.s.slots[2].get();
    const player_bindings second_bindings = b.s.controls.bindings[1];
    // Slots 0, 1 and 2 get the marks 0xA0, 0xA1 and 0xA2 after the joins have saved, so marks
    // found on disk later can come only from the retirement or the saves after it.
    for (int slot = 0; slot < 3; ++slot)
        b.board(slot).load_save_image_bytes(corvin::save_image::nvram, marked(uint8_t(0xA0 + slot)));

    testing::internal::CaptureStderr();
    ASSERT_TRUE(retire_player(b.s, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "two cabinets: player 1 controller disconnected; keeping split-screen session (2 player(s) remain)\n"),
              std::string::npos);
    EXPECT_EQ(b.s.players, 2);
    ASSERT_EQ(b.s.slots[0].get(), second);
    EXPECT_EQ(b.s.slots[1].get(), third);
    EXPECT_FALSE(b.s.slots[2]);
    // The leaving cabinet is kept apart rather than destroyed, because the link still steps its
    // board; it just stops drawing frames.
    ASSERT_EQ(b.s.retired.size(), 1u);
    EXPECT_EQ(b.s.retired[0]->board.inputs, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(b.s.retired[0]->board.draw_frames);
    EXPECT_EQ(b.s.slots[0]->settings.scale, 5) << "the shared settings live with cabinet 0";
    EXPECT_EQ(b.s.controls.bindings[0], second_bindings) << "player 2's records moved up";
    EXPECT_EQ(b.s.slots[0]->settings.players[0], second_bindings);
    EXPECT_EQ(b.s.stored_settings[2].scale, 5) << "the leaving player's settings go behind";
    EXPECT_TRUE(b.s.first_start_seen && b.s.join_key_held);
    EXPECT_EQ(b.s.slot_of(second), 0);

    // Player 2's cabinet is cabinet 0 now, yet its saves stay where they
    // were loaded from: player 1's saves in the data folder are not touched.
    EXPECT_EQ(second->save_folder, b.data() + "/two-cabinets/2");
    ASSERT_TRUE(write_session_saves(b.s));
    // Slot 0 now saves to two-cabinets/2, so 0xA0 here shows that player 1's last RAM was saved
    // and that the new cabinet 0 did not write over it.
    EXPECT_EQ(read_file(b.dir / "nvram.sav"), marked(0xA0));
    EXPECT_EQ(read_file(b.dir / "two-cabinets/2/nvram.sav"), marked(0xA1));
    EXPECT_EQ(read_file(b.dir / "two-cabinets/3/nvram.sav"), marked(0xA2));
    EXPECT_TRUE(fs::exists(b.dir / "settings.ini"));

    // The retired board runs on with the race until every cabinet can take
    // a new player; the next join rebuilds the link without it and finds a
    // folder no running cabinet uses: player 1's.
    b.s.link->run_frame();
    b.join(9);
    EXPECT_TRUE(b.s.retired.empty());
    EXPECT_EQ(b.s.slots[2]->save_folder, b.data());
    EXPECT_EQ(b.s.slots[2]->cabinet_folder, b.data());
}

// The link decides whether a board may leave while the game runs. A refusal leaves the player
// count alone and holds for player 1 as for player 2; with one player left, retire_player answers
// true and changes nothing.
TEST(cabinet_players, a_retirement_needs_the_links_consent)
{
    solo b;
    b.join(2);
    b.options->retire_allowed = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(retire_player(b.s, 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "local multiplayer: cannot retire player 2 without interrupting the game\n"),
              std::string::npos);
    EXPECT_EQ(b.s.players, 2);
    EXPECT_TRUE(retire_player(b.s, 0) == false);

    b.options->retire_allowed = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(retire_player(b.s, 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("returned to solo play (1 player(s) remain)"),
              std::string::npos);
    EXPECT_TRUE(retire_player(b.s, 0)) << "one player: nothing to do";
    EXPECT_EQ(b.s.players, 1);
}

TEST(cabinet_players, a_reset_back_to_one_player)
{
    solo b;
    b.join(2);
    b.join(3);
    // Retiring player 3 first leaves a board in the retired list, which the reset must let go
    // along with the second cabinet and the link.
    ASSERT_TRUE(retire_player(b.s, 2));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reset_cabinets(b.s, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("two cabinets: reset complete, 1 cabinet(s) running\n"),
              std::string::npos);
    EXPECT_EQ(b.s.players, 1);
    EXPECT_FALSE(b.s.link);
    EXPECT_TRUE(b.s.retired.empty());
    EXPECT_FALSE(b.s.slots[1]);
    EXPECT_EQ(b.s.slots[0]->context->link_role, 0);
    EXPECT_TRUE(b.s.slots[0]->context->standalone_boot);
    EXPECT_FALSE(b.s.first_start_seen) << "the next Start claims player 1 again";
    EXPECT_EQ(b.s.controls.joined, (std::array<uint32_t, 4>{}));
    EXPECT_TRUE(b.board(0).game_ready());
}

TEST(cabinet_players, a_linked_reset_keeps_the_players)
{
    solo b;
    b.join(2);
    // The hosts change their EEPROM at the boot's first asks and once more
    // after it.
    b.options->reboots_asked = 3;
    // The solo boot and the join have already asked, so the reset's own asks are counted from
    // here.
    const int boots = b.options->after_boots;
    ASSERT_TRUE(reset_cabinets(b.s, false));
    EXPECT_EQ(b.s.players, 2);
    EXPECT_TRUE(b.s.link);
    // Each boot asks both hosts first; after the first boot they are asked
    // whether to boot again, and one said yes.
    EXPECT_EQ(b.options->after_boots - boots, 2 + 2 + 2);
}

TEST(cabinet_players, automated_runs_write_nothing)
{
    solo b;
    b.s.automated_run = true;
    b.join(2);
    ASSERT_TRUE(retire_player(b.s, 1));
    ASSERT_TRUE(reset_cabinets(b.s, true));
    EXPECT_FALSE(fs::exists(b.dir / "nvram.sav"));
    EXPECT_FALSE(fs::exists(b.dir / "two-cabinets/2/nvram.sav"));
}

// A restart drops what belonged to the old race: the Start still waiting at 4 goes back to -1 and
// the queued samples are cleared, so neither carries over. When the host answers no to
// quick_restart, the player gets a different toast instead.
TEST(cabinet_players, the_quick_restart)
{
    solo b;
    b.s.slots[0]->input.start_delay = 4;
    b.audio.queued = {1, 2};
    testing::internal::CaptureStderr();
    restart_solo_race(b.s, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "two cabinets: restarted the solo race\n");
    const player_input_state& input = b.s.slots[0]->input;
    EXPECT_EQ(input.start_delay, -1);
    EXPECT_TRUE(input.view_held && input.view_used) << "the hold that asked acts no more";
    EXPECT_TRUE(b.audio.queued.empty());
    EXPECT_EQ(b.menu.toast_text(), "Race restarted");
    EXPECT_DOUBLE_EQ(b.menu.toast_pending_s(), 4.0);

    b.options->quick_restart = false;
    restart_solo_race(b.s, true);
    EXPECT_EQ(b.menu.toast_text(), "Quick restart is available during the solo race countdown or race.");
}

// A pad's Start can do three things, tried here in turn: before the first Start it claims player
// 1, from a running player it is a Start for the game, and from a pad without a player it asks to
// join.
TEST(cabinet_players, controller_claims)
{
    solo b;
    b.pads.connected = {{21, "aa"}, {22, "bb"}};
    rescan_controllers(b.s);
    ASSERT_TRUE(b.s.controls.pads[0] && b.s.controls.pads[1]);
    // The id is read back rather than assumed to be 22, so the test does not rest on the order in
    // which the scan hands out pads.
    const uint32_t second = b.s.controls.pads[1]->id();

    // solo marks the first Start as seen; clearing that lets the pad in slot 1 take over slot 0.
    b.s.first_start_seen = false;
    testing::internal::CaptureStderr();
    claim_controller(b.s, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "two cabinets: controller " + std::to_string(second) + " claimed player 1; starting solo play\n");
    EXPECT_EQ(b.s.controls.pads[0]->id(), second);
    EXPECT_EQ(b.s.controls.preferred[0], second);
    EXPECT_TRUE(b.s.first_start_seen);

    claim_controller(b.s, 0);
    EXPECT_EQ(b.s.slots[0]->input.start_delay, 0) << "a running player's Start";

    claim_controller(b.s, 1);
    EXPECT_TRUE(b.s.join_queued);
    EXPECT_EQ(b.s.controls.queued_join, b.s.controls.preferred[1]);
}

// cabinets_to_recompile gathers the slots and clears the requests as it does so, which is why
// every case sets them again. Changed code patches take in all three running cabinets, but not the
// empty fourth slot.
TEST(cabinet_players, what_a_reset_recompiles)
{
    solo b;
    b.join(2);
    b.join(3);
    const struct {
        const char* why;
        std::array<bool, 4> requests;
        bool patches;
        std::vector<int> rebuilt;
    } cases[] = {
        {"nothing asked", {}, false, {}},
        {"one cabinet asked", {false, true, false, false}, false, {1}},
        {"the code patches changed", {}, true, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        b.s.recompile = c.requests;
        b.options->code_patches_changed = c.patches;
        EXPECT_EQ(cabinets_to_recompile(b.s), c.rebuilt) << c.why;
        EXPECT_EQ(b.s.recompile, (std::array<bool, 4>{})) << "every request is taken";
    }
}

TEST(cabinet_players, a_reset_rebuilds_native_code_where_asked)
{
    solo b;
    b.s.interpreted = false;
    // solo made cabinet 0 while the session was interpreted, so it is made again to get native
    // code.
    ASSERT_TRUE(create_cabinet(b.s, 0));
    b.join(2);
    const int builds = b.native->builds;
    b.s.recompile[1] = true;
    ASSERT_TRUE(reset_cabinets(b.s, false));
    EXPECT_EQ(b.native->builds, builds + 1);
    b.s.recompile[0] = true;
    // The failure flag is shared by both runtimes, but only slot 0 is asked to rebuild, so slot 1
    // keeps its native code. Slot 0 loses its runtime and its run_hook, and the reset still
    // succeeds.
    b.native->build_fails = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(reset_cabinets(b.s, false)) << "the cabinet goes on interpreted";
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "two cabinets: could not recompile cabinet 1 after code changes\n"
                  "two cabinets: cabinet 1 runs on the slower interpreter instead\n"),
              std::string::npos);
    EXPECT_FALSE(b.s.slots[0]->native);
    EXPECT_FALSE(b.s.slots[0]->board.run_hook);
    EXPECT_TRUE(b.s.slots[1]->board.run_hook);
}

}  // namespace
