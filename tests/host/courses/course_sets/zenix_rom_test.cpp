/*
 * Checks how Zenix ROM files are recognised by extension, size and checksum, which one wins when
 * several are there, and how a chosen file is copied into the ROM folder. No real ROM is needed:
 * the tests fill whole files with one byte and enter the checksums of two such files as the known
 * ones. The copy tests then use the search to confirm that a copied file is found.
 */
#include "course_sets_fixture.h"

#include "host/courses/course_sets/zenix_rom.h"

#include <zlib.h>

#include <gtest/gtest.h>

using namespace course_sets;

namespace {

// The fill byte tells the files apart: 1 is the Japan ROM, 2 the USA ROM, and 3 a file of the
// right size that matches no known checksum.
std::vector<uint8_t> rom_bytes(uint8_t fill, std::size_t size = zenix_rom_size)
{
    return std::vector<uint8_t>(size, fill);
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) { return uint32_t(crc32(0L, bytes.data(), uInt(bytes.size()))); }

class zenix_rom_test : public course_test::data_folder_test {
protected:
    // Runs before each test of this class and replaces both checksums, so a value left by another
    // test has no effect here.
    void SetUp() override
    {
        zenix_checksums() = {crc_of(rom_bytes(1)), crc_of(rom_bytes(2))};
    }
};

}  // namespace

// The USA file comes first by name, so Japan does not win by order. The upper-case extension must
// match too.
TEST_F(zenix_rom_test, japan_wins_over_usa_whichever_comes_first)
{
    dir.write("roms/a.znx", rom_bytes(2));
    dir.write("roms/b.ZNX", rom_bytes(1));
    const addon_rom found = find_addon_rom(roms());
    EXPECT_EQ(found.version, "Japan");
    EXPECT_EQ(found.path, (dir / "roms/b.ZNX").string());
}

// path is a full path and unknown_file a bare name. Finding the USA ROM afterwards fills path but
// does not clear the unknown name.
TEST_F(zenix_rom_test, an_unknown_file_is_named_beside_a_usa_rom_and_alone)
{
    dir.write("roms/other.znx", rom_bytes(3));
    addon_rom found = find_addon_rom(roms());
    EXPECT_EQ(found.path, "");
    EXPECT_EQ(found.unknown_file, "other.znx");
    dir.write("roms/usa.znx", rom_bytes(2));
    found = find_addon_rom(roms());
    EXPECT_EQ(found.version, "USA");
    EXPECT_EQ(found.unknown_file, "other.znx");
}

// These files are not even reported as unknown. A checksum of 0 stands for a file of the wrong
// size, one byte over or under.
TEST_F(zenix_rom_test, wrong_size_or_extension_is_ignored)
{
    dir.write("roms/long.znx", rom_bytes(1, zenix_rom_size + 1));
    dir.write("roms/japan.bin", rom_bytes(1));
    const addon_rom found = find_addon_rom(roms());
    EXPECT_EQ(found.path, "");
    EXPECT_EQ(found.unknown_file, "");
    EXPECT_EQ(zenix_rom_crc((dir / "roms/long.znx").string()), 0u);
    dir.write("short.znx", rom_bytes(1, zenix_rom_size - 1));
    EXPECT_EQ(zenix_rom_crc((dir / "short.znx").string()), 0u);
}

TEST_F(zenix_rom_test, the_checksum_is_read_again_only_when_the_file_changed)
{
    const std::string path = dir.write("roms/a.znx", rom_bytes(1)).string();
    EXPECT_EQ(zenix_rom_crc(path), zenix_checksums().japan);
    // Same size, new contents, new time: read again.
    dir.write("roms/a.znx", rom_bytes(2));
    // The size is the same in both writes, so the time has to show the change. Two quick writes
    // could carry the same time on a coarse clock, hence the added five seconds.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(zenix_rom_crc(path), zenix_checksums().usa);
}

TEST_F(zenix_rom_test, copy_refusals_leave_the_rom_folder_unchanged)
{
    const std::string zip = dir.write("in/kv.zip", std::string("zip")).string();
    const std::string unknown = dir.write("in/other.znx", rom_bytes(3)).string();
    const std::string other_name = dir.write("in/deluxe.bin", rom_bytes(1)).string();
    struct row {
        std::string rom_folder, chosen, error;
    } rows[] = {
        {"", unknown, "The ROM folder is not known."},
        {roms(), zip, "Not the Zenix ROM: choose the .znx file of 3 MB, not a .zip."},
        {roms(), unknown, "Not a known Zenix ROM: choose the Japan or the USA ROM."},
        // Copied under a name the search skips, it would sit there unused.
        {roms(), other_name,
         "Name the file with the extension .znx first: the program finds the Zenix ROM in the ROM folder by it."},
    };
    // The ROM folder does not exist at the start and must still be missing after each refusal, so
    // the checks have to come before the folder is made.
    for (const row& r : rows) {
        EXPECT_EQ(copy_addon_rom(r.rom_folder, r.chosen), r.error) << r.chosen;
        EXPECT_FALSE(std::filesystem::exists(roms())) << r.chosen;
    }
}

TEST_F(zenix_rom_test, a_copied_rom_is_found_and_copying_it_again_is_a_no_op)
{
    const std::string chosen = dir.write("in/Deluxe.znx", rom_bytes(2)).string();
    EXPECT_EQ(copy_addon_rom(roms(), chosen), "");
    const addon_rom found = find_addon_rom(roms());
    EXPECT_EQ(found.path, (dir / "roms/Deluxe.znx").string());
    // Here the chosen file is the copy in the ROM folder itself, so source and target are one
    // file. That counts as success, and the single entry counted below shows that no second file
    // was made.
    EXPECT_EQ(copy_addon_rom(roms(), found.path), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(roms()), {}), 1) << "no temporary file left";
}
