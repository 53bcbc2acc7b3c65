// The draw-distance top-up: the records the game drew in a scenery pass are
// noted, and at the pass's end every other record of the 256 grid cells is
// returned, placed relative to the pass's reference record.

#include "scenery_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace sky_test;

// Plays a scenery pass by calling extra_objects at the PCs where the game draws or finishes, with
// register 21 on the node of the record drawn. The cursor 0x600100 puts the bookkeeping in
// scenery_banks[0].
struct scenery_pass : ::testing::Test {
    std::unique_ptr<corvin> board;

    void SetUp() override { build(scenery_program()); }
    // Separate from SetUp so that a test can swap in another program. The scene pointers and
    // registers belong to the board, so they are laid out anew each time.
    void build(const program& p)
    {
        board = make_board(p);
        lay_out_scene(*board);
        set_reg(*board, 14, 0x600100);
    }
    // The word is a reference because the end of a pass may move it. Without a record number,
    // register 21 keeps its last node.
    std::vector<game::extra_object> at(uint32_t pc, uint32_t& word, int record_n = -1)
    {
        set_pc(*board, pc);
        if (record_n >= 0)
            set_reg(*board, 21, node_for(*board, record_n));
        return board->gameplay.extra_objects(word);
    }
    // The game draws record 1 as the reference (PC 0x2FF79) at list word 40
    // and record 2 at 0x2FE99; the pass ends at word 90.
    std::pair<std::vector<game::extra_object>, uint32_t> pass()
    {
        uint32_t w = 40;
        EXPECT_TRUE(at(0x2FF79, w, 1).empty());
        w = 60;
        EXPECT_TRUE(at(0x2FE99, w, 2).empty());
        w = 90;
        // A successful top-up sets w back to the reference's word 40; otherwise it stays 90. The
        // bookkeeping is cleared too, so pass() can run again on the same board.
        std::vector<game::extra_object> objects = at(0x2FDF4, w);
        return {objects, w};
    }
};

TEST_F(scenery_pass, records_left_out_are_added_at_the_reference_position)
{
    const auto [objects, word] = pass();
    EXPECT_EQ(word, 40u);
    std::vector<uint32_t> tags;
    for (const game::extra_object& o : objects)
        tags.push_back(o.tag);
    // Cell 0 comes before cell 5, and records 1 and 2 are missing because the pass drew them.
    EXPECT_EQ(tags, (std::vector<uint32_t>{record(0), record(3), record(4)}));
    const game::extra_object& o = objects[2];  // record 4 at (400, 40, -200), reference (100, 10, -50)
    // These values come from the fixture's chain: type 3 leads to the model header, its number 7
    // to the descriptor at 0x271484 + 16 * 7 = 0x2714F4, which holds texture, polygon and size.
    EXPECT_EQ(o.texture, 0x46000u);
    EXPECT_EQ(o.polygon, 0xC1234u);
    EXPECT_EQ(o.size, 6u);
    // The rotation is the unit matrix and the translation is record minus reference: 400 - 100, 40
    // - 10, -200 + 50.
    EXPECT_EQ(o.matrix, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 300, 30, -150}));
    EXPECT_EQ(o.has_matrix, 1);
    EXPECT_EQ(o.brightness, 1.0f);
    EXPECT_EQ(o.key, uint64_t(record(4)));
    // The bookkeeping starts afresh.
    EXPECT_EQ(state(*board).scenery_banks[0].armed, 0);
    EXPECT_TRUE(state(*board).scenery_banks[0].drawn_records.empty());
}

TEST_F(scenery_pass, a_second_record_at_the_reference_site_leaves_the_reference_alone)
{
    uint32_t w = 40;
    EXPECT_TRUE(at(0x2FF79, w, 1).empty());
    w = 70;
    EXPECT_TRUE(at(0x2FF79, w, 3).empty());
    w = 60;
    EXPECT_TRUE(at(0x2FE99, w, 2).empty());
    w = 90;
    const std::vector<game::extra_object> objects = at(0x2FDF4, w);
    EXPECT_EQ(w, 40u) << "the first record's list word";
    ASSERT_EQ(objects.size(), 2u) << "records 1 to 3 were drawn";
    EXPECT_EQ(objects[0].tag, record(0));
    // Had record 3 at (300, 30, -150) become the reference, the translation below would be (100,
    // 10, -50).
    EXPECT_EQ(objects[1].tag, record(4));
    // Placed from record 1 at (100, 10, -50), not record 3.
    EXPECT_EQ(objects[1].matrix, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 300, 30, -150}));
}

TEST_F(scenery_pass, switched_off_before_the_pass_nothing_is_noted_or_added)
{
    state(*board).draw_distance_on = 0;
    const auto [objects, word] = pass();
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(word, 90u);
    // Switched on again, the next pass tops up.
    state(*board).draw_distance_on = 1;
    // Three again means records 0, 3 and 4: the switched-off pass left nothing noted that would
    // change the count.
    EXPECT_EQ(pass().first.size(), 3u);
}

TEST_F(scenery_pass, odd_words_and_a_pass_without_reference_add_nothing)
{
    uint32_t w = 41;
    EXPECT_TRUE(at(0x2FF79, w, 1).empty());
    EXPECT_EQ(state(*board).scenery_banks[0].armed, 0);
    // A drawn record alone does not start a pass, so the end call finds no reference and leaves
    // the word at 90.
    w = 60;
    at(0x2FE99, w, 2);
    w = 90;
    EXPECT_TRUE(at(0x2FDF4, w).empty());
    EXPECT_EQ(w, 90u);
}

TEST_F(scenery_pass, a_bad_type_is_reported_and_the_pass_adds_nothing)
{
    // Only record 4 gets the bad type. The pass does not draw it, so the type is met during the
    // top-up at the end.
    build(scenery_program(0x100));
    testing::internal::CaptureStderr();
    const auto [objects, word] = pass();
    const std::string log = testing::internal::GetCapturedStderr();
    // Records 0 and 3 are good but are dropped as well: a fault gives up the whole top-up, and the
    // word is not moved back.
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(word, 90u);
    EXPECT_NE(log.find("Skyrend draw distance: invalid scenery type 00000100"), std::string::npos) << log;
    EXPECT_EQ(state(*board).scenery_banks[0].armed, 0);
    // The game runs on: the next pass is checked again (and said no more).
    testing::internal::CaptureStderr();
    EXPECT_TRUE(pass().first.empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(scenery_pass, cursor_and_node_outside_their_memories_are_reported)
{
    testing::internal::CaptureStderr();
    uint32_t w = 40;
    set_reg(*board, 14, 0x5F0000);
    at(0x2FF79, w, 1);
    // Restored so that the second call has only its node wrong.
    set_reg(*board, 14, 0x600100);
    set_pc(*board, 0x2FE99);
    // Set by hand because node_for would supply a good node.
    set_reg(*board, 21, 0x40F002);
    board->gameplay.extra_objects(w);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Skyrend draw distance: invalid scenery display-list cursor 005f0000"), std::string::npos);
    EXPECT_NE(log.find("Skyrend draw distance: invalid scenery node 0040f002"), std::string::npos);
}

TEST(scenery_rom_guard, ranges_at_the_data_roms_edges)
{
    // 0x2FFFE4 + 28 is exactly 0x300000, the end of the range, and one byte more is outside.
    // 0xFFFFFFF0 + 28 wraps to 0xC in 32 bits, so a check on the plain sum could miss it.
    const struct {
        uint32_t address, size;
        bool inside;
    } cases[] = {{0x2FFFE4, 28, true}, {0x2FFFE5, 28, false}, {0x200000, 4, true},
                 {0x1FFFFF, 4, false}, {0x1FFFFC, 28, false}, {0xFFFFFFF0, 28, false}};
    for (const auto& c : cases) {
        if (c.inside)
            EXPECT_NO_THROW(game::skyrend::check_scenery_rom_range(c.address, c.size)) << std::hex << c.address;
        else
            EXPECT_THROW(game::skyrend::check_scenery_rom_range(c.address, c.size), game::data_fault)
                << std::hex << c.address;
    }
    // The table already demands the throw for this address; this part looks at the message text.
    try {
        game::skyrend::check_scenery_rom_range(0x2FFFE5, 28);
    } catch (const game::data_fault& f) {
        EXPECT_STREQ(f.what(), "Skyrend draw distance: invalid scenery ROM address 002fffe5");
    }
}

}  // namespace
