#pragma once

// The table of hooks through which a game reaches into the board, and the
// base of each game's per-run state. An empty member means the game adds
// nothing at that point and the caller does its default.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class corvin;

namespace game {

// Defined with the display-list walk and the object decoder.
struct extra_object;
struct surface_effects;

// Base of each game's per-run state, shared between the board, the game's
// hooks and the host.
class gameplay_state {
public:
    virtual ~gameplay_state() = default;
    uint32_t cheats = 0;  // cheat bits in force for the current frame
};

struct address_window {
    uint32_t low = 0;
    uint32_t high = 0;
};

struct tracked_object {
    uint32_t record = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
    bool hidden = false;
};

// Per-object effects the decoder asks a game for.
struct object_effects {
    std::array<uint8_t, 2> flags{0, 1};
    int32_t value = -1;
    std::function<void(float& x, float& y, float& z)> adjust_vertex;
    std::function<void(float&, float&, float&)> adjust_vector;
    std::function<int(int polygon)> polygon_value;
    std::function<uint16_t(uint16_t colour)> remap_colour;
    std::function<void(int polygon, uint32_t header, const std::array<float, 3>& normal, bool ray_tracing,
                       surface_effects& effects)>
        surface;
    std::function<void(uint32_t word_index, int value, int& red, int& green, int& blue)> recolour;
};

// Members in the table's fixed order. Members are destroyed last to first,
// so every callable goes before the shared state is released. Every caller
// tests a callable before calling it and otherwise does its default.
struct gameplay_callbacks {
    uint32_t supported_cheats = 0;  // cheat bits a replayed frame may carry
    std::shared_ptr<gameplay_state> state;

    // Board reset, frame start (line 0) and frame end (after line 423).
    std::function<void()> reset;
    std::function<void()> frame_begin;
    std::function<void()> frame_end;
    // A Live Monitor board, at the start of each linked frame: the board it
    // follows; null once it follows none.
    std::function<void(corvin* source)> mirror_source;

    // Main-CPU bus: writes to the work-RAM word at `watch_address` (0 =
    // none), told after storing with the lane mask; the geometry FIFO words
    // in both directions; 32-bit reads in low..max(low, high); 8- and 16-bit
    // reads while the PC is in the window. Results replace the value.
    uint32_t watch_address = 0;
    std::function<void(uint16_t mask)> watched_write;
    std::function<uint32_t(uint32_t pc, uint32_t value)> geometry_read;
    std::function<uint32_t(uint32_t pc, uint32_t value)> geometry_write;
    address_window read32_range;
    std::function<uint32_t(uint32_t pc, uint32_t address, uint32_t value)> read32;
    address_window read_pc_range;
    std::function<uint16_t(uint32_t pc, uint32_t address, uint16_t value)> read16;

    // Display-list writes, tagged by the game's object-tag rules.
    std::function<std::vector<extra_object>(uint32_t& word_index)> extra_objects;
    std::function<std::optional<std::array<float, 12>>(int bank)> bank_camera;
    std::function<bool(uint32_t tag)> marks_reference_record;
    std::function<std::vector<tracked_object>(uint32_t tag)> tracked_objects;

    // The display-list walk and the objects it draws.
    std::function<void()> list_begin;
    std::function<void()> list_end;
    std::function<void(uint32_t tag, uint32_t& texture, uint32_t& polygon, uint32_t& size)> remap_unlisted_object;
    std::function<void(uint32_t tag, uint32_t& texture, uint32_t& polygon, uint32_t& size)> remap_object;
    std::function<object_effects(uint32_t tag, uint32_t texture, uint32_t polygon_index, uint32_t size,
                                 const float* data)>
        object_effects_for;
    std::function<std::optional<uint32_t>(uint32_t polygon_word, uint32_t flags)> wireframe_colour;

    // Widened screens: side pictures, the wide decision and the tile layers'
    // side columns.
    std::function<uint32_t(uint32_t word_index)> side_picture_word;
    std::function<std::vector<uint32_t>(std::string_view name)> side_picture_hashes;
    std::function<std::optional<std::string_view>(uint32_t hash)> side_picture_name;
    std::function<bool(uint32_t state_word, bool was_wide)> decide_wide;
    std::function<bool()> keep_narrow_sides;
    std::function<bool(int layer)> layer_spans_wide;
    // Fills the side columns of a 384-row layer picture; true when it did.
    std::function<bool(int layer, uint32_t* pixels, int width, int height, int side_columns)> fill_layer_sides;

    // The tile-layer cache: an extra word of a layer's key, and the reuse
    // rule (0 = default, 1 = while the key matches, 2 = ... apart from the
    // palette's change count).
    std::function<uint64_t(int layer)> layer_key;
    std::function<int(int layer, bool flag)> layer_reuse;
};

}  // namespace game
