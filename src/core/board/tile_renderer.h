#pragma once

// The tile video's memories and change bookkeeping: tile RAM (four 64 x 64
// tile maps, per-line scroll tables, scroll registers, window masks) and
// character RAM (16,384 characters of 8 x 8 four-bit pixels). The memory map
// writes them and marks what changed; decoding into pages and drawing layers
// read these marks and version numbers to redo only what a write touched.

#include <array>
#include <cstdint>
#include <vector>

class tile_renderer {
public:
    static constexpr uint32_t tile_ram_words = 0x8000;
    static constexpr uint32_t char_ram_words = 0x40000;
    static constexpr uint32_t tile_count = 0x4000;       // 4 maps x 64 x 64 tiles
    static constexpr uint32_t character_count = 0x4000;  // 32 bytes each
    static constexpr uint32_t line_tables = 0x4000;      // word index of the per-line tables
    static constexpr uint32_t scroll_registers = 0x5000;
    static constexpr uint32_t mask_tables = 0x6000;

    tile_renderer();

    // Merges a word into tile RAM by lane mask; a change marks the tile or
    // bumps the version of the table or register it belongs to. Returns
    // whether the word changed.
    bool write_tile_ram(uint32_t word, uint16_t value, uint16_t mask);

    // Merges a word into character RAM; a change marks its character.
    bool write_char_ram(uint32_t word, uint16_t value, uint16_t mask);

    uint64_t char_ram_changes = 0;
    std::vector<uint16_t> char_ram;
    std::vector<uint16_t> tile_ram;
    int32_t x_offset = 0;
    std::array<std::vector<uint16_t>, 4> pixel_pages;
    std::array<std::vector<uint8_t>, 4> priority_pages;
    const uint32_t* palette = nullptr;
    bool full_rebuild = true;
    uint64_t version_counter = 0;
    std::array<uint64_t, 4> page_version{};
    std::array<uint64_t, 4> line_table_version{};
    std::array<uint64_t, 8> scroll_version{};
    std::array<uint64_t, 2> mask_version{};
    std::vector<uint8_t> tile_dirty;
    std::vector<uint8_t> char_dirty;
    bool tiles_dirty = false;
    bool chars_dirty = false;
};
