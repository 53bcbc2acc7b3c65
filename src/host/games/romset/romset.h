#pragma once

// ROM set definitions: one arcade game's ROM files as the arcade ROM-set
// catalogue names and packs them (the zip, each file's name, CRC-32 and size)
// and where each file's bytes go in the board's ROM regions. All of it is
// constant data fixed at build time; the registry holds the sets by name.

#include "core/board/corvin.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The twelve ROM regions of a set, in `romset::regions` order. Kinds 3 and 4
// are checked only: their files must be present and intact, their bytes
// are dropped.
struct region_kind {
    enum : int32_t {
        maincpu,
        copro_tables,
        copro_data,
        checked_only_a,
        checked_only_b,
        sndcpu,
        pcm1,
        pcm2,
        polygons,
        gxu_program,
        mpegcpu,
        mpeg,
        count
    };
};

// How a file's bytes are placed from its offset on (byte n of the file is
// F[n], region byte r is R[r]).
struct rom_layout {
    enum : uint32_t {
        contiguous,         // R[offset + n] = F[n]
        byte_interleave_2,  // R[offset + 2n] = F[n]: the even or odd bytes of 16-bit words
        word_interleave_4,  // R[offset + 4k + j] = F[2k + j], j = 0, 1: one half of each 32-bit word
        word_swap,          // R[offset + 2k] = F[2k + 1], R[offset + 2k + 1] = F[2k]
        byte_interleave_4,  // R[offset + 4n] = F[n]: one byte of each 32-bit word
    };
};

// One file of a set. A file with `size_known` is matched by name and size
// (its content may differ from `crc`); any other file by its CRC-32.
struct rom_file {
    const char* name;  // the name inside the zip
    uint32_t crc;
    int32_t region;  // a region_kind
    uint32_t offset;
    uint32_t layout;  // a rom_layout
    const char* alt_name = nullptr;  // a second accepted name
    uint64_t size = 0;
    bool size_known = false;
};

// An optional file found by its exact name that grows a region: the region
// is grown to `limit` bytes, and offset + the file's size must not exceed it.
struct extra_rom_file {
    const char* name;
    int32_t region;
    uint64_t offset;
    uint64_t limit;
};

// A geometry program that a set takes whole from one of its zips.
struct gxu_program_file {
    const char* name;
    uint32_t crc;
    const char* message;  // the error when it is missing or damaged
};

struct romset {
    struct region_spec {
        uint64_t size;  // bytes
        uint8_t fill;   // the byte the region starts filled with
    };

    std::string_view name;       // the set's key, also the game's key in the game registry
    const char* zip_name;        // "kv.zip"
    const char* catalogue_name;  // the set's name in the catalogue, quoted in messages
    const char* title;           // the human title of dialogs and messages
    std::array<region_spec, region_kind::count> regions;
    const rom_file* files;
    std::size_t file_count;
    // The CRC-32 of a file that only this set has: a zip holding it is this
    // set. 0 for a set that is never recognised that way.
    uint32_t identifying_crc;
    const ::gxu_program_file* gxu_program_file = nullptr;
    bool needs_io_bios = false;   // needs the I/O board BIOS of corvinio.zip
    bool needs_io_bios2 = false;  // needs the advanced I/O board BIOS of corvinio2.zip instead
    // A second set for a modified program of the same game: a load whose
    // zips hold the variant's identifying file uses the variant's files.
    const romset* variant = nullptr;
    const char* variant_key = nullptr;  // the regions' variant text when this set is used
    // A last check of the assembled regions; false rejects the set with the
    // error it wrote.
    bool (*post_load)(corvin::regions* regions, std::string* error) = nullptr;
    const extra_rom_file* extra_files = nullptr;
    std::size_t extra_count = 0;

    // Whether the zip at `path` is this set (or its variant): it holds an
    // entry with the identifying CRC-32. False for an unreadable or empty zip.
    bool zip_is_romset(const std::string& path) const;
};

// The BIOS zip that a set needs beside its own: "corvinio2.zip" with
// `needs_io_bios2`, else "corvinio.zip".
const char* bios_zip_name(const romset& set);

// The board's own ROM files, which every load checks before the set's.
extern const std::array<rom_file, 7> common_board_files;
// The two input/output boards' BIOS files (their regions are not used).
extern const rom_file io_bios_file;
extern const rom_file io_bios2_file;

// Kartova: the arcade set (registered), the extended program's set (its
// variant) and the set of built course packs.
extern const romset kv_arcade_set;
extern const romset kv_extended_set;
extern const romset kv_pack_set;
extern const romset* const course_pack_romset;

// Brawlka: the arcade set (registered).
extern const romset bk_arcade_set;
// Nebrix: the arcade set (registered).
extern const romset nbx_arcade_set;
// Skyrend: the arcade set (registered).
extern const romset skyrend_arcade_set;

// The registry of sets by name.
void register_romset(const romset& set);  // a name registered twice aborts
const romset* find_romset(std::string_view name);
std::vector<const romset*> all_romsets();

// One static object of this per registered set.
struct romset_registration {
    explicit romset_registration(const romset& set) { register_romset(set); }
};
