#include "core/game_api/registry.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/players/auto_players.h"
#include "game/kartova/registration/gameplay.h"

#include <array>

namespace game::kv {

namespace {

const game::profile kv_profile{
    .name = "kv",
    .title = "Kartova",
    .rom_set = "kv",
    .code_map = "games/kv/kv_map.txt",
    .rom_hint = "put kv.zip in the ROM folder (or name its folder with --roms), or give a folder of all its unpacked region files",
    .boot_flag_offset = 0x17F0,
    .mode_address = 0x503002,
    .mode_value = 18,  // the game's own test menu
    .cycle_divisor = 4.5,
};

constexpr uint8_t no_axis = 255;
constexpr uint8_t absent = 255;

game::cabinet_inputs make_inputs()
{
    game::cabinet_inputs in;
    in.digital_names[0] = "Coin 1";
    in.digital_names[1] = "Coin 2";
    in.digital_names[2] = "Test";
    in.digital_names[3] = "Service";
    in.digital_names[4] = "Start";
    in.digital_names[5] = "KV1 (Red)";
    in.digital_names[6] = "KV2 (Blue)";
    in.digital_names[7] = "KV3 (Yellow)";
    in.digital_names[8] = "KV4 (Green)";
    in.digital_names[12] = "Shift Down";
    in.digital_names[13] = "Shift Up";

    // Wheel on the left stick's X, accelerator on the right trigger, brake
    // on the left trigger; the pedals rise from their rest value.
    in.analog_names = {"Wheel", "Accelerator", "Brake"};
    in.analog_env_keys = {"KV_WHEEL", "KV_ACCEL", "KV_BRAKE"};
    in.analog_rest = {128, 48, 48, absent, absent, absent, absent, absent};
    in.default_pad_axis = {0, 5, 4, no_axis, no_axis, no_axis, no_axis, no_axis};
    in.one_sided = {0, 1, 1};
    // Every range is the full 0-255, not inverted; every channel player 1's.
    in.analog_without_io_board = false;
    return in;
}

const game::cabinet_inputs kv_inputs = make_inputs();

// Plain values here; the vectors are filled by init_game_data.
game::video_profile kv_video{
    .blend_layers = 1,
    .track_listed_objects = 0,
    .ray_tracing_allowed = 1,
    .camera_cut_distance = 8.0f,
    .forward_camera_blend = 0,
    .picture_rate = 120,
    .wide_allowed = 1,
    .layer_rows_cached = 1,
    .layer_sides_kept = 1,
    .layers_prepared_ahead = 0,
    .object_polygon_floor = 0,
    .sky_art_tag = 2,
    .sky_art_first_row = 6,
    .scroll_state = {.addresses = {0x501408, 0x50140A, 0x501418, 0x50141A, 0x500501},
                     .mode = 1,
                     .address = 0x501420,
                     .on = 1},
    .object_tag_window = {0x400000, 0x410000},
    .camera_block = 0x501B00,
    .capture_tags = 1,
    .car_slot_of = &car_slot_of_record,
};

// Display-list writes by the routine at 0xFF8500 are tagged with the record
// in its register 25 when it was called from one of these places (the
// return address on the stack tells them apart).
constexpr uint32_t object_writer_pc = 0xFF8500;
constexpr std::array<uint32_t, 31> object_writer_callers{
    0xFFAB97, 0xFFB607, 0xFFB72C, 0xFFB254, 0xFFC0A1, 0xFFAEAD, 0xFFD19C, 0xFFCEC9, 0xFFD5D3, 0xFFD603, 0xFFB81C,
    0xFFB859, 0xFFC235, 0xFFC251, 0xFFC831, 0xFFC8E6, 0xFFC9B1, 0xFFCA7C, 0xFFD809, 0xFFD85A, 0xFFD9E8, 0xFFDA21,
    0xFFDA67, 0xFFDB49, 0xFFDB9A, 0xFFDBD5, 0xFFDDD4, 0xFFDDEB, 0xFFDE6E, 0xFFDEDC, 0xFFDF42,
};

void init_game_data()
{
    game::video_profile& v = kv_video;
    v.marked_polygons = {0x1031C7, 0x103194};
    v.listed_polygons = {0x1031C7};
    v.centre_shifts = {{-232.0f, 134.0f, -1}, {149.0f, 12.0f, 1}};
    v.viewport_shifts = {{405.0f, 59.0f, 1}};
    v.side_tile_ranges = {{0x1180, 0x11BC}, {0x001E, 0x007F}};
    v.scroll_capture_rows = {{7, 1, 30}, {28, 1, 30}};

    v.object_tag_rules.clear();
    for (uint32_t caller : object_writer_callers)
        v.object_tag_rules.push_back({object_writer_pc, 25, caller, 0, 0, 0});
    // Any other caller of the drawing routine: the record in register 19.
    v.object_tag_rules.push_back({object_writer_pc, 19, 0, 0, 0, 1});
    v.object_tag_rules.push_back({0xFF85D8, 25, 0, 0, 0, 0});
}

void register_game()
{
    game::register_game({&kv_profile, &kv_inputs, &kv_video, nullptr, &create_gameplay, &create_auto_play, nullptr});
}

const bool registered = [] {
    init_game_data();
    register_game();
    return true;
}();

}  // namespace

}  // namespace game::kv
