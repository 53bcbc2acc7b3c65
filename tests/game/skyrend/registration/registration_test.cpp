// Skyrend's entry in the registry: found by its name, with its timing,
// cabinet inputs, picture parameters and object-tag rules.

#include "core/game_api/registry.h"
#include "core/smoothing/tagging.h"
#include "game/skyrend/players/auto_player.h"
#include "game/skyrend/registration/gameplay.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(skyrend_registration, the_game_registers_itself_as_skyrend)
{
    // The lookup works only if the game has put itself in the registry, since the test never
    // registers anything.
    const game::registration& r = game::find_game_or_exit("skyrend");
    const game::profile& p = *r.profile;
    EXPECT_EQ(p.name, "skyrend");
    EXPECT_EQ(p.title, "Skyrend");
    EXPECT_EQ(p.rom_set, "skyrend");
    EXPECT_EQ(p.code_map, "games/skyrend/skyrend_map.txt");
    // The hint points at what this program has: the ROM folder and --roms.
    EXPECT_NE(p.rom_hint.find("put skyrend.zip"), std::string_view::npos) << p.rom_hint;
    EXPECT_NE(p.rom_hint.find("corvinio2.zip) in the ROM folder"), std::string_view::npos) << p.rom_hint;
    EXPECT_NE(p.rom_hint.find("--roms"), std::string_view::npos) << p.rom_hint;
    EXPECT_FALSE(p.boot_flag_offset);
    EXPECT_FALSE(p.mode_address);
    EXPECT_EQ(p.mode_value, 0);
    // Holds for a cycle divisor of 8, as 5248 / 8 = 656.
    EXPECT_EQ(5248.0 / p.cycle_divisor, 656.0);
    ASSERT_EQ(p.address_records.size(), 1u);
    EXPECT_EQ(p.address_records[0].first, 0x40D000u);
    EXPECT_EQ(p.address_records[0].second, 0x40E000u);
    EXPECT_EQ(p.address_records[0].flags, (std::array<uint8_t, 4>{1, 1, 0, 1}));
    EXPECT_EQ(p.trailing_flag, 0);
    // The entry offers no factory for this or for an input script, while the gameplay and player
    // factories must be the very functions of the game's own module.
    EXPECT_EQ(r.create_gxu_hle, nullptr);
    EXPECT_EQ(r.create_gameplay, &game::skyrend::create_gameplay);
    EXPECT_EQ(r.create_auto_play, &game::skyrend::create_auto_play);
    EXPECT_EQ(r.make_input_script, nullptr);
    // Compares addresses: both ways of looking up the game must lead to the same profile object,
    // not to an equal copy.
    EXPECT_EQ(game::profile_of("skyrend"), &p);
}

TEST(skyrend_registration, cabinet_inputs)
{
    const game::cabinet_inputs& in = *game::cabinet_inputs_of("skyrend");
    const std::array<std::string_view, game::digital_input_count> digital{
        "Coin 1", "", "", "Service", "Start", "View 1", "View 2", "View 3", "View 4", "", "", "", "Machine Gun",
        "Missile", "Smoke"};
    std::array<std::string_view, game::digital_input_count> expected = digital;
    // Position 2 is left blank in the list above and filled here, so the expected names hold
    // "Test" between the coin and service inputs.
    expected[2] = "Test";
    EXPECT_EQ(in.digital_names, expected);

    // One row per analog channel. The throttle rests at 1, its lowest value, and is one-sided on
    // axis 5, while the sticks rest at the centre, 128. Channels without a name carry 255 for both
    // rest and axis.
    const struct {
        std::string_view name, env;
        uint8_t rest, axis, one_sided, low, invert;
    } channels[game::analog_channel_count] = {
        {"Stick X", "SKYREND_STICKX", 128, 0, 0, 0, 1},
        {"Stick Y", "SKYREND_STICKY", 128, 1, 0, 0, 0},
        {"Throttle", "SKYREND_THROTTLE", 1, 5, 1, 1, 0},
        {"", "", 255, 255, 0, 0, 0},
        {"", "", 255, 255, 0, 0, 0},
        {"", "", 255, 255, 0, 0, 0},
        {"", "", 255, 255, 0, 0, 0},
        {"", "", 255, 255, 0, 0, 0},
    };
    // The upper limit of 255 and player 0 are the same for every channel, so they are checked here
    // and have no column in the table.
    for (int i = 0; i < game::analog_channel_count; ++i) {
        EXPECT_EQ(in.analog_names[i], channels[i].name) << i;
        EXPECT_EQ(in.analog_env_keys[i], channels[i].env) << i;
        EXPECT_EQ(in.analog_rest[i], channels[i].rest) << i;
        EXPECT_EQ(in.default_pad_axis[i], channels[i].axis) << i;
        EXPECT_EQ(in.one_sided[i], channels[i].one_sided) << i;
        EXPECT_EQ(in.analog_range[i].low, channels[i].low) << i;
        EXPECT_EQ(in.analog_range[i].high, 255) << i;
        EXPECT_EQ(in.analog_range[i].invert, channels[i].invert) << i;
        EXPECT_EQ(in.analog_player[i], 0) << i;
    }
    EXPECT_FALSE(in.analog_without_io_board);
}

TEST(skyrend_registration, video_profile)
{
    const game::video_profile& v = *game::video_profile_of("skyrend");
    EXPECT_EQ(v.blend_layers, 1);
    EXPECT_EQ(v.rigid_scene, 1);
    EXPECT_EQ(v.ray_tracing_allowed, 0);
    EXPECT_EQ(v.camera_cut_distance, 64.0f);
    EXPECT_EQ(v.forward_camera_blend, 1);
    EXPECT_EQ(v.picture_rate, 30u);
    EXPECT_EQ(v.layers_prepared_ahead, 0);
    EXPECT_EQ(v.layer_window.layer_mask, 0x33);
    EXPECT_EQ(v.layer_window.first_row, 80);
    EXPECT_EQ(v.layer_window.end_row, 304);
    // Only the one id is listed: the six ranges are empty.
    EXPECT_TRUE(v.lists_object(0xD05A6));
    // The direct neighbours of the listed id show that it is matched exactly, and 0 that empty
    // ranges do not take in the zero id.
    for (uint32_t id : {0u, 0xD05A5u, 0xD05A7u, 0x400000u, 0x1020000u})
        EXPECT_FALSE(v.lists_object(id)) << std::hex << id;
    EXPECT_EQ(v.camera_block, 0u);
    EXPECT_EQ(v.capture_tags, 1);
}

// The board's display-list bookkeeping applies the rules: the writer's PC
// picks the rule, its register (plus the addend, read through when asked)
// gives the tag, and a tag outside 0x400000..0x40FFFF becomes 1.
TEST(skyrend_registration, object_tag_rules_tag_the_writers)
{
    const game::video_profile& v = *game::video_profile_of("skyrend");
    ASSERT_EQ(v.object_tag_rules.size(), 6u);
    uint32_t regs[32] = {};
    smoothing::writer_state w;
    // The writer state keeps a pointer to regs, so filling the array anew in each round is enough.
    w.registers = regs;
    // Stands in for memory with two record pointers, each 6 bytes before the address a case puts
    // in its register. Other addresses read as 0.
    w.peek32 = [](uint32_t a) { return a == 0x40C200 - 6 ? 0x40B800u : a == 0x40C300 - 6 ? 0x250000u : 0u; };

    // Six different PCs are tried for the six rules. Both ends of the tag window, 0x400000 and
    // 0x40FFFF, are kept, and the values just outside, 0x3FFFFF and 0x410000, become 1. With
    // 0x40C200 in register 21 the rule reads 0x40C1FA and finds 0x40B800, a good tag; the last
    // case finds 0x250000, which becomes 1.
    const struct {
        uint32_t pc;
        int reg;
        uint32_t value;
        uint32_t tag;
    } cases[] = {
        {0x3890, 24, 0x40B400, 0x40B400}, {0x3890, 24, 0x410000, 1}, {0x394E, 24, 0x400000, 0x400000},
        {0x2682, 24, 0x3FFFFF, 1},        {0x2A0C, 24, 0x40FFFF, 0x40FFFF},
        // The scenery writers read the node's record pointer 6 bytes back.
        {0x2FF79, 21, 0x40C200, 0x40B800}, {0x2FE99, 21, 0x40C300, 1},
    };
    for (const auto& c : cases) {
        // Old values are cleared first, so a rule that looked at the wrong register would find 0
        // and not a tag left over from the case before.
        std::fill(std::begin(regs), std::end(regs), 0u);
        regs[c.reg] = c.value;
        w.pc = c.pc;
        const std::optional<smoothing::writer_tag> tag = smoothing::find_writer_tag(v.object_tag_rules, v.object_tag_window, w);
        ASSERT_TRUE(tag) << std::hex << c.pc;
        EXPECT_EQ(tag->tag, c.tag) << std::hex << c.pc << " " << c.value;
    }
    // One past a known PC finds no rule at all, which is different from a rule giving tag 1: the
    // result is empty.
    w.pc = 0x3891;
    EXPECT_FALSE(smoothing::find_writer_tag(v.object_tag_rules, v.object_tag_window, w));
}

}  // namespace
