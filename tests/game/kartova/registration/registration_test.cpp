// Kartova's entry in the registry: found by its name, with its timing,
// cabinet inputs, picture parameters and object-tag rules.

#include "core/game_api/registry.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/players/auto_players.h"
#include "game/kartova/registration/gameplay.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// No call here registers the game, so the entry must already be in place when the test runs. The
// list of names is compared whole and fails if a second game is linked in.
TEST(kartova_registration, the_game_registers_itself_as_kv)
{
    EXPECT_EQ(game::game_names(), std::vector<std::string_view>{"kv"});
    const game::registration& r = game::find_game_or_exit("kv");
    const game::profile& p = *r.profile;
    EXPECT_EQ(p.title, "Kartova");
    EXPECT_EQ(p.rom_set, "kv");
    EXPECT_EQ(p.code_map, "games/kv/kv_map.txt");
    EXPECT_EQ(p.rom_hint, "put kv.zip in the ROM folder (or name its folder with --roms), or give a folder of all its unpacked region files");
    EXPECT_EQ(p.boot_flag_offset, std::optional<uint32_t>(0x17F0));
    EXPECT_EQ(p.mode_address, std::optional<uint32_t>(0x503002));
    EXPECT_EQ(p.mode_value, 18);
    // 5,248 / 4.5 = 1,166.2 main-CPU cycles a scan line.
    EXPECT_EQ(p.cycle_divisor, 4.5);
    // This hook and the input script below are pinned as null, so code that goes through the
    // registration has to test them before a call.
    EXPECT_EQ(r.create_gxu_hle, nullptr);
    EXPECT_EQ(r.create_gameplay, &game::kv::create_gameplay);
    EXPECT_EQ(r.create_auto_play, &game::kv::create_auto_play);
    EXPECT_EQ(r.make_input_script, nullptr);
    // Comparing addresses shows that the lookup hands out the registration's own profile object
    // and not a copy.
    EXPECT_EQ(game::profile_of("kv"), &p);
}

TEST(kartova_registration, cabinet_inputs)
{
    const game::cabinet_inputs& in = *game::cabinet_inputs_of("kv");
    // The position in the array is the input's number, so the empty names at 9 to 11 matter: they
    // keep Shift Down at 12 and Shift Up at 13.
    const std::array<std::string_view, game::digital_input_count> digital{
        "Coin 1",      "Coin 2", "Test", "Service", "Start", "KV1 (Red)", "KV2 (Blue)", "KV3 (Yellow)",
        "KV4 (Green)", "",       "",     "",        "Shift Down", "Shift Up"};
    EXPECT_EQ(in.digital_names, digital);

    // The wheel rests in the middle of its range at 128, while the one-sided pedals rest at 48 and
    // not at 0. Channels without a name hold 255 for both rest and axis.
    const struct {
        std::string_view name, env;
        uint8_t rest, axis, one_sided;
    } channels[game::analog_channel_count] = {
        {"Wheel", "KV_WHEEL", 128, 0, 0},  {"Accelerator", "KV_ACCEL", 48, 5, 1}, {"Brake", "KV_BRAKE", 48, 4, 1},
        {"", "", 255, 255, 0},             {"", "", 255, 255, 0},                 {"", "", 255, 255, 0},
        {"", "", 255, 255, 0},             {"", "", 255, 255, 0},
    };
    for (int i = 0; i < game::analog_channel_count; ++i) {
        EXPECT_EQ(in.analog_names[i], channels[i].name) << i;
        EXPECT_EQ(in.analog_env_keys[i], channels[i].env) << i;
        EXPECT_EQ(in.analog_rest[i], channels[i].rest) << i;
        EXPECT_EQ(in.default_pad_axis[i], channels[i].axis) << i;
        EXPECT_EQ(in.one_sided[i], channels[i].one_sided) << i;
        // Range, inversion and player have the same answer for every channel, the unnamed ones
        // included.
        EXPECT_EQ(in.analog_range[i].low, 0) << i;
        EXPECT_EQ(in.analog_range[i].high, 255) << i;
        EXPECT_EQ(in.analog_range[i].invert, 0) << i;
        EXPECT_EQ(in.analog_player[i], 0) << i;
    }
    EXPECT_FALSE(in.analog_without_io_board);
}

TEST(kartova_registration, picture_parameters)
{
    const game::video_profile& v = *game::video_profile_of("kv");
    EXPECT_EQ(v.picture_rate, 120u);  // smoothing on from the start
    EXPECT_EQ(v.blend_layers, 1);
    EXPECT_EQ(v.ray_tracing_allowed, 1);
    EXPECT_EQ(v.camera_cut_distance, 8.0f);
    EXPECT_EQ(v.wide_allowed, 1);
    EXPECT_EQ(v.layer_rows_cached, 1);
    EXPECT_EQ(v.layer_sides_kept, 1);
    EXPECT_EQ(v.layers_prepared_ahead, 0);
    EXPECT_EQ(v.marked_polygons, (std::vector<uint32_t>{0x1031C7, 0x103194}));
    EXPECT_EQ(v.listed_polygons, std::vector<uint32_t>{0x1031C7});
    // The sizes are asserted, not just expected, because the lines after them index the vectors
    // and a short one would be read past its end.
    ASSERT_EQ(v.centre_shifts.size(), 2u);
    EXPECT_EQ(v.centre_shifts[0].x, -232.0f);
    EXPECT_EQ(v.centre_shifts[0].factor, -1);
    ASSERT_EQ(v.viewport_shifts.size(), 1u);
    EXPECT_EQ(v.viewport_shifts[0].y, 59.0f);
    ASSERT_EQ(v.side_tile_ranges.size(), 2u);
    EXPECT_EQ(v.side_tile_ranges[1].first, 0x001E);
    EXPECT_EQ(v.side_tile_ranges[1].last, 0x007F);
    ASSERT_EQ(v.scroll_capture_rows.size(), 2u);
    EXPECT_EQ(v.scroll_capture_rows[1].scene, 28);
    EXPECT_EQ(v.scroll_capture_rows[1].divisor, 30);
    EXPECT_EQ(v.sky_art_tag, 2u);
    EXPECT_EQ(v.sky_art_first_row, 6u);
    EXPECT_EQ(v.scroll_state.addresses[4], 0x500501u);
    EXPECT_EQ(v.scroll_state.address, 0x501420u);
    EXPECT_EQ(v.scroll_state.on, 1);
    // This number stands in both polygon lists above, so the false answer shows that a listed
    // polygon does not count as a listed object.
    EXPECT_FALSE(v.lists_object(0x1031C7));  // no listed objects
    EXPECT_EQ(v.camera_block, 0x501B00u);
    EXPECT_EQ(v.capture_tags, 1);
    // The window spans 0x10000 bytes and takes in the record addresses of the car slot test below,
    // 0x400D00 to 0x406E80.
    EXPECT_EQ(v.object_tag_window.first, 0x400000u);
    EXPECT_EQ(v.object_tag_window.end, 0x410000u);
    EXPECT_EQ(v.car_slot_of, &game::kv::car_slot_of_record);
}

// The order is part of what is checked: the rules tied to one return address come before the rule
// for the same routine whose return address is 0, which stands for any caller.
TEST(kartova_registration, object_tag_rules_name_the_drawing_routines_callers_first)
{
    const std::vector<game::object_tag_rule>& rules = game::video_profile_of("kv")->object_tag_rules;
    ASSERT_EQ(rules.size(), 33u);
    // 31 callers of the routine at 0xFF8500, each its own return address.
    std::vector<uint32_t> callers;
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(rules[i].pc, 0xFF8500u) << i;
        EXPECT_EQ(rules[i].reg, 25u) << i;
        EXPECT_EQ(rules[i].kind, 0) << i;
        EXPECT_EQ(rules[i].offset, 0u) << i;
        EXPECT_EQ(rules[i].dereference, 0) << i;
        callers.push_back(rules[i].return_address);
    }
    // The first, fourth and last callers are looked at before the sort below, which loses the
    // table's order. Sorting brings equal addresses side by side, so finding no equal neighbours
    // proves that the 31 differ.
    EXPECT_EQ(callers.front(), 0xFFAB97u);
    EXPECT_EQ(callers[3], 0xFFB254u);
    EXPECT_EQ(callers.back(), 0xFFDF42u);
    std::sort(callers.begin(), callers.end());
    EXPECT_EQ(std::adjacent_find(callers.begin(), callers.end()), callers.end());
    // Then any caller: register 19, kind 1; then the second routine.
    EXPECT_EQ(rules[31].pc, 0xFF8500u);
    EXPECT_EQ(rules[31].reg, 19u);
    EXPECT_EQ(rules[31].return_address, 0u);
    EXPECT_EQ(rules[31].kind, 1);
    EXPECT_EQ(rules[32].pc, 0xFF85D8u);
    EXPECT_EQ(rules[32].reg, 25u);
    EXPECT_EQ(rules[32].return_address, 0u);
    EXPECT_EQ(rules[32].kind, 0);
}

// Records start at 0x400D00 and lie 0x280 bytes apart, numbered from 1: 0x400D00 + 39 * 0x280 is
// 0x406E80, slot 40. The next one, 0x407100, is past the last slot. An address below the first
// record or inside one, such as 0x400D01, gives 0, which means no car.
TEST(kartova_registration, car_slot_of_a_record_address)
{
    const struct {
        uint32_t address;
        int16_t slot;
    } cases[] = {
        {0x400D00, 1}, {0x400F80, 2}, {0x406E80, 40}, {0x407100, 0}, {0x400D01, 0}, {0x400CFF, 0}, {0x400C80, 0}, {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(game::kv::car_slot_of_record(c.address), c.slot) << std::hex << c.address;
}

}  // namespace
