#include "game/kartova/race/battle_line.h"

#include "game/kartova/race/tile_text.h"
#include "race_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace kv = game::kv;

namespace {

// Speed 360 covers 1.5625 units a frame: a gap of g seconds is 100 g units.
constexpr uint16_t test_speed = 360;

// The player in slot 1 and third place, a car in front in slot 0 (second)
// and one behind in slot 2 (fourth), all heading along +z.
struct battle {
    kv_test::race_board rb;
    kv::hud_text_line line;
    std::array<int32_t, 40> places{};

    battle()
    {
        rb.race(3, 1);
        places.fill(40);
        places[0] = 1;
        places[1] = 2;
        places[2] = 3;
        corvin& b = rb.board();
        b.write32(rb.record(1) + kv::car::in_front, rb.record(0));
        b.write32(rb.record(1) + kv::car::behind, rb.record(2));
        for (int s = 0; s < 3; ++s)
            b.write16(rb.record(s) + kv::car::speed_word, test_speed);
        gaps(5.0f, 5.0f);
        for (int i = 0; i < kv::battle_strip_cells; ++i)
            kv::write_tile_cell(b, kv::battle_strip_first + uint32_t(i), kv::blank_cell);
    }
    // Seconds to the car in front and to the car behind.
    void gaps(float ahead, float behind)
    {
        rb.position(1, 0, 0);
        rb.position(0, 0, 100.0f * ahead);
        rb.position(2, 0, -100.0f * behind);
    }
    void update(bool draw = true) { line.update_battle(rb.board(), 1, places, draw); }
    std::string strip()
    {
        std::string s;
        for (int i = 0; i < kv::battle_strip_cells; ++i) {
            const uint16_t w = kv::read_tile_cell(rb.board(), kv::battle_strip_first + uint32_t(i));
            s += w == kv::blank_cell || w == 0 ? '_' : char(w & 0xFF);
        }
        return s;
    }
};

TEST(battle_line, time_gap_at_the_speed_of_the_car_behind)
{
    battle t;
    t.gaps(1.25f, 0.5f);
    float g = 0.0f;
    ASSERT_TRUE(kv::time_gap(t.rb.board(), 1, 0, true, g));
    EXPECT_NEAR(g, 1.25f, 1e-4f);
    ASSERT_TRUE(kv::time_gap(t.rb.board(), 1, 2, false, g));
    EXPECT_NEAR(g, -0.5f, 1e-4f);
    t.rb.board().write16(t.rb.record(2) + kv::car::speed_word, 19);
    EXPECT_FALSE(kv::time_gap(t.rb.board(), 1, 2, false, g));  // the car behind is too slow
    EXPECT_TRUE(kv::time_gap(t.rb.board(), 2, 1, false, g));   // the player's speed counts
    t.rb.put_float(t.rb.record(0) + kv::car::x, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(kv::time_gap(t.rb.board(), 1, 0, true, g));
}

TEST(battle_line, partner_choice)
{
    const struct {
        float ahead, behind;
        int32_t partner;
        const char* text;
    } cases[] = {
        {1.2f, 0.8f, 2, "BATTLE FOR 3RD  0.800"},  // the car behind is closer
        {0.7f, 0.8f, 0, "BATTLE FOR 2ND  0.700"},
        {0.8f, 0.8f, 0, "BATTLE FOR 2ND  0.800"},  // a tie goes to the car in front
        {2.0f, 0.5f, 2, "BATTLE FOR 3RD  0.500"},  // only the car behind is close
        {1.4f, 1.1f, 0, "BATTLE FOR 2ND  1.400"},  // only the car in front
        {1.6f, 1.1f, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        battle t;
        t.gaps(c.ahead, c.behind);
        t.update(false);
        EXPECT_EQ(t.line.partner, c.partner);
        EXPECT_EQ(t.line.text, c.text);
    }
}

TEST(battle_line, a_partner_is_kept_while_both_are_close)
{
    battle t;
    t.gaps(0.7f, 0.8f);
    t.update(false);
    ASSERT_EQ(t.line.partner, 0);
    t.gaps(0.9f, 0.3f);  // the car behind is closer now, but the battle goes on
    t.update(false);
    EXPECT_EQ(t.line.partner, 0);
    EXPECT_EQ(t.line.hold, 128);
}

TEST(battle_line, trend_and_the_hold_after_the_rival_drops_back)
{
    battle t;
    t.gaps(1.0f, 5.0f);
    t.update(false);
    EXPECT_EQ(t.line.trend, ' ');
    t.gaps(0.9f, 5.0f);
    t.update(false);
    EXPECT_EQ(t.line.trend, '^');  // closing in
    EXPECT_EQ(t.line.text, "BATTLE FOR 2ND ^0.900");
    t.gaps(0.95f, 5.0f);
    t.update(false);
    EXPECT_EQ(t.line.trend, '^');  // still better than when the battle began

    // Out of range: the line stays 128 frames with the gap measured afresh.
    for (int frame = 0; frame < 128; ++frame) {
        t.gaps(2.0f + 0.01f * float(frame), 5.0f);
        t.update(false);
        ASSERT_EQ(t.line.partner, 0) << frame;
    }
    EXPECT_EQ(t.line.text, "BATTLE FOR 2ND v3.270");
    t.update(false);
    EXPECT_EQ(t.line.partner, -1);
    EXPECT_EQ(t.line.text, "");
}

TEST(battle_line, text_is_centred_in_the_strip)
{
    battle t;
    t.line.set_text(t.rb.board(), std::string(21, 'A'), false);
    EXPECT_EQ(t.strip(), std::string(21, 'A') + "_");
    t.line.set_text(t.rb.board(), "0123456789ABCDEFGHIJKLMNO", true);  // 25 characters
    EXPECT_EQ(t.strip(), "123456789ABCDEFGHIJKLM");
    EXPECT_EQ(kv::read_tile_cell(t.rb.board(), kv::battle_strip_first), 0xC031);
    t.line.set_text(t.rb.board(), "^v", false);
    EXPECT_EQ(kv::read_tile_cell(t.rb.board(), kv::battle_strip_first + 10), 0x801E);
    EXPECT_EQ(kv::read_tile_cell(t.rb.board(), kv::battle_strip_first + 11), 0x801F);
}

TEST(battle_line, waits_for_the_games_message_to_go)
{
    battle t;
    corvin& b = t.rb.board();
    // Character 'M' has one lit pixel in a colour unlike the space's.
    b.tiles.char_ram[16 * 'M'] = 0x1000;
    b.palette_rgb[1] = 0xFFFFFF;
    kv::write_tile_cell(b, kv::battle_strip_first + 5, 0x004D);
    EXPECT_FALSE(t.line.cell_is_blank(b, 0x004D));
    EXPECT_TRUE(t.line.cell_is_blank(b, 0x0041));  // an empty character draws as a blank

    t.line.text = "BATTLE";
    t.line.draw(b);
    EXPECT_EQ(t.line.busy, 64);
    kv::write_tile_cell(b, kv::battle_strip_first + 5, kv::blank_cell);  // the message goes
    for (int frame = 1; frame < 64; ++frame) {
        t.line.draw(b);
        ASSERT_EQ(t.strip(), std::string(22, '_')) << frame;
    }
    t.line.draw(b);
    EXPECT_EQ(t.strip(), "________BATTLE________");

    // The game prints again: its cells come back at once.
    kv::write_tile_cell(b, kv::battle_strip_first, 0x004D);
    t.line.draw(b);
    EXPECT_EQ(t.strip(), "M_____________________");
    EXPECT_EQ(kv::read_tile_cell(b, kv::battle_strip_first + 8), kv::blank_cell);
}

}  // namespace
