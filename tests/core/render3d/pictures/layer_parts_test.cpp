// Layer and sky pictures for the parts: sub-pixel scrolling through the
// padded picture, the cached composed layers and their generation, and the
// sky's rows as parts.

#include "../../video/compose_support.h"

#include <gtest/gtest.h>

namespace {

using compose_test::compose_board;
constexpr uint32_t T = compose_test::T;

class layer_parts : public ::testing::Test {
protected:
    row_pool pool{3};
};

TEST_F(layer_parts, a_layer_scrolled_by_a_fraction_lands_scale_times_the_fraction_aside)
{
    compose_board b(pool);
    b->set_scale(4);
    // Each column and row of the layer has a colour of its own.
    bitmap_rgb32 layer(496, 384);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 496; ++x)
            layer.pix(y, x) = uint32_t(y) << 12 | uint32_t(x);
    b->composer = &b->collector;
    b->add_layer_part(0, 0, layer, false, 0.3f, 0.3f);
    const corvin::gpu_parts& parts = b->collector;
    ASSERT_EQ(parts.entries.size(), 1u);
    EXPECT_EQ(parts.entries[0].picture, corvin::slot_padded);
    // x: -ceil(0.3 x 4 - 0.001) - 32 x 4; y: -floor(0.3 x 4 + 0.001) - 32 x 4.
    EXPECT_EQ(parts.entries[0].dst_x, -130.0f);
    EXPECT_EQ(parts.entries[0].dst_y, -129.0f);
    std::vector<uint32_t> out;
    corvin::compose_cpu(parts, 4 * 496, 4 * 384, out);
    auto at = [&out](int x, int y) { return out[std::size_t(y) * 4 * 496 + std::size_t(x)]; };
    EXPECT_EQ(at(0, 0), layer.pix(0, 0));
    EXPECT_EQ(at(1, 2), layer.pix(0, 0));
    EXPECT_EQ(at(2, 3), layer.pix(1, 1)) << "two output columns and one row aside";
    // The right edge shows the margin's repeat of the last column.
    EXPECT_EQ(at(4 * 496 - 1, 100), layer.pix(25, 495));
    EXPECT_EQ(at(4 * 496 - 2, 4 * 384 - 1), layer.pix(383, 495));

    // The same picture again keeps its generation; a changed one bumps it.
    const uint64_t g = parts.slots[corvin::slot_padded].generation;
    b->collector.entries.clear();
    b->add_layer_part(0, 0, layer, false, 0.5f, 0.0f);
    EXPECT_EQ(b->collector.slots[corvin::slot_padded].generation, g);
    layer.pix(10, 10) ^= 1;
    b->add_layer_part(0, 0, layer, false, 0.5f, 0.0f);
    EXPECT_EQ(b->collector.slots[corvin::slot_padded].generation, g + 1);
}

TEST_F(layer_parts, cached_layers_keep_their_generation_while_nothing_changed)
{
    compose_board b(pool);
    b.randomise(21);
    b->tiles.update_tiles(b->palette_rgb.data());
    corvin::composed_layers cache;
    const bitmap_rgb32& first = b->cached_layers(cache, 496, {7, 5, 3, 1});
    const uint64_t g = cache.generation;
    EXPECT_EQ(g, 1u);
    const std::vector<uint32_t> before = first.pixels;
    EXPECT_EQ(&b->cached_layers(cache, 496, {7, 5, 3, 1}), &first);
    EXPECT_EQ(cache.generation, g);
    // A new key with the same picture: redrawn, but the generation stays.
    const uint64_t key = cache.key;
    b->wide_mode = 1;
    b->cached_layers(cache, 496, {7, 5, 3, 1});
    EXPECT_NE(cache.key, key);
    EXPECT_EQ(cache.generation, g);
    EXPECT_EQ(cache.picture.pixels, before);
    // New tiles in a later frame: a new picture and generation.
    b.randomise(22);
    b.next_frame();
    b->tiles.update_tiles(b->palette_rgb.data());
    b->cached_layers(cache, 496, {7, 5, 3, 1});
    EXPECT_EQ(cache.generation, g + 1);
    EXPECT_NE(cache.picture.pixels, before);
}

TEST_F(layer_parts, sky_rows_become_picture_and_colour_parts)
{
    compose_board b(pool);
    const int width = 496;
    // Board rows 100 on show the sky page.
    b->layer4_ids.assign(std::size_t(width) * 384, 0xFFFFFFFF);
    for (int y = 100; y < 384; ++y)
        b->layer4_ids[std::size_t(y) * width + 248] = 2u << 18;
    b->sky_arts.emplace_back();
    b->sky_arts[0].rows = 2;
    b->sky_current = &b->sky_arts[0];
    b->sky_pixels.resize(2048 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 2048; ++x)
            b->sky_pixels[std::size_t(y) * 2048 + std::size_t(x)] = uint32_t(y) << 16 | uint32_t(x);
    b->sky_colour_above = 0x00A0A0A0;
    b->sky_colour_below = 0x00B0B0B0;
    b->composer = &b->collector;
    bitmap_rgb32 screen(width, 384);
    b->parts_begin(screen);
    // Picture row -3 at output row 100: three rows above the picture.
    b->add_sky_parts(2040, -103, 0);
    std::vector<uint32_t> out;
    corvin::compose_cpu(b->collector, width, 384, out);
    auto at = [&out, width](int x, int y) { return out[std::size_t(y) * width + std::size_t(x)]; };
    EXPECT_EQ(at(10, 50), b->palette_rgb[0] & 0xFFFFFF) << "no sky on these rows";
    EXPECT_EQ(at(10, 100), 0x00A0A0A0u);
    EXPECT_EQ(at(10, 102), 0x00A0A0A0u);
    EXPECT_EQ(at(0, 103), 2040u) << "the first piece starts at the source column";
    EXPECT_EQ(at(7, 104), (1u << 16) | 2047u);
    EXPECT_EQ(at(8, 104), (1u << 16) | 0u) << "and wraps to column 0";
    EXPECT_EQ(at(495, 118), (15u << 16) | 487u);
    EXPECT_EQ(at(10, 119), 0x00B0B0B0u);
}

}  // namespace
