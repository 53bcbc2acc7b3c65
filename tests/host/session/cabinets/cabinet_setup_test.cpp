// Making cabinets: folders, bindings, the settings the others take from
// cabinet 0, what reaches the board, native code, and a cabinet's own boot.

#include "cabinet_fixture.h"

#include "core/recompiler/code_map.h"
#include "core/sound_board/cvaudio.h"
#include "host/session/cabinets/cabinet_native.h"
#include "synthetic_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace cabinet_test;

TEST(cabinet_setup, four_cabinets_each_in_its_folder_with_one_player)
{
    session_bench b;
    // The two files disagree on scale and volume, so the checks show whose value wins.
    // live_monitor stands only in the second file and must survive there.
    b.dir.write("settings.ini", "scale = 4\nvolume = 70\ndetail = high\narcade_mode = 1\n");
    b.dir.write("two-cabinets/2/settings.ini", "scale = 1\nvolume = 20\nlive_monitor = 2\n");
    b.start(4);

    // Cabinet 0 uses the data folder itself. The others get a subfolder named by their number,
    // which is the slot plus one: slot 1 is folder 2.
    const std::string folders[] = {b.data(), b.data() + "/two-cabinets/2", b.data() + "/two-cabinets/3",
                                   b.data() + "/two-cabinets/4"};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const session_cabinet& c = *b.s.slots[size_t(slot)];
        EXPECT_EQ(c.cabinet_folder, folders[slot]);
        EXPECT_EQ(c.save_folder, folders[slot]) << "the arcade set keeps its saves in the cabinet's folder";
        EXPECT_TRUE(fs::is_directory(c.save_folder));
        EXPECT_EQ(c.context->data_folder, folders[slot]);
        EXPECT_EQ(c.context->link_role, slot == 0 ? 1 : 2) << "four players: a master and slaves";
        EXPECT_FALSE(c.context->standalone_boot) << "on only during a cabinet's own boot";
        EXPECT_EQ(c.settings.players[1].pad, "none") << "a cabinet has one player";
        const bool keys = std::any_of(c.settings.players[0].keys.begin(), c.settings.players[0].keys.end(),
                                      [](uint32_t k) { return k != 0; });
        EXPECT_EQ(keys, slot < 2) << "players 3 and 4 get no keyboard keys";
        // Cabinet 0's picture and sound, whatever the cabinet's own file says.
        EXPECT_EQ(c.settings.scale, 4);
        EXPECT_EQ(c.settings.volume, 70);
        EXPECT_TRUE(c.settings.arcade_mode);
        EXPECT_EQ(b.host(slot).detail, "high") << "the host's picture quality follows cabinet 0's";
    }
    EXPECT_EQ(b.s.slots[1]->settings.live_monitor, 2) << "a cabinet's own settings stay its own";
    // Cabinet 2's only player is the session's second, so it takes the second set of default keys
    // but stores it as its own player 0.
    EXPECT_EQ(b.s.slots[1]->settings.players[0].keys[action_start], synth_layout().default_keys[1][action_start]);
    EXPECT_EQ(b.s.menu_state.pc_style, 0) << "cabinet 0's arcade_mode sets the Arcade play style";
    // With more than one player every cabinet boots on its own first:
    // after_boot before, after the boot, and once more with the link role.
    EXPECT_EQ(b.options->after_boots, 4 * 3);
}

TEST(cabinet_setup, the_first_cabinet_of_a_solo_session_waits_for_the_session_to_boot_it)
{
    session_bench b;
    b.start(1);
    const session_cabinet& c = *b.s.slots[0];
    EXPECT_EQ(c.context->link_role, 0);
    EXPECT_TRUE(c.context->standalone_boot) << "a solo cabinet runs unlinked";
    EXPECT_EQ(b.options->after_boots, 0);
    // No frame has run and after_boot was not called: creating the cabinet leaves the boot to the
    // session.
    EXPECT_EQ(c.board.frame_count, 0u);
    // The menu holds pointers to the cabinet's own settings and host, not copies, so a cabinet
    // must not move or go away while its place still points at it.
    EXPECT_EQ(b.s.menu_state.places[0].settings, &c.settings);
    EXPECT_EQ(b.s.menu_state.places[0].host, c.host.get());
    EXPECT_EQ(b.s.menu_state.game_key, "cvsynth");
}

TEST(cabinet_setup, a_rom_set_without_an_io_board_makes_no_cabinet)
{
    session_bench b;
    // The region is emptied in the session before the cabinet is made, so creation has to notice
    // it and return false with a message.
    b.s.regions.ioboard.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(create_cabinet(b.s, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "two cabinets: the Corvin I/O-board ROM is required for independent controls (ioboard.bin "
                  "among the region files; corvinio.zip beside a ROM set)\n"),
              std::string::npos);
}

TEST(cabinet_setup, the_drawn_at_factor)
{
    // The factor is scale times min(antialiasing, 8 / scale) in whole numbers, and never below the
    // scale. For 3 and 3, 8 / 3 gives 2, so it draws at 6. An antialiasing of 0 still multiplies
    // by 1, which keeps 2 at 2.
    const struct {
        int scale, antialiasing, drawn_at;
    } cases[] = {
        {4, 3, 8},  // min(3, 8 / 4) = 2
        {6, 2, 6},  // min(2, 8 / 6) = 1: no supersampling
        {2, 2, 4}, {3, 3, 6}, {1, 3, 3}, {2, 1, 2}, {2, 0, 2}, {8, 3, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cabinet_drawn_at(c.scale, c.antialiasing), c.drawn_at) << c.scale << " x " << c.antialiasing;

    session_bench b;
    b.dir.write("settings.ini", "scale = 4\nantialiasing = 3\nfps = 30\nmusic_volume = 40\neffects_volume = 80\n");
    b.start(2);
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        corvin& board = b.board(slot);
        // Scale 4 with antialiasing 3 gives 4 x min(3, 2) = 8. The board holds this drawn-at
        // factor, while the setting itself stays 4.
        EXPECT_EQ(board.scale, 8);
        EXPECT_FALSE(board.smooth_state.on) << "30 pictures a second are the game's own";
        ASSERT_TRUE(board.sound);
        // Both cabinets read music_volume = 40, but only slot 0 turns it into a gain. Effects play
        // on both at 80 / 100 = 0.8.
        EXPECT_FLOAT_EQ(board.sound->music_gain, slot == 0 ? 0.4f : 0.0f) << "music comes from cabinet 0";
        EXPECT_FLOAT_EQ(board.sound->effects_gain, 0.8f);
    }
}

TEST(cabinet_setup, the_command_line_wins_over_settings)
{
    session_bench b;
    b.dir.write("settings.ini", "scale = 2\npicture_shape = 1\nfullscreen = 0\n");
    // 9 is above the largest scale and is held to 6, so the option passes through the same limit
    // as the steps in the menu.
    b.s.scale_option = 9;
    b.s.shape_option = 3;
    b.s.fullscreen_option = 1;
    b.start(1);
    const app_settings& s = b.s.slots[0]->settings;
    EXPECT_EQ(s.scale, 6);
    EXPECT_EQ(s.picture_shape, 3);
    EXPECT_TRUE(s.fullscreen);
    // The first aspect the host hears is already the option's 16:9. Applying the file's shape 1
    // first would put 4:3 here.
    EXPECT_FLOAT_EQ(b.host(0).aspects.at(0), 16.0f / 9.0f);
}

TEST(cabinet_setup, a_scale_below_one_on_the_command_line_is_held_to_one)
{
    session_bench b;
    b.dir.write("settings.ini", "scale = 3\n");
    // A negative option still counts as given: it is raised to 1 and does not fall back to the
    // file's 3.
    b.s.scale_option = -2;
    b.start(1);
    EXPECT_EQ(b.s.slots[0]->settings.scale, 1);
    EXPECT_GT(b.board(0).scale, 0);
}

TEST(cabinet_setup, a_host_that_always_asks_for_another_boot_gets_three)
{
    session_bench b;
    b.start(1);
    // Raised after the start, so the second cabinet is made as part of a two-player session and
    // goes through its own boot, which a solo cabinet skips.
    b.s.players = 2;
    b.options->always_reboot = true;
    b.options->after_boots = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(create_cabinet(b.s, 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("two cabinets: could not initialize cabinet 2 standalone\n"),
              std::string::npos);
    // The limit of three keeps a host that is never satisfied from looping for ever. Creation then
    // fails, with four calls in all.
    EXPECT_EQ(b.options->after_boots, 1 + 3) << "once before, then after each of three boots";
    // Giving up must leave the board drawing too, so the setting changed for the boot is restored
    // on the failure path as well.
    EXPECT_TRUE(b.board(1).draw_frames) << "frame-end work back on";
}

TEST(cabinet_setup, native_code_per_cabinet)
{
    session_bench b;
    // Set before the start, because native code is bound and built while each cabinet is made.
    b.s.interpreted = false;
    b.start(2);
    EXPECT_FALSE(b.s.interpreted);
    // Each cabinet bound (and the standalone boot rebinds after its reset)
    // and built once.
    EXPECT_EQ(b.native->builds, 2);
    EXPECT_GE(b.native->binds, 3);
    session_cabinet& c = *b.s.slots[1];
    ASSERT_TRUE(c.board.run_hook);
    const int runs = b.native->runs;
    EXPECT_GT(runs, 0) << "the boot ran on the hook";
    c.board.run_hook(100);
    EXPECT_EQ(b.native->runs, runs + 1);
    ASSERT_TRUE(c.context->after_state_restore);
    // Restoring a state replaces the CPU's registers and memory beneath the native code, so this
    // callback has to restart it.
    c.context->after_state_restore();
    EXPECT_EQ(b.native->restarts, 1);

    // Never over an image shorter than the memory map reaches.
    c.board.roms.maincpu.resize(corvin::program_reach - 1);
    native_build_stats stats;
    std::string error;
    EXPECT_FALSE(build_cabinet_native(c, stats, error));
    EXPECT_EQ(error, "the program image is shorter than the memory map reaches");
    EXPECT_EQ(b.native->builds, 2);
}

TEST(cabinet_setup, a_cabinet_whose_native_code_fails_runs_interpreted)
{
    // Binding and building fail separately and print different reasons. The two lines that follow
    // the reason are the same for both.
    struct row {
        bool bind_fails, build_fails;
        const char* reason;
    } rows[] = {{true, false, "two cabinets: cabinet 2: no memory for the CPU's coroutine\n"},
                {false, true, "two cabinets: cabinet 2: the native code build failed\n"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        session_bench b;
        b.s.interpreted = false;
        // Cabinet 1 is made while native code still works. The failures are switched on
        // afterwards, so they hit only the second cabinet.
        b.start(1);
        b.native->bind_fails = r.bind_fails;
        b.native->build_fails = r.build_fails;
        b.s.players = 2;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(create_cabinet(b.s, 1)) << "the cabinet goes on without native code";
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(std::string(r.reason) + "two cabinets: could not compile cabinet 2\n" +
                           "two cabinets: cabinet 2 runs on the slower interpreter instead\n"),
                  std::string::npos)
            << log;
        session_cabinet& c = *b.s.slots[1];
        // All three are left empty. A hook still set would send the board into native code that
        // was never completed.
        EXPECT_FALSE(c.native);
        EXPECT_FALSE(c.board.run_hook);
        EXPECT_FALSE(c.context->after_state_restore);
        EXPECT_TRUE(c.board.game_ready()) << "it booted on the interpreter";
        EXPECT_TRUE(b.s.slots[0]->board.run_hook) << "the other cabinet keeps its native code";
    }
}

TEST(cabinet_setup, the_code_map_is_the_games_then_the_sets_own)
{
    // A missing map is no error and gives an empty one. A broken game map switches the session to
    // the interpreter, but a broken map of the set is only reported and the game's entries stay.
    // When both are good, their entries are joined.
    struct row {
        const char* game;  // nullptr: no file
        const char* set;
        bool interpreted;
        std::set<uint32_t> entries;
        const char* line;  // "" none
    } rows[] = {
        {"entry 001000\n", nullptr, false, {0x1000}, ""},
        {nullptr, nullptr, false, {}, ""},
        {"ram 200 100\n", nullptr, true, {}, "two cabinets: could not read recompiler map "},
        {"entry 001000\n", "ram 200 100\n", false, {0x1000}, "two cabinets: could not read the set's own recompiler map "},
        {"entry 001000\n", "entry 002000\n", false, {0x1000, 0x2000}, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.game ? r.game : "-") + (r.set ? r.set : "-"));
        session_bench b;
        b.s.interpreted = false;
        if (r.game)
            b.dir.write("assets/game_map.txt", r.game);
        if (r.set)
            b.dir.write("assets/set_map.txt", r.set);
        testing::internal::CaptureStderr();
        read_session_code_map(b.s, "game_map.txt", "set_map.txt");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(b.s.interpreted, r.interpreted);
        // Each expected line is only the start of the message; the assets path must follow it
        // directly. An empty one means nothing at all may be printed.
        if (*r.line)
            EXPECT_NE(log.find(std::string(r.line) + b.data() + "/assets/"), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
        if (!r.interpreted) {
            ASSERT_TRUE(b.s.code_map);
            EXPECT_EQ(b.s.code_map->entries, r.entries);
        }
    }
}

TEST(cabinet_setup, session_cabinets_run_native_code_in_step_with_the_interpreter)
{
    session_bench interpreted;
    interpreted.start(2);
    session_bench native;
    native.s.interpreted = false;
    // The session is captured by reference, so code_map is looked up when a cabinet is made, after
    // the map has been read below. A copy taken here would still lack it.
    native.s.make_native = [&s = native.s] { return make_cabinet_native(s.code_map); };
    native.s.assets_folder = synth::rom_folder();
    testing::internal::CaptureStderr();
    // Must come before the start, since the cabinets are compiled from this map as they are
    // created.
    read_session_code_map(native.s, "code_map.txt", "");
    native.start(2);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(native.s.interpreted) << log;
    const std::regex compiled("two cabinets: cabinet ([12]) compiled ([0-9]+) functions \\([0-9]+ KB\\)\n");
    int cabinets = 0;
    // Counts one matching line per cabinet, each with at least one function, so a session that
    // quietly fell back to the interpreter cannot pass.
    for (auto m = std::sregex_iterator(log.begin(), log.end(), compiled); m != std::sregex_iterator(); ++m) {
        EXPECT_GT(std::stoi((*m)[2].str()), 0) << "the map's interrupt handlers are functions";
        ++cabinets;
    }
    EXPECT_EQ(cabinets, 2) << log;

    // Both sessions advance one frame at a time with no input, so any difference at the end comes
    // from how the code is run.
    for (int frame = 0; frame < 120; ++frame) {
        step_session_frame(interpreted.s);
        step_session_frame(native.s);
    }
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(native.board(slot).run_hook);
        // Equal frame counts come first: memory and program counter can only be compared at the
        // same point in the run.
        EXPECT_EQ(native.board(slot).frame_count, interpreted.board(slot).frame_count);
        EXPECT_EQ(synth::memory_hash(native.board(slot)), synth::memory_hash(interpreted.board(slot)));
        EXPECT_EQ(native.board(slot).cpu.PC(), interpreted.board(slot).cpu.PC());
    }
}

TEST(cabinet_setup, two_boards_never_share_state)
{
    session_bench b;
    b.start(2);
    corvin& one = b.board(0);
    corvin& two = b.board(1);
    ASSERT_NE(one.roms.maincpu.data(), two.roms.maincpu.data()) << "each board owns its program image";
    const uint8_t before = two.roms.maincpu[0x2000];
    // Flipping every bit gives a value different from the old one whatever the byte was, so a
    // shared image could not go unnoticed.
    one.roms.maincpu[0x2000] = uint8_t(~before);
    EXPECT_EQ(two.roms.maincpu[0x2000], before);
    EXPECT_EQ(b.s.regions.maincpu[0x2000], before) << "nor the session's copy";
    EXPECT_NE(b.s.slots[0]->host.get(), b.s.slots[1]->host.get());
    EXPECT_NE(b.s.slots[0]->context.get(), b.s.slots[1]->context.get());
}

}  // namespace
