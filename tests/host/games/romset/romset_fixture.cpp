/*
 * Builds the inputs of the ROM set tests. Archives come from external programs started through
 * platform::run_process: write_zip stages member contents as files and hands their paths to a
 * Python script, while run_infozip passes its arguments to the zip tool. Contents are made to
 * order: member_for takes a name and CRC-32 from a file table, and bytes_with_crc fills a buffer
 * from a seeded generator, then forces that CRC. The synthetic set and its variant are static
 * tables, and synthetic::members turns the set's table into members.
 */
#include "romset_fixture.h"

#include "crc_forge.h"
#include "host/system/platform/process.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <random>

namespace romset_test {

namespace fs = std::filesystem;

const std::vector<named_style>& zip_styles()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. 65,535 is the largest comment length the zip format's 16-bit field can hold.
    static const std::vector<named_style> styles = {
        {"deflated", {}},
        {"stored", {.deflated = false}},
        {"deflated with data descriptors", {.descriptors = true}},
        {"stored with data descriptors", {.deflated = false, .descriptors = true}},
        {"a 65,535-byte comment", {.comment = 65535}},
    };
    return styles;
}

void write_zip(const fs::path& path, const std::vector<member>& members, zip_style style)
{
    test_support::temp_dir staging;
    fs::create_directories(path.parent_path());
    std::vector<std::string> argv = {PYTHON3, MAKE_ZIP_SCRIPT, path.string(), style.deflated ? "--deflated" : "--stored"};
    if (style.descriptors)
        argv.push_back("--stream");
    if (style.comment) {
        argv.push_back("--comment");
        argv.push_back(std::to_string(style.comment));
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const member& m = members[i];
        if (!m.name.empty() && m.name.back() == '/') {
            argv.push_back(m.name);
            continue;
        }
        // Staged under its index (m0, m1 and so on), so slashes or repeats in member names do not
        // matter to the staging folder.
        const fs::path file = staging.write("m" + std::to_string(i), m.bytes);
        argv.push_back(m.name + "=" + file.string());
    }
    const platform::process_output run = platform::run_process(argv);
    // A failed ASSERT returns from this function alone: the caller carries on, with the test
    // already marked as failed.
    ASSERT_TRUE(run.started && run.exit_status == 0) << "python's zipfile could not write " << path;
}

void run_infozip(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {ZIP_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const platform::process_output run = platform::run_process(argv);
    ASSERT_TRUE(run.started && run.exit_status == 0) << "zip failed";
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) { return uint32_t(crc32(0, bytes.data(), uInt(bytes.size()))); }

std::vector<uint8_t> bytes_with_crc(uint32_t crc, std::size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    test_support::force_crc(bytes, crc);
    return bytes;
}

member member_for(const rom_file& file, std::size_t size, uint32_t seed)
{
    // Mixing in the CRC gives files that share a seed, as in board_members, different generator
    // seeds when their CRCs differ.
    return {file.name, bytes_with_crc(file.crc, size, seed ^ file.crc)};
}

std::vector<member> board_members()
{
    std::vector<member> members;
    for (const rom_file& f : common_board_files)
        members.push_back(member_for(f));
    members.push_back(member_for(io_bios_file));
    return members;
}

namespace {

using L = rom_layout;
using R = region_kind;

// Indexed by region_kind. In the first region syn-even and syn-odd interleave over bytes 0 to 11
// and syn-id takes 12 to 15, which leaves 16 to 19 to the 0xFF fill.
constexpr std::array<romset::region_spec, region_kind::count> synthetic_regions = {{
    {20, 0xFF}, {8, 0x00}, {16, 0x00}, {8, 0x00}, {8, 0x00}, {8, 0x00},
    {0, 0x00},  {0, 0x00}, {12, 0x00}, {4, 0x00}, {0, 0x00}, {0, 0x00},
}};

// Made-up names and CRC-32 values.
constexpr rom_file synthetic_files[] = {
    {"syn-even", 0x5E000001, R::maincpu, 0, L::byte_interleave_2},
    {"syn-odd", 0x5E000002, R::maincpu, 1, L::byte_interleave_2},
    {"syn-id", 0x5E000003, R::maincpu, 12, L::contiguous},
    {"syn-geo", 0x5E000004, R::copro_data, 1, L::byte_interleave_4},
    {"syn-sound", 0x5E000005, R::sndcpu, 0, L::word_swap},
    {"syn-poly-a", 0x5E000006, R::polygons, 0, L::word_interleave_4},
    {"syn-poly-b", 0x5E000007, R::polygons, 2, L::word_interleave_4},
    {"syn-gxu", 0x5E000008, R::gxu_program, 0, L::contiguous},
};
// Parallel to synthetic_files: members() reads both with one index, so a file added there needs
// its size here.
constexpr std::size_t synthetic_sizes[] = {6, 6, 4, 4, 8, 6, 6, 4};

constexpr std::array<rom_file, 8> variant_files = [] {
    std::array<rom_file, 8> files{};
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i] = synthetic_files[i];
    // Slot 2 is syn-id. The variant's identifying_crc is read from this same slot, so the two
    // cannot drift apart.
    files[2].crc = 0x5E0000F3;
    return files;
}();

}  // namespace

const romset synthetic::variant = {
    .name = "syn",
    .zip_name = "syn.zip",
    .catalogue_name = "syn",
    .title = "Synthetic Variant",
    .regions = synthetic_regions,
    .files = variant_files.data(),
    .file_count = variant_files.size(),
    .identifying_crc = variant_files[2].crc,
    .needs_io_bios = true,
    .variant_key = "alt",
};

const romset synthetic::set = {
    .name = "syn",
    .zip_name = "syn.zip",
    .catalogue_name = "syn",
    .title = "Synthetic",
    .regions = synthetic_regions,
    .files = synthetic_files,
    .file_count = std::size(synthetic_files),
    .identifying_crc = synthetic_files[2].crc,
    .needs_io_bios = true,
    .variant = &synthetic::variant,
};

std::vector<member> synthetic::members()
{
    std::vector<member> members = board_members();
    for (std::size_t i = 0; i < std::size(synthetic_files); ++i)
        members.push_back(member_for(synthetic_files[i], synthetic_sizes[i], uint32_t(i)));
    return members;
}

}  // namespace romset_test
