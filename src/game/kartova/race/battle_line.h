#pragma once

// One short text centred in a fixed strip of the game's tile map: the 22
// cells of row 7, columns 19 to 40, where the game prints messages of its
// own at times. The line draws only after the strip has been blank for 64
// frames and gives the cells back as soon as the game writes into them. The
// race HUD owns two: the battle line (the place the player fights for and the
// gap to the nearest rival) and the time-trial line.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class corvin;

namespace game::kv {

inline constexpr int battle_strip_cells = 22;
inline constexpr uint32_t battle_strip_first = 7 * 64 + 19;  // tile words 467 to 488

struct hud_text_line {
    static constexpr int gap_history = 64;

    int32_t partner = -1;  // car slot of the battle partner
    int32_t hold = 0;      // frames to keep the partner without a fresh choice
    float last_gap = 0.0f; // seconds: positive to a car ahead, negative to one behind
    char trend = ' ';      // '^' gaining, 'v' losing
    std::array<float, gap_history> history{};
    int32_t history_count = 0;
    int32_t busy = 0;  // frames left before drawing
    std::unordered_map<uint16_t, bool> blank_cache;
    std::string text;
    uint16_t attribute = 0x8000;
    std::vector<uint16_t> game_cells;
    std::vector<uint16_t> written_cells;  // empty while nothing is written

    // Whether a tile word draws like a blank: the space character's colours.
    bool cell_is_blank(corvin& board, uint16_t word);
    void draw(corvin& board);
    void restore(corvin& board);
    void restore_if_drawn(corvin& board);
    void reset();
    void set_text(corvin& board, const std::string& new_text, bool highlighted);
    // Once a frame with the player's slot and the places by slot.
    void update_battle(corvin& board, int32_t player_slot, const std::array<int32_t, 40>& places, bool draw_line);
};

// The time between two cars at the speed of the one behind, in seconds:
// positive when `a_is_behind`, else negative. False without a usable speed
// or distance.
bool time_gap(corvin& board, int32_t slot_a, int32_t slot_b, bool a_is_behind, float& out);

}  // namespace game::kv
