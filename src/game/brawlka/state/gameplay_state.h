#pragma once

// Brawlka's per-board state: what its hooks, its tool operations and (later)
// its fighter builder and picture effects keep between frames. One state per
// board, made by the game's create_gameplay and shared by the board's hook
// table, the hooks that use it and the tools.
//
// Everything that belongs to one running game lives here, never in a static:
// two boards in one process (linked cabinets, a test beside a run) must not
// share patches, cheats or saved program bytes. Later parts of the module
// (the fighter builder, the picture effects) add their members as groups of
// their own, each a base of this class declared in its own header, so the
// names stay members of the state as the hooks use them.

#include "core/game_api/gameplay.h"
#include "game/brawlka/builder/builder_types.h"
#include "game/brawlka/state/builder_view.h"
#include "game/brawlka/state/video_members.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class corvin;

namespace game::bk {

// The game's registry key, which is also its ROM set's.
inline constexpr std::string_view game_key = "bk";

// A range of program bytes as they were before a patch changed them.
struct rom_patch {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

inline constexpr std::size_t ranking_bytes = 180;
inline constexpr std::size_t ranking_entries = 18;
inline constexpr std::size_t guarded_byte_count = 4;

class gameplay_state : public game::gameplay_state, public builder_members, public builder_view_members,
                       public video_members {
public:
    explicit gameplay_state(corvin& b) : board(b) {}

    // Every access to game memory goes through the board.
    corvin& board;

    // While set, each frame start sets bit 0 of RAM byte 0x40E009.
    uint8_t force_e009_bit = 0;
    // The clock cheat holds the round clock.
    uint8_t clock_hold = 0;

    // The replacement picture on the text layer: requested, shown, the tile
    // word of its block's top-left cell, its data and what it covers.
    bool picture_requested = false;
    bool picture_shown = false;
    uint32_t picture_cell = 0;
    std::vector<uint16_t> picture_patterns;
    std::vector<uint16_t> picture_palette;
    std::vector<uint16_t> picture_tiles;
    std::vector<uint16_t> saved_patterns;
    std::vector<uint16_t> saved_palette;
    std::vector<uint16_t> saved_tiles;

    // The fighter builder's switches: on, mixed moves, remaking the cast,
    // and whether the title logo was up on its previous pass.
    uint8_t active = 0;
    uint8_t mix_moves = 0;
    uint8_t remake_cast = 0;
    uint8_t logo_seen = 0;

    // The game's ranking table (RAM 0x40F800) as last copied, and the
    // fighter names shown for its entries.
    std::array<uint8_t, ranking_bytes> ranking_copy{};
    bool ranking_copied = false;
    std::array<std::string, ranking_entries> ranking_names;
    uint32_t ranking_changes = 0;

    // The frame from which the frame-start hook drives the players' inputs
    // through the select screen; -1 = not driving.
    int64_t drive_frame = -1;
    // The builder's random seed; 0 until first used.
    uint32_t seed = 0;
    // Per player (entry 0 player 1): 0 the player's own fighter, 1 a random
    // catalogue fighter, 2 the catalogue fighter of the seed in
    // `player_choice`, 3 a kind swap to the kind in `player_choice` (1..7).
    std::array<uint32_t, 2> player_mode{1, 1};
    std::array<uint32_t, 2> player_choice{};

    // Program patches of this board's image: the ranges saved by the
    // CRC-checked set (restored and emptied by apply_rom_patches).
    std::vector<rom_patch> saved_rom_bytes;
    // The cheats' report line: 0 none printed, 1 the line of players not
    // placed yet, 2 the full line.
    uint8_t cheat_reports = 0;
};

// The Brawlka state of the board, or null when the board runs another game
// (or holds no Brawlka state): the test every tool makes before it touches
// a board's game state.
std::shared_ptr<gameplay_state> state_of(corvin& board);

}  // namespace game::bk
