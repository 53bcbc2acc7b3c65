// Picture parts: the CPU composition of hand-made parts, the screen
// bitmap's clearing and dirty rectangles, and what lies beneath the 3D.

#include "../../video/compose_support.h"
#include "../scene_fixture.h"

#include <gtest/gtest.h>

namespace {

using compose_test::compose_board;
constexpr uint32_t T = compose_test::T;

class picture_parts : public ::testing::Test {
protected:
    row_pool pool{3};
};

corvin::gpu_part picture_part(int slot, float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh)
{
    corvin::gpu_part p;
    p.picture = slot;
    p.src_x = sx;
    p.src_y = sy;
    p.src_w = sw;
    p.src_h = sh;
    p.dst_x = dx;
    p.dst_y = dy;
    p.dst_w = dw;
    p.dst_h = dh;
    return p;
}

corvin::gpu_part solid(uint32_t colour, float x, float y, float w, float h)
{
    corvin::gpu_part p;
    p.colour = colour;
    p.dst_x = x;
    p.dst_y = y;
    p.dst_w = w;
    p.dst_h = h;
    return p;
}

TEST_F(picture_parts, composition_of_hand_made_parts)
{
    // A 2 x 2 picture enlarged 2x at (1, 1) over a solid backdrop; its
    // pixels are opaque, empty, fully transparent and half see-through.
    const std::vector<uint32_t> small{0x00102030, T, 0xFF0000FF, 0x80FF0000};
    corvin::gpu_parts parts;
    parts.slots[0] = {small.data(), 2, 2, 2, 1};
    parts.entries.push_back(solid(0xAA0000FF, 0, 0, 6, 5));
    parts.entries.push_back(picture_part(0, 0, 0, 2, 2, 1, 1, 4, 4));
    // A clipped solid part: only column 5 of rows 0-4.
    corvin::gpu_part clipped = solid(0x00123456, 0, 0, 6, 5);
    clipped.clip_x0 = 5;
    clipped.clip_x1 = 6;
    parts.entries.push_back(clipped);

    std::vector<uint32_t> out;
    corvin::compose_cpu(parts, 6, 5, out);
    // (255 - 128) x 255 x 255 + 128 x 255 x 0 + 32,512, over 65,025: red 127;
    // blue 128 x 255 x 255 / 65,025 rounded: 128.
    const uint32_t half = 0x7F0000 | 0x80;
    const uint32_t b = 0x0000FF;
    const uint32_t c = 0x123456;
    const uint32_t d = 0x102030;
    const std::vector<uint32_t> expected{
        b, b, b, b, b, c,
        b, d, d, b, b, c,
        b, d, d, b, b, c,
        b, b, b, half, half, c,
        b, b, b, half, half, c,
    };
    EXPECT_EQ(out, expected);

    // The same parts below the screen bitmap's entry: part_at stops there.
    parts.entries.insert(parts.entries.begin() + 2, picture_part(corvin::slot_screen, 0, 0, 6, 5, 0, 0, 6, 5));
    EXPECT_EQ(corvin::compose_pixel(parts, 5, 0, corvin::slot_screen), b) << "the clipped part comes after the 3D";
    EXPECT_EQ(corvin::compose_pixel(parts, 1, 1, corvin::slot_screen), d);
}

TEST_F(picture_parts, a_part_samples_its_source_rectangle_with_offsets)
{
    // Source columns 2-3 of a 4 x 1 picture, shifted half a pixel.
    const std::vector<uint32_t> row{0x01, 0x02, 0x03, 0x04};
    corvin::gpu_parts parts;
    parts.slots[3] = {row.data(), 4, 1, 4, 0};
    parts.entries.push_back(picture_part(3, 2, 0, 2, 1, 0.5f, 0, 4, 1));
    std::vector<uint32_t> out;
    corvin::compose_cpu(parts, 5, 1, out);
    // Column x samples floor((x + 0.5 - 0.5) x 2 / 4 + 2); x = 0 lies left
    // of the part, and x = 4 samples column 4, past the picture.
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 0x03, 0x04, 0x04, 0}));
}

struct frame_case {
    const char* name;
    std::vector<std::array<int, 3>> drawn;  // row, first column, last column
    std::vector<corvin::dirty_rect> expected;
};

// The screen bitmap of a parts frame: cleared to empty, measured per band.
void run_parts_frame(corvin& b, bitmap_rgb32& screen, const std::vector<std::array<int, 3>>& drawn)
{
    b.composer = &b.collector;
    b.parts_begin(screen);
    for (const auto& [row, x0, x1] : drawn) {
        for (int x = x0; x <= x1; ++x)
            screen.pix(row, x) = 0x00FFFFFF;
        b.drawn_row_min = std::min(b.drawn_row_min, row);
        b.drawn_row_max = std::max(b.drawn_row_max, row);
    }
    b.parts_end(screen);
}

TEST_F(picture_parts, dirty_rectangles_follow_what_was_drawn_and_cleared)
{
    compose_board b(pool);
    bitmap_rgb32 screen(2000, 256, 0x12345678);

    // First frame: a full clear, no rectangles needed.
    run_parts_frame(*b, screen, {{5, 10, 20}});
    EXPECT_TRUE(b->collector.full);
    EXPECT_TRUE(b->collector.dirty.empty());
    EXPECT_EQ(screen.pix(0, 1999), T) << "the whole bitmap was cleared";
    ASSERT_EQ(b->collector.entries.size(), 1u);
    EXPECT_EQ(b->collector.entries[0].colour, b->palette_rgb[0]);
    EXPECT_EQ(b->row_extents[5], (std::array<int16_t, 2>{10, 21}));

    // Second frame: only the last extent is cleared; the rectangle covers
    // the old and the new drawing of its band.
    screen.pix(6, 500) = 0x00ABCDEF;  // not drawn by the 3D: not cleared, not measured
    run_parts_frame(*b, screen, {{3, 30, 40}});
    EXPECT_FALSE(b->collector.full);
    EXPECT_EQ(screen.pix(5, 15), T);
    EXPECT_EQ(screen.pix(6, 500), 0x00ABCDEFu);
    screen.pix(6, 500) = T;
    EXPECT_EQ(b->collector.dirty, (std::vector<corvin::dirty_rect>{{10, 0, 41, 32}}));

    // Two bands 32 rows apart whose union wastes more than 80,000 pixels
    // stay apart; bands close enough merge into one.
    const frame_case cases[] = {
        {"far_apart_stay_separate", {{0, 0, 9}, {40, 1990, 1999}}, {{0, 0, 10, 32}, {1990, 32, 2000, 64}}},
        {"neighbours_merge", {{0, 0, 9}, {40, 0, 9}}, {{0, 0, 10, 64}}},
        {"merge_keeps_the_first_top", {{10, 5, 9}, {40, 0, 3}}, {{0, 0, 10, 64}}},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        run_parts_frame(*b, screen, {});
        run_parts_frame(*b, screen, {});  // no extents left from earlier frames
        run_parts_frame(*b, screen, c.drawn);
        EXPECT_EQ(b->collector.dirty, c.expected);
    }

    // Nothing drawn: every extent empty, and once the last frame's
    // drawing is cleared no rectangle remains.
    run_parts_frame(*b, screen, {});
    run_parts_frame(*b, screen, {});
    EXPECT_TRUE(b->collector.dirty.empty());
    for (const auto& e : b->row_extents)
        ASSERT_EQ(e, (std::array<int16_t, 2>{0, 0}));
}

TEST_F(picture_parts, part_at_reads_the_parts_beneath_the_screen_bitmap)
{
    compose_board b(pool);
    b->write_palette(0, 0x001F, 0xFFFF);
    // Drawing directly, the backdrop lies beneath.
    EXPECT_EQ(b->part_at(3, 3), b->palette_rgb[0] & 0xFFFFFF);
    bitmap_rgb32 screen(8, 8);
    bitmap_rgb32 layer(4, 4, 0x00404040);
    layer.pix(1, 1) = T;
    b->composer = &b->collector;
    b->parts_begin(screen);
    b->add_picture_part(corvin::slot_layer, layer, 1, 8.0f, 8.0f);
    b->add_picture_part(corvin::slot_screen, screen, 0, 8.0f, 8.0f);
    b->add_solid_part(0x00FFFFFF, 0.0f, 0.0f, 8.0f, 8.0f);  // above the 3D: not beneath
    EXPECT_EQ(b->part_at(0, 0), 0x00404040u);
    EXPECT_EQ(b->part_at(2, 3), b->palette_rgb[0] & 0xFFFFFF) << "an empty layer pixel shows the backdrop";
}

}  // namespace

namespace {

TEST_F(picture_parts, draw_frame_collects_parts_only_when_the_gpu_composes)
{
    struct frame_case {
        const char* name;
        bool switches;
        int scale;
        bool overlay_on_cpu;  // an overlay the parts cannot carry: second pass
        bool collected;
    };
    const frame_case cases[] = {
        {"composed_on_the_gpu", true, 2, false, true},
        {"switches_off_draws_directly", false, 2, false, false},
        {"scale_1_narrow_draws_directly", true, 1, false, false},
        {"second_pass_draws_directly", true, 2, true, false},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b.randomise(3);
        b->set_scale(c.scale);
        b->gpu_compose = {c.switches, c.switches};
        b->gpu_to_texture = true;
        b.use_gpu();
        if (c.overlay_on_cpu)
            render3d_test::overlay_square_list(*b, -6.5f, 4, 1);
        b->draw_frame();
        EXPECT_EQ(b->parts_ready, c.collected);
        EXPECT_EQ(b->composer, nullptr) << "detached after the frame";
        EXPECT_FALSE(b->repeat_draw);
        EXPECT_EQ(!b->row_extents.empty(), c.switches && c.scale > 1) << "a picture collected as parts began";
        if (c.collected)
            EXPECT_EQ(b->collector.slots[corvin::slot_screen].pixels, b->screen.pixels.data());
        else
            EXPECT_NE(b->screen.pix(0, 0) >> 24, 0xFFu) << "drawn directly: no empty pixels";
    }
}

}  // namespace
