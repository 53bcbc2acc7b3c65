#pragma once

// The fighter builder's members that the picture effects and the text layer
// read, and the builder operations they call, as this module sees them until
// the builder itself is part of it. Names and types are the builder's own,
// so that its members take the place of these unchanged: the state then
// derives from the builder's member group instead, and `builder_calls` gives
// way to direct calls (video/builder_calls.cpp is the one place that calls
// through it).
//
// While a call is empty the builder has nothing to say: no timing, no
// material, a record's name is "???", a record leans 0, a part has no
// polygons and a player no strands.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class corvin;

namespace game::bk {

class gameplay_state;

inline constexpr std::size_t record_size = 374;
using record_bytes = std::array<uint8_t, record_size>;

inline constexpr uint32_t renko_first = 0xFD4F99;
inline constexpr uint32_t renko_second = 0xFD3F6F;

struct cast_table_set {
    bool built = false;
    std::map<uint32_t, record_bytes> copies;  // pristine bytes per record
    std::vector<uint32_t> records;
    std::vector<uint32_t> head_records;
    std::vector<uint32_t> moves_tables;
    std::map<std::string, std::vector<uint32_t>> names;
    std::map<uint32_t, uint8_t> id_bytes;
    std::unordered_map<uint16_t, float> move_leans;  // NaN where fighters disagree
};

struct model_entry {
    int32_t model_class = 0;
    int32_t polygons = 0;
};

struct model_map {
    uint32_t record = 0;
    int64_t expiry = -1;
    std::unordered_map<uint32_t, model_entry> entries;
};

struct outgoing_record {
    uint32_t record = 0;
    int64_t expiry = -1;
    std::unordered_set<uint32_t> models;
    float outfit_fraction = -1.0f;
    int32_t outfit_theme = 0;
};

struct object_timing_record {
    int64_t frames_since_expiry = 0;
    uint32_t class_six = 0;     // 6 x class
    uint32_t class_offset = 0;  // 2 x class + 70
    uint32_t polygons = 1;
};

struct builder_calls {
    const cast_table_set& (*cast_tables)(gameplay_state& state) = nullptr;
    bool (*object_timing)(gameplay_state& state, uint32_t polygon, object_timing_record& out) = nullptr;
    int32_t (*dominant_material)(gameplay_state& state) = nullptr;
    std::string (*record_name)(uint32_t record) = nullptr;
    float (*lean_for_record)(const gameplay_state& state, uint32_t record) = nullptr;
    uint32_t (*part_polygons)(const corvin& board, uint32_t part) = nullptr;
    void (*strand_polygons)(gameplay_state& state, int player, std::vector<uint32_t>& out) = nullptr;
};

struct builder_view_members {
    builder_calls calls;
    uint8_t tables_on = 0;
    std::map<uint32_t, std::string> made_names;
    int32_t roster = 0;
    std::array<model_map, 2> model_maps;
    std::array<std::unordered_set<uint32_t>, 2> model_sets;
    std::map<uint32_t, std::string> source_names;
    std::array<uint32_t, 2> roster_records{};
    std::map<uint32_t, float> look_fraction;
    std::map<uint32_t, float> outfit_fraction;
    std::map<uint32_t, int32_t> outfit_theme;
    std::array<outgoing_record, 2> outgoing;
    std::map<uint32_t, std::vector<uint32_t>> attach_polygons;
};

}  // namespace game::bk
