#include "core/game_api/registry.h"
#include "game/skyrend/players/auto_player.h"
#include "game/skyrend/registration/gameplay.h"

#include <array>
#include <cstdlib>

namespace game::skyrend {

namespace {

// The RAM window 0x40D000-0x40E000 with its four flag bytes.
constexpr std::array<game::address_record, 1> skyrend_records{{{0x40D000, 0x40E000, {1, 1, 0, 1}}}};

const game::profile skyrend_profile{
    .name = "skyrend",
    .title = "Skyrend",
    .rom_set = "skyrend",
    .code_map = "games/skyrend/skyrend_map.txt",
    .rom_hint = "put skyrend.zip (and the advanced I/O board's corvinio2.zip) in the ROM folder (or name its folder with --roms), or give a folder of all its unpacked region files",
    .boot_flag_offset = std::nullopt,
    .mode_address = std::nullopt,
    .mode_value = 0,
    .cycle_divisor = 8.0,
    .address_records = skyrend_records,
    .trailing_flag = 0,
};

constexpr uint8_t no_axis = 255;
constexpr uint8_t absent = 255;

game::cabinet_inputs make_inputs()
{
    game::cabinet_inputs in;
    in.digital_names[0] = "Coin 1";
    in.digital_names[2] = "Test";
    in.digital_names[3] = "Service";
    in.digital_names[4] = "Start";
    in.digital_names[5] = "View 1";
    in.digital_names[6] = "View 2";
    in.digital_names[7] = "View 3";
    in.digital_names[8] = "View 4";
    in.digital_names[12] = "Machine Gun";
    in.digital_names[13] = "Missile";
    in.digital_names[14] = "Smoke";

    // Stick on the left stick (X inverted), throttle on the right trigger.
    // The throttle only rises from its rest, and its range starts at 1.
    in.analog_names = {"Stick X", "Stick Y", "Throttle"};
    in.analog_env_keys = {"SKYREND_STICKX", "SKYREND_STICKY", "SKYREND_THROTTLE"};
    in.analog_rest = {128, 128, 1, absent, absent, absent, absent, absent};
    in.default_pad_axis = {0, 1, 5, no_axis, no_axis, no_axis, no_axis, no_axis};
    in.one_sided = {0, 0, 1};
    in.analog_range[0].invert = 1;
    in.analog_range[2].low = 1;
    in.analog_without_io_board = false;
    return in;
}

const game::cabinet_inputs skyrend_inputs = make_inputs();

// Plain values here; the vectors are filled by init_game_data.
game::video_profile skyrend_video{
    .blend_layers = 1,
    .track_listed_objects = 1,
    .ray_tracing_allowed = 0,
    // Aircraft cover far more ground per frame than cars: pairs of objects
    // up to 64 units apart still belong together.
    .camera_cut_distance = 64.0f,
    .forward_camera_blend = 1,
    .picture_rate = 30,
    // The sideways object shifts are keyed to the racing game's scene byte
    // (work RAM 0x501138); this game keeps something else there.
    .wide_allowed = 0,
    .layers_prepared_ahead = 0,
    // On widened pictures the sides of the line-scrolled band of layers 0,
    // 1, 4 and 5 stay blank in rows 80-303. Elsewhere the front layers'
    // rows are analysed: a periodic row is continued by its period, and a
    // run of rows has its edge pixels stretched into the sides only when
    // its eight edge pixels on each side are uniform (a detailed edge
    // would streak). The back layers keep their own side columns rather
    // than being spread over the whole width: the title screen draws
    // layers 4 and 5 wide from the same map, and layer 4 is in the band.
    .layer_window = {.layer_mask = 0x33, .first_row = 80, .end_row = 304, .uniform_edges = 1},
    .object_tag_window = {0x400000, 0x410000},
    .camera_block = 0,
    .capture_tags = 1,  // the object-tag rules are present
    .rigid_scene = 1,
};

void free_game_data()
{
    game::video_profile& v = skyrend_video;
    if (v.capture_tags) {
        v.capture_tags = 0;
        v.object_tag_rules = {};
    }
    v.listed_objects = {};
    v.marked_polygons = {};
    v.listed_polygons = {};
    v.centre_shifts = {};
    v.viewport_shifts = {};
    v.side_tile_ranges = {};
    v.scroll_capture_rows = {};
    v.sky_backdrops = {};
    v.polygon_values = {};
}

void init_game_data()
{
    game::video_profile& v = skyrend_video;
    v.listed_objects = {0xD05A6};
    // Scenery is drawn by two writers whose register 21 points 6 bytes past
    // the node's record pointer (a data-ROM address, so the tag comes out
    // 1); the other four writers hold the object's work-RAM record in
    // register 24.
    v.object_tag_rules = {
        {0x2FF79, 21, 0, uint32_t(-6), 1, 1}, {0x2FE99, 21, 0, uint32_t(-6), 1, 1},
        {0x394E, 24, 0, 0, 0, 1},             {0x3890, 24, 0, 0, 0, 1},
        {0x2682, 24, 0, 0, 0, 1},             {0x2A0C, 24, 0, 0, 0, 1},
    };
    v.object_tag_window = {0x400000, 0x410000};
    v.camera_block = 0;  // unused: the game supplies its bank cameras
    std::atexit(free_game_data);
}

void register_game()
{
    game::register_game(
        {&skyrend_profile, &skyrend_inputs, &skyrend_video, nullptr, &create_gameplay, &create_auto_play, nullptr});
}

const bool registered = [] {
    init_game_data();
    register_game();
    return true;
}();

}  // namespace

}  // namespace game::skyrend
