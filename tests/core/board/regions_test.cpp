// The ROM-folder loader: required and optional region files, the message and
// status for a missing one or one the loader cannot take, the board's padding
// of its regions, and the extended image.

#include "board_fixture.h"
#include "fault_injection.h"
#include "temp_dir.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

using board_test::game8;
using board_test::make_board;
using board_test::tiny_regions;
using fault_injection::fault;
using fault_injection::scoped_fault;
using test_support::temp_dir;
namespace fs = std::filesystem;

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

TEST(regions, required_files_only_are_read_as_they_are)
{
    temp_dir dir;
    write_required(dir);
    const corvin::regions r = load_regions(dir.path().string(), game8);

    EXPECT_EQ(r.key, game8);
    EXPECT_EQ(r.variant, "");
    uint8_t first = 1;
    for (const char* name : required_files) {
        EXPECT_EQ(region_of(r, name), bytes_of(5, first)) << name;
        first = uint8_t(first + 0x10);
    }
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

    EXPECT_EQ(r.copro_data, bytes_of(3, 0xA0));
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

// A folder or a device under an optional region's name is no region file:
// the region is absent, as with no file at all.
TEST(regions, an_optional_name_that_is_no_file_leaves_the_region_absent)
{
    temp_dir dir;
    write_required(dir);
    fs::create_directory(dir / "ioboard.bin");
    fs::create_symlink("/dev/zero", dir / "mpeg.bin");
    const corvin::regions r = load_regions(dir.path().string(), game8);
    EXPECT_TRUE(r.ioboard.empty());
    EXPECT_TRUE(r.mpeg.empty());
}

// The board pads its regions however they were loaded, so that a reader of
// a short image sees fill past its end; the program only as far as the map
// reaches it (the banked window's bank 7 ends at 0x1800000). The polygons
// ROM keeps its own size: its readers bound their reads by it.
TEST(regions, the_board_pads_each_region_to_its_place_whatever_loaded_it)
{
    temp_dir dir;
    write_required(dir);
    dir.write("copro_data.bin", bytes_of(3, 0xA0));
    dir.write("gxu_program.bin", bytes_of(100, 0));
    corvin::regions from_folder = load_regions(dir.path().string(), game8);
    corvin::regions built_in_memory = tiny_regions();
    built_in_memory.copro_data = bytes_of(3, 0xA0);
    built_in_memory.gxu_program = bytes_of(100, 0);

    for (corvin::regions* r : {&from_folder, &built_in_memory}) {
        const std::vector<uint8_t> head(r->maincpu.begin(), r->maincpu.begin() + 5);
        const std::vector<uint8_t> polygons = r->polygons;
        auto board = make_board(std::move(*r));
        const corvin::regions& roms = board->roms;
        EXPECT_EQ(roms.maincpu.size(), 0x1800000u);
        EXPECT_EQ(std::vector<uint8_t>(roms.maincpu.begin(), roms.maincpu.begin() + 5), head);
        EXPECT_EQ(roms.maincpu.back(), 0xFF);
        EXPECT_EQ(roms.copro_tables.size(), 0x40000u);
        EXPECT_EQ(roms.copro_data.size(), 0x200000u);
        EXPECT_EQ(roms.copro_data[2], 0xA2);
        EXPECT_EQ(roms.copro_data[3], 0x00);
        EXPECT_EQ(roms.polygons, polygons);
        EXPECT_EQ(roms.sndcpu.size(), 0xC0000u);
        EXPECT_EQ(roms.pcm1.size(), 0x400000u);
        EXPECT_EQ(roms.pcm2.size(), 0x400000u);
        // The geometry program's size picks the processor; absent stays absent.
        EXPECT_EQ(roms.gxu_program, bytes_of(100, 0));
        EXPECT_TRUE(roms.ioboard.empty());
        // The 3D and geometry code read the padded images.
        EXPECT_EQ(board->pointers.polygons, roms.polygons.data());
        EXPECT_EQ(board->pointers.copro_tables, roms.copro_tables.data());
    }
}

TEST(regions, an_image_already_past_its_place_is_not_cut)
{
    corvin::regions r = tiny_regions();
    r.maincpu.assign(0x2000000, 0x5A);  // as a ROM set's loader assembles it
    auto board = make_board(std::move(r));
    EXPECT_EQ(board->roms.maincpu.size(), 0x2000000u);
    EXPECT_EQ(board->roms.maincpu.back(), 0x5A);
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

INSTANTIATE_TEST_SUITE_P(each_required_file, missing_region, ::testing::ValuesIn(required_files),
                         [](const auto& info) { return std::string(info.param); });

// A region path that holds something the loader cannot take ends the program
// with one line saying what and status 1, never with an exception.
struct bad_region_case {
    const char* name;
    const char* file;
    std::function<void(const fs::path& path)> arrange;
    std::optional<fault> injected;
    std::string (*message)(const std::string& path);
};
void PrintTo(const bad_region_case& c, std::ostream* os) { *os << c.name; }

std::string missing_message(const std::string& path) { return "missing " + path + " \\(make test-roms\\)\n"; }

void make_sparse(const fs::path& path, std::uintmax_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).put('\0');
    fs::resize_file(path, size);
}

const bad_region_case bad_region_cases[] = {
    {"folder", "maincpu",
     [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
     },
     {}, missing_message},
    {"device", "pcm1",
     [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
     },
     {}, missing_message},
    {"pipe", "polygons",
     [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
     },
     {}, missing_message},
    {"unreadable", "sndcpu", {}, fault::open_fails, missing_message},
    // A read that stops early leaves a hole the padding would hide.
    {"short_read", "copro_tables", [](const fs::path& p) { make_sparse(p, 100); }, fault::read_ends_early,
     [](const std::string& path) { return "couldn't read " + path + " \\(100 bytes\\)\n"; }},
    {"program_past_the_map", "maincpu", [](const fs::path& p) { make_sparse(p, 0x1800001); }, {},
     [](const std::string& path) { return "too large " + path + " \\(25165825 bytes, at most 25165824\\)\n"; }},
    {"optional_past_its_place", "copro_data", [](const fs::path& p) { make_sparse(p, 0x400001); }, {},
     [](const std::string& path) { return "too large " + path + " \\(4194305 bytes, at most 4194304\\)\n"; }},
};

class bad_region : public ::testing::TestWithParam<bad_region_case> {};

TEST_P(bad_region, ends_the_program_with_status_1_and_says_why)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const bad_region_case& c = GetParam();
    temp_dir dir;
    write_required(dir);
    const fs::path path = dir / (std::string(c.file) + ".bin");
    if (c.arrange)
        c.arrange(path);
    const std::string folder = dir.path().string();
    EXPECT_EXIT(
        {
            std::optional<scoped_fault> f;
            if (c.injected)
                f.emplace(*c.injected, path.string());
            load_regions(folder, game8);
        },
        ::testing::ExitedWithCode(1), "^" + c.message(path.string()) + "$");
}

INSTANTIATE_TEST_SUITE_P(cases, bad_region, ::testing::ValuesIn(bad_region_cases),
                         [](const auto& info) { return std::string(info.param.name); });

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
