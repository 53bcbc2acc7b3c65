#pragma once

// The screens Brawlka shows on widened pictures. The board hashes tile map 2
// (tile-RAM words 0x2000-0x2FFF) to recognise a screen; a side picture that
// a tool stores under a screen's name is shown beside every screen of that
// name, and the wide decision follows the game's state word.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace game::bk {

class gameplay_state;

struct screen_entry {
    std::string_view name;
    uint32_t hash;
};

// The title and select screens as the board's tile-map hash sees them.
inline constexpr std::array<screen_entry, 8> screen_table{{
    {"title", 0x6E31A62B},
    {"title", 0x5511DB88},
    {"select", 0xFA5CC994},
    {"select", 0x282467F8},
    {"select", 0xA7C660D4},
    {"select", 0x46FFDDC5},
    {"select", 0x14D0CD96},
    {"select", 0x0BC13456},
}};

// The replacement picture covers a block 7 cells wide and 8 rows high.
inline constexpr uint32_t picture_block_columns = 7;
inline constexpr uint32_t picture_block_rows = 8;
inline constexpr uint32_t tile_map_columns = 64;

// While a replacement picture is shown, the word the game had under it, so
// the screen hash still sees the game's own screen; otherwise nothing.
std::optional<uint16_t> masked_hash_word(const gameplay_state& state, uint32_t word_index);

// The hashes of every screen named exactly `name`, in table order.
std::vector<uint32_t> screen_hashes(std::string_view name);

// The name of the first screen with that hash.
std::optional<std::string_view> screen_name_for_hash(uint32_t hash);

// Wide exactly while the game's state word is 0x5020F0; a word of 0 keeps
// the previous decision.
bool decide_wide_frame(uint32_t state_word, bool previous);

}  // namespace game::bk
