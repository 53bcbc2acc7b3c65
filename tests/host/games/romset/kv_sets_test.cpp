// Kartova's three sets, the registry, and whole loads of the real tables
// from files made to the tables' CRC-32 values.

#include "core/board/extended_program.h"
#include "host/games/kartova_host/course_directory.h"
#include "host/games/romset/loader.h"
#include "romset_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace romset_test;
using L = rom_layout;
using R = region_kind;
using bytes = std::vector<uint8_t>;

// Checks the romset tables as data, then loads zips made to match them and compares the resulting
// regions byte by byte. The registry and table tests read the global sets directly, while the
// kv_load fixture writes zips into a temporary directory for load_rom_set and zip_is_romset. A
// load begins with the arcade set and moves to its extended variant when a file with that
// program's CRC-32 is present. The loading tests index their member list by position, so the
// board's eight files must come before the table's.
TEST(romset_registry, finds_kartova_by_its_exact_key_only)
{
    EXPECT_EQ(find_romset("kv"), &kv_arcade_set);
    for (const char* other : {"KV", "kv ", "k", ""})
        EXPECT_EQ(find_romset(other), nullptr) << "'" << other << "'";
    // The explicit length keeps the trailing NUL in the key, so a lookup that compared C strings
    // would wrongly accept it.
    EXPECT_EQ(find_romset(std::string_view("kv\0", 3)), nullptr);
    EXPECT_EQ(find_romset("bk"), &bk_arcade_set);
    EXPECT_EQ(find_romset("nbx"), &nbx_arcade_set);
    EXPECT_EQ(find_romset("skyrend"), &skyrend_arcade_set);
    EXPECT_THAT(all_romsets(), testing::UnorderedElementsAre(&kv_arcade_set, &bk_arcade_set, &nbx_arcade_set, &skyrend_arcade_set));
    // The course pack is reached through this pointer and is absent from the registry list above,
    // since its name is also \"kv\".
    EXPECT_EQ(course_pack_romset, &kv_pack_set);
}

TEST(romset_registry_death, a_second_set_of_the_same_name_aborts)
{
    // The copy keeps the name \"kv\", already held by the arcade set. EXPECT_DEATH runs the
    // registration in a child process, so the registry used by the other tests is unchanged.
    static const romset twin = kv_pack_set;
    EXPECT_DEATH(register_romset(twin), "romset \"kv\" registered twice\n");
}

TEST(kv_sets, the_three_sets_differ_where_they_should)
{
    // The arcade set points to the extended set as its variant, and the chain ends there. Only the
    // extended and pack sets check a course directory after loading, each with its own function.
    const struct {
        const romset* set;
        const char* title;
        const romset* variant;
        const char* variant_key;
        bool (*post_load)(corvin::regions*, std::string*);
        std::size_t extras;
    } rows[] = {
        {&kv_arcade_set, "Kartova", &kv_extended_set, nullptr, nullptr, 0},
        {&kv_extended_set, "Kartova Extended v0.3", nullptr, "extended", game::kv::check_extended_course_directory, 0},
        {&kv_pack_set, "Kartova course pack", nullptr, nullptr, game::kv::check_pack_course_directory, 4},
    };
    for (const auto& row : rows) {
        const romset& s = *row.set;
        EXPECT_EQ(s.name, "kv");
        EXPECT_STREQ(s.zip_name, "kv.zip");
        EXPECT_STREQ(s.catalogue_name, "kv");
        EXPECT_STREQ(s.title, row.title);
        EXPECT_EQ(s.variant, row.variant);
        // A null key is compared as an empty text, because building a std::string from a null
        // pointer is undefined.
        EXPECT_EQ(s.variant_key ? std::string(s.variant_key) : "", row.variant_key ? row.variant_key : "");
        EXPECT_EQ(s.post_load, row.post_load) << s.title;
        EXPECT_EQ(s.extra_count, row.extras);
        EXPECT_TRUE(s.needs_io_bios && !s.needs_io_bios2);
        EXPECT_EQ(s.gxu_program_file, nullptr);
        EXPECT_EQ(s.file_count, 28u);
        // Size and fill byte by region_kind index, the same for all three sets. Only the first
        // region is filled with 0xFF, and the last two have size 0.
        const std::pair<uint64_t, uint8_t> regions[] = {{0x2000000, 0xFF}, {0x40000, 0}, {0x200000, 0}, {0x80000, 0},
                                                        {0x20000, 0},      {0xC0000, 0}, {0x400000, 0}, {0x400000, 0},
                                                        {0x1000000, 0},    {0x2000, 0},  {0, 0},        {0, 0}};
        for (int k = 0; k < R::count; ++k) {
            EXPECT_EQ(s.regions[std::size_t(k)].size, regions[k].first) << s.title << " region " << k;
            EXPECT_EQ(s.regions[std::size_t(k)].fill, regions[k].second) << s.title << " region " << k;
        }
    }
    // Index 2 is record 3, the program ROM placed at 0xFC0000.
    EXPECT_EQ(kv_arcade_set.identifying_crc, kv_arcade_set.files[2].crc);
    EXPECT_EQ(kv_extended_set.identifying_crc, extended_program::crc_a)
        << "the board's loader of unpacked folders knows the extended program by the same value";
    // Zero means that the pack has no identifying file, so a zip cannot be recognised as the pack
    // by its contents.
    EXPECT_EQ(kv_pack_set.identifying_crc, 0u);

    // Each extra file starts where the table's own ROMs end. For example, the eight polygon files
    // of 0x200000 bytes fill 0 to 0xFFFFFF, so the extra polygons begin at 0x1000000; the program
    // pair at 0x200000 ends at 0x2FFFFF, so the extra program begins at 0x300000.
    const struct {
        const char* name;
        int32_t region;
        uint64_t offset, limit;
    } extras[] = {{"kvx-polygons.bin", R::polygons, 0x1000000, 0x2000000},
                  {"kvx-gxu.bin", R::copro_data, 0x200000, 0x400000},
                  {"kvx-program.bin", R::maincpu, 0x300000, 0x400000},
                  {"kvx-data.bin", R::maincpu, 0x1400000, 0x1800000}};
    for (std::size_t i = 0; i < 4; ++i) {
        const extra_rom_file& e = kv_pack_set.extra_files[i];
        EXPECT_STREQ(e.name, extras[i].name);
        EXPECT_EQ(e.region, extras[i].region);
        EXPECT_EQ(e.offset, extras[i].offset);
        EXPECT_EQ(e.limit, extras[i].limit);
    }
}

TEST(kv_sets, file_tables_place_each_rom_as_the_board_reads_it)
{
    // Interleaved files share a range and differ in their starting offset. Records 1 and 2,
    // 0x80000 bytes each, supply the even and odd bytes of 0x200000 to 0x2FFFFF; the polygon pairs
    // start 2 bytes apart because they alternate by 16-bit words.
    const struct {
        int32_t region;
        uint32_t offset;
        uint32_t layout;
        uint64_t extended_size;  // 0: matched by CRC-32
        uint64_t pack_size;      // 0: matched by CRC-32
    } rows[28] = {
        {R::maincpu, 0x200000, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0x200001, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0xFC0000, L::contiguous, 0, 0x20000},
        {R::maincpu, 0xFE0000, L::contiguous, 0, 0x20000},
        {R::maincpu, 0x1000000, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0x1000001, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0x1100000, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0x1100001, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0x1200000, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0x1200001, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0x1300000, L::byte_interleave_2, 0x80000, 0x80000},
        {R::maincpu, 0x1300001, L::byte_interleave_2, 0x80000, 0x80000},
        {R::gxu_program, 0, L::contiguous, 0, 0},
        {R::sndcpu, 0, L::word_swap, 0, 0x20000},
        {R::pcm1, 0, L::contiguous, 0, 0x200000},
        {R::pcm2, 0, L::contiguous, 0, 0x200000},
        {R::polygons, 0x0, L::word_interleave_4, 0x200000, 0x200000},
        {R::polygons, 0x2, L::word_interleave_4, 0x200000, 0x200000},
        {R::polygons, 0x400000, L::word_interleave_4, 0x200000, 0x200000},
        {R::polygons, 0x400002, L::word_interleave_4, 0x200000, 0x200000},
        {R::polygons, 0x800000, L::word_interleave_4, 0x200000, 0x200000},
        {R::polygons, 0x800002, L::word_interleave_4, 0x200000, 0x200000},
        {R::polygons, 0xC00000, L::word_interleave_4, 0x200000, 0x200000},
        {R::polygons, 0xC00002, L::word_interleave_4, 0x200000, 0x200000},
        {R::copro_data, 0, L::byte_interleave_4, 0x80000, 0x80000},
        {R::copro_data, 1, L::byte_interleave_4, 0x80000, 0x80000},
        {R::copro_data, 2, L::byte_interleave_4, 0x80000, 0x80000},
        {R::copro_data, 3, L::byte_interleave_4, 0x80000, 0x80000},
    };
    for (std::size_t i = 0; i < 28; ++i) {
        const rom_file& a = kv_arcade_set.files[i];
        const rom_file& e = kv_extended_set.files[i];
        const rom_file& p = kv_pack_set.files[i];
        for (const rom_file* f : {&a, &e, &p}) {
            EXPECT_EQ(f->region, rows[i].region) << "record " << i + 1;
            EXPECT_EQ(f->offset, rows[i].offset) << "record " << i + 1;
            EXPECT_EQ(f->layout, rows[i].layout) << "record " << i + 1;
            EXPECT_STREQ(f->name, a.name);
            EXPECT_EQ(f->alt_name, nullptr);
        }
        // The arcade table fixes no sizes, which is what lets the loading tests below use files of
        // 16 bytes.
        EXPECT_FALSE(a.size_known) << "record " << i + 1;
        EXPECT_EQ(e.size_known ? e.size : 0, rows[i].extended_size) << "record " << i + 1;
        EXPECT_EQ(p.size_known ? p.size : 0, rows[i].pack_size) << "record " << i + 1;
        EXPECT_EQ(p.crc, a.crc);
        // Records 3 and 4 are the only ones whose CRC-32 differs in the extended table; the pack
        // keeps the arcade value for every record.
        if (i == 2 || i == 3)
            EXPECT_EQ(e.crc, i == 2 ? extended_program::crc_a : extended_program::crc_b);
        else
            EXPECT_EQ(e.crc, a.crc) << "record " << i + 1;
    }

    // The fourth column tells whether the file also has an alternative name; the four files of
    // checked_only_a do.
    const struct {
        int32_t region;
        uint32_t offset;
        uint32_t layout;
        bool alt;
    } common[7] = {
        {R::copro_tables, 0, L::word_interleave_4, false},       {R::copro_tables, 2, L::word_interleave_4, false},
        {R::checked_only_a, 0, L::word_interleave_4, true},      {R::checked_only_a, 2, L::word_interleave_4, true},
        {R::checked_only_a, 0x40000, L::word_interleave_4, true}, {R::checked_only_a, 0x40002, L::word_interleave_4, true},
        {R::checked_only_b, 0, L::contiguous, false},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        const rom_file& f = common_board_files[i];
        EXPECT_EQ(f.region, common[i].region) << "common " << i + 1;
        EXPECT_EQ(f.offset, common[i].offset) << "common " << i + 1;
        EXPECT_EQ(f.layout, common[i].layout) << "common " << i + 1;
        EXPECT_EQ(f.alt_name != nullptr, common[i].alt) << "common " << i + 1;
        EXPECT_FALSE(f.size_known);
    }
}

// A table filled in by hand must still tell every file apart.
TEST(kv_sets, every_name_and_crc_of_the_tables_is_distinct_and_no_crc_is_zero)
{
    // The extended and pack sets are left out because they repeat the arcade table's names and
    // nearly all its CRC-32 values, which would count as duplicates here.
    std::vector<const rom_file*> files = {&io_bios_file, &io_bios2_file};
    for (const rom_file& f : common_board_files)
        files.push_back(&f);
    for (const romset* set : {&kv_arcade_set, &bk_arcade_set, &nbx_arcade_set, &skyrend_arcade_set})
        for (std::size_t i = 0; i < set->file_count; ++i)
            files.push_back(&set->files[i]);
    // The extended program's two own values go in first, so a table file that shared one of them
    // would fail the insertion below.
    std::set<uint32_t> crcs = {extended_program::crc_a, extended_program::crc_b};
    std::set<std::string> names;
    for (const rom_file* f : files) {
        EXPECT_NE(f->crc, 0u) << f->name;
        EXPECT_TRUE(crcs.insert(f->crc).second) << f->name << " shares its CRC-32";
        EXPECT_TRUE(names.insert(f->name).second) << f->name;
        // Alternative names go into the same set as the main names, so one file's alternative may
        // not be another file's name either.
        if (f->alt_name) {
            EXPECT_TRUE(names.insert(f->alt_name).second) << f->alt_name;
        }
    }
}

class kv_load : public test_support::temp_dir_test {
protected:
    std::string zip(const std::string& name, const std::vector<member>& members)
    {
        const std::filesystem::path path = dir / name;
        write_zip(path, members);
        return path.string();
    }
    // Every file of the arcade table, 16 bytes each, with the table's CRC-32.
    static std::vector<member> arcade_members()
    {
        // The order matters: the board's eight files take indexes 0 to 7, and table record n
        // follows at index 8 + n - 1.
        std::vector<member> members = board_members();
        for (std::size_t i = 0; i < kv_arcade_set.file_count; ++i)
            members.push_back(member_for(kv_arcade_set.files[i], 16, uint32_t(i)));
        return members;
    }
};

TEST_F(kv_load, the_arcade_table_fills_the_boards_regions)
{
    const std::vector<member> members = arcade_members();
    romset_load_result r = load_rom_set(kv_arcade_set, {zip("kv.zip", members)});
    ASSERT_TRUE(r.ok) << r.error;
    const corvin::regions& g = r.regions;
    EXPECT_EQ(g.key, "kv");
    EXPECT_EQ(g.variant, "");
    // Records count from 1, so file(1) is members[8] and file(28) is members[35].
    auto file = [&](std::size_t record) { return members[8 + record - 1].bytes; };  // after 7 common files and the BIOS

    ASSERT_EQ(g.maincpu.size(), 0x2000000u);
    const bytes even = file(1), odd = file(2), sound = file(14), samples = file(15), poly_a = file(23), poly_b = file(24),
                geo = file(28), gxu = file(13);
    // Byte n of record 1 lands at 0x200000 + 2n and byte n of record 2 one address higher, so the
    // first four bytes alternate between the two files.
    EXPECT_EQ(bytes(g.maincpu.begin() + 0x200000, g.maincpu.begin() + 0x200004), bytes({even[0], odd[0], even[1], odd[1]}));
    EXPECT_EQ(bytes(g.maincpu.begin() + 0xFC0000, g.maincpu.begin() + 0xFC0010), file(3));
    EXPECT_EQ(g.maincpu[0], 0xFF);
    EXPECT_EQ(g.maincpu[0x1FFFFFF], 0xFF) << "bytes no file covers stay 0xFF";
    // The word_swap layout exchanges the two bytes of each 16-bit word, so file bytes 0, 1, 2, 3
    // arrive as 1, 0, 3, 2.
    EXPECT_EQ(bytes(g.sndcpu.begin(), g.sndcpu.begin() + 4), bytes({sound[1], sound[0], sound[3], sound[2]}));
    EXPECT_EQ(g.sndcpu.size(), 0xC0000u);
    EXPECT_EQ(bytes(g.pcm1.begin(), g.pcm1.begin() + 16), samples);
    // Record 23 starts at 0xC00000 and record 24 at 0xC00002, each supplying every other word.
    // Reading from 0xC00002 therefore gives word 0 of record 24, word 1 of record 23 and word 1 of
    // record 24.
    EXPECT_EQ(bytes(g.polygons.begin() + 0xC00002, g.polygons.begin() + 0xC00008),
              bytes({poly_b[0], poly_b[1], poly_a[2], poly_a[3], poly_b[2], poly_b[3]}));
    // Record 28 is the last of four byte-interleaved files and starts at offset 3, so its byte n
    // lands at 4n + 3: byte 0 at 3 and byte 1 at 7.
    EXPECT_EQ(g.copro_data[3], geo[0]);
    EXPECT_EQ(g.copro_data[7], geo[1]);
    EXPECT_EQ(bytes(g.gxu_program.begin(), g.gxu_program.begin() + 16), gxu);
    EXPECT_EQ(g.gxu_program.size(), 0x2000u);
    // Index 7 is the I/O BIOS, the last of the board's eight files.
    EXPECT_EQ(g.ioboard, members[7].bytes);
    EXPECT_TRUE(g.mpegcpu.empty() && g.mpeg.empty() && g.ioboard2.empty());
}

TEST_F(kv_load, the_extended_programs_file_switches_to_the_extended_table)
{
    // Sized by the arcade rules only: the extended table wants the
    // builder's full sizes, so its first sized record is refused.
    std::vector<member> members = arcade_members();
    // The CRC-32 alone makes the arcade set hand over to its variant; 64 bytes are enough for
    // that. The load then stops at record 1, which has 16 bytes here where the extended table
    // wants 0x80000.
    members.push_back({"kv-extended.bin", bytes_with_crc(extended_program::crc_a, 64, 5)});
    EXPECT_EQ(load_rom_set(kv_arcade_set, {zip("kv.zip", members)}).error,
              std::string(kv_arcade_set.files[0].name) + " has an incorrect size.");
}

// The extended program at full size, with its course directory written
// through the byte-interleaved program pair at 0x200000.
TEST_F(kv_load, an_extended_program_loads_when_its_course_directory_is_right)
{
    const char* courses[10] = {"PINEHOLT",   "TIDESPAN",  "HILLKEEP",      "FROSTHOLM",       "VERDANT REACH",
                               "EMBERGORGE", "NEONHURST", "SALTMARSH RUN", "BREAKWATER RING", "BREAKWATER DRIVE"};
    bytes program(0x100000, 0);  // the image's bytes 0x200000 to 0x2FFFFF
    for (std::size_t i = 0; i < 10; ++i) {
        // The buffer begins at image address 0x200000, so that base is subtracted from the
        // directory's address. Entries are 64 bytes apart.
        uint8_t* entry = program.data() + (game::kv::course_directory_start(10) - 0x200000) + 64 * i;
        // The first byte cycles through 1, 2 and 3: entry 0 gets 1, entry 2 gets 3 and entry 9
        // gets 1 again. Byte 1 of each entry stays 0 in the valid directory.
        entry[0] = 1 + i % 3;
        // Names start at byte 28 without a copied terminator; the zero-filled buffer ends them.
        // The longest has 16 characters and reaches byte 43, well inside the entry.
        std::memcpy(entry + 28, courses[i], std::strlen(courses[i]));
    }
    auto members_with = [&](const bytes& image) {
        std::vector<member> members = board_members();
        for (std::size_t i = 0; i < kv_extended_set.file_count; ++i) {
            const rom_file& f = kv_extended_set.files[i];
            // The first two records are the even and odd halves of the image, the reverse of the
            // loader's interleaving: half[n] of record 1 is image[2n] and of record 2 is image[2n
            // + 1].
            if (i < 2) {
                bytes half(0x80000);
                for (std::size_t n = 0; n < half.size(); ++n)
                    half[n] = image[2 * n + i];
                members.push_back({f.name, half});
            } else if (f.size_known) {
                // Files of a known size are accepted by that size, so zeros will do and their
                // contents need not match the table's CRC-32.
                members.push_back({f.name, bytes(f.size, 0)});
            } else {
                // The remaining records are matched by CRC-32, so they can be short. They include
                // the extended program's own file, which triggers the switch to the variant.
                members.push_back(member_for(f, 16, uint32_t(i)));
            }
        }
        return members;
    };

    romset_load_result r = load_rom_set(kv_arcade_set, {zip("kv.zip", members_with(program))});
    ASSERT_TRUE(r.ok) << r.error;
    // The variant is recorded separately, while the key stays that of the game.
    EXPECT_EQ(r.regions.variant, "extended");
    EXPECT_EQ(r.regions.key, "kv");
    EXPECT_EQ(game::kv::course_directory_names(r.regions.maincpu).size(), 10u);

    // Only byte 1 of the last entry changes. The program pair is matched by size, so the altered
    // image still passes the file checks and is refused by the course directory check after
    // loading.
    program[game::kv::course_directory_start(10) - 0x200000 + 64 * 9 + 1] = 10;  // a course number out of range
    EXPECT_EQ(load_rom_set(kv_arcade_set, {zip("bad.zip", members_with(program))}).error,
              "Kartova Extended: invalid course directory.");
}

TEST_F(kv_load, zips_are_recognised_by_the_identifying_files)
{
    const std::string arcade = zip("a.zip", {member_for(kv_arcade_set.files[2])});
    // The file's name is in no way special: recognition goes by the CRC-32 of the contents.
    const std::string extended = zip("e.zip", {{"anything.bin", bytes_with_crc(extended_program::crc_a, 16, 2)}});
    // This is a genuine record of the arcade table, but not the identifying one, so it is not
    // enough.
    const std::string other = zip("o.zip", {member_for(kv_arcade_set.files[3])});
    const std::string empty = zip("n.zip", {});
    // Empty contents have a CRC-32 of 0, equal to the pack's identifying_crc. A plain comparison
    // would therefore take this zip for the course pack.
    const std::string folder_only = zip("f.zip", {{"dir/", {}}, {"empty.bin", {}}});
    const std::string text = dir.write("t.zip", std::string("no zip")).string();
    EXPECT_TRUE(kv_arcade_set.zip_is_romset(arcade));
    EXPECT_TRUE(kv_arcade_set.zip_is_romset(extended)) << "the variant's file counts";
    EXPECT_FALSE(kv_arcade_set.zip_is_romset(other));
    EXPECT_FALSE(kv_arcade_set.zip_is_romset(empty));
    EXPECT_FALSE(kv_arcade_set.zip_is_romset(text));
    EXPECT_FALSE(kv_arcade_set.zip_is_romset((dir / "missing.zip").string()));
    EXPECT_FALSE(kv_pack_set.zip_is_romset(folder_only)) << "a CRC-32 of 0 identifies nothing";
}

}  // namespace
