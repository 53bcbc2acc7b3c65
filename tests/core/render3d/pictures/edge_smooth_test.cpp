// Edge smoothing: pixels on an edge are pulled toward the neighbour across
// it by up to 96/256; flat areas, the outer rows and columns, and pixels
// the final picture marks are left alone.

#include "../../video/compose_support.h"

#include <gtest/gtest.h>

namespace {

using compose_test::compose_board;
constexpr uint32_t T = compose_test::T;
constexpr uint32_t white = 0x00FFFFFF;
constexpr uint32_t black = 0x00000000;

class edge_smoothing : public ::testing::Test {
protected:
    row_pool pool{3};
};

TEST_F(edge_smoothing, a_flat_picture_only_loses_its_top_bytes)
{
    compose_board b(pool);
    bitmap_rgb32 p(16, 12, 0x40336699);
    b->edge_smooth(p, false);
    for (uint32_t v : p.pixels)
        ASSERT_EQ(v, 0x00336699u);
}

struct pull_case {
    const char* name;
    std::vector<std::array<int, 2>> white_pixels;  // x, y on black
    int x, y;
    uint32_t expected;
};

TEST_F(edge_smoothing, pixels_are_pulled_by_the_local_contrast)
{
    // A lone dot differs from its four neighbours' mean by the whole
    // contrast: the full 96/256. A one-pixel vertical line differs by half
    // (its upper and lower neighbours are line too): smoothstep(0.5) = 0.5,
    // weight round(0.25 x 96) = 24. Beside the dot a black pixel sees a
    // quarter: smoothstep(0.25)^2 x 96 rounds to 2, toward the dot.
    std::vector<std::array<int, 2>> line;
    for (int y = 0; y < 7; ++y)
        line.push_back({3, y});
    const pull_case cases[] = {
        {"lone_dot_full_pull", {{3, 3}}, 3, 3, 0x9F9F9F},  // 255 + ((96 x -255 + 128) >> 8)
        {"beside_the_dot", {{3, 3}}, 2, 3, 0x020202},      // (2 x 255 + 128) >> 8
        {"line_pulled_24", line, 3, 3, 0xE7E7E7},          // 255 + ((24 x -255 + 128) >> 8)
        {"line_top_row_kept", line, 3, 0, white},
        {"outer_column_kept", {{0, 3}}, 0, 3, white},
    };
    for (const pull_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        bitmap_rgb32 p(7, 7, black);
        for (const auto& [x, y] : c.white_pixels)
            p.pix(y, x) = white;
        b->edge_smooth(p, false);
        EXPECT_EQ(p.pix(c.y, c.x), c.expected);
    }
}

TEST_F(edge_smoothing, marked_pixels_of_the_final_picture_are_left_alone)
{
    compose_board b(pool);
    bitmap_rgb32 p(7, 7, black | 0x40000000);
    p.pix(3, 3) = white | 0x40000000;
    b->edge_smooth(p, false);
    EXPECT_EQ(p.pix(3, 3), white) << "only the mark is dropped";
    // One unmarked neighbour is enough to smooth the pixel.
    p.pix(3, 3) = white | 0x40000000;
    p.pix(4, 3) |= 0x40000000;
    for (uint32_t& v : p.pixels)
        v |= 0x40000000;
    p.pix(2, 3) = black;
    b->edge_smooth(p, false);
    EXPECT_EQ(p.pix(3, 3), 0x9F9F9Fu);
}

TEST_F(edge_smoothing, parts_mode_reads_the_parts_behind_empty_pixels)
{
    for (const uint32_t behind : {white, black}) {
        SCOPED_TRACE(behind == white ? "white_behind" : "black_behind");
        compose_board b(pool);
        bitmap_rgb32 screen(7, 7, T);
        b->composer = &b->collector;
        b->parts_begin(screen);
        b->add_solid_part(behind, 0.0f, 0.0f, 7.0f, 7.0f);
        b->add_picture_part(corvin::slot_screen, screen, 0, 7.0f, 7.0f);
        screen.pix(3, 3) = white;
        b->drawn_row_min = b->drawn_row_max = 3;
        b->edge_smooth(screen, true);
        // Against a white backdrop the dot is no edge; against black it is
        // pulled as on a black picture, not as against the empty marker.
        EXPECT_EQ(screen.pix(3, 3), behind == white ? white : 0x9F9F9Fu);
        EXPECT_EQ(screen.pix(0, 0), T) << "empty pixels far from the 3D stay empty";
    }
    // Without 3D rows nothing happens.
    compose_board b(pool);
    bitmap_rgb32 screen(7, 7, black);
    screen.pix(3, 3) = white;
    b->edge_smooth(screen, true);
    EXPECT_EQ(screen.pix(3, 3), white);
}

}  // namespace
