#pragma once

// Nebrix's per-board state: the switches of its hooks, the side-fill cache
// of tile layer 3, what the geometry-read hook learns about the objects the
// game sends, and counters of what the hooks changed. Shared between the
// board's hook table, each hook and the module's tool operations.

#include "core/game_api/gameplay.h"
#include "core/render3d/object_records.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class corvin;

namespace game::nbx {

// One remembered side fill of layer 3, keyed by the pixels at the 4:3
// area's edges.
struct fill_entry {
    int32_t side_columns = -1;  // -1: empty entry
    int32_t rows = 0;
    uint32_t filled = 0;         // bit 0 left, bit 1 right side filled
    std::vector<uint32_t> keys;  // four per row
    std::vector<uint32_t> left;  // side_columns x rows pixels when bit 0
    std::vector<uint32_t> right;
};

struct fill_cache_t {
    std::array<fill_entry, 4> entries{};  // most recently used first
    uint64_t computed = 0;                // fills run (cache misses)
};

// An object the geometry-read hook saw the game send, to be drawn again
// where the widened view reaches.
struct captured_object {
    std::array<uint32_t, 3> position{};
    std::array<float, 9> rotation{};  // by rows, scale included
    std::vector<game::extra_object> models;
    bool lattice_object = false;  // behaviour 0xDB88C
    uint32_t slot_key = 0;
};

struct capture_store_t {
    uint32_t key = 0;  // high half of the last start word
    uint32_t word = 0;
    std::vector<game::extra_object> placed;
    std::vector<captured_object> objects;
    std::set<uint32_t> addresses;
    std::array<float, 3> camera_offset{};
    bool camera_valid = false;
    uint32_t view_index = 0;  // 0 = none
    std::array<uint32_t, 12> view_matrix{};
    bool pending = false;  // placed objects not yet handed to the view
    std::size_t placed_objects = 0;  // captured objects already placed
};

// One ground cell the widened view adds: the band that draws it, the game's
// group it is drawn after, whether it is a whole coarse cell, and its offset
// from the viewer's cell (in its grid's cells).
struct ground_item {
    uint8_t band = 0;
    uint8_t group = 0;
    bool coarse = false;
    int8_t dx = 0, dy = 0;
};

// The widening of one set of band lists for a heading: the added cells in
// drawing order, the second list the first pass adds in slot 3 while objects
// are captured, and, per band, the game's group of each of its own cells
// (keyed by cell_key).
struct path_group {
    std::vector<ground_item> items;
    std::vector<ground_item> capture_items;
    std::array<std::map<int32_t, int32_t>, 4> game_groups;
};

inline int32_t cell_key(int32_t x, int32_t y) { return int32_t(uint32_t(x) << 16 | (uint32_t(y) & 0xFFFF)); }

struct model_bounds {
    std::array<float, 3> centre{};
    std::array<float, 3> half{};
    float radius = 0.0f;
};

class gameplay_state : public game::gameplay_state {
public:
    bool patches_off = true;  // value patches and hidden coarse tiles stay off
    bool object_capture = false;
    bool fill_layer3 = true;
    fill_cache_t fill_cache{};
    uint64_t zeroed_values = 0;
    uint64_t patched_reads = 0;
    bool replacement_pending = false;

    // Bookkeeping of the ground-cell passes.
    uint32_t first_pass_mask = 0;
    int32_t first_pass_slot = -1;
    uint64_t first_pass_frame = ~uint64_t(0);
    int32_t second_pass_emitted = 0;
    uint64_t second_pass_frame = ~uint64_t(0);
    uint64_t grid_records = 0;
    uint64_t subdivisions = 0;
    int32_t side_repeat_index = -1;

    uint64_t floored_scales = 0;
    uint64_t hidden_objects = 0;
    bool capture_scene = false;
    uint32_t capture_base = 0;
    std::map<uint32_t, uint32_t> slot_keys;  // table address -> object address
    std::set<uint32_t> seen_objects;
    bool capture_flag = false;
    capture_store_t capture_store{};
    std::map<uint32_t, std::vector<game::extra_object>> object_lists;
    std::vector<game::extra_object> default_list;
    std::map<uint32_t, model_bounds> bounds_cache;
    std::vector<uint32_t> hidden_polygons;  // sorted
    bool hidden_polygons_built = false;
    std::array<float, 3> ratio{};
    bool ratio_valid = false;
    int32_t viewport_word = -1;  // position within geometry command 49's words
    std::map<uint64_t, path_group> path_groups;
    uint64_t capture_frame = 0;
    int32_t capture_site = -1;
    uint32_t site_address = 0;  // the object-writing site last served
};

// The board's Nebrix state; null when the board runs another game.
std::shared_ptr<gameplay_state> state_of(corvin& board);

// Side columns of the current frame when it is drawn widened, else 0.
int widened_columns(const corvin& board);

}  // namespace game::nbx
