#include "core/game_api/registry.h"
#include "game/brawlka/gxu/bk_gxu_hle.h"
#include "game/brawlka/players/auto_player.h"
#include "game/brawlka/registration/gameplay.h"

namespace game::bk {

namespace {

const game::profile bk_profile{
    .name = "bk",
    .title = "Brawlka",
    .rom_set = "bk",
    .code_map = "games/bk/bk_map.txt",
    .rom_hint = "put bk.zip in the ROM folder (or name its folder with --roms), or give a folder of all its unpacked region files",
    .boot_flag_offset = 0x17F0,
    .mode_address = 0x503002,
    .mode_value = 3,
    .cycle_divisor = 8.0,  // 656 main-CPU cycles a scan line
};

constexpr uint8_t absent = 255;

game::cabinet_inputs make_inputs()
{
    game::cabinet_inputs in;
    in.digital_names[0] = "Coin 1";
    in.digital_names[1] = "Coin 2";
    in.digital_names[2] = "Test";
    in.digital_names[3] = "Service";
    in.digital_names[4] = "Start 1";
    in.digital_names[5] = "Start 2";
    // Ports 1 and 2: the two players' sticks and buttons; bit 3 is unused.
    for (int port = 1; port <= 2; ++port) {
        const std::size_t base = std::size_t(8 * port);
        in.digital_names[base + 0] = "Punch";
        in.digital_names[base + 1] = "Kick";
        in.digital_names[base + 2] = "Guard";
        in.digital_names[base + 4] = "Down";
        in.digital_names[base + 5] = "Up";
        in.digital_names[base + 6] = "Right";
        in.digital_names[base + 7] = "Left";
    }
    // No analog channels.
    in.analog_rest.fill(absent);
    in.default_pad_axis.fill(absent);
    in.analog_without_io_board = false;
    return in;
}

const game::cabinet_inputs bk_inputs = make_inputs();

// Plain values here; the vectors are filled by init_game_data.
game::video_profile bk_video{
    .blend_layers = 1,
    .track_listed_objects = 0,
    .ray_tracing_allowed = 0,
    .camera_cut_distance = 8.0f,
    .forward_camera_blend = 0,
    .picture_rate = 120,
    .wide_allowed = 0,
    .layer_rows_cached = 0,
    .layer_sides_kept = 1,
    .layers_prepared_ahead = 0,
    // Objects whose polygons lie below this are the stage, the others the
    // fighters: the fighters' shadows darken only the stage.
    .object_polygon_floor = 0x00080000,
    .sky_art_tag = 2,
    .sky_art_first_row = 6,
    .scroll_state = {.addresses = {0x508004, 0x508006, 0x508008, 0x50800A, 0x500501}, .mode = 1},
};

void init_game_data()
{
    game::video_profile& v = bk_video;
    // The stages' backdrops in the program image (strip table, first-row table).
    v.sky_backdrops = {
        {"beach_clouds", 0x110002C, 0},   {"canyon_mesas", 0x11117A8, 0},    {"night_city", 0x1134370, 0},
        {"lake_mountain", 0x114C878, 0},  {"desert_dunes", 0x11655B4, 0},    {"karst_mountains", 0x116AF60, 0},
        {"dusk_clouds", 0x118A0E8, 0},    {"sunset_clouds", 0x11190B8, 0x2E7AA4},
    };
    // Two textures of one stage object are blank (0xFFFF) in the ROM; the
    // game draws them in these colours.
    v.polygon_values = {{0x380A36, 0x381C2D, 0x94000, 0x372}, {0x380A36, 0x381C2D, 0x94040, 0x373}};
}

void register_game()
{
    game::register_game({&bk_profile, &bk_inputs, &bk_video, &game::create_bk_gxu_hle, &create_gameplay,
                         &create_auto_play, &make_input_script});
}

const bool registered = [] {
    init_game_data();
    register_game();
    return true;
}();

}  // namespace

}  // namespace game::bk
