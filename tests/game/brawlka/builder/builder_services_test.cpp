// The builder's services on a board with the synthetic cast: the seed
// stream, outfits, base and reserved records, the extras' head, presets,
// strands and object timing.

#include "cast_fixture.h"
#include "game/brawlka/builder/builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

using namespace game::bk;
using bk_test::peek;
using bk_test::peek32_rom;
using bk_test::poke;
using bk_test::rom_bytes;

// One step of the seed stream, worked out here apart from the builder so that the tests can
// predict its draws. A nonzero seed stays nonzero, which leaves 0 free to mean that no seed exists
// yet.
uint32_t xorshift(uint32_t s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

class bk_services : public bk_test::cast_test {};

TEST_F(bk_services, the_seed_switch_starts_the_stream_and_is_read_only_until_a_seed_exists)
{
    state().switches.seed = 12345;
    // A limit of 0 gives 0 instead of dividing by it, yet the stream still moves on one step.
    EXPECT_EQ(fighter_seed(state(), 0), 0u);
    EXPECT_EQ(state().seed, xorshift(12345));
    state().switches.seed = 999;
    // The second draw continues from the first; the new switch value 999 is ignored because a seed
    // exists by now.
    const uint32_t expected = xorshift(xorshift(12345));
    EXPECT_EQ(fighter_seed(state(), 1000), expected % 1000);
    EXPECT_EQ(state().seed, expected);
}

TEST_F(bk_services, without_the_switch_the_stream_starts_from_the_clock)
{
    fighter_seed(state(), 7);
    EXPECT_NE(state().seed, 0u);
}

TEST_F(bk_services, outfit_themes_follow_the_weights)
{
    // The cases sit on the edges of the spans. Themes 0 to 7 take 6, 1, 1, 4, 4, 4, 3 and 3
    // values, 26 together, which is the range the theme is drawn from.
    const struct {
        uint32_t d;
        int32_t theme;
    } cases[] = {{0, 0}, {5, 0}, {6, 1}, {7, 2}, {8, 3}, {11, 3}, {12, 4}, {15, 4},
                 {16, 5}, {19, 5}, {20, 6}, {22, 6}, {23, 7}, {25, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(outfit_theme_for(c.d), c.theme) << c.d;
}

TEST_F(bk_services, give_outfit_draws_fractions_and_theme_and_drops_the_old_looks)
{
    std::vector<uint32_t> forgotten;
    state().links.forget_looks = [&](uint32_t r) { forgotten.push_back(r); };
    state().seed = 77;
    give_outfit(state(), 0xFD4F99);
    EXPECT_EQ(state().look_fraction.count(0xFD4F99), 0u) << "only a made fighter's look fraction is drawn again";
    // Replays the draws in order: the outfit fraction takes the first step, the theme the second.
    // Any extra draw would shift both.
    uint32_t s = 77;
    s = xorshift(s);
    EXPECT_FLOAT_EQ(state().outfit_fraction.at(0xFD4F99), float((s % 1000) / 1000.0));
    s = xorshift(s);
    EXPECT_EQ(state().outfit_theme.at(0xFD4F99), outfit_theme_for(s % 26));
    EXPECT_EQ(forgotten, std::vector<uint32_t>{0xFD4F99});

    // An entry in this map marks the record as a made fighter's. The seed is put back to 77 to
    // show that the look fraction then takes the first draw, ahead of the outfit's.
    state().look_fraction[0xFD4F99] = 0.5f;
    state().seed = 77;
    give_outfit(state(), 0xFD4F99);
    EXPECT_FLOAT_EQ(state().look_fraction.at(0xFD4F99), float((xorshift(77) % 1000) / 1000.0));
}

TEST_F(bk_services, base_record_for_a_driven_player)
{
    state().active = 1;
    // A lone player gets the first record, whichever side it is; with both in play player 2 gets
    // the second. A record already chosen goes first: its owner keeps it and the other side gets
    // the remaining one.
    const struct {
        const char* why;
        uint8_t state0, state1;
        std::array<uint32_t, 2> records;
        int player;
        uint32_t expected;
    } cases[] = {
        {"player 1 alone", 0x08, 0, {0, 0}, 0, 0xFD4F99},
        {"player 2 beside player 1", 0x08, 0x08, {0, 0}, 1, 0xFD3F6F},
        {"player 2 alone", 0, 0x08, {0, 0}, 1, 0xFD4F99},
        {"not in play", 0, 0x08, {0, 0}, 0, 0},
        {"own record chosen", 0x18, 0x08, {0xFD3F6F, 0}, 0, 0xFD3F6F},
        {"the other side's chosen record", 0x08, 0x18, {0, 0xFD4F99}, 0, 0xFD3F6F},
    };
    for (const auto& c : cases) {
        // The players' state bytes lie 0x80 apart. 0x08 puts a player in play, and the cases with
        // a chosen record use 0x18.
        poke(board(), 0x407483, c.state0, 1);
        poke(board(), 0x407503, c.state1, 1);
        state().player_record = c.records;
        EXPECT_EQ(base_record_for(state(), c.player), c.expected) << c.why;
    }
    // Mode 0 turns the answer to 0 even though the state byte says the player is in play.
    state().player_mode[0] = 0;
    poke(board(), 0x407483, 0x08, 1);
    EXPECT_EQ(base_record_for(state(), 0), 0u) << "a player playing their own fighter";
}

TEST_F(bk_services, reserved_records)
{
    state().roster_records = {0xFD510F, 0};
    EXPECT_TRUE(record_reserved(state(), 0xFD510F));
    state().keep_flag = 1;
    state().recent_records = {0xFD2F45, 0xFD4F99};
    EXPECT_TRUE(record_reserved(state(), 0xFD2F45));
    EXPECT_FALSE(record_reserved(state(), 0xFD4F99)) << "RENKO's records are never kept back";
    // Cleared so that the next answers rest on the players' modes alone and not on the recent
    // records.
    state().keep_flag = 0;
    state().active = 1;
    state().player_mode = {3, 1};
    state().player_choice = {2, 0};
    EXPECT_TRUE(record_reserved(state(), 0xFD4CA5)) << "OSTO's second record while a player swaps to kind 2";
    EXPECT_FALSE(record_reserved(state(), 0xFD33AF));
}

TEST_F(bk_services, extra_head_block_for_an_extra_without_a_head)
{
    const uint32_t korvel = 0xFD510F;
    // Follows two pointers from RENKO's second record: the head block at offset 114, then the word
    // at offset 60 in it. The new block must hold the same word at 0xF8003C, which is 0xF80000 +
    // 60.
    const uint32_t v = peek32_rom(board(), peek32_rom(board(), 0xFD3F6F + 114) + 60);
    make_extra_head(state(), korvel);
    EXPECT_EQ(peek32_rom(board(), korvel + 114), 0xF80000u);
    // Another extra's head pointer stays 0; the block is made for the one asked for.
    EXPECT_EQ(peek32_rom(board(), 0xFD369B + 114), 0u);
    // The block's first word points to its second half, 0x80 bytes in, where 32 copies of the
    // record's word at offset 22 fill the other 128 bytes.
    EXPECT_EQ(peek32_rom(board(), 0xF80000), 0x00F80080u);
    EXPECT_EQ(peek32_rom(board(), 0xF8003C), v);
    for (uint32_t k = 0; k < 32; ++k)
        ASSERT_EQ(peek32_rom(board(), 0xF80080 + 4 * k), peek32_rom(board(), korvel + 22));

    // Record 0 takes the head away again: the pointer returns to 0 and the whole block of 2 * 128
    // = 256 bytes to 0xFF.
    make_extra_head(state(), 0);
    EXPECT_EQ(peek32_rom(board(), korvel + 114), 0u);
    EXPECT_EQ(rom_bytes(board(), 0xF80000, 256), std::vector<uint8_t>(256, 0xFF));
}

TEST_F(bk_services, presets_write_their_values_and_the_own_bytes_come_back)
{
    // A preset covers 18 bytes: four words, then two single bytes at offset 16. They are saved
    // here to compare with what preset 0 puts back.
    const std::vector<uint8_t> own = rom_bytes(board(), 0xFD278B, 18);
    set_record_preset(state(), 1);
    EXPECT_EQ(peek32_rom(board(), 0xFD278B), std::bit_cast<uint32_t>(-0.028f));
    EXPECT_EQ(peek32_rom(board(), 0xFD278B + 8), std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(peek32_rom(board(), 0xFD278B + 12), 0x7D0043F8u);
    EXPECT_EQ(rom_bytes(board(), 0xFD278B + 16, 2), (std::vector<uint8_t>{0x03, 0xA4}));

    // Numbers past the last preset are held to 7, those below the first to 0, as -1 shows further
    // down.
    set_record_preset(state(), 9);
    EXPECT_EQ(state().preset_index, 7);
    EXPECT_EQ(peek32_rom(board(), 0xFD278B + 12), 0x7D003C28u);
    // A marker byte: if choosing preset 7 again wrote the values anew, it would be gone.
    bk_test::put_rom(board(), 0xFD278B, {0x55});
    set_record_preset(state(), 7);
    EXPECT_EQ(rom_bytes(board(), 0xFD278B, 1), std::vector<uint8_t>{0x55}) << "the same preset again writes nothing";

    // The own bytes come from a saved copy, so the marker is overwritten too.
    set_record_preset(state(), 0);
    EXPECT_EQ(rom_bytes(board(), 0xFD278B, 18), own);
    set_record_preset(state(), -1);
    EXPECT_EQ(state().preset_index, 0);
    EXPECT_EQ(rom_bytes(board(), 0xFD278B, 18), own);
}

// A live strand task at RAM offset `task` of player 0 on the strand
// record at 0xFDB000, published for character 5.
class bk_strands : public bk_services {
protected:
    static constexpr std::size_t task = 0x8000;
    static constexpr uint32_t record = bk_test::strand_records;
    void SetUp() override
    {
        bk_services::SetUp();
        state().tables_on = 1;
        // A table entry for character 5, followed by the little-endian address 00 B0 FD 00, which
        // is 0xFDB000.
        bk_test::put_rom(board(), 0xF80800, {5, 0x00, 0xB0, 0xFD, 0x00, 0xFF});
        // Player 0's character has to match the entry's 5, or the table would say nothing about
        // this strand.
        poke(board(), 0x4006B4, 5, 1);
        // The word 76 bytes before the task tells which code it runs; the strand code needs this
        // value, and a test below changes it. The word after it points to the strand record.
        put_word(task - 76, 0xFFC57B);
        put_word(task - 72, record);
    }
    // Copied bytewise because the segments start at task - 26, which is not a multiple of four.
    void put_word(std::size_t at, uint32_t v) { std::memcpy(board().ram_a.data() + at, &v, 4); }
    uint32_t word(std::size_t at) { uint32_t v; std::memcpy(&v, board().ram_a.data() + at, 4); return v; }
    void put_float(std::size_t at, float f) { put_word(at, std::bit_cast<uint32_t>(f)); }
    // Segments are 24 bytes apart. Fields 0 to 2 are the position and field 3 is w1, so w1 of
    // segment 1 lies at task - 26 + 24 + 12.
    float segment(int l, int field) { return std::bit_cast<float>(word(task - 26 + 24 * std::size_t(l) + 4 * std::size_t(field))); }
    // Root at (x, 0, 0), the other segments at (9, 9, 9); moving sets w1.
    void pose(float x, bool moving)
    {
        // The 9s are far from any rest position, so a rebuilt segment is easy to tell from one
        // left alone.
        for (int l = 0; l < 3; ++l) {
            const std::size_t s = task - 26 + 24 * std::size_t(l);
            put_float(s, l == 0 ? x : 9.0f);
            put_float(s + 4, l == 0 ? 0.0f : 9.0f);
            put_float(s + 8, l == 0 ? 0.0f : 9.0f);
            put_word(s + 12, moving && l == 1 ? 1 : 0);
            put_word(s + 16, 0);
            put_word(s + 20, 0);
        }
    }
};

TEST_F(bk_strands, a_strand_that_jumps_from_rest_is_rebuilt_from_its_rest_pose)
{
    pose(0.0f, false);
    retarget_strands(state());
    // The first call has nothing to compare with and just remembers the root; the trailing 1 says
    // that the strand was at rest.
    ASSERT_EQ(state().strand_roots.at(task), (std::vector<float>{0, 0, 0, 1}));
    pose(0.06f, true);  // squared move 0.0036 > 0.0025
    retarget_strands(state());
    // The rebuilt segments hang from the new root: x follows it to 0.06, while y and z come from
    // the rest pose, with z growing by 0.05 a segment.
    EXPECT_FLOAT_EQ(segment(1, 0), 0.06f);
    EXPECT_FLOAT_EQ(segment(1, 1), -0.1f);
    EXPECT_FLOAT_EQ(segment(1, 2), 0.05f);
    EXPECT_FLOAT_EQ(segment(2, 2), 0.1f);
    EXPECT_EQ(word(task - 26 + 24 + 12), 0u) << "w1 cleared";
}

TEST_F(bk_strands, the_same_jump_after_a_moving_frame_is_left_alone)
{
    // With w1 set, the remembered frame is not one of rest, so the same 0.06 step counts as motion
    // and the 9s stay.
    pose(0.0f, true);
    retarget_strands(state());
    pose(0.06f, true);
    retarget_strands(state());
    EXPECT_FLOAT_EQ(segment(1, 0), 9.0f);
    EXPECT_EQ(word(task - 26 + 24 + 12), 1u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(word(task - 26 + 24 + 16)), -0.012f) << "a segment above its root drops";
}

TEST_F(bk_strands, tasks_of_other_strands_are_switched_off)
{
    // Any other code address will do here; the task is redirected to 0xFFC49D and its root is not
    // remembered.
    put_word(task - 76, 0xFFC577);
    retarget_strands(state());
    EXPECT_EQ(word(task - 76), 0xFFC49Du);
    EXPECT_EQ(state().strand_roots.count(task), 0u);
}

TEST_F(bk_strands, strand_polygons_reach_to_the_next_strand_record)
{
    const auto polygons_of = [&](uint32_t strand_record) {
        // The record's pointer at offset 5 + 8 leads to a block whose word at offset 8 holds the
        // polygon in its low 23 bits.
        return peek32_rom(board(), peek32_rom(board(), strand_record + 5 + 8) + 8) & 0x7FFFFF;
    };
    std::vector<uint32_t> out;
    strand_polygons(state(), 0, out);
    // 768 bytes are three records of 0x100, hence three polygons.
    EXPECT_EQ(out, (std::vector<uint32_t>{polygons_of(record), polygons_of(record + 0x100), polygons_of(record + 0x200)}))
        << "without the game's table the region is 768 bytes";

    rebuild_strand_table(state());  // takes the game's table; publishes it for character 5 too
    // Emptied before each call so that results of the call before cannot make the comparison pass
    // or fail.
    out.clear();
    strand_polygons(state(), 0, out);
    EXPECT_EQ(out, std::vector<uint32_t>{polygons_of(record + 0x500)});

    state().tables_on = 0;
    out.clear();
    strand_polygons(state(), 0, out);
    EXPECT_TRUE(out.empty());
}

TEST_F(bk_services, object_timing_of_a_built_polygon)
{
    state().model_sets[1].insert(0x1234);
    state().model_maps[1].expiry = 100;
    state().model_maps[1].entries[0x1234] = {3, 0};
    board().frame_count = 90;
    object_timing_record t;
    ASSERT_TRUE(object_timing(state(), 0x1234, t));
    // 90 - 100: negative while the expiry still lies ahead.
    EXPECT_EQ(t.frames_since_expiry, -10);
    // The entry's class 3 times 6.
    EXPECT_EQ(t.class_six, 18u);
    EXPECT_EQ(t.class_offset, 76u);
    EXPECT_EQ(t.polygons, 1u);
    EXPECT_FALSE(object_timing(state(), 0x9999, t));
    // Once the expiry is -1 there is no timing, although the polygon is still in the set and in
    // the map.
    state().model_maps[1].expiry = -1;
    EXPECT_FALSE(object_timing(state(), 0x1234, t));
}

}  // namespace
