// Nebrix's entry in the game registry: who the game is, its cabinet (a pilot
// with stick, throttle, lasers and torpedoes, and a gunner with a stick of
// his own) and the picture parameters the board and the frame smoothing
// read.

#include "core/game_api/registry.h"
#include "game/nebrix/players/play.h"
#include "game/nebrix/registration/gameplay.h"

#include <cstdlib>
#include <vector>

namespace game::nbx {

namespace {

const game::profile nbx_profile{
    .name = "nbx",
    .title = "Nebrix",
    .rom_set = "nbx",
    .code_map = "games/nbx/nbx_map.txt",
    .rom_hint = "put nbx.zip in the ROM folder (or name its folder with --roms), or give a folder of all its unpacked region files",
    // No boot-flag word: the game counts as ready from the start.
    .boot_flag_offset = std::nullopt,
    .mode_address = 0x40F003,
    .mode_value = 1,
    .cycle_divisor = 8.0,
};

constexpr uint8_t no_axis = 255;

game::cabinet_inputs make_inputs()
{
    game::cabinet_inputs in;
    in.digital_names[0] = "Coin 1";
    in.digital_names[1] = "Coin 2";
    in.digital_names[2] = "Test";
    in.digital_names[3] = "Service";
    in.digital_names[4] = "Start";
    in.digital_names[8] = "Pilot Laser";
    in.digital_names[9] = "Pilot Torpedo";
    in.digital_names[10] = "Gunner Laser";
    in.digital_names[11] = "Gunner Torpedo";
    in.digital_names[12] = "Pilot KV Button";

    // The pilot's stick and throttle, the gunner's stick (player 2's); the
    // sticks' X axes run the other way round on the cabinet.
    in.analog_names = {"Pilot Stick X", "Pilot Stick Y", "Pilot Throttle", "", "Gunner Stick X", "Gunner Stick Y"};
    in.analog_env_keys = {"NBX_STICK1X", "NBX_STICK1Y", "NBX_THROTTLE", "", "NBX_STICK2X", "NBX_STICK2Y"};
    in.analog_rest = {127, 127, 128, 255, 127, 127, 255, 255};
    in.default_pad_axis = {0, 1, 3, no_axis, 0, 1, no_axis, no_axis};
    in.one_sided = {};
    in.analog_range = {{{27, 227, 1},
                        {27, 227, 0},
                        {28, 228, 0},
                        {0, 255, 0},
                        {27, 227, 1},
                        {27, 227, 0},
                        {0, 255, 0},
                        {0, 255, 0}}};
    in.analog_player = {0, 0, 0, 0, 1, 1, 0, 0};
    in.analog_without_io_board = false;
    return in;
}

const game::cabinet_inputs nbx_inputs = make_inputs();

// Plain values here; the vectors are filled by register_game.
game::video_profile nbx_video{
    .blend_layers = 1,
    .track_listed_objects = 1,
    .ray_tracing_allowed = 0,
    .camera_cut_distance = 8.0f,
    .picture_rate = 30,
    // The sideways object shifts are keyed to the racing game's scene byte
    // (work RAM 0x501138); this game keeps something else there.
    .wide_allowed = 0,
    // Overlay objects go to the picture composer as a part of their own
    // rather than sending the picture back to be drawn directly.
    .layers_prepared_ahead = 1,
    .listed_object_ranges = {{{0x01020000, 0x01050000},
                              {0x01100000, 0x0116284D},
                              {0x010F601A, 0x010F60D6},
                              {0x01095754, 0x01095896},
                              {0x010AB336, 0x010AC522},
                              {0x00020000, 0x00040000}}},
    .interpolated_polygon_ranges = {{{0x01020000, 0x01050000}, {0x00020000, 0x00040000}}},
    // Ships turn and travel at once in open space.
    .rigid_scene = 1,
};

// Frees the profile's vectors at exit.
void release_video_profile()
{
    std::vector<uint32_t>().swap(nbx_video.listed_objects);
}

void register_game()
{
    nbx_video.listed_objects = {0x0108126B, 0x01082AC8, 0x01083EBB, 0x01085420,
                                0x01085D19, 0x0108661C, 0x0116AEBE, 0x0116482E};
    std::atexit(release_video_profile);
    game::register_game({&nbx_profile, &nbx_inputs, &nbx_video, nullptr, &create_gameplay, &create_auto_play, nullptr});
}

const bool registered = [] {
    register_game();
    return true;
}();

}  // namespace

}  // namespace game::nbx
