/*
 * Keeps the replacement picture out of the board's screen hash and maps screen names to hashes and
 * back. While the picture is up, words inside its block are answered from the saved tiles in
 * gameplay_state, and all others give nothing. Name and hash lookups are linear scans of
 * screen_table, where one name can own several hashes.
 */
#include "game/brawlka/state/screen_hooks.h"

#include "game/brawlka/state/gameplay_state.h"

namespace game::bk {

namespace {

// The game's state word on the screens that use the full width.
constexpr uint32_t wide_state_word = 0x5020F0;

}  // namespace

std::optional<uint16_t> masked_hash_word(const gameplay_state& state, uint32_t word_index)
{
    if (!state.picture_shown || word_index < state.picture_cell ||
        word_index - state.picture_cell >= picture_block_rows * tile_map_columns)
        return std::nullopt;
    // The subtraction cannot wrap, since smaller indexes have already returned. With picture_cell
    // 100, word 231 gives offset 131, row 2, column 3, and so saved word 2 * 7 + 3 = 17.
    const uint32_t offset = word_index - state.picture_cell;
    const uint32_t column = offset % tile_map_columns;
    if (column >= picture_block_columns)
        return std::nullopt;
    const std::size_t saved = std::size_t(offset / tile_map_columns * picture_block_columns + column);
    // The saved words come with the picture; a shorter copy covers less.
    if (saved >= state.saved_tiles.size())
        return std::nullopt;
    return state.saved_tiles[saved];
}

std::vector<uint32_t> screen_hashes(std::string_view name)
{
    std::vector<uint32_t> hashes;
    for (const screen_entry& e : screen_table)
        if (e.name == name)
            hashes.push_back(e.hash);
    return hashes;
}

std::optional<std::string_view> screen_name_for_hash(uint32_t hash)
{
    for (const screen_entry& e : screen_table)
        if (e.hash == hash)
            return e.name;
    return std::nullopt;
}

bool decide_wide_frame(uint32_t state_word, bool previous)
{
    if (state_word == 0)
        return previous;
    return state_word == wide_state_word;
}

}  // namespace game::bk
