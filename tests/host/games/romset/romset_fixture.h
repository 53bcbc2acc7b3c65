#pragma once

// Shared pieces of the ROM set tests: zips made by outside tools (Python's
// zipfile and Info-ZIP's zip), file contents with a chosen CRC-32, the
// board's common files and BIOS as zip members, and a small synthetic set.

#include "host/games/romset/romset.h"
#include "temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace romset_test {

struct member {
    std::string name;  // ending in "/" for a folder entry
    std::vector<uint8_t> bytes;
};

struct zip_style {
    bool deflated = true;
    bool descriptors = false;  // data descriptors after each member's data
    int comment = 0;           // bytes of archive comment
};

// Every way of writing a zip the tests try, each with its name.
struct named_style {
    const char* why;
    zip_style style;
};
const std::vector<named_style>& zip_styles();

// Writes a zip with Python's zipfile (making its folder); fails the test
// when that fails.
void write_zip(const std::filesystem::path& path, const std::vector<member>& members, zip_style style = {});

// Runs Info-ZIP's zip with these arguments (for example "-q", "-j", paths).
void run_infozip(const std::vector<std::string>& arguments);

// `size` (at least 4) pseudo-random bytes from `seed` whose CRC-32 is `crc`.
std::vector<uint8_t> bytes_with_crc(uint32_t crc, std::size_t size, uint32_t seed);

uint32_t crc_of(const std::vector<uint8_t>& bytes);

// A file of a set's table as a member, under its own name, with its CRC-32.
member member_for(const rom_file& file, std::size_t size = 16, uint32_t seed = 1);

// The board's seven common files and the I/O board BIOS.
std::vector<member> board_members();

// A small made-up set (key "syn") with tiny regions, every layout, and a
// variant recognised by its own identifying file. Its files, in order:
//   region 0 (maincpu, 20 bytes of 0xFF): "syn-even" (6 bytes) at 0 and
//     "syn-odd" (6) at 1, byte_interleave_2; "syn-id" (4) at 12, contiguous,
//     the identifying file
//   region 2 (copro_data, 16 bytes): "syn-geo" (4) at 1, byte_interleave_4
//   region 5 (sndcpu, 8 bytes): "syn-sound" (8), word_swap
//   region 8 (polygons, 12 bytes): "syn-poly-a" (6) at 0 and "syn-poly-b" (6)
//     at 2, word_interleave_4
//   region 9 (gxu_program, 4 bytes): "syn-gxu" (4)
// Regions 1, 3 and 4 take the board's common files (8 bytes each).
struct synthetic {
    static const romset set;      // needs the I/O board BIOS
    static const romset variant;  // another "syn-id" CRC-32; variant text "alt"
    // The common files, the BIOS and every file of `set`, in table order.
    static std::vector<member> members();
};

}  // namespace romset_test
