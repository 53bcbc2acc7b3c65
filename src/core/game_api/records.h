#pragma once

// The records through which a game describes itself to the rest of the
// program: identity and timing, the cabinet's inputs, picture parameters and
// the factories of its hooks. Each game module fills one set in static data
// and registers it (registry.h).

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

class corvin;

namespace game {

struct gameplay_callbacks;
class auto_play;

// One of a game's extra address records: two 32-bit main-CPU values (the
// flight game's names the RAM window 0x40D000-0x40E000) and four flag
// bytes. Plain data the game lists in its profile; 12 bytes.
struct address_record {
    uint32_t first = 0;
    uint32_t second = 0;
    std::array<uint8_t, 4> flags{};
};
static_assert(sizeof(address_record) == 12);

// Identity and timing of one game.
struct profile {
    std::string_view name;      // registry key: the game's short name, unique, non-empty
    std::string_view title;     // shown in window titles and status lines
    std::string_view rom_set;   // the ROM set's name
    std::string_view code_map;  // native-code map, relative to the program's folder
    std::string_view rom_hint;  // how to produce the region files; printed when one is missing
    // Work-RAM byte offset of a 32-bit word that turns non-zero once the game
    // has booted; absent = booted at once.
    std::optional<uint32_t> boot_flag_offset;
    // Main-CPU address of the game's mode byte (below 0x500000 it lies in the
    // 0x400000 RAM, else in work RAM).
    std::optional<uint32_t> mode_address;
    uint8_t mode_value = 0;
    // The main CPU runs 5,248 / cycle_divisor cycles per scan line.
    double cycle_divisor = 8.0;
    // The game's extra address records, in static data; most games have none.
    std::span<const address_record> address_records{};
    uint8_t trailing_flag = 0;  // 0 for every game so far
};

constexpr int analog_channel_count = 8;
constexpr int digital_input_count = 24;  // three ports of eight bits

struct analog_range {
    uint8_t low = 0;
    uint8_t high = 255;
    uint8_t invert = 0;
};

// The cabinet's inputs: digital bit i is port i / 8, bit i % 8.
struct cabinet_inputs {
    std::array<std::string_view, digital_input_count> digital_names{};
    std::array<std::string_view, analog_channel_count> analog_names{};  // empty = no such channel
    std::array<std::string_view, analog_channel_count> analog_env_keys{};
    std::array<uint8_t, analog_channel_count> analog_rest{};
    std::array<uint8_t, analog_channel_count> default_pad_axis{};  // 255 = none
    std::array<uint8_t, analog_channel_count> one_sided{};
    std::array<game::analog_range, analog_channel_count> analog_range{};
    std::array<uint8_t, analog_channel_count> analog_player{};
    // Without an I/O board the board's own window answers the named analog
    // channels; otherwise they read 0.
    bool analog_without_io_board = false;
};

struct view_shift {
    float x = 0.0f;
    float y = 0.0f;
    int32_t factor = 0;
};

struct tile_code_range {
    uint16_t first = 0;
    uint16_t last = 0;
};

struct scroll_capture_row {
    uint8_t scene = 0;
    uint32_t layer = 0;
    int32_t divisor = 0;
};

struct address_range {
    uint32_t first = 0;
    uint32_t end = 0;
};

struct sky_backdrop {
    std::string_view name;
    uint32_t table_offset = 0;
    uint32_t first_row_table_offset = 0;
};

struct layer_window {
    uint8_t layer_mask = 0;
    int32_t first_row = 0;
    int32_t end_row = 0;
    uint8_t uniform_edges = 0;
};

struct scroll_state_source {
    std::array<uint32_t, 5> addresses{};
    uint32_t mode = 0;
    uint32_t address = 0;
    uint8_t on = 0;
};

struct polygon_value {
    uint32_t first = 0;
    uint32_t last = 0;
    int32_t texture = 0;
    uint16_t value = 0;
};

struct object_tag_rule {
    uint32_t pc = 0;
    uint32_t reg = 0;
    uint32_t return_address = 0;
    uint32_t offset = 0;
    uint8_t dereference = 0;
    uint8_t kind = 0;
};

// Picture parameters of one game. Mutable: a module's static initialiser
// fills the vectors before main; the board keeps a pointer to it.
struct video_profile {
    uint8_t blend_layers = 0;
    uint8_t track_listed_objects = 0;
    uint8_t ray_tracing_allowed = 0;
    float camera_cut_distance = 0.0f;
    uint8_t forward_camera_blend = 0;
    uint32_t picture_rate = 30;
    uint8_t wide_allowed = 0;
    uint8_t layer_rows_cached = 0;
    uint8_t layer_sides_kept = 0;
    uint8_t layers_prepared_ahead = 0;
    game::layer_window layer_window{};
    std::vector<uint32_t> marked_polygons{};
    std::vector<uint32_t> listed_polygons{};
    std::vector<view_shift> centre_shifts{};
    std::vector<view_shift> viewport_shifts{};
    std::vector<tile_code_range> side_tile_ranges{};
    std::vector<scroll_capture_row> scroll_capture_rows{};
    uint32_t object_polygon_floor = 0;
    std::array<address_range, 6> listed_object_ranges{};
    std::vector<uint32_t> listed_objects{};
    std::array<address_range, 2> interpolated_polygon_ranges{};
    std::vector<sky_backdrop> sky_backdrops{};
    uint32_t sky_art_tag = 0;
    uint32_t sky_art_first_row = 0;
    scroll_state_source scroll_state{};
    std::vector<polygon_value> polygon_values{};
    std::vector<object_tag_rule> object_tag_rules{};
    address_range object_tag_window{};
    uint32_t camera_block = 0;
    uint8_t capture_tags = 0;
    // Space and flight scenes: objects turn and travel at once, so frame
    // smoothing blends them as rigid bodies and repairs their pairs.
    uint8_t rigid_scene = 0;
    int16_t (*car_slot_of)(uint32_t address) = nullptr;

    // An object whose polygon address lies in one of the listed ranges
    // (first <= address < end; an empty range holds nothing) or equals one
    // of the listed objects.
    bool lists_object(uint32_t address) const;
};

// The push hook and the reset hook of a game's high-level geometry
// replacement.
using gxu_hle_hooks = std::pair<std::function<void()>, std::function<void()>>;

using input_frame_bytes = std::array<uint8_t, 3>;

// One game's entry in the registry.
struct registration {
    const game::profile* profile = nullptr;
    const cabinet_inputs* inputs = nullptr;
    video_profile* video = nullptr;
    gxu_hle_hooks (*create_gxu_hle)(corvin& board) = nullptr;
    gameplay_callbacks (*create_gameplay)(corvin& board) = nullptr;
    std::unique_ptr<auto_play> (*create_auto_play)(std::string_view scenario, unsigned seed, bool armed) = nullptr;
    bool (*make_input_script)(std::string_view script, std::istream& in,
                              std::vector<input_frame_bytes>& frames) = nullptr;
};

}  // namespace game
