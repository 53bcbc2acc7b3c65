// The parts pass of overlay objects: the overlay picture is cleared where a
// front tile layer shows, only within the viewports the overlay drew in, and
// handed over as a part; a batch holding a shadow defers the overlay to the
// direct pass and draws nothing from there on.

#include "../../video/compose_support.h"
#include "../scene_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace render3d_test;

constexpr uint32_t E = 0xFF000000;
constexpr uint32_t texture0 = 0x40000;
constexpr uint32_t square = 0x100, shadow_square = 0x140;
constexpr uint32_t filled = 0x00123456;

class overlay_parts : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (uint32_t at : {square, shadow_square}) {
            object_words o({0, 0, 0}, {0, 1, 0});
            const uint32_t header = quad_type | double_sided | link(2) | (at == shadow_square ? shadow : 0);
            o.polygon(header, {0, 0, -1}, {1, 0, 0}, {1, 1, 0}).end();
            put_rom(*s, at, o.words);
        }
        s->texture_ram[0] = 1 | 1u << 10;
        s->palette_ram[4096 + 1] = rgb555(31, 31, 0);
        // Front layer 1 (map 0, priority tiles) over pixel rows 0 to 79.
        for (int map = 0; map < 4; ++map)
            s->tiles.write_tile_ram(tile_renderer::scroll_registers + 4 + uint32_t(map), tile_renderer::layers_off_bit,
                                    0xFFFF);
        s->tiles.write_tile_ram(tile_renderer::scroll_registers + 4, 0, 0xFFFF);
        compose_test::solid_character(s->tiles, 1, 1);
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 64; ++c)
                compose_test::put_tile(s->tiles, 0, r, c, 0x8001);
        s->write_palette(1, 0x7FFF, 0xFFFF);
        s->tiles.update_tiles(s->palette_rgb.data());
        s.video.layers_prepared_ahead = 1;
        s->composer = &s->collector;
        s->overlay_picture.resize(496, 384, filled);
        s->begin_3d_frame(s->overlay_picture);
    }
    int overlay_parts_added() const
    {
        return int(std::count_if(s.board->composer->entries.begin(), s.board->composer->entries.end(),
                                 [](const corvin::gpu_part& p) { return p.picture == corvin::slot_overlay; }));
    }
    scene_board s;
};

TEST_F(overlay_parts, front_layer_pixels_are_cleared_only_where_the_overlay_drew)
{
    // One viewport over columns 0 to 100; the overlay square at columns
    // 8-48, rows 32-72 lies under the front layer.
    s.list()
        .viewport(248, 192, 0, 100, 0, 383)
        .projection(100, 100)
        .translation(-6, 3, 10)
        .object(texture0, square, 0, 65)
        .end();
    const uint64_t version = s->overlay_version;
    s->walk_overlay_parts({0, 495, 0, 383});
    EXPECT_FALSE(s->overlay_deferred);
    EXPECT_EQ(overlay_parts_added(), 1);
    EXPECT_EQ(s->overlay_version, version + 1);
    const bitmap_rgb32& p = s->overlay_picture;
    EXPECT_EQ(p.pix(50, 20), E) << "the overlay under the front layer";
    EXPECT_EQ(p.pix(50, 90), E) << "within the viewport, under the front layer";
    EXPECT_EQ(p.pix(50, 200), filled) << "outside the viewports nothing is tested";
    EXPECT_EQ(p.pix(100, 90), filled) << "below the front layer";
}

TEST_F(overlay_parts, a_batch_with_a_shadow_defers_the_overlay_to_the_direct_pass)
{
    list_builder l = s.list();
    l.full_viewport().projection(100, 100).translation(-6, -3, 10).object(texture0, square, 0, 65);
    l.full_viewport().translation(0, -3, 10).object(texture0, shadow_square, 0, 65);
    l.full_viewport().translation(3, -3, 10).object(texture0, square, 0, 65).end();
    s->walk_overlay_parts({0, 495, 0, 383});
    EXPECT_TRUE(s->overlay_deferred);
    EXPECT_TRUE(s->composer->fallback);
    EXPECT_EQ(overlay_parts_added(), 0);
    const bitmap_rgb32& p = s->overlay_picture;
    const uint32_t colour = ramp_colour(31, 31, 0, 63);
    EXPECT_EQ(p.pix(192 + 100, 248 - 220), colour) << "the batch before the shadow is drawn";
    EXPECT_EQ(p.pix(192 + 100, 248 + 20), filled) << "the shadow's batch is not";
    EXPECT_EQ(p.pix(192 + 100, 248 + 140), filled) << "nor any batch after it";
}

}  // namespace
