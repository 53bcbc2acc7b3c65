// The window-free spine of a session: the fingerprint, the refusal, the
// start of the first cabinets, the players' records, the menu's opening and
// closing, the periodic saves and the end.

#include "host/session/cabinets/session_spine.h"

#include "cabinet_fixture.h"
#include "host/user_data/settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace cabinet_test;

// Takes sessions from start to end without a window. start_session_cabinets makes and boots the
// cabinets, set_up_player_slots fills the players' bindings and start_session_link follows, which
// is the order menu_bench keeps. The menu calls and session_periodic_saves then act on request
// flags and dirty marks held in the session, and end_session writes the saves and settings. The
// tests set such a flag, make one call, and check what is still set and which files are in the
// bench's directory.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(session_spine, the_fingerprint)
{
    // FNV-1a 32 over the images in their order, then the build tag; the
    // values are FNV-1a of the concatenated bytes, worked out apart.
    corvin::regions none;
    // The tag is hashed even when all the images are empty, so the result is never that of empty
    // input.
    EXPECT_EQ(session_fingerprint(none), 0x79858534u) << "the tag alone";

    corvin::regions split;
    split.maincpu = bytes("foo");
    split.pcm2 = bytes("bar");
    // Splitting "foobar" over two images gives the same value as one image holding it all: neither
    // sizes nor separators are hashed, only the bytes in order. Adding either would change the
    // value and part this build from its peers.
    EXPECT_EQ(session_fingerprint(split), 0x2de7dccdu) << "\"foobar\" and the tag";
    corvin::regions whole;
    whole.maincpu = bytes("foobar");
    EXPECT_EQ(session_fingerprint(whole), 0x2de7dccdu);

    // Images a peer may lack are not part of it; the I/O board's program is.
    split.gxu_program = bytes("x");
    split.ioboard2 = bytes("x");
    split.mpegcpu = bytes("x");
    split.mpeg = bytes("x");
    EXPECT_EQ(session_fingerprint(split), 0x2de7dccdu);
    split.ioboard = bytes("x");
    EXPECT_NE(session_fingerprint(split), 0x2de7dccdu);
}

TEST(session_spine, a_game_without_local_multiplayer_is_refused)
{
    auto options = std::make_shared<host_options>();
    synth_host host(options);
    EXPECT_TRUE(session_supported(host, "Synthetic"));
    // The host shares this options object, so the change reaches the host that was accepted a
    // moment ago.
    options->multiplayer.supported = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session_supported(host, "Synthetic"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "two cabinets: local multiplayer is not supported by Synthetic\n");
}

TEST(session_spine, two_cabinets_start_linked_and_end_with_their_saves)
{
    session_bench b(cabinet_layout::windows);
    b.options->reboots_asked = 1;  // the first joint boot changes the EEPROM
    ASSERT_TRUE(start_session_cabinets(b.s, 2));
    ASSERT_TRUE(b.s.link);
    EXPECT_EQ(b.s.link_players, 2);
    EXPECT_EQ(b.host(1).syncs, 1);
    EXPECT_TRUE(b.board(0).game_ready());
    EXPECT_TRUE(b.board(1).game_ready());
    // The link already exists after the joint boot; this call must also succeed with it in place.
    ASSERT_TRUE(start_session_link(b.s));
    EXPECT_FALSE(b.s.slots[live_monitor_slot]);

    for (int i = 0; i < 5; ++i)
        step_session_frame(b.s);
    // The count is set by hand so that the log line below has a known number, whatever the steps
    // did to it.
    b.s.frames = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(end_session(b.s), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("two cabinets: 5 frames, 2 cabinet(s) running, "), std::string::npos) << log;
    // Cabinet 1 saves at the top of the directory, while cabinet 2 has its own folder,
    // two-cabinets/2.
    EXPECT_TRUE(fs::exists(b.dir / "nvram.sav"));
    EXPECT_TRUE(fs::exists(b.dir / "two-cabinets/2/nvram.sav"));
    EXPECT_TRUE(fs::exists(b.dir / "settings.ini"));
}

TEST(session_spine, an_automated_run_ends_without_writing)
{
    session_bench b;
    ASSERT_TRUE(start_session_cabinets(b.s, 1));
    EXPECT_FALSE(b.s.link);
    b.s.automated_run = true;
    b.s.quit_after = 10;
    testing::internal::CaptureStderr();
    EXPECT_EQ(end_session(b.s), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(b.dir / "nvram.sav"));

    // The course-set switch still writes, then starts the program again.
    int restarts = 0;
    b.s.hooks.start_program_again = [&] { ++restarts; };
    // The automated marks are still set, so the restart request must outweigh them. As nvram.sav
    // was missing a moment ago, finding it now proves that this second call wrote it.
    b.s.restart_program = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(end_session(b.s), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(b.dir / "nvram.sav"));
    EXPECT_EQ(restarts, 1);
}

TEST(session_spine, the_players_records)
{
    session_bench b;
    // Records are set up for every player the game allows, not just for the one cabinet started
    // here.
    b.s.max_players = 3;
    // Player 3 chose a pad in an earlier session.
    app_settings earlier;
    // A player's own file keeps that player at index 0, even for player 3. The pad therefore goes
    // from players[0] of the file in folder 3 to bindings[2].
    earlier.players[0].pad = "Pad of player 3";
    fs::create_directories(b.dir / "two-cabinets/3");
    ASSERT_TRUE(write_settings_file(earlier, (b.dir / "two-cabinets/3/settings.ini").c_str(), *b.s.make_host()));
    ASSERT_TRUE(start_session_cabinets(b.s, 1));
    // This is set in memory after the start, so bindings[0] must come from the running cabinet's
    // settings and not from a file.
    b.s.slots[0]->settings.players[0].pad = "Pad of player 1";

    set_up_player_slots(b.s);
    const auto& bindings = b.s.controls.bindings;
    EXPECT_EQ(bindings[0].pad, "Pad of player 1") << "cabinet 0's own";
    player_bindings second;
    default_player_bindings(second, 1, synth_layout());
    EXPECT_EQ(bindings[1], second) << "no file: player 2's defaults";
    EXPECT_EQ(bindings[2].pad, "Pad of player 3");
    EXPECT_EQ(b.s.stored_settings[2].players[0].pad, "Pad of player 3");
    for (uint32_t key : bindings[2].keys)
        EXPECT_EQ(key, 0u) << "player 3 has no keys";
    EXPECT_EQ(bindings[3].pad, "none") << "beyond the game's players";
}

// A split-screen session of one or two booted players with the menu closed.
struct menu_bench : session_bench {
    explicit menu_bench(int players)
    {
        // These are EXPECT checks because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(start_session_cabinets(s, players));
        set_up_player_slots(s);
        EXPECT_TRUE(start_session_link(s));
    }
    // Each call replaces log, so reset_ran and the searches in log speak of the latest closing
    // only.
    bool close()
    {
        testing::internal::CaptureStderr();
        const bool ok = session_menu_closed(s);
        log = testing::internal::GetCapturedStderr();
        return ok;
    }
    // A reset is recognized only by its line in the log; if that text changes, the checks that no
    // reset ran would pass without meaning anything.
    bool reset_ran() const { return log.find("two cabinets: reset complete") != std::string::npos; }
    std::string log;
};

TEST(session_spine, opening_the_menu_pauses_a_local_session)
{
    menu_bench b(1);
    session_menu_opened(b.s);
    EXPECT_TRUE(b.s.paused);
    EXPECT_TRUE(b.audio.paused());
    ASSERT_TRUE(b.close());
    EXPECT_FALSE(b.s.paused);
    EXPECT_FALSE(b.audio.paused());
    EXPECT_FALSE(b.reset_ran()) << "nothing asked for a reset";

    // A LAN master pauses the race, not the session.
    std::vector<bool> pauses;
    b.s.lan.own_cabinet = 1;
    // The LAN hook must hear true on opening and false on closing, once each, while the session's
    // own paused flag stays false.
    b.s.lan.set_paused = [&](bool paused, uint64_t) { pauses.push_back(paused); };
    session_menu_opened(b.s);
    EXPECT_FALSE(b.s.paused);
    ASSERT_TRUE(b.close());
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
}

TEST(session_spine, closing_the_menu_acts_on_what_was_asked)
{
    {
        menu_bench b(1);
        b.s.mark_settings_dirty(0);
        b.s.slots[0]->input.start_delay = 3;
        // Credit left from before the menu must be dropped, or the pacer would run a burst of
        // frames on return.
        b.s.pacer.credit = 5;
        ASSERT_TRUE(b.close());
        EXPECT_TRUE(fs::exists(b.dir / "settings.ini")) << "dirty settings written";
        EXPECT_FALSE(b.s.settings_dirty(0));
        EXPECT_EQ(b.s.slots[0]->input.start_delay, player_input_state{}.start_delay);
        EXPECT_EQ(b.s.pacer.credit, 0.0);
    }
    {
        // A host's pending change that needs new native code.
        menu_bench b(1);
        b.options->pending_settings = 2;
        // The request is a slot number, so 0 asks for the first cabinet and -1 means no request.
        // Closing moves it to that slot's assist, and it must still be there after the reset.
        b.s.menu_state.test_menu_request = 0;
        ASSERT_TRUE(b.close());
        EXPECT_TRUE(b.reset_ran());
        EXPECT_FALSE(b.s.recompile[0]) << "the reset took the request";
        EXPECT_TRUE(b.s.slots[0]->assist.enter_requested);
        EXPECT_EQ(b.s.menu_state.test_menu_request, -1);
    }
    {
        // The Live Monitor switched on: the session is made again with it.
        menu_bench b(1);
        // The setting and the request go together: the flag says that the layout changed, and the
        // setting says that a monitor is now wanted.
        b.s.slots[0]->settings.live_monitor = 1;
        b.s.menu_state.layout_change_request = true;
        ASSERT_TRUE(b.close());
        EXPECT_TRUE(b.reset_ran());
        EXPECT_TRUE(b.s.slots[live_monitor_slot]);
        EXPECT_FALSE(b.s.menu_state.layout_change_request);
        // Only its place changed: its window follows, no reset.
        int windows = 0;
        // The hook counts its calls and returns true. The monitor's slot exists already at this
        // point, so the second closing has only the window to move.
        b.s.hooks.update_live_monitor_window = [&] { return ++windows > 0; };
        b.s.menu_state.layout_change_request = true;
        ASSERT_TRUE(b.close());
        EXPECT_FALSE(b.reset_ran());
        EXPECT_EQ(windows, 1);
    }
    {
        menu_bench b(2);
        b.s.menu_state.return_to_solo_request = true;
        ASSERT_TRUE(b.close());
        EXPECT_EQ(b.s.players, 1);
        EXPECT_NE(b.log.find("two cabinets: player 2 removed from menu; returned to solo play\n"), std::string::npos);
        // The join key is marked as held, so a key that is still down does not count as a fresh
        // press.
        EXPECT_TRUE(b.s.join_key_held);
        EXPECT_FALSE(b.s.menu_state.return_to_solo_request);
    }
}

TEST(session_spine, periodic_saves)
{
    menu_bench b(2);
    // The save is due at exactly the time passed below, so the test also fixes that the boundary
    // counts as due. The next one is set from that time plus session_autosave_ns.
    b.s.autosave_due_ns = 1'000;
    b.s.mark_settings_dirty(1);
    // Only the live bindings change here, not the slot's settings, so the save has to copy them
    // over before it writes the file.
    b.s.controls.bindings[1].pad = "Pad of player 2";
    session_periodic_saves(b.s, 1'000);
    // The cabinet saves are queued and written in the background, so the files can be looked for
    // only once the saver is idle.
    b.saver.wait_idle();
    EXPECT_TRUE(fs::exists(b.dir / "nvram.sav")) << "queued saves";
    EXPECT_TRUE(fs::exists(b.dir / "two-cabinets/2/nvram.sav"));
    EXPECT_EQ(b.s.autosave_due_ns, 1'000 + session_autosave_ns);
    EXPECT_FALSE(b.s.settings_dirty(1));
    app_settings written;
    read_settings_file(written, (b.dir / "two-cabinets/2/settings.ini").c_str(), synth_layout(), nullptr);
    EXPECT_EQ(written.players[0].pad, "Pad of player 2") << "the player's current bindings";

    // The menu open keeps the mark; an automated run writes nothing.
    b.s.mark_settings_dirty(0);
    b.menu.open(menu_page{});
    session_periodic_saves(b.s, 2'000);
    EXPECT_TRUE(b.s.settings_dirty(0));
    b.menu.close();
    // With the menu closed again, the frame limit alone must hold back the write; automated_run is
    // not set here.
    b.s.quit_after = 100;
    session_periodic_saves(b.s, 2'000);
    EXPECT_TRUE(b.s.settings_dirty(0));
}

}  // namespace
