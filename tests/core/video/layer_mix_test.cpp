// Layer drawing and mixing: the mixing rule against the "over" operator in
// double precision, scaled copies against nearest-neighbour enlargement
// with mixing, the offset and stretched copies, the forced redraw, the
// layer-4 picture and its stamp, and which layers are drawn at all.

#include "compose_support.h"
#include "core/video/layer_mix.h"
#include "golden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <string>

namespace {

using namespace compose_test;

// ---------------------------------------------------------------------------
// The mixing rule
// ---------------------------------------------------------------------------

TEST(layer_mixing, matches_the_over_operator_in_double_precision)
{
    // Every source here lies strictly between opaque (0) and invisible (255); plain_cases checks
    // those two ends. As st stops at 254, the coverage as is at least 1/255, so ao below is never
    // zero and the division by it is always defined.
    const uint32_t source_t[] = {1, 2, 17, 64, 127, 128, 129, 200, 253, 254};
    const uint32_t target_t[] = {0, 1, 64, 128, 200, 254, 255};
    const uint32_t levels[] = {0, 1, 77, 128, 200, 255};
    int checked = 0;
    for (uint32_t st : source_t)
        for (uint32_t dt : target_t)
            for (uint32_t sc : levels)
                for (uint32_t dc : levels) {
                    // Red, green and blue follow different formulas, so a mix that swapped
                    // channels or let one carry into another would show. With st = 128 and sc =
                    // 200 the source is 0x80C83764: red 200, green 55, blue 100.
                    const uint32_t s = st << 24 | sc << 16 | (255 - sc) << 8 | (sc / 2);
                    const uint32_t d = dt << 24 | dc << 16 | (dc / 3) << 8 | (255 - dc);
                    // The nothing-drawn value has a rule of its own, which plain_cases checks. It
                    // can equal d for at most one pair of dt and dc, so at most 10 * 6 = 60 of the
                    // 10 * 7 * 6 * 6 = 2520 combinations are skipped and the count at the end
                    // stays above 2000.
                    if (d == layer_nothing_drawn)
                        continue;
                    const uint32_t r = mix_layer_pixel(s, d);
                    // Coverages: 1 - transparency / 255.
                    const double as = 1.0 - st / 255.0;
                    const double ad = 1.0 - dt / 255.0;
                    // The target fills only the share that the source leaves uncovered. Colours
                    // are stored unweighted, so each is multiplied by the coverage it contributes
                    // and the sum is divided by ao.
                    const double ao = as + ad * (1.0 - as);
                    for (int shift = 0; shift <= 16; shift += 8) {
                        const double sv = (s >> shift) & 255;
                        const double dv = (d >> shift) & 255;
                        const double exact = (sv * as + dv * ad * (1.0 - as)) / ao;
                        // Half a step is the largest error that rounding to the nearest level can
                        // make, and the 1e-9 only absorbs double arithmetic at exact ties. A mix
                        // that cut off the fraction could miss by almost a full step and would
                        // fail.
                        ASSERT_LE(std::fabs(double((r >> shift) & 255) - exact), 0.5 + 1e-9)
                            << std::hex << "S " << s << " D " << d << " channel " << shift;
                    }
                    // In terms of transparency this is st * dt / 255: 128 over 128 gives 64.25,
                    // which must be stored as 64.
                    ASSERT_LE(std::fabs(double(r >> 24) - 255.0 * (1.0 - ao)), 0.5 + 1e-9)
                        << std::hex << "S " << s << " D " << d;
                    ++checked;
                }
    EXPECT_GT(checked, 2000);
}

TEST(layer_mixing, plain_cases)
{
    struct mix_case {
        const char* name;
        uint32_t s;
        uint32_t d;
        uint32_t expected;
    };
    // The last case in numbers: the transparency is 128 * 254 / 255 = 127.498, stored as 127
    // (0x7F). The black target contributes only about 0.4% of the colour, so red 32 falls to about
    // 31.87 and rounds back to 32.
    const mix_case cases[] = {
        {"opaque_source_replaces", 0x00123456, 0x80ABCDEF, 0x00123456},
        {"invisible_source_leaves_the_target", 0xFF123456, 0x00ABCDEF, 0x00ABCDEF},
        {"invisible_source_over_nothing", 0xFF123456, layer_nothing_drawn, layer_nothing_drawn},
        {"partly_transparent_over_nothing_is_kept_whole", 0x80123456, layer_nothing_drawn, 0x80123456},
        // Red at transparency 128 over opaque blue: about half of each,
        // and the result is opaque ((65025 + 127) / 255 = 255).
        {"half_over_opaque_averages", 0x80FF0000, 0x000000FF, 0x007F0080},
        // Two layers of transparency 128 leave (128 / 255)^2 of the light.
        {"half_over_half", 0x80000000, 0x80000000, 0x40000000},
        {"nearly_transparent_target_takes_the_source_colour", 0x80204060, 0xFE000000, 0x7F204060},
    };
    for (const mix_case& c : cases)
        EXPECT_EQ(mix_layer_pixel(c.s, c.d), c.expected) << c.name << std::hex << " got " << mix_layer_pixel(c.s, c.d);
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

class layer_drawing : public ::testing::Test {
protected:
    // As a fixture member the pool is built before, and destroyed after, the boards that the test
    // bodies create on top of it.
    row_pool pool{3};
};

// A layer record whose picture the test writes: the game's reuse rule
// keeps it while nothing it depends on changes.
corvin::layer_record& hand_made_record(compose_board& b, int layer, std::mt19937& rng, bool with_edge_rows)
{
    // This must be in place before the draw under test; a layer drawn afresh would overwrite the
    // pixels written below.
    b->gameplay.layer_reuse = [](int, bool) { return 1; };
    b->tiles.update_tiles(b->palette_rgb.data());
    // The record is changed in place through this reference, so its picture already has the size
    // the board gives it for the current scale and aspect. Callers must therefore set both before
    // calling this function.
    corvin::layer_record& r = b->render_layer(layer, 0);
    for (uint32_t& p : r.picture.pixels) {
        // About a quarter of the pixels become T, a quarter opaque colours (top byte 0) and half
        // get a transparency from 1 to 254, so every kind of pixel meets every kind of target.
        const uint32_t k = rng() % 4;
        const uint32_t colour = rng() & 0xFFFFFF;
        p = k == 0 ? T : k == 1 ? colour : (1 + rng() % 254) << 24 | colour;
    }
    // Some rows only opaque or undrawn, as tile layers are (they take the
    // copy's fast path), some empty, some with narrow extents.
    for (int y = 3; y < 384; y += 4)
        for (uint32_t& p : std::span(r.picture.row(y), std::size_t(r.picture.width)))
            p = p == T || rng() % 2 ? T : p & 0xFFFFFF;
    for (int y = 0; y < 384; y += 5)
        std::fill(r.picture.row(y), r.picture.row(y) + r.picture.width, T);
    // Rows 2, 9, 16 and so on lose their first 40 and last 33 columns. The unequal margins would
    // expose a copy that confused the two ends of a row's extent.
    for (int y = 2; y < 384; y += 7) {
        std::fill(r.picture.row(y), r.picture.row(y) + 40, T);
        std::fill(r.picture.row(y) + r.picture.width - 33, r.picture.row(y) + r.picture.width, T);
    }
    // The 496 screen columns start at picture column side, so the screen's first and last columns
    // are side and side + 495. The edge-row test below reads exactly those two.
    const int side = b->side_columns;
    // The pixels were rewritten, so the extents must be measured again. They are half open: a row
    // drawn from column 40 to 50 gets first 40 and end 51, and an empty row gets 0 and 0.
    for (int y = 0; y < 384; ++y) {
        int first = 0, end = 0;
        for (int x = 0; x < r.picture.width; ++x)
            if (r.picture.pix(y, x) != T) {
                // An end of 0 means that nothing was found yet in this row, which is unambiguous
                // because the first hit sets it to at least 1.
                if (end == 0)
                    first = x;
                end = x + 1;
            }
        r.row_first[y] = int16_t(first);
        r.row_end[y] = int16_t(end);
        // Edge stretching needs drawn edge pixels.
        r.edge_rows[y] = with_edge_rows && y % 3 == 1 && r.picture.pix(y, side) != T &&
                         r.picture.pix(y, side + 495) != T;
    }
    r.sides_filled = false;
    return r;
}

// Fills a target with about a third T, a third opaque colours and a third with transparencies 0 to
// 254, so that a copy has to mix with what is already there and cannot just overwrite it.
bitmap_rgb32 random_target(int width, int height, std::mt19937& rng)
{
    bitmap_rgb32 t(width, height);
    for (uint32_t& p : t.pixels) {
        const uint32_t k = rng() % 3;
        p = k == 0 ? T : k == 1 ? (rng() & 0xFFFFFF) : (rng() % 255) << 24 | (rng() & 0xFFFFFF);
    }
    return t;
}

TEST_F(layer_drawing, a_scaled_copy_mixes_each_pixel_into_its_block)
{
    struct copy_case {
        const char* name;
        int scale;
        float aspect;
        rectangle clip;  // max_x / max_y of -1 = the whole target
        bool edge_rows;
    };
    // The clipped case cuts blocks on all four sides. At scale 2, column 101 is the second half of
    // block 50 and column 1200 the first half of block 600; rows 37 and 700 split blocks 18 and
    // 350 likewise.
    const copy_case cases[] = {
        {"scale_2", 2, 4.0f / 3.0f, {0, -1, 0, -1}, false},
        {"scale_3_with_sides", 3, 16.0f / 9.0f, {0, -1, 0, -1}, false},
        {"scale_3_with_edge_rows", 3, 16.0f / 9.0f, {0, -1, 0, -1}, true},
        {"clipped", 2, 16.0f / 9.0f, {101, 1200, 37, 700}, true},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b.randomise(21);
        b->set_scale(c.scale);
        b->set_aspect(c.aspect);
        std::mt19937 rng(5);
        const corvin::layer_record& r = hand_made_record(b, 3, rng, c.edge_rows);
        const int side = b->side_columns;
        bitmap_rgb32 target = random_target(b->screen.width, b->screen.height, rng);
        // The drawing mixes into target in place, so the expected picture needs this copy of the
        // old pixels.
        const bitmap_rgb32 before = target;
        rectangle clip = c.clip;
        if (clip.max_x < 0)
            clip = compose_board::whole(target);
        b->draw_tiles(target, clip, 3, 0);
        const uint64_t version = r.version;

        const int s = c.scale;
        bitmap_rgb32 e = before;
        // Pixels outside the clip keep their old value in e, so the comparison also catches writes
        // beyond the clip.
        for (int y = clip.min_y; y <= clip.max_y; ++y)
            for (int x = clip.min_x; x <= clip.max_x; ++x) {
                const int py = y / s;
                const int px = x / s;
                const uint32_t p = r.picture.pix(py, px);
                // The layer pixel is shared by its whole s * s block, but each target pixel is
                // mixed with its own old value, so a block need not come out in one colour.
                if (p != T)
                    e.pix(y, x) = mix_layer_pixel(p, before.pix(y, x));
                // In an edge row the side columns take the nearest screen edge pixel as it is.
                // This comes after the mix and replaces its result, whatever the layer holds in
                // that side column.
                if (r.edge_rows[py] && px < side)
                    e.pix(y, x) = r.picture.pix(py, side);
                if (r.edge_rows[py] && px >= side + 496)
                    e.pix(y, x) = r.picture.pix(py, side + 495);
            }
        EXPECT_TRUE(test_support::same_picture(target, e, std::string("copy_") + c.name, true));
        EXPECT_EQ(b->layer_records[3].version, version) << "the hand-made picture was kept";
    }
}

TEST_F(layer_drawing, layers_drawn_in_one_pass_equal_copies_one_after_another)
{
    // Several layers in one pass, with and without the clear colour first:
    // every target pixel as if each layer were copied over the last in
    // order, including rows with partly transparent pixels and edge rows.
    struct stack_case {
        const char* name;
        int scale;
        float aspect;
        rectangle clip;  // max_x / max_y of -1 = the whole target
        bool clear;
    };
    // Columns 100 to 1199 at scale 2 are whole blocks 50 to 599, while 101 to 1200 cuts a block at
    // each end. Both clips also cut blocks at the top and bottom.
    const stack_case cases[] = {
        {"scale_4", 4, 4.0f / 3.0f, {0, -1, 0, -1}, false},
        {"scale_4_with_sides_over_a_clear_colour", 4, 16.0f / 9.0f, {0, -1, 0, -1}, true},
        {"scale_3_with_sides_over_a_clear_colour", 3, 16.0f / 9.0f, {0, -1, 0, -1}, true},
        {"scale_2_clipped_on_block_edges", 2, 16.0f / 9.0f, {100, 1199, 37, 700}, false},
        {"scale_2_clipped_within_blocks_over_a_clear_colour", 2, 16.0f / 9.0f, {101, 1200, 37, 700}, true},
    };
    // The order is from back to front and must match the list passed to draw_tile_layers, because
    // mixing in another order gives other colours.
    const int layers[] = {7, 5, 3, 1};
    const uint32_t clear_colour = 0x00345678;
    for (const stack_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b.randomise(23);
        b->set_scale(c.scale);
        b->set_aspect(c.aspect);
        std::mt19937 rng(6);
        // The pointers are used after later layers have been rendered, so the board has to keep
        // each record at its address. Layer 5 alone gets no edge rows, so the side columns of one
        // row can hold both replaced and mixed layers.
        std::vector<const corvin::layer_record*> records;
        for (int layer : layers)
            records.push_back(&hand_made_record(b, layer, rng, layer != 5));
        const int side = b->side_columns;
        bitmap_rgb32 target = random_target(b->screen.width, b->screen.height, rng);
        const bitmap_rgb32 before = target;
        rectangle clip = c.clip;
        if (clip.max_x < 0)
            clip = compose_board::whole(target);
        // A null colour keeps the old target as the backdrop. The clear colour has top byte 0 and
        // so is opaque, which means that nothing of the random target may remain visible inside
        // the clip.
        b->draw_tile_layers(target, clip, {{7, 0}, {5, 0}, {3, 0}, {1, 0}}, c.clear ? &clear_colour : nullptr);

        const int s = c.scale;
        bitmap_rgb32 e = before;
        for (int y = clip.min_y; y <= clip.max_y; ++y)
            for (int x = clip.min_x; x <= clip.max_x; ++x) {
                const int py = y / s;
                const int px = x / s;
                uint32_t& d = e.pix(y, x);
                if (c.clear)
                    d = clear_colour;
                for (const corvin::layer_record* r : records) {
                    const uint32_t p = r->picture.pix(py, px);
                    if (p != T)
                        d = mix_layer_pixel(p, d);
                    // An edge row discards whatever the layers behind it left in the side columns;
                    // the layers in front then mix over this pixel.
                    if (r->edge_rows[py] && px < side)
                        d = r->picture.pix(py, side);
                    if (r->edge_rows[py] && px >= side + 496)
                        d = r->picture.pix(py, side + 495);
                }
            }
        EXPECT_TRUE(test_support::same_picture(target, e, std::string("stack_") + c.name, true));
    }
}

TEST_F(layer_drawing, a_redrawn_layer_with_blended_scroll_maps_columns_by_the_scale)
{
    // Frame smoothing forces a redraw with per-row scroll; without blended
    // rows the scroll is 0 and the copy is the plain enlargement, mixed,
    // with no edge stretching.
    compose_board b(pool);
    // modes_for(0) gives no pair mode, no line scroll and no map switched off, so the reference
    // draws the layer as one plain wrapped map.
    b.randomise(22, tile_ref::modes_for(0));
    b->set_scale(2);
    b->set_aspect(16.0f / 9.0f);
    b->tiles.update_tiles(b->palette_rgb.data());
    std::mt19937 rng(6);
    bitmap_rgb32 target = random_target(b->screen.width, b->screen.height, rng);
    const bitmap_rgb32 before = target;
    b->forced_layer_on = true;
    b->forced_layer = 2;
    b->draw_tiles(target, compose_board::whole(target), 2, 0);
    EXPECT_EQ(b->layer_records[2].version, 1u);

    const int side = b->side_columns;
    // The reference draws only the 496 screen columns, shifted right by side. The side columns
    // stay T, so the target must remain untouched there.
    bitmap_rgb32 layer(496 + 2 * side, 384, T);
    tile_ref::draw_layer(b.ref(), layer, {0, layer.width - 1, 0, 383}, 2, 0, side);
    bitmap_rgb32 e = before;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            if (layer.pix(y / 2, x / 2) != T)
                e.pix(y, x) = mix_layer_pixel(layer.pix(y / 2, x / 2), before.pix(y, x));
    EXPECT_TRUE(test_support::same_picture(target, e, "forced_copy", true));
}

TEST_F(layer_drawing, the_turned_free_camera_scrolls_layer_4_with_an_offset_copy)
{
    struct offset_case {
        const char* name;
        float yaw;
        bool stretch;  // wide frame of a game that keeps its own sides
    };
    const offset_case cases[] = {
        {"right", 0.0163f, false},
        {"left", -0.0163f, false},
        {"right_stretched", 0.0163f, true},
        {"left_stretched", -0.05f, true},
    };
    for (const offset_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b.randomise(23, tile_ref::modes_for(0));
        b->set_scale(2);
        b->set_aspect(16.0f / 9.0f);
        // These settings choose between the two kinds of copy: with both on, the 496 screen
        // columns are stretched over the full target width; with both off, they keep their scale
        // and the sides are left alone.
        b.video.layer_sides_kept = c.stretch;
        b->wide_frame = c.stretch;
        b->gameplay.layer_spans_wide = [](int) { return true; };
        b->tiles.update_tiles(b->palette_rgb.data());
        b->set_free_camera(true);
        const float pose[5] = {0.0f, 0.0f, 0.0f, c.yaw, 0.0f};
        b->set_free_camera_pose(pose);
        std::mt19937 rng(7);
        bitmap_rgb32 target = random_target(b->screen.width, b->screen.height, rng);
        const bitmap_rgb32 before = target;
        b->draw_tiles(target, compose_board::whole(target), 4, opaque);

        // Layer 4 drawn wide from its map, as both frame kinds ask here.
        const int side = b->side_columns;
        const int s = 2;
        bitmap_rgb32 l4(496 + 2 * side, 384, T);
        tile_ref::draw_layer_wide(b.ref(), l4, 4, opaque, side, 0, nullptr, side);
        // A yaw of 0.0163 gives an offset of about 5.31 layer pixels. The asserts keep each case
        // non-zero and within 24 pixels, so that it really tests an offset copy.
        const double ox = 325.9493f * b->free_camera.yaw;
        ASSERT_LE(std::fabs(ox), 24.0);
        ASSERT_NE(ox, 0.0);
        // The offset is rounded up to whole target pixels: 10.63 becomes 11 and -10.63 becomes
        // -10. Taking off 0.001 first keeps a value just above a whole number, such as 10.0005,
        // from moving on to 11.
        const long dx = long(std::ceil(ox * s - 0.001));
        bitmap_rgb32 e = before;
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x) {
                long column;
                if (c.stretch) {
                    // The centre of each target pixel is mapped onto the 496 columns before the
                    // offset is added. With the offset 5.31, target column 0 reads layer column
                    // side + 5.
                    column = side + long(std::floor((x + 0.5) * 496.0 / e.width + ox));
                } else {
                    if (x < side * s || x >= (side + 496) * s)
                        continue;
                    // With dx = 11 the first screen pixel, x = 2 * side, reads column side + 5 and
                    // the next one side + 6, so half-pixel offsets survive the enlargement.
                    column = long(std::floor(double(x + dx) / s));
                }
                // Past either end the outermost screen column repeats, so the side columns of l4
                // are never read.
                column = std::clamp<long>(column, side, side + 495);
                const uint32_t p = l4.pix(y / s, int(column));
                if (p != T)
                    e.pix(y, x) = p;
            }
        EXPECT_TRUE(test_support::same_picture(target, e, std::string("offset_") + c.name, true));
    }
}

TEST_F(layer_drawing, which_layers_are_drawn)
{
    struct which_case {
        const char* name;
        int layer;
        bool free_camera;
        uint32_t skip;
        bool drawn;
    };
    // The skip mask has one bit per layer: 0x84 has bits 2 and 7 set and 0x40 has bit 6, so layer
    // 3 passes under 0x84.
    const which_case cases[] = {
        {"plain", 2, false, 0, true},
        {"skipped", 2, false, 0x84, false},
        {"other_bit_skipped", 3, false, 0x84, true},
        {"free_camera_hides_layer_0", 0, true, 0, false},
        {"free_camera_hides_layer_7", 7, true, 0, false},
        {"free_camera_keeps_layer_6", 6, true, 0, true},
        {"free_camera_keeps_layer_4", 4, true, 0, true},
        {"skip_beats_free_camera", 6, true, 0x40, false},
    };
    for (int s : {1, 2}) {
        for (const which_case& c : cases) {
            compose_board b(pool);
            b.randomise(24, tile_ref::modes_for(0));
            b->set_scale(s);
            b->tiles.update_tiles(b->palette_rgb.data());
            b->set_free_camera(c.free_camera);
            b->switches.tile_skip = c.skip;
            // The whole target gets one known colour, so any other value afterwards proves that
            // the layer was drawn.
            bitmap_rgb32 target(b->screen.width, b->screen.height, 0x00010203);
            b->draw_tiles(target, compose_board::whole(target), c.layer, c.layer == 6 || c.layer == 4 ? opaque : 0);
            const bool changed = std::any_of(target.pixels.begin(), target.pixels.end(),
                                             [](uint32_t p) { return p != 0x00010203; });
            EXPECT_EQ(changed, c.drawn) << c.name << " at scale " << s;
        }
    }
}

// ---------------------------------------------------------------------------
// The layer-4 picture
// ---------------------------------------------------------------------------

TEST_F(layer_drawing, layer_4_is_drawn_once_per_frame_and_again_when_its_geometry_changes)
{
    compose_board b(pool);
    b.randomise(25, tile_ref::modes_for(0));
    b->set_scale(2);
    b->tiles.update_tiles(b->palette_rgb.data());
    bitmap_rgb32 target(b->screen.width, b->screen.height, 0);
    const rectangle all = compose_board::whole(target);
    auto draw = [&] { b->draw_tiles(target, all, 4, opaque); };

    // Each step below changes one thing and expects the version to rise by exactly one, or not at
    // all, so the steps depend on their order.
    draw();
    EXPECT_EQ(b->layer4_version, 1u);
    bitmap_rgb32 e(496, 384, T);
    tile_ref::draw_layer(b.ref(), e, {0, 495, 0, 383}, 4, opaque, 0);
    EXPECT_TRUE(test_support::same_picture(b->wide_work, e, "layer4_picture", true));
    EXPECT_SAME_PICTURE(target, upscale(e, 2), "layer4_copy");

    draw();
    EXPECT_EQ(b->layer4_version, 1u) << "same frame";
    b->draw_tiles(target, all, 4, 0);
    EXPECT_EQ(b->layer4_version, 1u) << "only the opaque back-layer pass draws it";
    b.next_frame();
    draw();
    EXPECT_EQ(b->layer4_version, 2u) << "next frame";
    b->wide_frame = true;
    draw();
    EXPECT_EQ(b->layer4_version, 3u) << "wide frame changed";
    // The new aspect changes the screen width, so the target is resized and its rectangle taken
    // again; all still describes the 4:3 target.
    b->set_aspect(16.0f / 9.0f);
    target.resize(b->screen.width, b->screen.height, 0);
    b->draw_tiles(target, compose_board::whole(target), 4, opaque);
    EXPECT_EQ(b->layer4_version, 4u) << "side width changed";
    EXPECT_EQ(b->wide_work.width, 496 + 2 * b->side_columns);
    EXPECT_EQ(b->layer4_side, b->side_columns);
}

TEST_F(layer_drawing, with_stage_backgrounds_layer_4_records_its_sources_and_the_picked_one_is_drawn)
{
    compose_board b(pool);
    b.randomise(26, tile_ref::modes_for(0));
    b->set_scale(2);
    b->set_aspect(16.0f / 9.0f);
    b->tiles.update_tiles(b->palette_rgb.data());
    bitmap_rgb32 target(b->screen.width, b->screen.height, 0);
    const rectangle all = compose_board::whole(target);

    // Known backgrounds, but a 4:3 frame: no sources.
    b->sky_arts.emplace_back();
    b->draw_tiles(target, all, 4, opaque);
    EXPECT_FALSE(b->layer4_sky);

    // A wide frame: the sources of layer 4's pixels are recorded, and the
    // art is picked again (the last pick is forgotten).
    b->wide_frame = true;
    // A pick left over from earlier is planted here, so the null expected at the end shows that
    // this draw really reset it.
    b->sky_picked = &b->sky_arts.front();
    b->draw_tiles(target, all, 4, opaque);
    ASSERT_TRUE(b->layer4_sky);
    ASSERT_EQ(b->layer4_ids.size(), b->wide_work.pixels.size());
    const tile_ref::video v = b.ref();
    bitmap_rgb32 scratch(b->wide_work.width, 384, T);
    // The mark for no source cannot clash with a real one: the largest recorded value is 3 << 18 |
    // 511 << 9 | 511 = 0xFFFFF.
    std::vector<uint32_t> ids(scratch.pixels.size(), 0xFFFFFFFFu);
    const int side = b->side_columns;
    // Only the recorded sources are compared. The reference fills just the 496 screen columns, so
    // the board must leave the no-source mark in the side columns too.
    tile_ref::draw_layer(v, scratch, {0, scratch.width - 1, 0, 383}, 4, opaque, side, ids.data());
    EXPECT_EQ(b->layer4_ids, ids);

    // Nothing on the screen matches the art: no art is picked, and the
    // layer is drawn itself.
    EXPECT_EQ(b->sky_picked, nullptr);
}

}  // namespace
