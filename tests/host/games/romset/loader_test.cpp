// The ROM set loader on the small synthetic set and on sets derived from it:
// placement by layout, matching by CRC-32 or by name and size, the missing
// list, extra files, the variant, the final check and the BIOS.

#include "host/games/romset/loader.h"
#include "romset_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace romset_test;
using L = rom_layout;
using R = region_kind;
using bytes = std::vector<uint8_t>;

class loader : public test_support::temp_dir_test {
protected:
    // Returns the path as a string because load_rom_set takes its zips that way. Tests that loop
    // write the same name again and again, so each call has to replace the zip left by the
    // previous one.
    std::string zip(const std::string& name, const std::vector<member>& members, zip_style style = {})
    {
        const std::filesystem::path path = dir / name;
        write_zip(path, members, style);
        return path.string();
    }
};

// Gives a reference into the caller's vector, so a test can rename a member or change its bytes
// before the zip is written. The name must be in the list, and adding or erasing members ends the
// reference's life.
member& named(std::vector<member>& members, const std::string& name)
{
    auto it = std::find_if(members.begin(), members.end(), [&](const member& m) { return m.name == name; });
    EXPECT_NE(it, members.end()) << name;
    return *it;
}

// Works on its own copy, so the caller's list stays whole and calls can be nested to drop several
// members. A name that isn't there changes nothing.
std::vector<member> without(std::vector<member> members, const std::string& name)
{
    std::erase_if(members, [&](const member& m) { return m.name == name; });
    return members;
}

// --- placement ---------------------------------------------------------

struct placement_case {
    const char* why;
    uint32_t layout;
    // May lie beyond the region, as offset 7 does in a region of 6 bytes; then nothing is written.
    uint64_t offset;
    std::size_t region_size;
    bytes file;
    bytes expected;  // the region after placement, which starts as 0xEE
};

TEST(rom_placement, each_layout_puts_the_bytes_where_the_table_says)
{
    // No file byte in the table has this value, so an untouched place can't be taken for a written
    // one.
    const uint8_t o = 0xEE;
    // The stride starts at the offset. Odd bytes from offset 1 land on 1, 3 and 5 of a 6-byte
    // region, and the fourth, due at 7, is dropped. Layouts that move pairs write both bytes or
    // neither: swapped pairs from offset 2 in 5 bytes fill 2 and 3, and the next pair would need 4
    // and 5, so place 4 keeps its fill.
    const placement_case cases[] = {
        {"contiguous", L::contiguous, 1, 6, {1, 2, 3}, {o, 1, 2, 3, o, o}},
        {"contiguous stops at the region's end", L::contiguous, 4, 6, {1, 2, 3}, {o, o, o, o, 1, 2}},
        {"contiguous starting past the end writes nothing", L::contiguous, 7, 6, {1, 2}, {o, o, o, o, o, o}},
        {"even bytes", L::byte_interleave_2, 0, 6, {1, 2, 3}, {1, o, 2, o, 3, o}},
        {"odd bytes stop at the end", L::byte_interleave_2, 1, 6, {1, 2, 3, 4}, {o, 1, o, 2, o, 3}},
        {"first halves of 32-bit words", L::word_interleave_4, 0, 8, {1, 2, 3, 4}, {1, 2, o, o, 3, 4, o, o}},
        {"second halves of 32-bit words", L::word_interleave_4, 2, 8, {1, 2, 3, 4}, {o, o, 1, 2, o, o, 3, 4}},
        {"an odd last byte is dropped", L::word_interleave_4, 0, 8, {1, 2, 3}, {1, 2, o, o, o, o, o, o}},
        {"a one-byte file copies nothing", L::word_interleave_4, 0, 4, {1}, {o, o, o, o}},
        {"a pair must fit whole", L::word_interleave_4, 3, 4, {1, 2}, {o, o, o, o}},
        {"bytes of each word exchanged", L::word_swap, 0, 6, {1, 2, 3, 4}, {2, 1, 4, 3, o, o}},
        {"swapped pairs stop at the end", L::word_swap, 2, 5, {1, 2, 3, 4}, {o, o, 2, 1, o}},
        {"one byte of each 32-bit word", L::byte_interleave_4, 3, 12, {1, 2, 3, 4}, {o, o, o, 1, o, o, o, 2, o, o, o, 3}},
        {"an unknown layout copies nothing", 9, 0, 3, {1, 2, 3}, {o, o, o}},
    };
    for (const placement_case& c : cases) {
        // A new region for each case, so bytes placed by one case can't satisfy the next.
        bytes region(c.region_size, o);
        place_rom_bytes(region, c.offset, c.layout, c.file);
        EXPECT_EQ(region, c.expected) << c.why;
    }
}

// --- messages ----------------------------------------------------------

TEST(missing_files_message, lists_four_names_and_counts_the_rest)
{
    const std::string head = "This isn't a complete Synthetic set (arcade set \"syn\"). Missing: ";
    // The step from 4 to 5 is the one that matters: four names end with a full stop, while a fifth
    // is no longer named and turns into "and 1 more". The last case has 14 - 4 = 10, a count of
    // two digits.
    const struct {
        int count;
        const char* list;
    } cases[] = {
        {1, "f1."},
        {4, "f1, f2, f3, f4."},
        {5, "f1, f2, f3, f4 and 1 more."},
        {6, "f1, f2, f3, f4 and 2 more."},
        {14, "f1, f2, f3, f4 and 10 more."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> missing;
        for (int i = 1; i <= c.count; ++i)
            missing.push_back("f" + std::to_string(i));
        EXPECT_EQ(missing_files_message(synthetic::set, missing), head + c.list) << c.count << " missing";
    }
}

TEST(rom_set_load, without_zips_the_common_files_come_first_in_the_missing_list)
{
    // An empty list of zips is no error of its own. Nothing can be found, so the load fails with
    // the full missing list.
    const romset_load_result r = load_rom_set(kv_arcade_set, {});
    ASSERT_FALSE(r.ok);
    std::string expected = "This isn't a complete Kartova set (arcade set \"kv\"). Missing: ";
    // The expected names come from the tables themselves, so the test holds when a file is renamed
    // there. It does need at least four common files, since those take all the places for names.
    for (int i = 0; i < 4; ++i)
        expected += std::string(i ? ", " : "") + common_board_files[std::size_t(i)].name;
    // Common files and the set's own files are counted together, less the four already named. The
    // I/O board's BIOS isn't part of this sum; its absence has a message of its own.
    const std::size_t rest = common_board_files.size() + kv_arcade_set.file_count - 4;
    EXPECT_EQ(r.error, expected + " and " + std::to_string(rest) + " more.");
}

// --- the whole set -----------------------------------------------------

TEST_F(loader, places_every_file_of_the_synthetic_set_whatever_wrote_the_zip)
{
    std::vector<member> members = synthetic::members();
    // Returns a copy of the bytes, because the lambda's deduced return type drops the reference.
    auto file = [&](const std::string& name) { return named(members, name).bytes; };
    const bytes even = file("syn-even"), odd = file("syn-odd"), id = file("syn-id"), geo = file("syn-geo"),
                sound = file("syn-sound"), poly_a = file("syn-poly-a"), poly_b = file("syn-poly-b"),
                gxu = file("syn-gxu"), tables_a = file(common_board_files[0].name),
                tables_b = file(common_board_files[1].name), bios = file(io_bios_file.name);

    // The two interleaved files cover 0 to 11 and syn-id covers 12 to 15, so the last four bytes
    // must still hold the 0xFF the region was filled with.
    bytes maincpu(20, 0xFF);
    for (int n = 0; n < 6; ++n) {
        maincpu[std::size_t(2 * n)] = even[std::size_t(n)];
        maincpu[std::size_t(2 * n + 1)] = odd[std::size_t(n)];
    }
    std::copy(id.begin(), id.end(), maincpu.begin() + 12);
    // This region is filled with zero, not 0xFF. One byte of syn-geo goes into each group of four,
    // at 1, 5, 9 and 13.
    const bytes copro_data = {0, geo[0], 0, 0, 0, geo[1], 0, 0, 0, geo[2], 0, 0, 0, geo[3], 0, 0};
    // The bytes of each 16-bit word change places, so the file's second byte comes first.
    const bytes sndcpu = {sound[1], sound[0], sound[3], sound[2], sound[5], sound[4], sound[7], sound[6]};
    // Two files take turns with two bytes each: poly_a at 0, 4 and 8, poly_b at 2, 6 and 10.
    const bytes polygons = {poly_a[0], poly_a[1], poly_b[0], poly_b[1], poly_a[2], poly_a[3],
                            poly_b[2], poly_b[3], poly_a[4], poly_a[5], poly_b[4], poly_b[5]};
    const bytes copro_tables = {tables_a[0], tables_a[1], tables_b[0], tables_b[1],
                                tables_a[2], tables_a[3], tables_b[2], tables_b[3]};

    // The members stay the same and only the way the zip is written changes, so every style has to
    // give the same regions.
    for (const named_style& s : zip_styles()) {
        romset_load_result r = load_rom_set(synthetic::set, {zip("syn.zip", members, s.style)});
        ASSERT_TRUE(r.ok) << s.why << ": " << r.error;
        EXPECT_TRUE(r.error.empty());
        const corvin::regions& g = r.regions;
        EXPECT_EQ(g.key, "syn");
        // Compares the addresses, not just the text. As the key refers to the set's name without a
        // copy, that name has to outlive the regions.
        EXPECT_EQ(g.key.data(), synthetic::set.name.data()) << "the key points at the set's own text";
        // Stays empty because syn-id here has the contents of the set itself, not those that
        // identify the variant.
        EXPECT_EQ(g.variant, "");
        EXPECT_EQ(g.maincpu, maincpu) << s.why << ": uncovered bytes keep the 0xFF fill";
        EXPECT_EQ(g.copro_data, copro_data) << s.why;
        EXPECT_EQ(g.sndcpu, sndcpu) << s.why;
        EXPECT_EQ(g.polygons, polygons) << s.why;
        EXPECT_EQ(g.gxu_program, gxu) << s.why;
        EXPECT_EQ(g.copro_tables, copro_tables) << s.why << ": the common files fill the geometry tables";
        EXPECT_EQ(g.ioboard, bios) << s.why;
        // No file of this set goes into these regions, so they must stay empty and not be filled
        // to some size.
        EXPECT_TRUE(g.ioboard2.empty() && g.pcm1.empty() && g.pcm2.empty() && g.mpegcpu.empty() && g.mpeg.empty());
    }
}

TEST_F(loader, finds_a_file_by_its_crc_under_another_name_and_the_bios_too)
{
    std::vector<member> members = synthetic::members();
    // Taken before the rename, because afterwards nothing is found under the old name.
    const bytes sound = named(members, "syn-sound").bytes;
    // Only the names change. The contents keep their CRC-32, which is then the one thing that ties
    // the member to its table row.
    named(members, "syn-sound").name = "renamed-sound.bin";
    named(members, io_bios_file.name).name = "other-bios.bin";
    const romset_load_result r = load_rom_set(synthetic::set, {zip("syn.zip", members)});
    ASSERT_TRUE(r.ok) << r.error;
    // The first byte of the region is the second of the file, since this region holds swapped
    // words.
    EXPECT_EQ(r.regions.sndcpu[0], sound[1]);
    EXPECT_EQ(r.regions.ioboard, named(members, "other-bios.bin").bytes);
}

TEST_F(loader, reads_the_zips_in_order_and_takes_the_bios_from_any_of_them)
{
    std::vector<member> set_members = synthetic::members();
    // A copy and not a reference, because the next statement replaces the whole list it comes
    // from.
    const member bios = named(set_members, io_bios_file.name);
    set_members = without(set_members, io_bios_file.name);
    const romset_load_result r =
        load_rom_set(synthetic::set, {zip("syn.zip", set_members), zip("corvinio.zip", {bios})});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.regions.ioboard, bios.bytes);
}

TEST_F(loader, lists_missing_files_in_table_order_and_marks_other_versions)
{
    std::vector<member> members = without(without(synthetic::members(), "syn-geo"), "syn-even");
    // Six bytes under the right name but with another CRC-32. Such a file still counts as missing,
    // and the note after its name tells the user that a copy was there.
    named(members, "syn-poly-b").bytes = bytes_with_crc(0x12345678, 6, 3);  // right name, other CRC-32
    const romset_load_result r = load_rom_set(synthetic::set, {zip("syn.zip", members)});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "This isn't a complete Synthetic set (arcade set \"syn\"). Missing: syn-even, syn-geo, "
              "syn-poly-b (a different version).");
}

TEST_F(loader, a_damaged_file_is_reported_before_any_missing_one)
{
    // The set now has two faults, a missing syn-even and a damaged syn-sound. The message may
    // speak only of the damage.
    std::vector<member> members = without(synthetic::members(), "syn-even");
    // Stored and not deflated, so the member's data follows its name directly in the local header
    // and one changed byte alters the contents and nothing else.
    const std::string path = zip("syn.zip", members, {.deflated = false});
    bytes data = test_support::read_file(path);
    // Change the first data byte of syn-sound: its CRC-32 no longer matches.
    const std::string marker = "syn-sound";
    // The name also occurs in the central directory, but that comes after all the members, so the
    // first match is the local header.
    auto it = std::search(data.begin(), data.end(), marker.begin(), marker.end());  // the local header's name
    ASSERT_NE(it, data.end());
    *(it + long(marker.size())) ^= 0x01;
    std::filesystem::remove(path);
    dir.write("syn.zip", data);
    const romset_load_result r = load_rom_set(synthetic::set, {path});
    EXPECT_EQ(r.error, "The zip's copy of syn-sound is damaged.");
}

// --- byte-patched zips ---------------------------------------------------

// A zip's bytes with the places of one member's headers.
struct zip_bytes {
    bytes data;

    // Tries every position for the signature with the name at its fixed distance. The name picks
    // the right member, as all headers of one kind share a signature. The loop's bound keeps both
    // reads inside the data. Only the length of the given name is compared, so a longer name that
    // starts with it would match too.
    std::size_t find_header(uint32_t signature, std::size_t name_at, const std::string& name) const
    {
        for (std::size_t p = 0; p + name_at + name.size() <= data.size(); ++p)
            if (get32(p) == signature && std::equal(name.begin(), name.end(), data.begin() + long(p + name_at)))
                return p;
        ADD_FAILURE() << "no header of " << name;
        return 0;
    }
    // A central header has 46 fixed bytes before the name and a local one has 30, by the zip
    // format.
    std::size_t central(const std::string& name) const { return find_header(0x02014B50, 46, name); }
    std::size_t local(const std::string& name) const { return find_header(0x04034B50, 30, name); }
    // Without a comment the end record is exactly the last 22 bytes. A patch that appends data has
    // to ask for this position before it resizes.
    std::size_t end_record() const { return data.size() - 22; }  // the zips here have no comment
    uint32_t get32(std::size_t p) const
    {
        // Zip fields are little-endian. Each byte is widened to uint32_t before the shift, so the
        // top byte can't run into the sign of an int.
        return uint32_t(data[p]) | uint32_t(data[p + 1]) << 8 | uint32_t(data[p + 2]) << 16 | uint32_t(data[p + 3]) << 24;
    }
    // Keeps just the low 16 bits of the value. put32 relies on this when it passes the whole value
    // for the lower half: 0xFFFFFFF0 is written as F0 FF and then FF FF.
    void put16(std::size_t p, uint32_t v)
    {
        data[p] = uint8_t(v);
        data[p + 1] = uint8_t(v >> 8);
    }
    void put32(std::size_t p, uint32_t v)
    {
        put16(p, v);
        put16(p + 2, v >> 16);
    }
};

TEST_F(loader, byte_patched_zips_are_refused_with_their_message)
{
    const std::string victim = "syn-sound";
    // Faults in the end record or the directory make the whole zip unreadable; faults in one
    // member's local header, sizes, method or data only damage that member. Some numbers sit right
    // at a limit: 21 bytes is one short of an end record, 65536 added bytes are one more than the
    // longest comment a 16-bit length allows, and (64u << 20) + 1 is one byte over 64 MiB.
    const struct {
        const char* why;
        // Stored members let a patch reach the data directly. The two cases that only raise the
        // unpacked size need deflate, since a stored member with two different sizes is refused
        // for that alone.
        bool deflated;
        bool unreadable;  // "Couldn't read"; else the victim is "damaged"
        // A plain function pointer is enough because no patch captures anything; the victim's name
        // comes in as the argument.
        void (*patch)(zip_bytes&, const std::string&);
    } cases[] = {
        {"21 bytes", false, true, [](zip_bytes& z, const std::string&) { z.data.resize(21); }},
        {"no end record", false, true, [](zip_bytes& z, const std::string&) { z.data[z.end_record()] ^= 0xFF; }},
        {"end record out of the comment's reach", false, true,
         [](zip_bytes& z, const std::string&) { z.data.resize(z.data.size() + 65536, 0); }},
        {"more entries than headers", false, true,
         [](zip_bytes& z, const std::string&) { z.put16(z.end_record() + 10, z.data[z.end_record() + 10] + 1u); }},
        {"directory offset past the end", false, true,
         [](zip_bytes& z, const std::string&) { z.put32(z.end_record() + 16, 0xFFFFFFF0); }},
        {"a broken directory header", false, true,
         [](zip_bytes& z, const std::string& n) { z.data[z.central(n)] ^= 0xFF; }},
        {"a name running past the end", false, true,
         [](zip_bytes& z, const std::string& n) { z.put16(z.central(n) + 28, 0xFFFF); }},
        {"a broken local header", false, false, [](zip_bytes& z, const std::string& n) { z.data[z.local(n)] ^= 0xFF; }},
        {"a local header past the end", false, false,
         [](zip_bytes& z, const std::string& n) { z.put32(z.central(n) + 42, 0xFFFFFFF0); }},
        {"a local name running past the end", false, false,
         [](zip_bytes& z, const std::string& n) { z.put16(z.local(n) + 26, 0xFFFF); }},
        {"data running past the end", false, false, [](zip_bytes& z, const std::string& n) {
             // Both sizes get the same value. If only one were changed, the member would be
             // refused for sizes that differ and the range of the data would never be tested.
             z.put32(z.central(n) + 20, 0xFFFFFF00);
             z.put32(z.central(n) + 24, 0xFFFFFF00);
         }},
        {"stored sizes that differ", false, false,
         [](zip_bytes& z, const std::string& n) { z.put32(z.central(n) + 24, z.get32(z.central(n) + 24) - 1); }},
        {"method 12", false, false, [](zip_bytes& z, const std::string& n) { z.put16(z.central(n) + 10, 12); }},
        {"a changed data byte", false, false,
         [](zip_bytes& z, const std::string& n) { z.data[z.local(n) + 30 + n.size()] ^= 0x01; }},
        {"more than 64 MiB", true, false,
         [](zip_bytes& z, const std::string& n) { z.put32(z.central(n) + 24, (64u << 20) + 1); }},
        {"deflated data that ends early", true, false,
         [](zip_bytes& z, const std::string& n) { z.put32(z.central(n) + 24, z.get32(z.central(n) + 24) + 1); }},
    };
    const std::vector<member> members = synthetic::members();
    for (const auto& c : cases) {
        // Writes an intact zip for every case, so the patches don't add up.
        const std::string path = zip("syn.zip", members, {.deflated = c.deflated});
        zip_bytes z{test_support::read_file(path)};
        c.patch(z, victim);
        // Goes back to the same path, because the expected message contains it.
        dir.write("syn.zip", z.data);
        const std::string expected =
            c.unreadable ? "Couldn't read " + path + " as a zip file." : "The zip's copy of " + victim + " is damaged.";
        EXPECT_EQ(load_rom_set(synthetic::set, {path}).error, expected) << c.why;
    }
}

TEST_F(loader, a_file_that_is_no_zip_cannot_be_read)
{
    // These 28 bytes are more than the 22 of an end record, so the text is refused for what it
    // holds and not for being too short.
    const std::string text = dir.write("syn.zip", std::string("not a zip at all, just words")).string();
    EXPECT_EQ(load_rom_set(synthetic::set, {text}).error, "Couldn't read " + text + " as a zip file.");
    const std::string gone = (dir / "gone.zip").string();
    // The first zip alone would make a complete set, yet the load fails on the second.
    EXPECT_EQ(load_rom_set(synthetic::set, {zip("syn.zip", synthetic::members()), gone}).error,
              "Couldn't read " + gone + " as a zip file.")
        << "every zip is read before any file is looked for";
}

// --- files matched by name and size ------------------------------------

constexpr rom_file sized_files[] = {
    {"syn-even", 0x5E000101, R::maincpu, 0, L::byte_interleave_2, "syn-even-alt", 6, true},
    {"syn-id", 0x5E000003, R::maincpu, 12, L::contiguous},
};

romset sized_set()
{
    romset s = synthetic::set;
    // The set only points to its table. The array has static storage, so the returned copy stays
    // usable after this function ends.
    s.files = sized_files;
    s.file_count = std::size(sized_files);
    // Without a variant the load can't switch away from the two rows above.
    s.variant = nullptr;
    return s;
}

std::vector<member> sized_members()
{
    std::vector<member> members = board_members();
    members.push_back({"syn-even", {1, 2, 3, 4, 5, 6}});  // its CRC-32 is not the table's
    // This row has neither a size nor the flag that syn-even has, so the file is still matched by
    // its CRC-32.
    members.push_back(member_for(sized_files[1], 4));
    return members;
}

TEST_F(loader, a_sized_file_is_found_by_name_and_size_whatever_its_contents)
{
    const romset set = sized_set();
    romset_load_result r = load_rom_set(set, {zip("a.zip", sized_members())});
    ASSERT_TRUE(r.ok) << r.error;
    // Only the even places are covered, as this set has no file for the odd ones. The six bytes
    // land on 0, 2, 4, 6, 8 and 10, with the 0xFF fill between them.
    EXPECT_EQ(bytes(r.regions.maincpu.begin(), r.regions.maincpu.begin() + 12),
              bytes({1, 0xFF, 2, 0xFF, 3, 0xFF, 4, 0xFF, 5, 0xFF, 6, 0xFF}));

    std::vector<member> members = sized_members();
    named(members, "syn-even").name = "syn-even-alt";
    EXPECT_TRUE(load_rom_set(set, {zip("b.zip", members)}).ok) << "the second name is accepted";
}

TEST_F(loader, a_sized_file_is_refused_by_size_or_missed_by_name)
{
    const romset set = sized_set();
    std::vector<member> members = sized_members();
    // Seven bytes where the table says six. With the right name and a wrong size the file gets its
    // own message and isn't put on the missing list.
    named(members, "syn-even").bytes.push_back(7);
    EXPECT_EQ(load_rom_set(set, {zip("a.zip", members)}).error, "syn-even has an incorrect size.");

    members = sized_members();
    named(members, "syn-even").bytes = bytes_with_crc(sized_files[0].crc, 6, 1);
    named(members, "syn-even").name = "elsewhere.bin";  // its CRC-32 is right, but sized files go by name
    EXPECT_EQ(load_rom_set(set, {zip("b.zip", members)}).error,
              "This isn't a complete Synthetic set (arcade set \"syn\"). Missing: syn-even.");

    rom_file no_size = sized_files[0];
    // A row marked for matching by size but without a size is a mistake in the table, and the load
    // says so instead of accepting a file of any length.
    no_size.size = 0;
    romset broken = set;
    broken.files = &no_size;
    broken.file_count = 1;
    EXPECT_EQ(load_rom_set(broken, {zip("c.zip", sized_members())}).error,
              "syn-even has no expected size in the ROM definition.");
}

// --- extra files -------------------------------------------------------

constexpr extra_rom_file extras[] = {{"syn-extra", R::maincpu, 20, 28}};

TEST_F(loader, an_extra_file_grows_its_region_up_to_its_limit)
{
    romset set = synthetic::set;
    // The extra row starts at 20, just where the normal region ends, and may reach up to 28.
    set.extra_files = extras;
    set.extra_count = 1;
    const std::vector<member> base = synthetic::members();

    romset_load_result absent = load_rom_set(set, {zip("a.zip", base)});
    ASSERT_TRUE(absent.ok) << absent.error;
    EXPECT_EQ(absent.regions.maincpu.size(), 20u) << "an absent extra file changes nothing";

    std::vector<member> members = base;
    members.push_back({"syn-extra", {1, 2, 3, 4, 5, 6, 7}});
    romset_load_result grown = load_rom_set(set, {zip("b.zip", members)});
    ASSERT_TRUE(grown.ok) << grown.error;
    // Seven bytes fill 20 to 26. The region is now 28 bytes long, and its last byte holds the 0xFF
    // fill.
    EXPECT_EQ(bytes(grown.regions.maincpu.begin() + 20, grown.regions.maincpu.end()), bytes({1, 2, 3, 4, 5, 6, 7, 0xFF}));

    members.back().bytes.push_back(8);  // ends exactly at the limit
    EXPECT_TRUE(load_rom_set(set, {zip("c.zip", members)}).ok);
    // Nine bytes from 20 would end at 29, one past the limit. The load fails instead of cutting
    // the file short.
    members.back().bytes.push_back(9);
    EXPECT_EQ(load_rom_set(set, {zip("d.zip", members)}).error, "syn-extra is too large.");

    // The last copy over all zips wins.
    romset_load_result later =
        load_rom_set(set, {zip("e.zip", base), zip("f.zip", {{"syn-extra", {1}}}), zip("g.zip", {{"syn-extra", {2}}})});
    ASSERT_TRUE(later.ok) << later.error;
    EXPECT_EQ(later.regions.maincpu[20], 2);
}

// --- the variant and the final check ------------------------------------

int check_runs = 0;
// Stands in for a set's final check. It puts the variant's text into the error, so the message
// proves that the variant was already chosen when the check ran, and it returns false so that the
// load has to pass that message on.
bool refusing_check(corvin::regions* regions, std::string* error)
{
    ++check_runs;
    *error = "variant check saw variant text " + regions->variant;
    return false;
}

TEST_F(loader, the_variants_identifying_file_switches_the_load_to_the_variant)
{
    std::vector<member> members = synthetic::members();
    // Four bytes made to have the CRC-32 that identifies the variant. The name and the other
    // members stay as they were.
    named(members, "syn-id").bytes = bytes_with_crc(synthetic::variant.identifying_crc, 4, 9);
    romset_load_result r = load_rom_set(synthetic::set, {zip("a.zip", members)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.regions.variant, "alt");
    EXPECT_EQ(r.regions.key, "syn") << "the key stays the given set's";

    // Changed copies, so the shared definitions stay as the other tests expect them. The set
    // points to this local variant, which therefore has to live through the loads below.
    romset variant = synthetic::variant;
    variant.post_load = refusing_check;
    romset set = synthetic::set;
    set.variant = &variant;
    // The counter is shared at namespace scope, so it starts from zero here and not from what an
    // earlier run left.
    check_runs = 0;
    EXPECT_EQ(load_rom_set(set, {zip("b.zip", members)}).error, "variant check saw variant text alt");
    EXPECT_EQ(check_runs, 1);

    // The missing list names the given set, not the variant.
    EXPECT_EQ(load_rom_set(set, {zip("c.zip", without(members, "syn-gxu"))}).error,
              "This isn't a complete Synthetic set (arcade set \"syn\"). Missing: syn-gxu.");
    EXPECT_EQ(check_runs, 1) << "no final check without a whole set";
}

// --- the I/O board BIOS ------------------------------------------------

TEST_F(loader, a_set_needs_its_bios)
{
    const std::vector<member> members = without(synthetic::members(), io_bios_file.name);
    EXPECT_EQ(load_rom_set(synthetic::set, {zip("a.zip", members)}).error,
              std::string("Missing or damaged Corvin I/O BIOS ") + io_bios_file.name + " (corvinio.zip).");

    // The same set with the other board: the first BIOS is no longer asked for, so the message
    // must name the second one and its zip.
    romset advanced = synthetic::set;
    advanced.variant = nullptr;
    advanced.needs_io_bios = false;
    advanced.needs_io_bios2 = true;
    EXPECT_EQ(load_rom_set(advanced, {zip("b.zip", members)}).error,
              std::string("Missing or damaged Advanced Corvin I/O BIOS ") + io_bios2_file.name + " (corvinio2.zip).");
    std::vector<member> with_advanced = members;
    with_advanced.push_back(member_for(io_bios2_file, 32));
    romset_load_result r = load_rom_set(advanced, {zip("c.zip", with_advanced)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.regions.ioboard2, with_advanced.back().bytes);
    // A BIOS the set doesn't need leaves its region empty.
    EXPECT_TRUE(r.regions.ioboard.empty());
}

}  // namespace
