// Screen sides: named pictures stored through the game's hook, and the side
// picture drawn beside the arcade picture, tinted to match its edges.

#include "../../video/compose_support.h"

#include <gtest/gtest.h>

namespace {

using compose_test::compose_board;
constexpr uint32_t T = compose_test::T;

class screen_sides : public ::testing::Test {
protected:
    row_pool pool{3};
};

TEST_F(screen_sides, pictures_are_stored_only_under_names_the_game_knows)
{
    compose_board b(pool);
    EXPECT_FALSE(b->put_named_picture("stage", std::vector<uint32_t>(4), 2, 2)) << "no hook";
    b->gameplay.side_picture_hashes = [](std::string_view name) {
        return name == "stage" ? std::vector<uint32_t>{1} : std::vector<uint32_t>{};
    };
    EXPECT_FALSE(b->put_named_picture("other", std::vector<uint32_t>(4), 2, 2)) << "unknown name";
    EXPECT_FALSE(b->put_named_picture("stage", std::vector<uint32_t>(4), 0, 2)) << "empty size";
    EXPECT_FALSE(b->put_named_picture("stage", std::vector<uint32_t>(3), 2, 2)) << "too few pixels";
    EXPECT_TRUE(b->put_named_picture("stage", std::vector<uint32_t>(4, 1), 2, 2));
    b->side_picture = &b->side_pictures[0];
    EXPECT_TRUE(b->put_named_picture("stage", std::vector<uint32_t>(9, 2), 3, 3));
    ASSERT_EQ(b->side_pictures.size(), 1u) << "replaced";
    EXPECT_EQ(b->side_pictures[0].picture.width, 3);
    EXPECT_EQ(b->side_picture, nullptr) << "the choice is made again";
}

struct tint_case {
    const char* name;
    uint32_t edge;     // the game's edge columns (T: nothing drawn)
    uint32_t picture;  // the side picture, one colour
    uint32_t left;     // the side picture's colour as drawn
};

TEST_F(screen_sides, the_side_picture_is_tinted_to_the_game_edges)
{
    const tint_case cases[] = {
        {"empty_edges_keep_gain_1", T, 0x00405060, 0x00405060},
        {"within_8_per_cent_is_exactly_1", 0x00425264, 0x00405060, 0x00405060},
        // Gains 1.5, 1.25 and 1.1: spread 0.4, kept.
        {"gains_apply", 0x0060647A, 0x00405070, 0x0060647A},
        // Gains 1.9, 1.2, 1.3: spread 0.7 over bright channels: black.
        {"spread_too_wide_is_black", 0x004C3034, 0x00282828, 0x00000000},
        // The blue channel's mean is below 16: its gain of 2 does not count.
        {"dim_channel_does_not_count", 0x00505010, 0x00404008, 0x00505010},
    };
    for (const tint_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b->set_aspect(16.0f / 9.0f);
        const int side = b->side_columns;
        ASSERT_GT(side, 0);
        b->wide_work.resize(496 + 2 * side, 384, T);
        for (int y = 0; y < 384; ++y)
            for (int x = side; x < side + 496; ++x)
                b->wide_work.pix(y, x) = c.edge;
        b->side_pictures.push_back({"stage", bitmap_rgb32(30, 60, c.picture)});
        b->side_picture = &b->side_pictures[0];
        bitmap_rgb32 target(496 + 2 * side, 384, 0x00FFFFFF);
        b->draw_screen_sides(target);
        EXPECT_EQ(target.pix(10, 0), c.left);
        EXPECT_EQ(target.pix(300, side + 496), c.left) << "the right side alike";
        EXPECT_EQ(target.pix(10, side), 0x00FFFFFFu) << "the arcade columns are not touched";
    }
}

TEST_F(screen_sides, the_picture_is_scaled_to_the_height_and_centred)
{
    compose_board b(pool);
    b->set_aspect(16.0f / 9.0f);
    const int side = b->side_columns;
    // 4 x 2 picture: k = 2 / 384; columns 0-3 cover board columns
    // 248 - 384 .. 248 + 384 around the centre.
    b->side_pictures.push_back({"stage", bitmap_rgb32(4, 2)});
    bitmap_rgb32& p = b->side_pictures[0].picture;
    p.pixels = {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14};
    b->side_picture = &b->side_pictures[0];
    b->wide_work.resize(496 + 2 * side, 384, T);
    bitmap_rgb32 target(496 + 2 * side, 384, 0x00FFFFFF);
    b->draw_screen_sides(target);
    // Output column 0 is board column -side - 248 from the centre: picture
    // column trunc((0.5 - side - 248) x 2 / 384 + 2).
    const int c0 = int((0.5 - side - 248) * 2.0 / 384.0 + 2.0);
    EXPECT_EQ(target.pix(0, 0), p.pix(0, c0));
    EXPECT_EQ(target.pix(383, 0), p.pix(1, c0));

    // Without side columns nothing is drawn.
    compose_board narrow(pool);
    narrow->side_pictures.push_back({"stage", bitmap_rgb32(4, 2, 0x00123456)});
    narrow->side_picture = &narrow->side_pictures[0];
    bitmap_rgb32 t(496, 384, 0x00FFFFFF);
    narrow->draw_screen_sides(t);
    EXPECT_EQ(t.pix(0, 0), 0x00FFFFFFu);
}

}  // namespace
