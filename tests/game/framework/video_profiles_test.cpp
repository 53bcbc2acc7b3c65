// The picture parameters of the four games side by side, as the registry
// hands them to the board, the renderers and frame smoothing. A field a
// game does not use must be zero or empty: each of them switches on a rule
// that fits one game's RAM and pictures only (the racing game's scene byte,
// rigid-body blending, overlay parts, the layers' side work).

#include "core/game_api/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The per-game table entries as comparable, printable values.
using range = std::pair<uint32_t, uint32_t>;
using shift = std::tuple<float, float, int32_t>;                     // x, y, factor
using capture_row = std::tuple<int, uint32_t, int32_t>;              // scene, layer, divisor
using backdrop = std::tuple<std::string_view, uint32_t, uint32_t>;   // name, strip table, first-row table
using blank_colour = std::tuple<uint32_t, uint32_t, int32_t, int>;   // polygons first..last, texture, colour
// pc, register, return address, offset, dereference, kind
using tag_rule = std::tuple<uint32_t, uint32_t, uint32_t, int32_t, int, int>;

// The key() overloads flatten the profile's structs into tuples and pairs, which EXPECT_EQ can
// both compare and print. The order of the members here has to follow the order in the alias
// above: several neighbours share an integer type, so a swap would still compile and merely
// compare the wrong values.
shift key(const game::view_shift& s) { return {s.x, s.y, s.factor}; }
// The second number is the range's last member, while pairs() below fills the same pair type from
// end. The type alone does not tell which of the two a given range holds.
range key(const game::tile_code_range& r) { return {r.first, r.last}; }
capture_row key(const game::scroll_capture_row& r) { return {r.scene, r.layer, r.divisor}; }
// The first element is a view of the name, not a copy, so a key must not outlive the characters it
// was made from.
backdrop key(const game::sky_backdrop& b) { return {b.name, b.table_offset, b.first_row_table_offset}; }
blank_colour key(const game::polygon_value& p) { return {p.first, p.last, p.texture, p.value}; }
// The offset is brought to a signed 32-bit number before the comparison, so a step backwards is
// written in the tables as it reads, such as -6.
tag_rule key(const game::object_tag_rule& r)
{
    return {r.pc, r.reg, r.return_address, int32_t(r.offset), r.dereference, r.kind};
}

// Turns a whole list into keys, picking the overload by the item's type. The overloads must stand
// above this template: their arguments belong to namespace game, so the lookup at instantiation
// would not find one added further down in this unnamed namespace.
template <typename T>
auto keys(const std::vector<T>& items)
{
    // The call inside decltype is never carried out, so an empty list is fine here although
    // front() on it would not be; the result is then an empty vector of the right key type.
    std::vector<decltype(key(items.front()))> out;
    // Order and duplicates are kept, so the comparisons below also fail when a profile holds the
    // right entries in another order.
    for (const T& item : items)
        out.push_back(key(item));
    return out;
}

// The racing game tags display-list writes of its drawing routine at
// 0xFF8500 by the record in register 25 when called from one of 31 places,
// by register 19 from anywhere else; writes at 0xFF85D8 by register 25.
std::vector<tag_rule> kv_tag_rules()
{
    // The result has 33 rules, 31 with a caller and two without. They are compared one by one with
    // the profile's list, so their order counts as much as their content.
    std::vector<tag_rule> rules;
    for (uint32_t caller : std::initializer_list<uint32_t>{
             0xFFAB97, 0xFFB607, 0xFFB72C, 0xFFB254, 0xFFC0A1, 0xFFAEAD, 0xFFD19C, 0xFFCEC9, 0xFFD5D3, 0xFFD603, 0xFFB81C,
             0xFFB859, 0xFFC235, 0xFFC251, 0xFFC831, 0xFFC8E6, 0xFFC9B1, 0xFFCA7C, 0xFFD809, 0xFFD85A, 0xFFD9E8, 0xFFDA21,
             0xFFDA67, 0xFFDB49, 0xFFDB9A, 0xFFDBD5, 0xFFDDD4, 0xFFDDEB, 0xFFDE6E, 0xFFDEDC, 0xFFDF42})
        rules.push_back({0xFF8500, 25, caller, 0, 0, 0});
    // A return address of 0 names no particular caller. This rule also differs from the 31 before
    // it in its last value, the kind, which is 1 instead of 0.
    rules.push_back({0xFF8500, 19, 0, 0, 0, 1});
    rules.push_back({0xFF85D8, 25, 0, 0, 0, 0});
    return rules;
}

// One row of expected values. Everything but the name defaults to zero or empty, so a field left
// out of a row is still checked, against zero. The rows use designated initialisers, which must
// follow the order of declaration, and a field added here checks nothing until the test compares
// it.
struct expected_profile {
    std::string_view game;
    uint8_t blend_layers = 0;
    uint8_t track_listed_objects = 0;
    uint8_t ray_tracing_allowed = 0;
    float camera_cut_distance = 0.0f;
    uint8_t forward_camera_blend = 0;
    uint32_t picture_rate = 0;
    uint8_t wide_allowed = 0;
    uint8_t layer_rows_cached = 0;
    uint8_t layer_sides_kept = 0;
    uint8_t layers_prepared_ahead = 0;
    // This and the next three fields are compared with members of the profile's layer_window. The
    // one game that sets them has the mask 0x33, which is bits 0, 1, 4 and 5.
    uint8_t band_layers = 0;
    int32_t band_first_row = 0;
    int32_t band_end_row = 0;
    uint8_t uniform_edges = 0;
    std::vector<uint32_t> marked_polygons{};
    std::vector<uint32_t> listed_polygons{};
    std::vector<shift> centre_shifts{};
    std::vector<shift> viewport_shifts{};
    std::vector<range> side_tile_ranges{};
    std::vector<capture_row> scroll_capture_rows{};
    std::vector<backdrop> sky_backdrops{};
    std::vector<blank_colour> polygon_values{};
    std::vector<tag_rule> object_tag_rules{};
    uint32_t object_polygon_floor = 0;
    // The size is part of the array's type and must match the profile's, or the comparison does
    // not compile. Slots a row does not fill are the pair 0, 0.
    std::array<range, 6> listed_object_ranges{};
    std::vector<uint32_t> listed_objects{};
    std::array<range, 2> interpolated_polygon_ranges{};
    uint32_t sky_art_tag = 0;
    uint32_t sky_art_first_row = 0;
    std::array<uint32_t, 5> scroll_addresses{};
    uint32_t scroll_mode = 0;
    uint32_t scroll_address = 0;
    uint8_t scroll_on = 0;
    range object_tag_window{};
    uint32_t camera_block = 0;
    uint8_t capture_tags = 0;
    uint8_t rigid_scene = 0;
    // Unlike the other fields this is no copy of a profile value: it says only whether car_slot_of
    // is set, not what it is set to.
    bool car_slots = false;
};

// The table is filled during static initialisation, where the first row calls kv_tag_rules(); that
// function uses no other namespace-scope object, so no initialisation order matters to it. A game
// without a row here is not checked.
const expected_profile games[] = {
    {
        .game = "kv",
        .blend_layers = 1,
        .ray_tracing_allowed = 1,
        .camera_cut_distance = 8.0f,
        .picture_rate = 120,
        .wide_allowed = 1,
        .layer_rows_cached = 1,
        .layer_sides_kept = 1,
        .marked_polygons = {0x1031C7, 0x103194},
        .listed_polygons = {0x1031C7},
        .centre_shifts = {{-232.0f, 134.0f, -1}, {149.0f, 12.0f, 1}},
        .viewport_shifts = {{405.0f, 59.0f, 1}},
        .side_tile_ranges = {{0x1180, 0x11BC}, {0x001E, 0x007F}},
        .scroll_capture_rows = {{7, 1, 30}, {28, 1, 30}},
        .object_tag_rules = kv_tag_rules(),
        .sky_art_tag = 2,
        .sky_art_first_row = 6,
        .scroll_addresses = {0x501408, 0x50140A, 0x501418, 0x50141A, 0x500501},
        .scroll_mode = 1,
        .scroll_address = 0x501420,
        .scroll_on = 1,
        .object_tag_window = {0x400000, 0x410000},
        .camera_block = 0x501B00,
        .capture_tags = 1,
        .car_slots = true,
    },
    {
        .game = "nbx",
        .blend_layers = 1,
        .track_listed_objects = 1,
        .camera_cut_distance = 8.0f,
        .picture_rate = 30,
        .layers_prepared_ahead = 1,
        .listed_object_ranges = {{{0x01020000, 0x01050000},
                                  {0x01100000, 0x0116284D},
                                  {0x010F601A, 0x010F60D6},
                                  {0x01095754, 0x01095896},
                                  {0x010AB336, 0x010AC522},
                                  {0x00020000, 0x00040000}}},
        .listed_objects = {0x0108126B, 0x01082AC8, 0x01083EBB, 0x01085420, 0x01085D19, 0x0108661C, 0x0116AEBE,
                           0x0116482E},
        .interpolated_polygon_ranges = {{{0x01020000, 0x01050000}, {0x00020000, 0x00040000}}},
        .rigid_scene = 1,
    },
    {
        .game = "skyrend",
        .blend_layers = 1,
        .track_listed_objects = 1,
        .camera_cut_distance = 64.0f,
        .forward_camera_blend = 1,
        .picture_rate = 30,
        .band_layers = 0x33,
        .band_first_row = 80,
        .band_end_row = 304,
        .uniform_edges = 1,
        // Scenery by register 21 read through 6 bytes back, the rest by the
        // work-RAM record in register 24.
        .object_tag_rules = {{0x2FF79, 21, 0, -6, 1, 1},
                             {0x2FE99, 21, 0, -6, 1, 1},
                             {0x394E, 24, 0, 0, 0, 1},
                             {0x3890, 24, 0, 0, 0, 1},
                             {0x2682, 24, 0, 0, 0, 1},
                             {0x2A0C, 24, 0, 0, 0, 1}},
        .listed_objects = {0xD05A6},
        .object_tag_window = {0x400000, 0x410000},
        .capture_tags = 1,
        .rigid_scene = 1,
    },
    {
        .game = "bk",
        .blend_layers = 1,
        .camera_cut_distance = 8.0f,
        .picture_rate = 120,
        .layer_sides_kept = 1,
        .sky_backdrops = {{"beach_clouds", 0x110002C, 0},
                          {"canyon_mesas", 0x11117A8, 0},
                          {"night_city", 0x1134370, 0},
                          {"lake_mountain", 0x114C878, 0},
                          {"desert_dunes", 0x11655B4, 0},
                          {"karst_mountains", 0x116AF60, 0},
                          {"dusk_clouds", 0x118A0E8, 0},
                          {"sunset_clouds", 0x11190B8, 0x2E7AA4}},
        // Colours of the two blank textures of one stage object.
        .polygon_values = {{0x380A36, 0x381C2D, 0x94000, 0x372}, {0x380A36, 0x381C2D, 0x94040, 0x373}},
        .object_polygon_floor = 0x00080000,
        .sky_art_tag = 2,
        .sky_art_first_row = 6,
        .scroll_addresses = {0x508004, 0x508006, 0x508008, 0x50800A, 0x500501},
        .scroll_mode = 1,
    },
};

// The counterpart of keys() for fixed arrays. The length is deduced from the argument, so one
// template serves both the six listed ranges and the two interpolated ones.
template <std::size_t n>
std::array<range, n> pairs(const std::array<game::address_range, n>& ranges)
{
    std::array<range, n> out{};
    // Every slot is copied, unused ones too, so a stray range in a slot the game should leave at
    // zero makes the comparison fail.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = {ranges[i].first, ranges[i].end};
    return out;
}

// The checks are EXPECT, not ASSERT, so one run reports every differing field of all the rows
// instead of stopping at the first.
TEST(video_profiles, each_game_sets_the_fields_it_uses_and_no_other)
{
    for (const expected_profile& e : games) {
        // Adds the game's name to any failure in this pass of the loop; without it a message would
        // show two values but not whose they are.
        SCOPED_TRACE(e.game);
        // The profile is found by name, so the order of the rows is free, but each name must
        // already be registered when the test runs.
        const game::video_profile& v = *game::video_profile_of(e.game);
        EXPECT_EQ(v.blend_layers, e.blend_layers);
        EXPECT_EQ(v.track_listed_objects, e.track_listed_objects);
        EXPECT_EQ(v.ray_tracing_allowed, e.ray_tracing_allowed);
        // The comparison is exact, without a tolerance. That works because the expected distances,
        // 8 and 64, are exactly representable as floats, as are the whole-number shifts below.
        EXPECT_EQ(v.camera_cut_distance, e.camera_cut_distance);
        EXPECT_EQ(v.forward_camera_blend, e.forward_camera_blend);
        EXPECT_EQ(v.picture_rate, e.picture_rate);
        EXPECT_EQ(v.wide_allowed, e.wide_allowed);
        EXPECT_EQ(v.layer_rows_cached, e.layer_rows_cached);
        EXPECT_EQ(v.layer_sides_kept, e.layer_sides_kept);
        EXPECT_EQ(v.layers_prepared_ahead, e.layers_prepared_ahead);
        EXPECT_EQ(v.layer_window.layer_mask, e.band_layers);
        EXPECT_EQ(v.layer_window.first_row, e.band_first_row);
        EXPECT_EQ(v.layer_window.end_row, e.band_end_row);
        EXPECT_EQ(v.layer_window.uniform_edges, e.uniform_edges);
        // The order counts for plain lists too: the racing game's 0x1031C7 comes before the
        // smaller 0x103194, so sorting either side would break the match.
        EXPECT_EQ(v.marked_polygons, e.marked_polygons);
        EXPECT_EQ(v.listed_polygons, e.listed_polygons);
        EXPECT_EQ(keys(v.centre_shifts), e.centre_shifts);
        EXPECT_EQ(keys(v.viewport_shifts), e.viewport_shifts);
        EXPECT_EQ(keys(v.side_tile_ranges), e.side_tile_ranges);
        EXPECT_EQ(keys(v.scroll_capture_rows), e.scroll_capture_rows);
        EXPECT_EQ(v.object_polygon_floor, e.object_polygon_floor);
        EXPECT_EQ(pairs(v.listed_object_ranges), e.listed_object_ranges);
        EXPECT_EQ(v.listed_objects, e.listed_objects);
        EXPECT_EQ(pairs(v.interpolated_polygon_ranges), e.interpolated_polygon_ranges);
        EXPECT_EQ(keys(v.sky_backdrops), e.sky_backdrops);
        EXPECT_EQ(v.sky_art_tag, e.sky_art_tag);
        EXPECT_EQ(v.sky_art_first_row, e.sky_art_first_row);
        EXPECT_EQ(v.scroll_state.addresses, e.scroll_addresses);
        // The mode does not imply the two fields after it: "kv" has mode 1 with an address and on
        // set, "bk" has mode 1 with both at zero.
        EXPECT_EQ(v.scroll_state.mode, e.scroll_mode);
        EXPECT_EQ(v.scroll_state.address, e.scroll_address);
        EXPECT_EQ(v.scroll_state.on, e.scroll_on);
        EXPECT_EQ(keys(v.polygon_values), e.polygon_values);
        EXPECT_EQ(keys(v.object_tag_rules), e.object_tag_rules);
        // The pair is built with parentheses because the commas of a braced list would be taken as
        // separating the macro's arguments.
        EXPECT_EQ(range(v.object_tag_window.first, v.object_tag_window.end), e.object_tag_window);
        EXPECT_EQ(v.camera_block, e.camera_block);
        EXPECT_EQ(v.capture_tags, e.capture_tags);
        EXPECT_EQ(v.rigid_scene, e.rigid_scene);
        EXPECT_EQ(v.car_slot_of != nullptr, e.car_slots);
    }
}

}  // namespace
