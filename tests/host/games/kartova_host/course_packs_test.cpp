// Course packs under the data folder: the set key, the zips a pack loads
// from (its own I/O BIOS before the one in roms/), the loader's errors, and
// the course sets the front end hands over.

#include "host_fixture.h"

#include "host/games/kartova_host/course_directory.h"
#include "host/games/romset/loader.h"
#include "romset_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace kv = game::kv;
using romset_test::member;

// The data folder is empty, so every load fails, even for a good key. Only the error text tells
// the two refusals apart: a bad name sets the message, while a good name without a built pack
// leaves the text as it was.
TEST(course_packs, set_keys_name_a_folder_under_packs)
{
    const struct {
        std::string key;
        bool passes;
    } cases[] = {{"velmor", true}, {"arcade-2", true}, {"a1", true},   {"Velmor", false},
                 {"a b", false},   {"x_y", false},     {"../x", false}, {"a/b", false}};
    test_support::temp_dir data;
    for (const auto& c : cases) {
        kv::host h;
        corvin::regions out;
        // A single byte 7 marks the regions, so any write to them by a failed load shows up.
        out.maincpu = {7};
        std::string error = "untouched";
        EXPECT_FALSE(h.load_course_pack(data.path().string(), c.key, out, error)) << c.key;
        EXPECT_EQ(error, c.passes ? "untouched" : "A course pack's name has small letters, digits and hyphens only.")
            << c.key << (c.passes ? ": not built, no text" : "");
        EXPECT_EQ(out.maincpu, std::vector<uint8_t>{7});
    }
}

TEST(course_packs, the_loaders_error_passes_through_unchanged)
{
    test_support::temp_dir data;
    // An empty key looks for kv.zip in the packs folder itself.
    const fs::path zip = data.write("packs/kv.zip", std::string("not a zip"));
    kv::host h;
    corvin::regions out;
    out.maincpu = {7};
    std::string error;
    EXPECT_FALSE(h.load_course_pack(data.path().string(), "", out, error));
    EXPECT_FALSE(error.empty());
    // The expected text comes from the loader itself, run on the same file with the same ROM set,
    // so the test holds whatever the wording is.
    EXPECT_EQ(error, load_rom_set(*course_pack_romset, {zip.string()}).error);
    EXPECT_EQ(out.maincpu, std::vector<uint8_t>{7});
}

// A built pack in zips: kv.zip holds the board's files and the pack's with a
// ten-course directory, without the I/O BIOS; the BIOS is a zip of its own,
// once intact and once damaged.
class built_pack : public testing::Test {
protected:
    // The zips are built once for the whole suite. Tests only copy files out of this folder into
    // data folders of their own, so no case can change what the next one sees.
    static void SetUpTestSuite()
    {
        zips = std::make_unique<test_support::temp_dir>();
        std::vector<member> members = romset_test::board_members();
        // The I/O BIOS has to be the last of the board's members: it is taken from the back and
        // kept out of kv.zip.
        const member bios = members.back();
        members.pop_back();

        // The buffer starts at image byte 0x200000, so that offset is subtracted from directory
        // positions below. The directory of ten ends at 2,592,992, which is byte 495,840 here,
        // well inside the 0x100000 bytes.
        std::vector<uint8_t> program(0x100000, 0);  // image bytes 0x200000 to 0x2FFFFF
        const std::vector<std::string> names = kv_host_test::disc_courses();
        for (std::size_t i = 0; i < names.size(); ++i) {
            uint8_t* entry = program.data() + (kv::course_directory_start(10) - 0x200000) + 64 * i;
            entry[0] = 1;
            std::memcpy(entry + 28, names[i].data(), names[i].size());
        }
        const romset& set = *course_pack_romset;
        for (std::size_t i = 0; i < set.file_count; ++i) {
            const rom_file& f = set.files[i];
            // The first two files of the set interleave: byte n of file i is program byte 2n + i,
            // so byte 3 of file 1 is program byte 7. Swapping the two files would scramble the
            // directory.
            if (i < 2) {  // the program's even and odd bytes
                std::vector<uint8_t> half(f.size);
                for (std::size_t n = 0; n < half.size(); ++n)
                    half[n] = program[2 * n + i];
                members.push_back({f.name, half});
            } else if (f.size_known) {
                // The content is free where the size is known, so zeros of the right length do.
                members.push_back({f.name, std::vector<uint8_t>(f.size, 0)});
            } else {
                members.push_back(romset_test::member_for(f, 16, uint32_t(i)));
            }
        }
        romset_test::write_zip(*zips / "kv.zip", members);
        romset_test::write_zip(*zips / "bios.zip", {bios});
        // The damaged BIOS keeps the right member name but is made for the complement of the good
        // CRC, which can never equal it. The loader therefore finds the file and has to turn it
        // down by content.
        romset_test::write_zip(*zips / "bad-bios.zip",
                               {{bios.name, romset_test::bytes_with_crc(~romset_test::crc_of(bios.bytes), 16, 3)}});
    }
    static void TearDownTestSuite() { zips.reset(); }

    // Static, because SetUpTestSuite runs without a fixture object; the tests share this one
    // folder.
    static std::unique_ptr<test_support::temp_dir> zips;
};

std::unique_ptr<test_support::temp_dir> built_pack::zips;

TEST_F(built_pack, loads_with_its_own_io_bios_first)
{
    const struct {
        const char* why;
        // A null pointer here or in `in_roms` means that no BIOS zip is copied to that place.
        const char* in_pack;  // the BIOS zip copied as packs/velmor/corvinio.zip, or none
        const char* in_roms;  // ... as roms/corvinio.zip
        bool loads;
    } cases[] = {
        {"the pack's BIOS before the roms folder's", "bios.zip", "bad-bios.zip", true},
        {"the roms folder's when the pack has none", nullptr, "bios.zip", true},
        {"a damaged BIOS in the pack is not passed over", "bad-bios.zip", "bios.zip", false},
        {"no BIOS anywhere", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a new data folder, so no BIOS is left over from the case before.
        test_support::temp_dir data;
        fs::create_directories(data / "packs/velmor");
        fs::create_directories(data / "roms");
        // The pack's own zip is the same in all cases; only the BIOS zips beside it decide the
        // result.
        fs::copy_file(*zips / "kv.zip", data / "packs/velmor/kv.zip");
        if (c.in_pack)
            fs::copy_file(*zips / c.in_pack, data / "packs/velmor/corvinio.zip");
        if (c.in_roms)
            fs::copy_file(*zips / c.in_roms, data / "roms/corvinio.zip");

        kv::host h;
        corvin::regions out;
        std::string error;
        ASSERT_EQ(h.load_course_pack(data.path().string(), "velmor", out, error), c.loads) << error;
        if (!c.loads) {
            // rfind with position 0 finds the text only at the very start, so this tests the
            // prefix and leaves the rest of the message open.
            EXPECT_EQ(error.rfind("Missing or damaged Corvin I/O BIOS", 0), 0u) << error;
            EXPECT_TRUE(out.maincpu.empty()) << "the regions stay untouched";
            continue;
        }
        EXPECT_EQ(out.variant, "packs/velmor");
        EXPECT_EQ(out.key, "kv") << "the registry still finds the game";
        EXPECT_EQ(h.course_names(out), kv_host_test::disc_courses());
        EXPECT_EQ(h.code_map_path(out), "games/kv/kv_pack_map.txt");
    }
}

TEST(course_packs, course_sets_from_the_front_end)
{
    kv_host_test::cabinet cab;
    // The saved course is read before any course set is known, so it can't be matched yet and the
    // request stays at -1, no course.
    cab.host.read_settings({{"course", "FROSTHOLM"}});
    EXPECT_EQ(cab.host.course_request.wanted_course, -1) << "not among the arcade courses";

    const std::vector<course_set> sets{{"arcade", kv_host_test::disc_courses(3)}, {"velmor", {"FROSTHOLM"}}};
    cab.host.set_course_sets("arcade", sets);
    EXPECT_EQ(cab.host.course_pack, "arcade");
    ASSERT_EQ(cab.host.course_sets.size(), 2u);
    EXPECT_EQ(cab.host.course_sets[1].course_names, std::vector<std::string>{"FROSTHOLM"});
    // The count covers the active set's three courses, not the four of both sets together.
    EXPECT_EQ(cab.host.course_request.course_count, 3);

    // The host's own list handed back changes nothing.
    cab.host.set_course_sets("velmor", cab.host.course_sets);
    // The active set changes, and both sets are still there although the argument was the host's
    // own list.
    EXPECT_EQ(cab.host.course_pack, "velmor");
    EXPECT_EQ(cab.host.course_sets.size(), 2u);
}

}  // namespace
