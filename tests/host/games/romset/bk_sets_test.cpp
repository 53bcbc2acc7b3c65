// Brawlka's set: a whole load of the table from files made to its CRC-32
// values, and the region the set leaves out.

#include "host/games/romset/loader.h"
#include "romset_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace romset_test;
using bytes = std::vector<uint8_t>;

class bk_load : public test_support::temp_dir_test {};

TEST_F(bk_load, the_arcade_table_fills_the_regions_and_leaves_the_geometry_program_out)
{
    std::vector<member> members = board_members();
    for (std::size_t i = 0; i < bk_arcade_set.file_count; ++i)
        members.push_back(member_for(bk_arcade_set.files[i], 16, uint32_t(i)));
    const std::filesystem::path path = dir / "bk.zip";
    write_zip(path, members);

    const romset_load_result r = load_rom_set(bk_arcade_set, {path.string()});
    ASSERT_TRUE(r.ok) << r.error;
    const corvin::regions& g = r.regions;
    EXPECT_EQ(g.key, "bk");
    auto file = [&](std::size_t record) { return members[8 + record - 1].bytes; };  // after 7 common files and the BIOS

    ASSERT_EQ(g.maincpu.size(), 0x2000000u);
    EXPECT_EQ(bytes(g.maincpu.begin() + 0xFE0000, g.maincpu.begin() + 0xFE0010), file(4));
    const bytes even = file(11), odd = file(12);
    EXPECT_EQ(bytes(g.maincpu.begin() + 0x1300000, g.maincpu.begin() + 0x1300004),
              bytes({even[0], odd[0], even[1], odd[1]}));
    EXPECT_EQ(bytes(g.pcm2.begin(), g.pcm2.begin() + 16), file(15));
    // No geometry program: the board serves the geometry ports with the
    // high-level library and the game's own replacement.
    EXPECT_TRUE(g.gxu_program.empty());

    // The set is recognised by its program ROM at 0xFC0000.
    EXPECT_TRUE(bk_arcade_set.zip_is_romset(path.string()));
    EXPECT_FALSE(kv_arcade_set.zip_is_romset(path.string()));
}

}  // namespace
