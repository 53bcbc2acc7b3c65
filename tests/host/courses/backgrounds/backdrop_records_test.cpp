/*
 * Checks how backdrop records are found in a program image: what a good record yields, which
 * malformed ones are passed over, and what a name depends on. Each test lays out records with
 * add_record, in some cases alters or cuts the bytes, and scans the result through find. Expected
 * bank colours come from bank_colour, the formula that also wrote them.
 */
#include "host/courses/backgrounds/backdrop_records.h"

#include "backdrop_image.h"
#include "core/common/sha1.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace backdrop_test;

std::vector<backdrop_art> find(const std::vector<uint8_t>& img) { return find_backdrop_arts(img.data(), img.size()); }

TEST(backdrop_records, a_record_gives_its_banks_name_palette_bank_and_colours)
{
    // 0x40 bytes of filler put the record away from offset 0. Its pointers count from its own
    // address, not from the image's start, so they must still resolve.
    std::vector<uint8_t> img(0x40, 0xEE);
    record_layout s;
    s.banks = 2;
    // A palette bank is 32 bytes of address here, so this one is bank 5.
    s.palette = 0x900000 + 5 * 32;
    s.colours = 3;
    add_record(img, 0x40, s);

    const auto arts = find(img);
    ASSERT_EQ(1u, arts.size());
    const backdrop_art& a = arts[0];
    EXPECT_EQ(2, a.bank_count);
    EXPECT_EQ(5, a.first_bank);
    // Two banks of 8 slices with 32 colours each make 512 entries.
    ASSERT_EQ(2u * 256, a.banks.size());
    // Bank j is slice 0's 32 colours of bank j, then slice 1's, ...
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ(bank_colour(s, j, k, i), a.banks[std::size_t(256 * j + 32 * k + i)]) << j << "," << k << "," << i;
    // The name is the SHA-1 of the bank words stored low byte first, written as 40 hex digits.
    std::vector<uint8_t> stored;
    for (uint16_t v : a.banks) {
        stored.push_back(uint8_t(v));
        stored.push_back(uint8_t(v >> 8));
    }
    EXPECT_EQ(sha1::hex_of(stored.data(), stored.size()), a.name);
    EXPECT_EQ(40u, a.name.size());
    ASSERT_EQ(3u, a.colours.size());
    // add_record writes 0x8000 | i as colour i, so entry 1 is 0x8001 before widening.
    EXPECT_EQ(board_colour_rgb(0x8001), a.colours[1]);
}

// Five bits widen as v * 8 + v / 4, so 31 gives 255 and 16 gives 132 (0x84). Without bit 15 the
// result is halved, and 255 becomes 127 (0x7F).
TEST(backdrop_records, board_colours_widen_to_eight_bits_and_halve_without_bit_15)
{
    struct row {
        uint16_t v;
        uint32_t rgb;
    };
    const row rows[] = {
        {0x801F, 0xFF0000},                  // red 31 -> 31 * 8 + 7
        {0x001F, 0x7F0000},                  // the same at half brightness
        {0x8000 | 16 << 5, 0x008400},        // green 16 -> 128 + 4
        {0x8000 | 1 << 10, 0x000008},        // blue 1 -> 8
        {0x7FFF, 0x7F7F7F},
        {0xFFFF, 0xFFFFFF},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.rgb, board_colour_rgb(r.v)) << std::hex << r.v;
}

// Each row spoils one field of an otherwise good record, so the row's reason is the one that gets
// it skipped.
TEST(backdrop_records, broken_records_are_skipped_and_the_scan_goes_on)
{
    struct row {
        const char* why;
        std::function<void(record_layout&)> change;
    };
    const row rows[] = {
        {"slices disagree on n", [](record_layout& s) { s.slice_banks[5] = 3; }},
        {"palette not a multiple of 32", [](record_layout& s) { s.palette = 0x900010; }},
        {"palette above the range", [](record_layout& s) { s.palette = 0x904000; }},
        {"no colours", [](record_layout& s) { s.colours = 0; }},
        {"too many colours", [](record_layout& s) { s.colours = 2049; }},
        {"49 banks", [](record_layout& s) { s.banks = 49; }},
        {"slice marker not 32", [](record_layout& s) { s.slice_marker = 31; }},
        {"own address beyond the range", [](record_layout& s) { s.self = 0x200000; }},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> img;
        record_layout bad;
        r.change(bad);
        std::size_t end = add_record(img, 0, bad);
        record_layout good;
        // The seed makes the good record's first colour 7 where the bad one has 0, which tells the
        // two apart below.
        good.colour_seed = 7;
        // Rounds up to an even offset, since a record at an odd one would not be found.
        add_record(img, end + (end & 1), good);
        const auto arts = find(img);
        ASSERT_EQ(1u, arts.size()) << r.why;
        EXPECT_EQ(7, arts[0].banks[0]) << r.why << ": the good record after it";
    }
}

TEST(backdrop_records, addresses_and_sizes_must_stay_inside_the_image)
{
    record_layout s;
    std::vector<uint8_t> img;
    const std::size_t end = add_record(img, 0, s);
    // The whole image is found first, so each failure below comes from its own change.
    ASSERT_EQ(1u, find(img).size());

    std::vector<uint8_t> cut(img.begin(), img.begin() + long(end - 1));
    EXPECT_TRUE(find(cut).empty()) << "the last slice's colours run past the end";

    std::vector<uint8_t> below = img;
    // Slice pointers start at offset 12, 4 bytes each, which puts slice 3's at 24.
    put32(below, 12 + 4 * 3, s.self - 2);  // slice 3 before the record's own address
    EXPECT_TRUE(find(below).empty());

    std::vector<uint8_t> odd(1, 0);
    odd.insert(odd.end(), img.begin(), img.end());
    EXPECT_TRUE(find(odd).empty()) << "records sit at even offsets";

    // 47 bytes is one short of the 48 that come before the colour block.
    EXPECT_TRUE(find(std::vector<uint8_t>(img.begin(), img.begin() + 47)).empty());
}

TEST(backdrop_records, identical_banks_give_the_same_name)
{
    std::vector<uint8_t> img;
    record_layout a, b;
    b.palette = 0x900200;  // another palette: the name only follows the banks
    std::size_t end = add_record(img, 0, a);
    add_record(img, end, b);
    const auto arts = find(img);
    ASSERT_EQ(2u, arts.size());
    EXPECT_EQ(arts[0].name, arts[1].name);
    // The default palette 0x900040 is bank 2 and 0x900200 is bank 16.
    EXPECT_NE(arts[0].first_bank, arts[1].first_bank);
}

}  // namespace
