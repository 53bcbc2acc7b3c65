#pragma once

// A small reader of the zip files that ROM sets come in: the whole file is
// held in memory, its central directory is read into a list of entries, and
// single entries are extracted on demand with their sizes and CRC-32
// checked. Stored and deflated entries, 32-bit sizes and offsets, one disk.
// A zip is outside input: no size, offset or count in it can make the
// reader look outside the file or allocate more than its limits.

#include <cstdint>
#include <string>
#include <vector>

struct zip_entry {
    std::string name;  // the stored name after its last "/" (empty for a folder)
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t size = 0;  // uncompressed
    uint32_t local_offset = 0;
    uint16_t method = 0;
};

struct zip_archive {
    static constexpr uint64_t largest_zip = 256ull << 20;
    static constexpr uint64_t largest_entry = 64ull << 20;

    std::vector<uint8_t> data;  // the whole file
    std::vector<zip_entry> entries;

    // Reads the file and its central directory; false when it is no usable
    // zip (missing, under 22 bytes, over 256 MiB, no end record, or a
    // directory that runs out of the file).
    bool read(const std::string& path);
    // The same for a zip already in memory.
    bool read_bytes(std::vector<uint8_t> bytes);

    // Puts the entry's uncompressed bytes into `out` (resized to its size);
    // false when the entry cannot be extracted intact. `out` may be reused.
    bool extract(const zip_entry& entry, std::vector<uint8_t>& out) const;
};
