#pragma once

// What the fighter builder keeps that the picture effects and the text layer
// read: made fighters' names and outfit values, the per-player model maps,
// sets and outgoing records, the roster and the object adjustments. Plain
// data, a base of the game's state; the builder writes it, the video hooks
// and the text layer read it. Two answers that need the builder's tables
// (a record's cast name, the dominant material of a remade QUESSA) are
// reached through function pointers the builder fills; while they are empty
// a record has no cast name ("???") and there is no material.

#include "game/brawlka/state/video_members.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace game::bk {

class gameplay_state;

// How the picture hooks change one drawn polygon list: a turn about the
// object's y axis, a tint, and whose fighter it belongs to.
struct object_adjustment {
    uint32_t polygon = 0;  // the maps' key; set in the per-player lists only
    float cos = 1.0f;
    float sin = 0.0f;
    float tone = -1.0f;   // tint hue, or the fighter's look fraction; negative = none
    float tint2 = -1.0f;  // tint saturation
    float tint3 = 1.0f;   // brightness factor
    int32_t owner = -1;   // player 0 or 1; -1 none
    uint8_t extra = 0;    // 1 for strand and attach polygons (not measured for the head)
};

using adjustment_map = std::unordered_map<uint32_t, object_adjustment>;

// A polygon list of a player's fighter: its part class and polygon count.
struct model_entry {
    int32_t part_class = 0;
    int32_t polygons = 0;
};

// The fighter a player's model map was built for and when it was built
// (expiry -1 = no materialising in progress).
struct model_map {
    uint32_t record = 0;
    int64_t expiry = -1;
    std::unordered_map<uint32_t, model_entry> entries;
};

// The fighter a player just left, kept drawn in its old colours while it
// fades out.
struct outgoing_record {
    uint32_t record = 0;
    int64_t expiry = -1;
    std::unordered_set<uint32_t> polygons;
    float outfit_fraction = -1.0f;
    int32_t outfit_theme = 0;
    std::shared_ptr<outfit_histogram> histogram = std::make_shared<outfit_histogram>();
    std::shared_ptr<skin_tone> skin = std::make_shared<skin_tone>();
    uint8_t skin_present = 0;
};

class builder_links {
public:
    std::map<uint32_t, std::string> made_names;
    std::map<uint32_t, std::string> source_names;
    std::map<uint32_t, float> look_fraction;
    std::map<uint32_t, float> outfit_fraction;
    std::map<uint32_t, int32_t> outfit_theme;

    std::array<model_map, 2> model_maps;
    std::array<std::unordered_set<uint32_t>, 2> model_sets;
    std::array<outgoing_record, 2> outgoing;

    int32_t roster = 0;
    std::array<uint32_t, 2> roster_records{};

    adjustment_map current_adjustments;
    adjustment_map previous_adjustments;

    // Filled by the builder.
    std::string (*cast_name_of)(uint32_t record) = nullptr;
    int32_t (*dominant_material_of)(gameplay_state& state) = nullptr;
};

}  // namespace game::bk
