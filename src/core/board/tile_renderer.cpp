/*
 * Merges masked 16-bit writes into tile and character RAM, recording a change only when the stored
 * word differs. Tiles and characters get dirty flags; tables and registers take a new number from
 * one shared counter.
 */
#include "core/board/tile_renderer.h"

tile_renderer::tile_renderer()
    : char_ram(char_ram_words, 0), tile_ram(tile_ram_words, 0), tile_dirty(tile_count, 0),
      char_dirty(character_count, 0)
{
}

bool tile_renderer::write_tile_ram(uint32_t word, uint16_t value, uint16_t mask)
{
    // Wraps the index, so 0x8000 lands on word 0; this works only while the size is a power of
    // two.
    word &= tile_ram_words - 1;
    const uint16_t old = tile_ram[word];
    const uint16_t merged = uint16_t((value & mask) | (old & ~mask));
    if (merged == old)
        return false;
    tile_ram[word] = merged;
    if (word < line_tables) {
        tile_dirty[word] = 1;
        tiles_dirty = true;
    } else if (word < line_tables + 0x800) {
        // Each version covers 0x200 words: word 0x4400 lies 0x400 into the tables and bumps entry
        // 2.
        line_table_version[(word - line_tables) >> 9] = ++version_counter;
    } else if (word >= scroll_registers && word < scroll_registers + 8) {
        scroll_version[word - scroll_registers] = ++version_counter;
    } else if (word >= mask_tables && word < mask_tables + 0x1000) {
        mask_version[(word - mask_tables) >> 11] = ++version_counter;
    }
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
    char_dirty[word >> 4] = 1;
    chars_dirty = true;
    ++char_ram_changes;
    return true;
}
