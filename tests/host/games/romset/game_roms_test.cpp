// The start-up's call for the game's ROM images: a folder of unpacked
// region files, a set's zip given by path, or the ROM folder.

#include "host/games/romset/game_roms.h"
#include "romset_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace romset_test;
namespace fs = std::filesystem;

// Builds small ROM zips and region files in a temporary directory and passes their paths to
// load_game_roms, checking the regions or the error text that comes back. put_kv writes a set with
// or without its BIOS zip, and load supplies the test's own data folder. The tests add and remove
// files between loads, so the order of steps decides which place can supply a file.
class game_roms : public test_support::temp_dir_test {
protected:
    fs::path data = dir / "data";

    // Kartova's arcade table, 16 bytes a file, and the BIOS in its own zip.
    void put_kv(const fs::path& folder, bool bios = true)
    {
        fs::create_directories(folder);
        std::vector<member> members = board_members();
        // board_members includes the BIOS, so it is taken out here; left in the set's zip, it
        // would hide whether the separate corvinio.zip is found.
        std::erase_if(members, [](const member& m) { return m.name == io_bios_file.name; });
        for (std::size_t i = 0; i < kv_arcade_set.file_count; ++i)
            members.push_back(member_for(kv_arcade_set.files[i]));
        write_zip(folder / "kv.zip", members);
        if (bios)
            write_zip(folder / "corvinio.zip", {member_for(io_bios_file)});
    }
    // The result's regions keep a view of the key: a literal outlives it,
    // a temporary string would not.
    game_roms_result load(std::string_view key, const fs::path& given, const std::string& rom_folder = {})
    {
        return load_game_roms(key, data.string(), rom_folder, given.empty() ? std::string() : given.string());
    }
};

TEST_F(game_roms, a_zip_given_by_path_takes_the_bios_beside_it_or_from_the_rom_folders)
{
    put_kv(dir / "here");
    game_roms_result r = load("kv", dir / "here/kv.zip");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.regions.key, "kv");
    EXPECT_FALSE(r.regions.ioboard.empty());

    // At this point neither a chosen ROM folder nor the data folder's roms exists, so the BIOS has
    // nowhere to come from.
    put_kv(dir / "alone", false);
    EXPECT_EQ(load("kv", dir / "alone/kv.zip").error,
              std::string("Missing or damaged Corvin I/O BIOS ") + io_bios_file.name + " (corvinio.zip).");
    write_zip(dir / "mine/corvinio.zip", {member_for(io_bios_file)});
    EXPECT_TRUE(load("kv", dir / "alone/kv.zip", (dir / "mine").string()).ok) << "from the chosen ROM folder";
    // With this folder gone, the next success can come only from the data folder's roms.
    fs::remove_all(dir / "mine");
    write_zip(data / "roms/corvinio.zip", {member_for(io_bios_file)});
    EXPECT_TRUE(load("kv", dir / "alone/kv.zip").ok) << "from the data folder's roms";
}

TEST_F(game_roms, a_folder_goes_to_the_loader_of_unpacked_region_files)
{
    for (const char* name : {"maincpu", "copro_tables", "polygons", "sndcpu", "pcm1", "pcm2"})
        dir.write(std::string("unpacked/") + name + ".bin", std::vector<uint8_t>(64, 0x11));
    game_roms_result r = load("kv", dir / "unpacked");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.regions.key, "kv");
    EXPECT_EQ(r.regions.maincpu, std::vector<uint8_t>(64, 0x11));
    EXPECT_TRUE(r.regions.gxu_program.empty());
}

TEST_F(game_roms, errors_are_texts)
{
    EXPECT_EQ(load("kv", dir / "nothing.zip").error, "There is no folder or zip file " + (dir / "nothing.zip").string() + ".");
    EXPECT_EQ(load("cvtest", dir / "nothing.zip").error,
              "There is no ROM set for cvtest; give a folder of its unpacked region files instead.");

    const char* saved = std::getenv("CV_HIDDEN");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned;
    // the variable is put back before the checks below.
    const std::string saved_value = saved ? saved : "";
    ::setenv("CV_HIDDEN", "1", 1);
    testing::internal::CaptureStderr();
    const game_roms_result r = load("kv", {});
    const std::string printed = testing::internal::GetCapturedStderr();
    if (saved)
        ::setenv("CV_HIDDEN", saved_value.c_str(), 1);
    else
        ::unsetenv("CV_HIDDEN");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "No Kartova set was loaded.");
    EXPECT_EQ(printed, "no game found in " + (data / "roms").string() + " (hidden: no picker)\n");

    put_kv(data / "roms");
    EXPECT_TRUE(load("kv", {}).ok) << "the data folder's set, without asking";
}

}  // namespace
