// Brawlka's entry in the registry: found by its name, with its timing,
// cabinet inputs and picture parameters, and the hooks its create_gameplay
// installs on a board.

#include "bk_board.h"
#include "core/game_api/registry.h"
#include "game/brawlka/gxu/bk_gxu_hle.h"
#include "game/brawlka/players/auto_player.h"
#include "game/brawlka/registration/gameplay.h"

#include <gtest/gtest.h>

namespace {

// The references are taken from the registry entry itself, so the identity checks at the end
// compare addresses and a second profile with equal fields would not pass.
TEST(brawlka_registration, the_game_registers_itself_as_bk)
{
    const game::registration& r = game::find_game_or_exit("bk");
    const game::profile& p = *r.profile;
    EXPECT_EQ(p.name, "bk");
    EXPECT_EQ(p.title, "Brawlka");
    EXPECT_EQ(p.rom_set, "bk");
    EXPECT_EQ(p.code_map, "games/bk/bk_map.txt");
    // The hint points at what this program has: the ROM folder and --roms.
    EXPECT_NE(p.rom_hint.find("put bk.zip in the ROM folder"), std::string_view::npos) << p.rom_hint;
    EXPECT_NE(p.rom_hint.find("--roms"), std::string_view::npos) << p.rom_hint;
    // Comparing with a filled optional fails both when the profile leaves the value out and when
    // it holds a different one.
    EXPECT_EQ(p.boot_flag_offset, std::optional<uint32_t>(0x17F0));
    EXPECT_EQ(p.mode_address, std::optional<uint32_t>(0x503002));
    EXPECT_EQ(p.mode_value, 3);
    // 5,248 / 8 = 656 main-CPU cycles a scan line.
    EXPECT_EQ(p.cycle_divisor, 8.0);
    EXPECT_TRUE(p.address_records.empty());
    EXPECT_EQ(p.trailing_flag, 0);
    // These four compare function addresses, so the entry has to name Brawlka's functions
    // directly; a wrapper that behaves the same would fail.
    EXPECT_EQ(r.create_gxu_hle, &game::create_bk_gxu_hle);
    EXPECT_EQ(r.create_gameplay, &game::bk::create_gameplay);
    EXPECT_EQ(r.create_auto_play, &game::bk::create_auto_play);
    EXPECT_EQ(r.make_input_script, &game::bk::make_input_script);
    EXPECT_EQ(game::profile_of("bk"), &p);
}

TEST(brawlka_registration, cabinet_inputs_are_digital_only)
{
    const game::cabinet_inputs& in = *game::cabinet_inputs_of("bk");
    // The position of a name is 8 times the input port plus the bit within its byte. Start 2 at
    // index 5 is bit 0x20 of port 0, and player 2's Right at index 22 is 2 * 8 + 6, bit 0x40 of
    // port 2. Moving a name therefore moves it to another button, and the empty names hold the
    // places of bits without one.
    const std::array<std::string_view, game::digital_input_count> digital{
        "Coin 1", "Coin 2", "Test",  "Service", "Start 1", "Start 2", "", "",
        "Punch",  "Kick",   "Guard", "",        "Down",    "Up",      "Right", "Left",
        "Punch",  "Kick",   "Guard", "",        "Down",    "Up",      "Right", "Left"};
    EXPECT_EQ(in.digital_names, digital);
    // Each channel must be unnamed and keep the full, uninverted byte range, so giving the game an
    // analog control on any channel fails here with its index.
    for (int i = 0; i < game::analog_channel_count; ++i) {
        EXPECT_EQ(in.analog_names[i], "") << i;
        EXPECT_EQ(in.analog_env_keys[i], "") << i;
        EXPECT_EQ(in.analog_rest[i], 0xFF) << i;
        EXPECT_EQ(in.default_pad_axis[i], 0xFF) << i;
        EXPECT_EQ(in.one_sided[i], 0) << i;
        EXPECT_EQ(in.analog_range[i].low, 0) << i;
        EXPECT_EQ(in.analog_range[i].high, 255) << i;
        EXPECT_EQ(in.analog_range[i].invert, 0) << i;
    }
    EXPECT_FALSE(in.analog_without_io_board);
}

TEST(brawlka_registration, picture_parameters)
{
    const game::video_profile& v = *game::find_game_or_exit("bk").video;
    EXPECT_EQ(v.blend_layers, 1);
    EXPECT_EQ(v.track_listed_objects, 0);
    EXPECT_EQ(v.ray_tracing_allowed, 0);
    EXPECT_EQ(v.camera_cut_distance, 8.0f);
    EXPECT_EQ(v.picture_rate, 120u);
    EXPECT_EQ(v.layer_sides_kept, 1);
    EXPECT_EQ(v.object_polygon_floor, 0x00080000u);
    EXPECT_EQ(v.sky_art_tag, 2u);
    EXPECT_EQ(v.sky_art_first_row, 6u);
    // The order counts as well as the values: four work RAM addresses 2 bytes apart, then an odd
    // one.
    EXPECT_EQ(v.scroll_state.addresses, (std::array<uint32_t, 5>{0x508004, 0x508006, 0x508008, 0x50800A, 0x500501}));
    EXPECT_EQ(v.scroll_state.mode, 1u);
    // A fatal check, because entries 0 and 7 are read next and a shorter table would be indexed
    // past its end.
    ASSERT_EQ(v.sky_backdrops.size(), 8u);
    EXPECT_EQ(v.sky_backdrops[0].name, "beach_clouds");
    EXPECT_EQ(v.sky_backdrops[7].name, "sunset_clouds");
    EXPECT_EQ(v.sky_backdrops[7].table_offset, 0x11190B8u);
    EXPECT_EQ(v.sky_backdrops[7].first_row_table_offset, 0x2E7AA4u);
    ASSERT_EQ(v.polygon_values.size(), 2u);
    EXPECT_EQ(v.polygon_values[1].texture, 0x94040);
    EXPECT_EQ(v.polygon_values[1].value, 0x373);
}

TEST(brawlka_registration, create_gameplay_fills_the_frame_and_screen_hooks)
{
    // The board must outlive the reference to its callbacks taken on the next line.
    bk_test::bk_board b = bk_test::make_bk_board();
    const game::gameplay_callbacks& g = b.board->gameplay;
    EXPECT_EQ(g.supported_cheats, 0u);
    EXPECT_TRUE(g.frame_begin);
    EXPECT_TRUE(g.frame_end);
    EXPECT_TRUE(g.reset);
    EXPECT_TRUE(g.side_picture_word);
    EXPECT_TRUE(g.side_picture_hashes);
    EXPECT_TRUE(g.side_picture_name);
    EXPECT_TRUE(g.decide_wide);
    // Hooks the game does not use stay empty.
    EXPECT_FALSE(g.read32);
    EXPECT_FALSE(g.geometry_read);
    // Calling two of the hooks shows that they reach Brawlka's screen table, which being non-empty
    // alone would not: "select" has six hashes, and this hash is the first of the two listed for
    // "title".
    EXPECT_EQ(g.side_picture_hashes("select").size(), 6u);
    EXPECT_EQ(g.side_picture_name(0x6E31A62B), std::optional<std::string_view>("title"));
    // The state is Brawlka's, with its starting values.
    ASSERT_NE(b.state, nullptr);
    EXPECT_EQ(b.state->drive_frame, -1);
    EXPECT_EQ(b.state->player_mode, (std::array<uint32_t, 2>{1, 1}));
}

}  // namespace
