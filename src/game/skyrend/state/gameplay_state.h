#pragma once

// Skyrend's per-run state: the switches the tool operations set, the
// draw-distance bookkeeping and the camera kept per display-list bank, and
// the point pairs of the credits camera.

#include "core/game_api/gameplay.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class corvin;

namespace game::skyrend {

// The display-list banks: bank 0 at 0x600000-0x60FFFF, bank 1 at
// 0x610000-0x61FFFF.
inline constexpr uint32_t list_base = 0x600000;
inline constexpr uint32_t list_end = 0x620000;
inline int bank_of(uint32_t address) { return int((address - list_base) >> 16); }
inline bool in_lists(uint32_t address) { return address >= list_base && address < list_end; }

// Which scenery records the game drew in one pass over a bank, and where the
// pass's first object went (the top-up is drawn there).
struct scenery_bank {
    uint8_t seen = 0;
    uint8_t enabled = 0;
    uint32_t saved_list_word = 0;
    uint8_t armed = 0;
    uint32_t reference_record = 0;
    std::unordered_set<uint32_t> drawn_records;

    scenery_bank() { drawn_records.max_load_factor(1.0f); }
    void clear();
};

// A camera matrix: three rotation columns, then the translation.
using camera_matrix = std::array<float, 12>;

struct bank_camera_record {
    camera_matrix matrix{};
    bool valid = false;
    uint64_t frame = 0;  // the board's frame count when it was last stored
};

struct point_pair {
    float model[3] = {0.0f, 0.0f, 0.0f};
    float list[3] = {0.0f, 0.0f, 0.0f};
};

struct credits_point_list {
    std::vector<point_pair> points;
    uint64_t frame = 0;
};

class gameplay_state : public game::gameplay_state {
public:
    uint8_t geometry_patch_off = 0;
    uint8_t draw_distance_on = 1;
    std::array<scenery_bank, 2> scenery_banks{};
    std::array<bank_camera_record, 2> bank_cameras{};
    std::array<credits_point_list, 2> credits_points{};
};

// The board's Skyrend state, or null when it runs another game.
std::shared_ptr<gameplay_state> state_of(corvin& board);

// The reset hook: clears the bookkeeping, the cameras, the point lists and
// the cheats; the two switches keep their values.
void reset_run_state(gameplay_state& s);

}  // namespace game::skyrend
