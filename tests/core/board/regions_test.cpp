// The ROM-folder loader: required and optional region files, the message and
// status for a missing one, padding to full size, and the extended image.

#include "board_fixture.h"
#include "temp_dir.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using board_test::game8;
using test_support::temp_dir;

const std::array<const char*, 6> required_files = {"maincpu", "copro_tables", "polygons", "sndcpu", "pcm1", "pcm2"};
const std::array<const char*, 6> optional_files = {"copro_data", "gxu_program", "ioboard",
                                                   "ioboard2",   "mpegcpu",     "mpeg"};

std::vector<uint8_t> bytes_of(std::size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

void write_required(const temp_dir& dir, const char* skip = nullptr)
{
    uint8_t first = 1;
    for (const char* name : required_files) {
        if (!skip || std::strcmp(name, skip) != 0)
            dir.write(std::string(name) + ".bin", bytes_of(5, first));
        first = uint8_t(first + 0x10);
    }
}

const std::vector<uint8_t>& region_of(const corvin::regions& r, const char* name)
{
    for (const corvin::region_info& info : corvin::region_table)
        if (std::strcmp(info.name, name) == 0)
            return r.*info.member;
    throw std::invalid_argument(name);
}

TEST(regions, required_files_only_are_read_and_padded_to_full_size)
{
    temp_dir dir;
    write_required(dir);
    const corvin::regions r = load_regions(dir.path().string(), game8);

    EXPECT_EQ(r.key, game8);
    EXPECT_EQ(r.variant, "");
    uint8_t first = 1;
    for (const char* name : required_files) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t>& image = region_of(r, name);
        const std::vector<uint8_t> head(image.begin(), image.begin() + 5);
        EXPECT_EQ(head, bytes_of(5, first));
        first = uint8_t(first + 0x10);
    }
    // The program's tail reads as open bus, the data ROMs' as zero, so a short
    // file can never let a read run past its bytes.
    EXPECT_EQ(r.maincpu.size(), 0x2000000u);
    EXPECT_EQ(r.maincpu[5], 0xFF);
    EXPECT_EQ(r.maincpu.back(), 0xFF);
    EXPECT_EQ(r.copro_tables.size(), 0x40000u);
    EXPECT_EQ(r.polygons.size(), 0x1000000u);
    EXPECT_EQ(r.polygons[5], 0x00);
    EXPECT_EQ(r.sndcpu.size(), 0xC0000u);
    EXPECT_EQ(r.pcm1.size(), 0x400000u);
    EXPECT_EQ(r.pcm2.size(), 0x400000u);
    for (const char* name : optional_files)
        EXPECT_TRUE(region_of(r, name).empty()) << name;
}

TEST(regions, optional_files_are_read_when_present)
{
    temp_dir dir;
    write_required(dir);
    dir.write("copro_data.bin", bytes_of(3, 0xA0));
    dir.write("gxu_program.bin", bytes_of(100, 0));
    dir.write("mpeg.bin", bytes_of(7, 0xC0));
    const corvin::regions r = load_regions(dir.path().string(), game8);

    EXPECT_EQ(r.copro_data.size(), 0x200000u);
    EXPECT_EQ(r.copro_data[2], 0xA2);
    EXPECT_EQ(r.copro_data[3], 0x00);
    // The geometry program keeps its own size: that size picks the processor.
    EXPECT_EQ(r.gxu_program, bytes_of(100, 0));
    EXPECT_EQ(r.mpeg, bytes_of(7, 0xC0));
    EXPECT_TRUE(r.ioboard.empty());
    EXPECT_TRUE(r.ioboard2.empty());
    EXPECT_TRUE(r.mpegcpu.empty());
}

TEST(regions, an_empty_optional_file_stays_absent)
{
    temp_dir dir;
    write_required(dir);
    dir.write("ioboard.bin", std::vector<uint8_t>{});
    EXPECT_TRUE(load_regions(dir.path().string(), game8).ioboard.empty());
}

class missing_region : public ::testing::TestWithParam<const char*> {};

TEST_P(missing_region, ends_the_program_with_status_1_and_the_hint)
{
    // The child must see this test's folder, so it is forked, not re-run.
    GTEST_FLAG_SET(death_test_style, "fast");
    temp_dir dir;
    write_required(dir, GetParam());
    const std::string folder = dir.path().string();
    const std::string expected = "missing " + folder + "/" + GetParam() + ".bin \\(make test-roms\\)";
    EXPECT_EXIT(load_regions(folder, game8), ::testing::ExitedWithCode(1), expected);
}

INSTANTIATE_TEST_SUITE_P(each_required_file, missing_region, ::testing::ValuesIn(required_files));

// ---------------------------------------------------------------------------
// The extended program image
// ---------------------------------------------------------------------------

// CRC-32 (reflected, polynomial 0xEDB88320) table, for steering a block to a
// chosen CRC by its last four bytes.
std::array<uint32_t, 256> crc_table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

// Rewrites the last four bytes of image[offset, offset + size) so that the
// block's CRC-32 (as zlib computes it, from 0) is `target`. Each table entry's
// top byte is unique, so the four table indexes are found backwards from the
// target register; the bytes then follow forwards from the prefix's register.
void force_crc(std::vector<uint8_t>& image, std::size_t offset, std::size_t size, uint32_t target)
{
    static const std::array<uint32_t, 256> table = crc_table();
    uint8_t* block = image.data() + offset;
    std::array<uint8_t, 4> index{};
    uint32_t reg = ~target;
    for (int i = 3; i >= 0; --i) {
        for (uint32_t k = 0; k < 256; ++k) {
            if ((table[k] >> 24) == (reg >> 24)) {
                index[i] = uint8_t(k);
                break;
            }
        }
        reg = (reg ^ table[index[i]]) << 8;
    }
    reg = ~uint32_t(crc32(0, block, uInt(size - 4)));
    for (int i = 0; i < 4; ++i) {
        block[size - 4 + i] = uint8_t((reg ^ index[i]) & 0xFF);
        reg = (reg >> 8) ^ table[index[i]];
    }
}

constexpr uint32_t crc_a = 0x8678F78D;
constexpr uint32_t crc_b = 0x4AECBA14;

std::vector<uint8_t> extended_image(std::size_t size)
{
    std::vector<uint8_t> image(0x1000000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 13 + (i >> 11));
    force_crc(image, 0xFC0000, 0x20000, crc_a);
    force_crc(image, 0xFE0000, 0x20000, crc_b);
    image.resize(size);
    return image;
}

TEST(regions, forced_blocks_carry_the_chosen_crcs)
{
    const std::vector<uint8_t> image = extended_image(0x1000000);
    EXPECT_EQ(crc32(0, image.data() + 0xFC0000, 0x20000), crc_a);
    EXPECT_EQ(crc32(0, image.data() + 0xFE0000, 0x20000), crc_b);
}

struct extended_case {
    const char* name;
    std::size_t size;
    std::string_view key;
    std::size_t spoil;  // offset of a byte to change, 0 = none
    const char* variant;
};

class extended_image_test : public ::testing::TestWithParam<extended_case> {};

TEST_P(extended_image_test, is_recognised_by_its_two_block_crcs)
{
    const extended_case& c = GetParam();
    temp_dir dir;
    write_required(dir);
    std::vector<uint8_t> image = extended_image(c.size);
    if (c.spoil)
        image[c.spoil] ^= 1;
    dir.write("maincpu.bin", image);
    const corvin::regions r = load_regions(dir.path().string(), c.key);
    EXPECT_EQ(r.variant, c.variant);
    // Recognising the image does not change it.
    EXPECT_EQ(0, std::memcmp(r.maincpu.data(), image.data(), image.size()));
}

INSTANTIATE_TEST_SUITE_P(
    cases, extended_image_test,
    ::testing::Values(extended_case{"exactly_16_mib", 0x1000000, "kv", 0, "extended"},
                      extended_case{"larger_image", 0x1000000 + 0x100000, "kv", 0, "extended"},
                      extended_case{"one_byte_short", 0xFFFFFF, "kv", 0, ""},
                      extended_case{"another_game", 0x1000000, "kvx", 0, ""},
                      extended_case{"first_block_spoiled", 0x1000000, "kv", 0xFC0010, ""},
                      extended_case{"second_block_spoiled", 0x1000000, "kv", 0xFFFFFF, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
