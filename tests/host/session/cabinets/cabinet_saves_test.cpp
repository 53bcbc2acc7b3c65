// The saves of a session's cabinets: which files, their sizes, loading them
// back, the legacy folder of player 1, the extra RAM's all-0xFF rule, the
// machine's own settings kept through a LAN game, and the controls of
// players without a cabinet.

#include "cabinet_fixture.h"

#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace cabinet_test;
using test_support::read_file;

// Byte i is seed + 13 * i modulo 256, so seed 5 gives 5, 18, 31. Two different seeds differ at
// every byte, so an image that lands in the wrong file cannot pass for the right one.
std::vector<uint8_t> pattern(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(seed + i * 13);
    return bytes;
}

// The three memories get neighbouring seeds: 20 gives 20 for the backup RAM, 21 for the extra RAM
// and 22 for the EEPROM, so that images swapped between files show up.
void fill_memories(corvin& board, uint8_t seed)
{
    board.load_save_image_bytes(corvin::save_image::nvram, pattern(corvin::nvram_image_size, seed));
    board.load_save_image_bytes(corvin::save_image::nvram_extra, pattern(corvin::nvram_extra_image_size, seed + 1));
    board.load_save_image_bytes(corvin::save_image::eeprom, pattern(corvin::eeprom_image_size, seed + 2));
}

// Writes two cabinets' memories, host bytes and settings, destroys the cabinets and makes them
// again. The patterns were put only into the old boards, so finding them in the new ones shows
// that the files were read.
TEST(cabinet_saves, written_with_their_sizes_and_loaded_back)
{
    session_bench b;
    b.options->save_name = "host.sav";
    b.start(2);
    for (int slot = 0; slot < 2; ++slot) {
        fill_memories(b.board(slot), uint8_t(10 * slot));
        b.host(slot).saved = "host bytes " + std::to_string(slot);
    }
    ASSERT_TRUE(write_session_saves(b.s));

    const struct {
        const char* file;
        std::size_t size;
    } table[] = {{"nvram.sav", 65536}, {"nvram_extra.sav", 8192}, {"eeprom_93c46.sav", 128}};
    for (const std::string& folder : {b.data(), b.data() + "/two-cabinets/2"}) {
        for (const auto& t : table)
            EXPECT_EQ(fs::file_size(folder + "/" + t.file), t.size) << folder << " " << t.file;
        EXPECT_TRUE(fs::exists(folder + "/settings.ini")) << folder;
        EXPECT_TRUE(fs::exists(folder + "/host.sav")) << folder;
    }

    // The same cabinets made again read what was written (the link goes
    // before the boards it steps).
    b.s.link.reset();
    for (int slot = 1; slot >= 0; --slot)
        destroy_cabinet(b.s, b.s.slots[size_t(slot)]);
    b.start(2);
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const corvin& board = b.board(slot);
        const uint8_t seed = uint8_t(10 * slot);
        EXPECT_EQ(board.save_image_bytes(corvin::save_image::nvram), pattern(corvin::nvram_image_size, seed));
        EXPECT_EQ(board.save_image_bytes(corvin::save_image::nvram_extra),
                  pattern(corvin::nvram_extra_image_size, seed + 1));
        EXPECT_EQ(board.save_image_bytes(corvin::save_image::eeprom), pattern(corvin::eeprom_image_size, seed + 2));
        // loaded is set by load_save_data alone, so it shows the bytes came through the file to
        // the new host.
        EXPECT_EQ(b.host(slot).loaded, "host bytes " + std::to_string(slot));
    }
}

TEST(cabinet_saves, queued_saves_are_the_same_files)
{
    session_bench b;
    b.start(2);
    fill_memories(b.board(1), 77);
    // The count is of cabinets, not files: 2 here, though cabinet 2 alone writes three images.
    EXPECT_EQ(queue_cabinet_saves(b.s), 2);
    // The files are written in the background; reading them before the saver is idle would race
    // with it.
    b.saver.wait_idle();
    const std::string folder = b.data() + "/two-cabinets/2/";
    EXPECT_EQ(read_file(folder + "nvram.sav"), pattern(corvin::nvram_image_size, 77));
    EXPECT_EQ(read_file(folder + "nvram_extra.sav"), pattern(corvin::nvram_extra_image_size, 78));
    EXPECT_EQ(read_file(folder + "eeprom_93c46.sav"), pattern(corvin::eeprom_image_size, 79));
    EXPECT_FALSE(fs::exists(folder + "settings.ini")) << "settings.ini only on direct writes";
}

// An all-0xFF extra RAM has no file. One changed byte is enough to make one, and setting it back
// must delete the file, not just skip the write. Direct and queued saves have to agree on this.
TEST(cabinet_saves, the_extra_ram_all_ff_again_leaves_no_file)
{
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        session_bench b;
        b.start(1);
        corvin& board = b.board(0);
        const std::string extra = b.data() + "/nvram_extra.sav";
        auto save = [&] {
            if (queued) {
                queue_cabinet_saves(b.s);
                b.saver.wait_idle();
            } else {
                ASSERT_TRUE(write_session_saves(b.s));
            }
        };
        save();
        EXPECT_FALSE(fs::exists(extra)) << "erased RAM is not saved";
        board.ram_b[100] = 0x12;
        save();
        EXPECT_TRUE(fs::exists(extra));
        board.ram_b[100] = 0xFF;
        save();
        EXPECT_FALSE(fs::exists(extra)) << "the old image would come back at the next start";
        EXPECT_TRUE(fs::exists(b.data() + "/nvram.sav"));
    }
}

// The game reads its RAM and its EEPROM together: a save that cannot write
// one of them must leave the other as it was, never the two from two moments.
TEST(cabinet_saves, the_board_images_are_written_all_or_nothing)
{
    // Seed 20 is saved whole, then seed 40 is saved with the EEPROM file failing. Writing file by
    // file could leave the RAM of 40 beside the EEPROM of 22; both must stay at the first save, 20
    // and 22.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        session_bench b;
        b.start(2);
        fill_memories(b.board(1), 20);
        ASSERT_TRUE(write_session_saves(b.s));
        const std::string folder = b.data() + "/two-cabinets/2/";

        fill_memories(b.board(1), 40);
        {
            fault_injection::scoped_fault no_eeprom(fault_injection::fault::create_fails, folder + "eeprom_93c46.sav");
            if (queued) {
                queue_cabinet_saves(b.s);
                // The wait stays inside the block, so that the background write happens while the
                // fault is still set.
                b.saver.wait_idle();
            } else {
                EXPECT_FALSE(write_session_saves(b.s));
            }
        }
        EXPECT_EQ(read_file(folder + "nvram.sav"), pattern(corvin::nvram_image_size, 20));
        EXPECT_EQ(read_file(folder + "eeprom_93c46.sav"), pattern(corvin::eeprom_image_size, 22));
    }
}

TEST(cabinet_saves, a_killed_runs_temporary_files_are_cleared_at_the_next_start)
{
    session_bench b;
    const std::string folder = b.data() + "/two-cabinets/2";
    fs::create_directories(folder);
    // A process that has ended stands for the killed run.
    const pid_t dead = ::fork();
    // _exit ends the child at once, without running the test program's exit handlers or flushing
    // its copied output buffers.
    if (dead == 0)
        ::_exit(0);
    // The wait below reaps the child; until then its id still belongs to an existing process, and
    // its temporary files might pass for those of a running program.
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    // The name carries the writer's process id after .tmp., which tells the leftovers of an ended
    // run from other files.
    const std::string left = folder + "/nvram.sav.tmp." + std::to_string(dead) + "-3";
    // A course set's saves, that set not in play now.
    const std::string left_in_packs = folder + "/packs/ombra/nvram.sav.tmp." + std::to_string(dead) + "-4";
    const std::string users = folder + "/nvram.sav.tmp";
    fs::create_directories(folder + "/packs/ombra");
    std::ofstream(left) << "half a save";
    std::ofstream(left_in_packs) << "half a save";
    std::ofstream(users) << "the user's own file";

    clear_crashed_session_saves(b.s);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(left_in_packs));
    EXPECT_TRUE(fs::exists(users)) << "only names of the program's own temporary form go";
}

// Player 1's backup RAM is looked for in the data folder first, and in two-cabinets/1 when there
// is none. A course set has its own save folder and does not fall back.
TEST(cabinet_saves, player_1_finds_the_saves_kept_in_the_two_cabinet_folder)
{
    const std::vector<uint8_t> legacy = pattern(corvin::nvram_image_size, 5);
    {
        session_bench b;
        b.dir.write("two-cabinets/1/nvram.sav", legacy);
        b.start(1);
        EXPECT_EQ(b.board(0).ram_a, legacy);
    }
    {
        session_bench b;  // a course set's saves were always its own
        b.dir.write("two-cabinets/1/nvram.sav", legacy);
        // The variant must be set before start, since the cabinet's save folder is settled when it
        // is made.
        b.s.regions.variant = "packs/velmor";
        b.start(1);
        EXPECT_EQ(b.s.slots[0]->save_folder, b.data() + "/packs/velmor");
        EXPECT_NE(b.board(0).ram_a, legacy);
        EXPECT_TRUE(fs::is_directory(b.data() + "/packs/velmor"));
    }
    {
        session_bench b;  // the data folder's own saves come first
        const std::vector<uint8_t> own = pattern(corvin::nvram_image_size, 9);
        b.dir.write("two-cabinets/1/nvram.sav", legacy);
        b.dir.write("nvram.sav", own);
        b.start(1);
        EXPECT_EQ(b.board(0).ram_a, own);
    }
}

// The two memories treat a wrong size differently: the extra RAM's file is passed over in silence,
// while a wrong backup RAM file fails create_cabinet and is left as it is.
TEST(cabinet_saves, saves_of_the_wrong_size)
{
    {
        session_bench b;  // an extra image of another size is silently not taken
        b.dir.write("nvram_extra.sav", std::vector<uint8_t>(100, 1));
        testing::internal::CaptureStderr();
        b.start(1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(b.board(0).nvram_extra_in_use());
    }
    {
        session_bench b;  // a backup RAM image of another size stops the cabinet
        const std::vector<uint8_t> odd(1000, 3);
        b.dir.write("nvram.sav", odd);
        // create_cabinet is called directly, because start would turn the expected failure into a
        // failed test; the player count that start would set is set here.
        b.s.players = 1;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(create_cabinet(b.s, 0));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("could not read save " + b.data() +
                                                               "/nvram.sav (expected 65536 bytes)"),
                  std::string::npos);
        EXPECT_EQ(read_file(b.dir / "nvram.sav"), odd) << "the file stays untouched";
    }
}

// The host's default image fills an EEPROM that has no saved file, and a saved file takes
// precedence. A default of 64 bytes instead of the full 128 fails the cabinet rather than being
// padded.
TEST(cabinet_saves, the_games_default_eeprom)
{
    const std::vector<uint8_t> defaults = pattern(corvin::eeprom_image_size, 40);
    {
        session_bench b;
        b.options->default_eeprom = defaults;
        b.start(1);
        EXPECT_EQ(b.board(0).save_image_bytes(corvin::save_image::eeprom), defaults);
    }
    {
        session_bench b;  // a saved image wins
        b.options->default_eeprom = defaults;
        b.dir.write("eeprom_93c46.sav", pattern(corvin::eeprom_image_size, 1));
        b.start(1);
        EXPECT_EQ(b.board(0).save_image_bytes(corvin::save_image::eeprom), pattern(corvin::eeprom_image_size, 1));
    }
    {
        session_bench b;
        b.options->default_eeprom.assign(64, 0);
        b.s.players = 1;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(create_cabinet(b.s, 0));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid default EEPROM size for cabinet 1"),
                  std::string::npos);
    }
}

// During a LAN game the machine's own settings wait in set_aside_eeprom and set_aside_nvram. The
// saves must carry these instead of the board's: the whole EEPROM, but in the backup RAM just the
// settings range.
TEST(cabinet_saves, a_lan_game_keeps_the_machines_own_settings)
{
    session_bench b;
    b.options->settings_range = {0x100, 4};
    b.start(1);
    fill_memories(b.board(0), 50);
    b.s.lan.set_aside_eeprom = pattern(corvin::eeprom_image_size, 200);
    b.s.lan.set_aside_nvram = {1, 2, 3, 4};
    ASSERT_TRUE(write_session_saves(b.s));

    std::vector<uint8_t> expected = pattern(corvin::nvram_image_size, 50);
    // The range is 4 bytes at 0x100, where the pattern holds 50, 63, 76 and 89; the saved file has
    // 1, 2, 3 and 4 there and the board's own bytes elsewhere.
    std::copy_n(b.s.lan.set_aside_nvram.begin(), 4, expected.begin() + 0x100);
    EXPECT_EQ(read_file(b.dir / "nvram.sav"), expected);
    EXPECT_EQ(read_file(b.dir / "eeprom_93c46.sav"), b.s.lan.set_aside_eeprom);

    // A block that does not fit where the game keeps its settings goes nowhere.
    b.s.lan.set_aside_nvram = {9, 9};
    // Two bytes do not match the range of 4, so the board's image comes back unchanged. The image
    // is asked for directly, without a write.
    EXPECT_EQ(cabinet_nvram_image(b.s, 0, *b.s.slots[0]), pattern(corvin::nvram_image_size, 50));
}

TEST(cabinet_saves, players_without_a_cabinet_keep_their_controls)
{
    session_bench b;
    b.start(1);
    // bindings is counted from 0, so entry 2 is player 3, whose folder is two-cabinets/3.
    b.s.controls.bindings[2].pad = "0300aaaa";
    ASSERT_TRUE(write_session_saves(b.s));
    for (int n = 2; n <= 4; ++n)
        EXPECT_TRUE(fs::exists(b.data() + "/two-cabinets/" + std::to_string(n) + "/settings.ini")) << n;
    const std::vector<uint8_t> text = read_file(b.dir / "two-cabinets/3/settings.ini");
    EXPECT_NE(std::string(text.begin(), text.end()).find("0300aaaa"), std::string::npos);
}

// A failed settings file makes the whole save report false but does not stop it: the other
// cabinet's files and even this cabinet's backup RAM are still written.
TEST(cabinet_saves, a_settings_file_that_cannot_be_written_fails_the_saves)
{
    session_bench b;
    b.start(2);
    // A folder where player 2's settings.ini should go.
    fs::create_directories(b.dir / "two-cabinets/2/settings.ini");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_session_saves(b.s));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("two cabinets: could not save " + b.data() + "/two-cabinets/2\n"), std::string::npos) << log;
    // The other cabinet's saves were written all the same.
    EXPECT_TRUE(fs::exists(b.dir / "settings.ini"));
    EXPECT_TRUE(fs::exists(b.dir / "two-cabinets/2/nvram.sav"));
}

// A settings file that could not be read is not replaced, since writing the session's values could
// wipe out what the user had there. Leaving it out does not count as a failed save, so
// save_before_change still answers true.
TEST(cabinet_saves, a_settings_file_the_start_could_not_read_is_kept_and_fails_nothing)
{
    session_bench b;
    // Player 2's settings.ini is far too large to be one: the start tells it
    // and keeps it; a join, a leave or a closed menu then saves the rest.
    const std::string large = "scale = 3\n" + std::string(2u << 20, '#') + "\n";
    b.dir.write("two-cabinets/2/settings.ini", large);
    testing::internal::CaptureStderr();
    b.start(2);
    EXPECT_TRUE(save_before_change(b.s));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("settings: cannot read " + b.data() + "/two-cabinets/2/settings.ini"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not save"), std::string::npos) << log;
    const std::vector<uint8_t> kept = read_file(b.dir / "two-cabinets/2/settings.ini");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), large) << "the file is kept whole";
    EXPECT_TRUE(fs::exists(b.dir / "two-cabinets/2/nvram.sav"));
    EXPECT_TRUE(fs::exists(b.dir / "settings.ini"));
}

TEST(cabinet_saves, pending_machine_settings_wait_until_the_menu_is_closed)
{
    session_bench b;
    b.start(2);
    // An open menu holds back the machine settings but not the save, which still succeeds.
    b.menu.open(menu_test::page("Settings", {menu_test::row("Resume")}));
    ASSERT_TRUE(write_session_saves(b.s));
    EXPECT_EQ(b.options->machine_settings_applied, 0) << "the menu is open: the player may still change them";
    b.menu.close();
    ASSERT_TRUE(write_session_saves(b.s));
    EXPECT_EQ(b.options->machine_settings_applied, 2) << "one for each cabinet";
}

TEST(cabinet_saves, an_automated_run_writes_nothing_before_a_change)
{
    session_bench b;
    b.start(1);
    b.s.automated_run = true;
    // True tells the caller to go on with the change; here it comes without anything having been
    // written.
    EXPECT_TRUE(save_before_change(b.s));
    EXPECT_FALSE(fs::exists(b.dir / "nvram.sav"));
    b.s.automated_run = false;
    EXPECT_TRUE(save_before_change(b.s));
    EXPECT_TRUE(fs::exists(b.dir / "nvram.sav"));
}

}  // namespace
