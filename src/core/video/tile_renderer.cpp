/*
 * Keeps the RAM images behind the tile pages and turns them into pixels only on demand. The two
 * write methods merge a word, ignore writes that change nothing, and either set a dirty mark or
 * give a table or register a new version. No pixel moves until update_tiles, which widens
 * character marks to the tiles showing them, decodes those tiles, stamps the changed pages and
 * clears the marks. One counter supplies all the versions, so a newer stamp is larger than any
 * older one.
 */
#include "core/video/tile_renderer.h"

#include <algorithm>

// Memories, change marks and the decoding of tile maps into pages.

namespace {

constexpr uint32_t character_mask = 0x3FFF;  // tile word bits 0-13
constexpr int bank_shift = 7;                // tile word bits 7-14, shared with the character number
constexpr uint32_t bank_mask = 0xFF;
constexpr int priority_shift = 15;
constexpr int words_per_character = 16;  // 8 rows of two 16-bit words
constexpr int tiles_per_row = 64;

}  // namespace

tile_renderer::tile_renderer()
    : char_ram(char_ram_words, 0), tile_ram(tile_ram_words, 0), tile_dirty(tile_count, 0),
      char_dirty(character_count, 0)
{
}

bool tile_renderer::write_tile_ram(uint32_t word, uint16_t value, uint16_t mask)
{
    // The size is a power of two, so the mask wraps the index into the vector: word 0x8001 lands
    // on word 1.
    word &= tile_ram_words - 1;
    const uint16_t old = tile_ram[word];
    // Bits set in the mask come from the new value: old 0x1234, value 0xABCD and mask 0xFF00 give
    // 0xAB34.
    const uint16_t merged = uint16_t((value & mask) | (old & ~mask));
    if (merged == old)
        return false;
    tile_ram[word] = merged;
    if (word < line_tables) {
        tile_dirty[word] = 1;
        tiles_dirty = true;
    } else if (word < line_tables + 4 * line_table_words) {
        // Tables are 0x200 words long, so the shift by 9 yields the map: word 0x4200 belongs to
        // map 1.
        line_table_version[(word - line_tables) >> 9] = ++version_counter;
    } else if (word >= scroll_registers && word < scroll_registers + 8) {
        scroll_version[word - scroll_registers] = ++version_counter;
    } else if (word >= mask_tables && word < mask_tables + 2 * mask_table_words) {
        mask_version[(word - mask_tables) >> 11] = ++version_counter;
    }
    // Words outside the ranges above are stored and reported as changed, but get no mark or
    // version.
    return true;
}

bool tile_renderer::write_char_ram(uint32_t word, uint16_t value, uint16_t mask)
{
    word &= char_ram_words - 1;
    const uint16_t old = char_ram[word];
    const uint16_t merged = uint16_t((value & mask) | (old & ~mask));
    if (merged == old)
        return false;
    char_ram[word] = merged;
    // 16 words (32 bytes) per character.
    char_dirty[word / words_per_character] = 1;
    chars_dirty = true;
    ++char_ram_changes;
    return true;
}

void tile_renderer::decode_tile(uint32_t index)
{
    // Index 0x1042 splits into map 1, row 1, column 2.
    const uint32_t map = index >> 12;
    const uint32_t row = (index >> 6) & (tiles_per_row - 1);
    const uint32_t column = index & (tiles_per_row - 1);
    const uint16_t word = tile_ram[index];
    const uint16_t* character = &char_ram[(word & character_mask) * words_per_character];
    // The bank overlaps the character number in bits 7-13: word 0x4080 selects character 0x80 and
    // bank 0x81, so its pixels are 0x810 to 0x81F.
    const uint16_t bank_base = uint16_t(((word >> bank_shift) & bank_mask) << 4);
    const uint8_t opaque_code = uint8_t(low_priority_code | (word >> priority_shift));

    uint16_t* pixels = pixel_pages[map].data();
    uint8_t* codes = priority_pages[map].data();
    std::array<uint64_t, 2>* owned = owned_columns[map].data();
    const uint64_t column_bit = uint64_t(1) << column;
    const int half = opaque_code & 1;
    for (int r = 0; r < 8; ++r) {
        // A character row is one 32-bit value, upper half first; its
        // leftmost pixel is the top nibble.
        const uint32_t bits = uint32_t(character[2 * r]) << 16 | character[2 * r + 1];
        const std::size_t at = (row * 8 + r) * page_size + column * 8;
        for (int x = 0; x < 8; ++x) {
            const uint32_t p = (bits >> (28 - 4 * x)) & 15;
            pixels[at + x] = uint16_t(bank_base | p);
            // Pixel value 0 is transparent, yet its index keeps the bank so that opaque drawing
            // can show it.
            codes[at + x] = p ? opaque_code : transparent_code;
        }
        std::array<uint64_t, 2>& o = owned[row * 8 + r];
        // A tile has one priority, so its bit in the other half is cleared in case an earlier
        // decode set it.
        o[half ^ 1] &= ~column_bit;
        o[half] = bits ? o[half] | column_bit : o[half] & ~column_bit;
    }
}

void tile_renderer::update_tiles(const uint32_t* new_palette)
{
    palette = new_palette;
    if (pixel_pages[0].empty()) {
        for (int m = 0; m < 4; ++m) {
            pixel_pages[m].assign(page_pixels, 0);
            priority_pages[m].assign(page_pixels, 0);
            owned_columns[m].assign(page_size, {0, 0});
        }
        full_rebuild = true;
    }

    std::array<bool, 4> changed{};
    if (full_rebuild) {
        for (uint32_t i = 0; i < tile_count; ++i)
            decode_tile(i);
        changed.fill(true);
    } else if (tiles_dirty || chars_dirty) {
        if (chars_dirty) {
            // A character change reaches every tile that shows it.
            for (uint32_t i = 0; i < tile_count; ++i)
                tile_dirty[i] |= char_dirty[tile_ram[i] & character_mask];
        }
        for (uint32_t i = 0; i < tile_count; ++i) {
            if (tile_dirty[i]) {
                decode_tile(i);
                changed[i >> 12] = true;
            }
        }
    }

    for (int m = 0; m < 4; ++m) {
        if (changed[m])
            page_version[m] = ++version_counter;
    }

    // Character changes alone also set tile marks in the scan above; left standing, they would be
    // decoded again later.
    if (full_rebuild || tiles_dirty || chars_dirty)
        std::fill(tile_dirty.begin(), tile_dirty.end(), 0);
    if (chars_dirty || full_rebuild)
        std::fill(char_dirty.begin(), char_dirty.end(), 0);
    full_rebuild = false;
    tiles_dirty = false;
    chars_dirty = false;
}

void tile_renderer::mark_all_changed()
{
    full_rebuild = true;
    ++char_ram_changes;
    // Pending marks can go because the full rebuild decodes every tile anyway.
    tiles_dirty = false;
    chars_dirty = false;
    std::fill(tile_dirty.begin(), tile_dirty.end(), 0);
    std::fill(char_dirty.begin(), char_dirty.end(), 0);
    const uint64_t v = ++version_counter;
    page_version.fill(v);
    line_table_version.fill(v);
    scroll_version.fill(v);
    mask_version.fill(v);
}
