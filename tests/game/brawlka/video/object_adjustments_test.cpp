// Object adjustments on small synthetic fighters: the head turn that makes
// up for the lean difference of a borrowed head, the made-head tint, the
// old list kept for four passes and the split of shared polygons.

#include "bk_board.h"
#include "game/brawlka/video/object_adjustments.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace game::bk;

constexpr uint32_t renko = renko_first;      // the made fighter's record
constexpr uint32_t ostor = 0xFD3B05;         // leans -10
constexpr uint32_t renko_head = 0xFD7000, ostor_head = 0xFD6000;
// With polygons_for_test these become polygons 0x80100 and 0x80104, the keys the tests look up.
constexpr uint32_t torso_part = 0x2D0100, head_slot_part = 0x2D0104;

// cast_for_test hands out a reference to this object, so it has to outlive every scene. Each
// lean_scene resets it, which means two scenes alive at once would share the tables of the later
// one.
cast_table_set test_cast;

const cast_table_set& cast_for_test(gameplay_state&) { return test_cast; }
// Only ostor leans, so its head on renko gives a difference of -10 - 0 = -10 degrees.
float lean_for_test(const gameplay_state&, uint32_t record) { return record == ostor ? -10.0f : 0.0f; }
// A part's polygon address: its pointer's low half above the stage's.
uint32_t polygons_for_test(const corvin&, uint32_t part) { return 0x80000 + (part & 0xFFFF); }

// The low byte goes first: 0x2D0100 is stored as 00 01 2D 00.
void put_u32(corvin& board, uint32_t address, uint32_t v)
{
    bk_test::put_rom(board, address, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// A cast copy that is zero except for the head table address at bytes 114 to 117, low byte first.
// wear() writes the same field in the ROM, so the copy can name one head while the ROM names
// another.
record_bytes copy_with_head(uint32_t head)
{
    record_bytes c{};
    for (int i = 0; i < 4; ++i)
        c[std::size_t(114 + i)] = uint8_t(head >> (8 * i));
    return c;
}

// Player 1 is renko wearing ostor's head table, and player 2 has record 0. The hooks and cast
// tables replace the real ones, so each expected polygon and lean follows from the constants
// above.
struct lean_scene {
    bk_test::bk_board b = bk_test::make_bk_board();
    corvin& board = *b.board;
    gameplay_state& s = *b.state;

    lean_scene()
    {
        test_cast = {};
        test_cast.copies[renko] = copy_with_head(renko_head);
        test_cast.copies[ostor] = copy_with_head(ostor_head);
        s.calls.cast_tables = cast_for_test;
        s.calls.lean_for_record = lean_for_test;
        s.calls.part_polygons = polygons_for_test;
        s.active = 1;
        s.made_names[renko] = "OSKO";
        head_table(ostor_head, {0x2D0200, 0x2D0204});
        head_table(renko_head, {0x2D0300});
        put_u32(board, renko + 18, torso_part);
        put_u32(board, renko + 22, head_slot_part);
        wear(ostor_head);
        player_record(0, renko);
        player_record(1, 0);
    }
    // Part addresses start 64 bytes into the table, four bytes each, and a zero ends the list. Two
    // parts fill +64 and +68 and put the zero at +72; without it a reader would run on into other
    // ROM bytes.
    void head_table(uint32_t head, std::vector<uint32_t> parts)
    {
        for (std::size_t i = 0; i < parts.size(); ++i)
            put_u32(board, head + 64 + 4 * uint32_t(i), parts[i]);
        put_u32(board, head + 64 + 4 * uint32_t(parts.size()), 0);
    }
    // Changes the head in the ROM record and leaves the cast copy alone, so renko's own head is
    // still on record while it wears another.
    void wear(uint32_t head) { put_u32(board, renko + 114, head); }
    // The two players' record pointers lie 0x1800 apart: 0x4006B0 for p = 0 and 0x401EB0 for p =
    // 1.
    void player_record(int p, uint32_t r) { bk_test::poke(board, 0x4006B0 + 0x1800 * uint32_t(p), r, 4); }
    // Null means that the polygon has no adjustment. The pointer leads into the map, so fetch it
    // again after a further lean_by_move instead of keeping it.
    const object_adjustment* at(uint32_t polygon) const
    {
        const auto it = s.current_adjustments.find(polygon);
        return it == s.current_adjustments.end() ? nullptr : &it->second;
    }
};

TEST(bk_lean, borrowed_head_turns_by_the_lean_difference)
{
    lean_scene l;
    lean_by_move(l.s, false);
    const object_adjustment* a = l.at(0x80200);
    ASSERT_NE(a, nullptr);
    // The factor turns degrees into radians, so -10 degrees is about -0.1745.
    EXPECT_FLOAT_EQ(a->sin, std::sin(-10.0f * 0.017453292f));
    EXPECT_FLOAT_EQ(a->cos, std::cos(-10.0f * 0.017453292f));
    EXPECT_EQ(a->owner, 0);
    EXPECT_EQ(a->tone, -1.0f);
    ASSERT_NE(l.at(0x80204), nullptr);
    EXPECT_EQ(l.s.torso_polygon[0], 0x80100u);
    EXPECT_FLOAT_EQ(l.s.head_lean[0], -10.0f);
    // Back to RENKO's own head: the turn eases off by 35 % a pass.
    l.wear(renko_head);
    lean_by_move(l.s, false);
    // Each pass keeps 0.65 of the turn: -10 * 0.65 = -6.5, then -6.5 * 0.65 = -4.225.
    EXPECT_FLOAT_EQ(l.s.head_lean[0], -6.5f);
    lean_by_move(l.s, false);
    EXPECT_FLOAT_EQ(l.s.head_lean[0], -4.225f);
}

TEST(bk_lean, own_head_unmixed_is_not_turned)
{
    lean_scene l;
    l.wear(renko_head);
    lean_by_move(l.s, false);
    EXPECT_EQ(l.at(0x80300), nullptr);
    EXPECT_EQ(l.s.head_lean[0], 0.0f);
}

TEST(bk_lean, made_head_takes_the_tint_of_its_look)
{
    const struct {
        float look;
        head_tint tint;
    } cases[] = {{0.0f, {0.0f, 0.0f, 1.0f}}, {0.5f, {0.04f, 0.65f, 0.9f}}, {0.99f, {0.6f, 0.08f, 0.6f}}};
    for (const auto& c : cases) {
        // A new scene for each look, so that no adjustment of the previous case is left in the
        // maps.
        lean_scene l;
        l.wear(0xF80200);
        l.s.look_fraction[renko] = c.look;
        lean_by_move(l.s, false);
        // The tint sits on polygon 0x80104, the part named at +22 of the record, and not on a part
        // from a head table.
        const object_adjustment* a = l.at(0x80104);
        ASSERT_NE(a, nullptr) << c.look;
        EXPECT_EQ(a->tone, c.tint.hue) << c.look;
        EXPECT_EQ(a->tint2, c.tint.saturation) << c.look;
        EXPECT_EQ(a->tint3, c.tint.brightness) << c.look;
        EXPECT_EQ(a->sin, 0.0f);
    }
}

// After the player's record changes, the old list stays in the maps for 4
// passes, the pass of the change included, and wins for shared polygons.
TEST(bk_lean, old_list_stays_four_passes)
{
    lean_scene l;
    lean_by_move(l.s, false);
    // Now a plain fighter that wears OSTOR's head table too.
    constexpr uint32_t plain = 0xFD5000;
    put_u32(l.board, plain + 114, ostor_head);
    put_u32(l.board, plain + 18, 0x2D0400);
    l.player_record(0, plain);
    for (int pass = 1; pass <= 5; ++pass) {
        lean_by_move(l.s, false);
        const object_adjustment* a = l.at(0x80200);
        ASSERT_NE(a, nullptr);
        // On passes 1 to 4 the turned entry of the old list is found. On pass 5 the polygon is
        // still in the map, because the new fighter wears the same head table, but its entry has
        // no turn.
        EXPECT_EQ(a->sin != 0.0f, pass <= 4) << "pass " << pass;
    }
    EXPECT_EQ(l.s.torso_polygon[0], 0x80400u);
}

TEST(bk_lean, shared_parts_split_between_the_maps)
{
    lean_scene l;
    // Both players now use the same record and so the same polygons. A map holds one entry per
    // polygon, so player 1's goes to the current map and player 2's to the previous one.
    l.player_record(1, renko);
    lean_by_move(l.s, false);
    ASSERT_NE(l.at(0x80200), nullptr);
    EXPECT_EQ(l.at(0x80200)->owner, 0);
    ASSERT_TRUE(l.s.previous_adjustments.count(0x80200));
    EXPECT_EQ(l.s.previous_adjustments.at(0x80200).owner, 1);
}

TEST(bk_lean, nothing_while_the_builder_is_off)
{
    lean_scene l;
    l.s.active = 0;
    // The scene is otherwise the one that gives a turned head, so the empty map and the zero torso
    // polygon are due to active alone.
    lean_by_move(l.s, false);
    EXPECT_TRUE(l.s.current_adjustments.empty());
    EXPECT_EQ(l.s.torso_polygon[0], 0u);
}

}  // namespace
