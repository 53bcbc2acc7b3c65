// Nebrix as the registry and a board see it: its profile, cabinet inputs and
// picture parameters by name, and the hooks a board built for it receives.

#include "nbx_board.h"

#include "core/game_api/registry.h"

#include <gtest/gtest.h>

namespace {

TEST(nebrix_registration, the_profile_by_name)
{
    const game::profile* p = game::profile_of("nbx");
    // A failed ASSERT ends the test here, before the null pointer would be dereferenced below.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title, "Nebrix");
    EXPECT_EQ(p->rom_set, "nbx");
    EXPECT_EQ(p->code_map, "games/nbx/nbx_map.txt");
    EXPECT_FALSE(p->boot_flag_offset.has_value());
    ASSERT_TRUE(p->mode_address.has_value());
    EXPECT_EQ(*p->mode_address, 0x40F003u);
    EXPECT_EQ(p->mode_value, 1);
    // 5248 / 656 = 8, so only a divisor of 8 passes.
    EXPECT_EQ(5248.0 / p->cycle_divisor, 656.0);
    EXPECT_TRUE(p->address_records.empty());
    EXPECT_EQ(p->trailing_flag, 0);
}

TEST(nebrix_registration, the_cabinet_inputs)
{
    const game::cabinet_inputs* in = game::cabinet_inputs_of("nbx");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->digital_names[4], "Start");
    EXPECT_EQ(in->digital_names[8], "Pilot Laser");
    EXPECT_EQ(in->digital_names[12], "Pilot KV Button");
    EXPECT_TRUE(in->digital_names[13].empty());
    for (int bit = 16; bit < 24; ++bit)
        EXPECT_TRUE(in->digital_names[std::size_t(bit)].empty()) << bit;

    // The channel is the index into the player's analog array: 4 and 5 are the gunner's stick
    // there too. Each named channel rests in the middle of its range, (27 + 227) / 2 = 127 for the
    // sticks and (28 + 228) / 2 = 128 for the throttle. Both X axes are inverted, the Y axes are
    // not, and the gunner's channels belong to player 1. Channels 3, 6 and 7 have neither name nor
    // key and keep 255 as rest and axis, with the full range of 0 to 255.
    const struct {
        int channel;
        const char* name;
        const char* key;
        int rest, axis, low, high, inverted, player;
    } channels[] = {
        {0, "Pilot Stick X", "NBX_STICK1X", 127, 0, 27, 227, 1, 0},
        {1, "Pilot Stick Y", "NBX_STICK1Y", 127, 1, 27, 227, 0, 0},
        {2, "Pilot Throttle", "NBX_THROTTLE", 128, 3, 28, 228, 0, 0},
        {3, "", "", 255, 255, 0, 255, 0, 0},
        {4, "Gunner Stick X", "NBX_STICK2X", 127, 0, 27, 227, 1, 1},
        {5, "Gunner Stick Y", "NBX_STICK2Y", 127, 1, 27, 227, 0, 1},
        {6, "", "", 255, 255, 0, 255, 0, 0},
        {7, "", "", 255, 255, 0, 255, 0, 0},
    };
    for (const auto& c : channels) {
        const auto i = std::size_t(c.channel);
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(in->analog_names[i], c.name);
        EXPECT_EQ(in->analog_env_keys[i], c.key);
        EXPECT_EQ(in->analog_rest[i], c.rest);
        EXPECT_EQ(in->default_pad_axis[i], c.axis);
        EXPECT_EQ(in->one_sided[i], 0);
        EXPECT_EQ(in->analog_range[i].low, c.low);
        EXPECT_EQ(in->analog_range[i].high, c.high);
        EXPECT_EQ(in->analog_range[i].invert, c.inverted);
        EXPECT_EQ(in->analog_player[i], c.player);
    }
    EXPECT_FALSE(in->analog_without_io_board);
}

TEST(nebrix_registration, the_picture_parameters_and_listed_objects)
{
    const game::video_profile* v = game::video_profile_of("nbx");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->blend_layers, 1);
    EXPECT_EQ(v->track_listed_objects, 1);
    EXPECT_EQ(v->ray_tracing_allowed, 0);
    EXPECT_EQ(v->camera_cut_distance, 8.0f);
    EXPECT_EQ(v->picture_rate, 30u);
    EXPECT_EQ(v->wide_allowed, 0);
    // Most ids sit next to a border, where a wrong comparison would show: 0x0104FFFF is listed and
    // 0x01050000 is not, 0x0116284C is and 0x0116284D is not. A changed border needs both of its
    // neighbours here.
    const struct {
        uint32_t id;
        bool listed;
    } cases[] = {
        {0x01020000, true},  {0x0104FFFF, true}, {0x01050000, false}, {0x0116284C, true}, {0x0116284D, false},
        {0x0108126B, true},  {0x0116482E, true}, {0x0108126C, false}, {0x0001FFFF, false}, {0x0003FFFF, true},
        {0x010AC521, true},  {0x010AC522, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v->lists_object(c.id), c.listed) << std::hex << c.id;
    EXPECT_EQ(v->interpolated_polygon_ranges[0].first, 0x01020000u);
    // The end of a range is one past its last id: 0x0003FFFF is still listed above, while the end
    // is 0x00040000.
    EXPECT_EQ(v->interpolated_polygon_ranges[1].end, 0x00040000u);
}

TEST(nebrix_registration, a_board_for_the_game_gets_its_hooks)
{
    auto board = nbx_test::make_board();
    const game::gameplay_callbacks& g = board->gameplay;
    EXPECT_TRUE(game::nbx::state_of(*board));
    EXPECT_EQ(g.supported_cheats, 0u);
    // This shows only that the hooks are set, not what they do; the side fill tests call
    // fill_layer_sides through a board made the same way.
    EXPECT_TRUE(g.reset && g.frame_begin && g.geometry_read && g.geometry_write && g.read32 && g.read16 &&
                g.object_effects_for && g.decide_wide && g.fill_layer_sides && g.layer_key && g.layer_reuse);
    EXPECT_EQ(g.read32_range.low, 0x400000u);
    // The upper bound is the address of the last 32-bit word, not one past it: its four bytes end
    // at 0x40FFFF.
    EXPECT_EQ(g.read32_range.high, 0x40FFFCu);
    EXPECT_EQ(g.read_pc_range.low, 0xDB1DDu);
    EXPECT_EQ(g.read_pc_range.high, 0xDCE68u);
    EXPECT_FALSE(g.frame_end);
    EXPECT_FALSE(g.wireframe_colour);
    // No boot-flag word: ready from the start; the mode is the byte at 0x40F003.
    EXPECT_TRUE(board->game_ready());
    // The address is the profile's mode_address, and 1 is its mode_value, so this write puts the
    // board into the mode that the profile names.
    nbx_test::put8(*board, 0x40F003, 1);
    EXPECT_EQ(board->game_mode(), 1);
}

}  // namespace
