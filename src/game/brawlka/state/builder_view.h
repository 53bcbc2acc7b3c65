#pragma once

// The fighter builder's answers that the picture effects and the text layer
// ask for, as one table of calls. Each entry starts at the builder's own
// operation; a test may point one at a double, and an empty entry means the
// builder has nothing to say: no timing, no material, a record's name is
// "???", a record leans 0, a part has no polygons and a player no strands.
// video/builder_calls.cpp is the one place that calls through it.

#include "game/brawlka/builder/builder.h"

#include <cstdint>
#include <string>
#include <vector>

class corvin;

namespace game::bk {

class gameplay_state;

struct builder_calls {
    const cast_table_set& (*cast_tables)(gameplay_state& state) = &bk::cast_tables;
    bool (*object_timing)(gameplay_state& state, uint32_t polygon, object_timing_record& out) = &bk::object_timing;
    int32_t (*dominant_material)(gameplay_state& state) = &bk::dominant_material;
    std::string (*record_name)(uint32_t record) = &bk::record_name;
    float (*lean_for_record)(const gameplay_state& state, uint32_t record) = &bk::lean_for_record;
    uint32_t (*part_polygons)(const corvin& board, uint32_t part) = &bk::part_polygons;
    void (*strand_polygons)(gameplay_state& state, int player, std::vector<uint32_t>& out) = &bk::strand_polygons;
};

struct builder_view_members {
    builder_calls calls;
};

}  // namespace game::bk
