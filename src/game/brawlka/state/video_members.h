#pragma once

// What Brawlka's picture effects keep between the objects they see: the
// per-player camera capture and head fit, the vertex cache, per-frame draw
// counts, and the colour statistics of the outfit and skin recolouring.
// Plain data, a base of the game's state.
//
// The recolouring may run on the row pool's threads while the walk thread
// goes on: every value it reads or adds to here is reached through a shared
// owner made on the walk thread (so a map entry erased by the builder stays
// alive for the closures that still hold it), and every such access is
// made under `colour_lock`. The closures never insert into these maps.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace game::bk {

struct vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

// A 3 x 3 matrix as three columns, the layout of the view's matrix.
using matrix3 = std::array<float, 9>;

// Light/dark statistics of an outfit's colours: counters by hue bin (16)
// and brightness bin (32), and the median taken once per frame.
struct outfit_histogram {
    static constexpr int hue_bins = 16;
    static constexpr int bins = 512;
    std::array<uint32_t, bins> counters{};
    uint64_t frame = 0;
    uint64_t below = 0;
    uint64_t total = 0;
    uint32_t median = 0;
};

// Sums of a skin's hue, saturation and value over its samples.
struct skin_tone {
    double hue = 0.0;
    double saturation = 0.0;
    double value = 0.0;
    uint64_t count = 0;
};

// Skin samples of one drawn object's polygons, kept apart from the shared
// map until the walk thread folds them in at the next list start.
struct pending_skin_samples {
    std::unordered_map<uint32_t, skin_tone> by_polygon;
};

// One player's camera capture (taken when the torso is drawn) and head fit.
struct player_view {
    uint8_t captured = 0;
    matrix3 rotation{};
    matrix3 inverse{};
    vec3 translation;
    vec3 box_min;
    vec3 box_max;
    int32_t up_axis = 0;
    float up_sign = 0.0f;
    float head_bottom = 0.0f;
    uint8_t seen = 0;
    float neck_offset = 0.0f;
    uint32_t torso_polygon = 0;
    matrix3 log_r{};
    matrix3 log_v{};
    uint32_t log_flag = 0;
};

// How the picture hooks change one drawn polygon list: a turn about the
// object's y axis, a tint, and whose fighter it belongs to.
struct object_adjustment {
    uint32_t polygon = 0;  // the maps' key; set in the per-player lists only
    float cos = 1.0f;
    float sin = 0.0f;
    float tone = -1.0f;   // tint hue (the fighter's look fraction); negative = none
    float tint2 = -1.0f;  // tint saturation
    float tint3 = 1.0f;   // brightness factor
    int32_t owner = -1;   // player 0 or 1; -1 none
    uint8_t extra = 0;    // 1 for strand and attach polygons (not measured for the head)
};

using adjustment_map = std::unordered_map<uint32_t, object_adjustment>;

// The colour statistics of the fighter a player just left, kept with its
// outgoing record while it fades out.
struct outgoing_look {
    std::shared_ptr<outfit_histogram> histogram = std::make_shared<outfit_histogram>();
    std::shared_ptr<skin_tone> skin = std::make_shared<skin_tone>();
    uint8_t skin_present = 0;
};

class video_members {
public:
    std::array<player_view, 2> player_views{};
    int32_t last_owner = -1;
    // Per player, the polygon word whose draws capture the player's camera.
    std::array<uint32_t, 2> torso_polygon{};

    // Object adjustments: per player the current and the old list, the old
    // list's countdown, the record the lists were made for, the move lean
    // and the smoothed head turn in degrees; the two maps the hooks read.
    std::array<std::vector<object_adjustment>, 2> adjustment_lists;
    std::array<std::vector<object_adjustment>, 2> old_adjustment_lists;
    std::array<int32_t, 2> old_list_countdown{};
    std::array<uint32_t, 2> adjusted_record{};
    std::array<float, 2> move_lean{};
    std::array<float, 2> head_lean{};
    adjustment_map current_adjustments;
    adjustment_map previous_adjustments;
    int32_t shared_torso_draws = 0;
    std::unordered_map<uint32_t, std::vector<vec3>> vertex_cache;
    std::unordered_map<uint32_t, int32_t> draw_counts;
    // Per made fighter's model record. Values are shared owners: the builder
    // erases a record's entries when it gives a new outfit while a closure
    // of this frame may still be using the old ones.
    std::unordered_map<uint32_t, std::shared_ptr<outfit_histogram>> outfit_histograms;
    std::unordered_map<uint32_t, std::shared_ptr<skin_tone>> skin_tones;
    std::unordered_map<uint32_t, skin_tone> polygon_skin_tones;
    std::array<outgoing_look, 2> outgoing_looks;

    // Guards the values above that recolouring reads or adds to, and the
    // list of per-object samples still to fold in.
    mutable std::mutex colour_lock;
    std::vector<std::shared_ptr<pending_skin_samples>> pending_samples;
};

}  // namespace game::bk
