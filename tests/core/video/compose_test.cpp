// Screen composition: the layer order against a manual stacking of the
// layers, scaled pictures against nearest-neighbour enlargement, the
// translucency resolve, the side columns, the overlay passes, the parts
// handed to the picture composer, the overlapped layer job and the pending
// jobs.

#include "../render3d/scene_fixture.h"
#include "compose_support.h"
#include "core/persist/snapshot.h"
#include "golden.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace compose_test;

// Both lists are in drawing order, so a later layer covers an earlier one: 6 lies at the bottom
// and 1 on top. The 3D goes between the two lists.
constexpr int back_order[] = {6, 4, 2, 0};
constexpr int front_order[] = {7, 5, 3, 1};

using board_test::painted_picture;

// What the test GPU paints as the frame's 3D: a block of one colour at
// native rows 100-179, columns 60-299 of the 4:3 part, at the given scale
// and side width.
constexpr uint32_t block_colour = 0x00ABCDEF;
// A template so that the test GPU's picture and the hand-made reference get the same block from
// the same code. At scale 2 with 83 side columns it fills rows 200 to 359 and columns 286 to 765.
template <typename Picture>
void paint_block(Picture& t, int scale, int side)
{
    for (int y = 100 * scale; y < 180 * scale; ++y)
        for (int x = (side + 60) * scale; x < (side + 300) * scale; ++x)
            t.pix(y, x) = block_colour;
}

void install_block(compose_board& b)
{
    // The callback captures the board's plain pointer and reads scale and side width when the
    // frame is painted, so a later set_scale or set_aspect still takes effect.
    corvin* board = b.board.get();
    b.paint_3d([board](const painted_picture& t) { paint_block(t, board->scale, board->side_columns); });
}

// The board's picture at native resolution, stacked by hand from the
// reference renderer: background colour, back layers, the 3D block, front
// layers. `wide_back` draws the opaque back layers across the sides.
bitmap_rgb32 stack_by_hand(const compose_board& b, int side, bool wide_back, uint32_t skip = 0)
{
    const tile_ref::video v = b.ref();
    // Palette entry 0 fills the sides as well, and shows wherever no layer draws.
    bitmap_rgb32 e(496 + 2 * side, 384, b.board->palette_rgb[0]);
    const rectangle all{0, e.width - 1, 0, 383};
    for (int layer : back_order) {
        // Bit n of `skip` leaves out layer n: 0x84 drops layer 7 from the front list and layer 2
        // from the back list.
        if ((skip >> layer) & 1)
            continue;
        // Only layers 6 and 4 are drawn opaque, and only they can reach into the sides; layers 2
        // and 0 stay in the 4:3 part even with `wide_back`.
        const uint32_t flags = layer >= 4 ? opaque : 0;
        if (wide_back && flags)
            tile_ref::draw_layer_wide(v, e, layer, flags, side, 0, nullptr, side);
        else
            tile_ref::draw_layer(v, e, all, layer, flags, side);
    }
    // Always at scale 1, because the reference is a native picture; tests at higher scales enlarge
    // the finished stack with upscale().
    paint_block(e, 1, side);
    for (int layer : front_order) {
        if (!((skip >> layer) & 1))
            tile_ref::draw_layer(v, e, all, layer, 0, side);
    }
    return e;
}

class composition : public ::testing::Test {
protected:
    // Three workers, shared by the boards of one test. As a fixture member the pool outlives the
    // boards, which are locals of the test body and hold a pointer to it.
    row_pool pool{3};
};

// ---------------------------------------------------------------------------
// Layer order and scaling
// ---------------------------------------------------------------------------

TEST_F(composition, at_scale_1_the_picture_is_the_layers_stacked_in_order)
{
    // The seed picks the tile modes as well as the random contents, so the loop walks through
    // several mode combinations.
    for (int seed = 0; seed < 8; ++seed) {
        compose_board b(pool);
        b.randomise(unsigned(seed), tile_ref::modes_for(seed));
        install_block(b);
        b.compose();
        EXPECT_SAME_PICTURE(b->screen, stack_by_hand(b, 0, false), "scale1_seed" + std::to_string(seed));
        // next_frame() is not called here, so the tiles must be recorded as those of frame 0.
        EXPECT_EQ(b->tiles_frame, 0);
    }
}

TEST_F(composition, at_scale_1_the_background_colour_shows_wherever_the_back_pair_leaves_it)
{
    // Maps 2/3 in the independent mode cover the screen between them; one
    // of them alone covers it only where the window mask gives it every
    // group; in a pair mode map 2 draws the plane.
    for (uint16_t pair23 : {0, 0x2000, 0x4000}) {
        for (uint8_t off : {0x0, 0x4, 0x8, 0xC}) {
            for (uint16_t mask : {0x0000, 0xFFFF, 0x0100}) {
                compose_board b(pool);
                tile_ref::modes m;
                m.pair23 = pair23;
                m.off = off;
                b.randomise(11, m);
                // These writes must follow randomise(), which would overwrite them with random
                // masks. The whole second mask table gets one value, 0xFFFF if bit 2 of `off` is
                // set and 0 otherwise, and word 300 alone takes the case's mask. With `off` 0x4
                // and mask 0x0000, one word thus differs from a uniform table, which catches a
                // board that judges coverage by the table as a whole.
                for (uint32_t w = 0; w < tile_renderer::mask_table_words; ++w)
                    b->tiles.write_tile_ram(tile_renderer::mask_tables + tile_renderer::mask_table_words + w,
                                            w == 300 ? mask : (off & 0x4 ? 0xFFFF : 0x0000), 0xFFFF);
                install_block(b);
                b.compose();
                EXPECT_SAME_PICTURE(b->screen, stack_by_hand(b, 0, false),
                                    "back_pair_" + std::to_string(pair23) + "_off" + std::to_string(off) + "_mask" +
                                        std::to_string(mask));
            }
        }
    }
}

TEST_F(composition, a_scaled_picture_is_the_native_picture_enlarged)
{
    // The reference is built at native size and then enlarged, so a scaled composition may not add
    // detail of its own: each native pixel must come out as an s x s block.
    for (int s : {2, 3}) {
        for (int seed = 0; seed < 4; ++seed) {
            compose_board b(pool);
            b.randomise(unsigned(seed), tile_ref::modes_for(seed + 1));
            b->set_scale(s);
            install_block(b);
            b.compose();
            EXPECT_SAME_PICTURE(b->screen, upscale(stack_by_hand(b, 0, false), s),
                                "scale" + std::to_string(s) + "_seed" + std::to_string(seed));
        }
    }
}

TEST_F(composition, on_a_4_3_frame_of_a_widened_screen_the_back_layers_show_their_maps_in_the_sides)
{
    compose_board b(pool);
    b.randomise(5, tile_ref::modes_for(0));
    // The 496 columns stand for a 4:3 picture, so 16:9 needs 496 x 4/3 = 661.3 columns. That
    // leaves 82.7 on each side, which gives the 83 used in the reference below.
    b->set_aspect(16.0f / 9.0f);
    b->set_scale(2);
    install_block(b);
    b.compose();
    // The reference holds only for a 4:3 frame on a widened screen; on a wide frame the back
    // layers may be stretched instead, so the test stops here if the board decided otherwise.
    ASSERT_FALSE(b->wide_frame);
    EXPECT_SAME_PICTURE(b->screen, upscale(stack_by_hand(b, 83, true), 2), "widened_4_3");
}

TEST_F(composition, tile_pages_are_decoded_once_per_frame)
{
    compose_board b(pool);
    b.randomise(3);
    b.compose();
    EXPECT_EQ(b->stat_full_decodes, 1);
    // A tile written after the frame's update shows only in the next frame.
    put_tile(b->tiles, 0, 0, 0, 0x0001);
    // Still the same frame number, so the tile write must stay pending: the dirty flag remains set
    // and the page keeps its version until next_frame().
    b.compose();
    const uint64_t version = b->tiles.page_version[0];
    EXPECT_TRUE(b->tiles.tiles_dirty);
    b.next_frame();
    b.compose();
    EXPECT_FALSE(b->tiles.tiles_dirty);
    EXPECT_GT(b->tiles.page_version[0], version);
    // The page version went up while this count stayed at 1, so the changed tile was taken in
    // without a second full decode.
    EXPECT_EQ(b->stat_full_decodes, 1);
}

TEST_F(composition, a_restored_snapshot_is_decoded_again_in_the_frame_it_was_taken)
{
    // A rollback: the snapshot is taken in the frame that is then composed
    // with other tiles; composing after the restore must show the restored
    // tiles, not the pages decoded before it.
    compose_board b(pool);
    b.randomise(16);
    install_block(b);
    // Advances the frame before saving, so that the snapshot, both compositions and the restore
    // share one frame number. A check of that number alone would then find the pages current and
    // keep the wrong ones.
    b.next_frame();
    corvin::state saved;
    ASSERT_TRUE(b->save_state(saved));
    // Gives each of the 4096 cells of map 0 a word of its own, 0x8000 to 0x8FFF, so pages left
    // over from this picture would show after the restore.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            put_tile(b->tiles, 0, r, c, uint16_t(0x8000 | (r * 64 + c)));
    b.compose();
    ASSERT_TRUE(b->load_state(saved));
    b.compose();
    // stack_by_hand reads the board's tile memory at this moment, after the restore, so it
    // describes the restored tiles.
    EXPECT_SAME_PICTURE(b->screen, stack_by_hand(b, 0, false), "after_restore");
}

TEST_F(composition, wide_frame_stretches_the_back_layers_of_a_game_that_keeps_its_own_sides)
{
    compose_board b(pool);
    b.randomise(11, tile_ref::modes_for(0));
    b.video.layer_sides_kept = 1;
    b->set_aspect(16.0f / 9.0f);
    // Read after set_aspect, which determines the side width.
    const int side = b->side_columns;
    const int s = 2;
    b->set_scale(s);
    b->wide_decision = true;  // the game decided wide earlier
    install_block(b);
    b.compose();
    ASSERT_TRUE(b->wide_frame);

    // Layers 6 and 4: their 496 columns spread over the whole width, each
    // target column showing the nearest column; layers 2 and 0 and the
    // front layers keep their 4:3 place.
    const tile_ref::video v = b.ref();
    const int width = 496 + 2 * side;
    // Draws one layer alone on a ground of T, so that T afterwards marks the pixels the layer left
    // undrawn. The stacking below depends on that mark.
    auto native = [&](int layer) {
        bitmap_rgb32 p(width, 384, T);
        tile_ref::draw_layer(v, p, {0, width - 1, 0, 383}, layer, layer == 6 || layer == 4 ? opaque : 0, side);
        return p;
    };
    // Checks a precondition of the reference, which draws these layers in their 4:3 place only. A
    // row marked for edge stretching would make the expected picture wrong.
    for (int layer : {2, 0, 7, 5, 3, 1}) {
        const corvin::layer_record& r = b->layer_records[layer];
        for (int y = 0; y < 384; ++y)
            ASSERT_EQ(r.edge_rows[y], 0) << "random layers leave no row for edge stretching: " << layer;
    }
    bitmap_rgb32 e(b->screen.width, b->screen.height, b->palette_rgb[0]);
    for (int layer : {6, 4}) {
        const bitmap_rgb32 p = native(layer);
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x) {
                // Samples at the centre of the target pixel. With 83 side columns and scale 2 the
                // screen is 1324 wide: x = 0 gives 0.19, column 83, and x = 1323 gives 495.8,
                // column 578, so both ends stay within the layer's 496 columns.
                const int column = side + int((x + 0.5) * 496.0 / e.width);
                if (p.pix(y / s, column) != T)
                    e.pix(y, x) = p.pix(y / s, column);
            }
    }
    // Enlarges by whole blocks and skips T, so lower layers stay visible through undrawn pixels.
    auto over = [&](const bitmap_rgb32& p) {
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x)
                if (p.pix(y / s, x / s) != T)
                    e.pix(y, x) = p.pix(y / s, x / s);
    };
    over(native(2));
    over(native(0));
    // The block has to go in after layer 0 and before layer 7, or the front layers would not cover
    // it.
    paint_block(e, s, side);
    for (int layer : front_order)
        over(native(layer));
    EXPECT_SAME_PICTURE(b->screen, e, "wide_stretched");
}

// Composing within a clip that cuts through the scale's pixel blocks gives,
// inside the clip, the pixels of the whole picture, and leaves every pixel
// outside it alone: the back layers are composed once per block of rows and
// copied down, which must respect both the clip's rows and its columns.
TEST_F(composition, a_clipped_composition_matches_the_whole_picture_inside_the_clip)
{
    // The clip is given as first and last column, then first and last row, all inclusive. In the
    // first case, at scale 3, column 5 is the last of block 3 to 5 and row 7 the middle of block 6
    // to 8, so the clip's top left corner falls inside a block.
    struct clip_case {
        const char* name;
        int scale;
        bool wide;  // a wide frame whose back layers are stretched
        rectangle clip;
    };
    const clip_case cases[] = {
        {"scale3_blocks_cut_on_every_side", 3, false, {5, 700, 7, 500}},
        {"scale2_stretched_wide_frame", 2, true, {3, 999, 1, 640}},
        {"scale4_single_row_and_column_strip", 4, false, {1001, 1001, 9, 1102}},
    };
    constexpr uint32_t untouched = 0x00123456;
    for (const clip_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b.randomise(21, tile_ref::modes_for(2));
        b.video.layer_sides_kept = 1;
        if (c.wide) {
            b->set_aspect(16.0f / 9.0f);
            b->wide_decision = true;
        }
        b->set_scale(c.scale);
        b.compose();
        ASSERT_EQ(b->wide_frame, c.wide);
        // A copy, because the clipped update below draws into the same bitmap. The frame number
        // does not change in between, so both pictures come from the same tiles.
        const bitmap_rgb32 whole = b->screen;

        // Fills the screen with a known colour first; a write outside the clip then shows up as a
        // pixel that no longer has it.
        std::fill(b->screen.pixels.begin(), b->screen.pixels.end(), untouched);
        b->screen_update(b->screen, c.clip);
        int wrong_inside = 0;
        int wrong_outside = 0;
        for (int y = 0; y < whole.height; ++y) {
            for (int x = 0; x < whole.width; ++x) {
                // Differences are counted rather than asserted, so a failure tells how many pixels
                // are wrong on each side of the clip's edge.
                if (c.clip.contains(x, y))
                    wrong_inside += b->screen.pix(y, x) != whole.pix(y, x);
                else
                    wrong_outside += b->screen.pix(y, x) != untouched;
            }
        }
        EXPECT_EQ(wrong_inside, 0);
        EXPECT_EQ(wrong_outside, 0);
    }
}

// ---------------------------------------------------------------------------
// Translucency
// ---------------------------------------------------------------------------

TEST_F(composition, translucency_resolve_adds_half_of_what_lies_beneath)
{
    // A top byte of 0xFD marks a translucent pixel, which gets half of each channel beneath added
    // to its own: 0x7F + 0xFF / 2 = 0x7F + 0x7F = 0xFE, the rounded-down white case. T stays as it
    // is. Other pixels keep only bit 0x40 of their top byte, so 0x12 becomes 0x00 and 0xFE becomes
    // 0x40.
    struct row_case {
        const char* name;
        uint32_t pixel;
        uint32_t beneath;
        uint32_t expected;
    };
    const row_case cases[] = {
        {"translucent_blue_over_red", 0xFD00007F, 0x00FF0000, 0x007F007F},
        {"translucent_over_white_rounds_down", 0xFD7F7F7F, 0x00FFFFFF, 0x00FEFEFE},
        {"translucent_over_black_keeps_its_half", 0xFD102030, 0x00000000, 0x00102030},
        {"beneath_top_byte_is_ignored", 0xFD000000, 0x45020406, 0x00010203},
        {"undrawn_pixel_stays", T, 0x00FF0000, T},
        {"other_top_bytes_are_dropped", 0x12345678, 0x00FF0000, 0x00345678},
        {"not_3d_mark_survives", 0x40345678, 0x00FF0000, 0x40345678},
        {"top_byte_254_is_not_translucent", 0xFE345678, 0x00FF0000, 0x40345678},
    };
    compose_board b(pool);
    b->set_scale(2);
    bitmap_rgb32 target(8, 16, 0);
    // What lies beneath: one solid part per row below the screen bitmap.
    b->composer = &b->collector;
    // Starts at row 4 so that row 3 exists as a row no call marks.
    const int first = 4;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        b->add_solid_part(cases[i].beneath, 0.0f, float(first + i), 8.0f, 1.0f);
        for (int x = 0; x < 8; ++x)
            target.pix(first + i, x) = cases[i].pixel;
    }
    // Added after the solid parts, because the parts listed before the screen picture are the ones
    // that lie beneath it.
    b->add_picture_part(corvin::slot_screen, target, 0, 8.0f, 16.0f);
    // A translucent pixel outside the marked rows and one outside the clip.
    target.pix(first - 1, 0) = 0xFD00007F;
    target.pix(first, 7) = 0xFD00007F;
    // Two marks before one resolve: rows 6 to 7, then rows 4 to 11. All eight case rows must be
    // resolved, and row 3 must not.
    b->mark_translucent_rows(first + 2, first + 3);
    b->mark_translucent_rows(first, first + int(std::size(cases)) - 1);
    // The clip ends at column 6, which leaves column 7 as the pixel outside it.
    b->resolve_translucency(target, {0, 6, 0, 15});
    for (int i = 0; i < int(std::size(cases)); ++i)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(target.pix(first + i, x), cases[i].expected) << cases[i].name << " x " << x;
    EXPECT_EQ(target.pix(first - 1, 0), 0xFD00007Fu) << "row not marked";
    EXPECT_EQ(target.pix(first, 7), 0xFD00007Fu) << "column outside the clip";

    // The range is empty after a resolve.
    target.pix(first, 0) = 0xFD00007F;
    b->resolve_translucency(target, {0, 7, 0, 15});
    EXPECT_EQ(target.pix(first, 0), 0xFD00007Fu);
}

TEST_F(composition, translucent_3d_pixels_mix_with_the_layers_beneath_them)
{
    // Without a composer the background is in the screen bitmap itself; with one it is a separate
    // part, and the resolve must find the colour beneath in the list of parts.
    for (bool with_composer : {false, true}) {
        SCOPED_TRACE(with_composer ? "composer" : "direct");
        compose_board b(pool);
        b.all_maps_off();
        b->write_palette(0, 0x801F, 0xFFFF);  // background: full red
        b->set_scale(2);
        if (with_composer) {
            // Layer 4 covers the background in green: the part beneath.
            solid_character(b->tiles, 1, 1);
            for (int r = 0; r < 64; ++r)
                for (int c = 0; c < 64; ++c)
                    put_tile(b->tiles, 2, r, c, 0x0001);
            // Turns map 2, which layer 4 draws, back on after all_maps_off().
            b->tiles.write_tile_ram(0x5006, 0, 0xFFFF);
            b->write_palette(1, 0x83E0, 0xFFFF);
            b->composer = &b->collector;
        }
        corvin* board = b.board.get();
        b.paint_3d([board](const painted_picture& t) {
            for (int y = 20; y < 40; ++y)
                for (int x = 0; x < t.width; ++x)
                    t.pix(y, x) = 0xFD00007F;
            // The painter must mark its rows itself, since the resolve looks at marked rows only.
            board->mark_translucent_rows(20, 39);
        });
        b.compose();
        // Half of green, 0x007F00, plus 0x00007F gives 0x007F7F; half of red, 0x7F0000, plus
        // 0x00007F gives 0x7F007F.
        const uint32_t expected = with_composer ? 0x007F7F : 0x7F007F;
        for (int y = 20; y < 40; ++y)
            for (int x = 0; x < b->screen.width; ++x)
                ASSERT_EQ(b->screen.pix(y, x), expected) << y << "," << x;
        // Checked only without a composer, as with one the background is not drawn into the screen
        // bitmap.
        if (!with_composer) {
            EXPECT_EQ(b->screen.pix(0, 0), 0x00FF0000u);
        }
    }
}

// ---------------------------------------------------------------------------
// Switches
// ---------------------------------------------------------------------------

TEST_F(composition, without_polygons_no_3d_is_walked_and_edges_are_not_smoothed)
{
    for (bool no_polys : {false, true}) {
        SCOPED_TRACE(no_polys ? "no polygons" : "polygons");
        compose_board b(pool);
        b.randomise(2);
        b->switches.no_polys = no_polys;
        b->edge_smoothing = true;
        bool painted = false;
        bool all_marked = true;
        // Paints nothing and only inspects the target at the start of the walk, when each pixel
        // must still carry bit 0x40000000. Without polygons the callback does not run and
        // all_marked keeps its initial true.
        b.paint_3d([&](const painted_picture& t) {
            painted = true;
            for (uint32_t p : t)
                all_marked &= (p & 0x40000000) != 0;
        });
        b.compose();
        EXPECT_EQ(painted, !no_polys);
        // The time spent on smoothing serves as the sign that it ran: it stays zero when there are
        // no polygons.
        EXPECT_EQ(b->ns_edge_smoothing > 0, !no_polys) << "the edges smoothed";
        EXPECT_TRUE(all_marked) << "every pixel carries the not-3D mark when the walk starts";
        for (uint32_t p : b->screen.pixels)
            ASSERT_EQ(p & 0x40000000, 0u) << "no mark survives the composition";
        EXPECT_EQ(b->list_walked, !no_polys);
    }
}

TEST_F(composition, tile_skip_switch_leaves_out_its_layers)
{
    struct skip_case {
        const char* text;
        uint32_t mask;
    };
    // The text is read as hexadecimal. Text that is not a number, empty text and a null pointer
    // all give 0, which skips no layer.
    const skip_case parse[] = {{"84", 0x84}, {"ff", 0xFF}, {"0", 0}, {"zz", 0}, {"", 0}, {nullptr, 0}};
    for (const skip_case& c : parse)
        EXPECT_EQ(corvin::parse_tile_skip(c.text), c.mask) << (c.text ? c.text : "(unset)");

    for (int s : {1, 2}) {
        compose_board b(pool);
        b.randomise(7);
        b->set_scale(s);
        // 0x84 takes away front layer 7 and back layer 2, so the switch is tested on both sides of
        // the 3D.
        b->switches.tile_skip = corvin::parse_tile_skip("84");
        install_block(b);
        b.compose();
        EXPECT_SAME_PICTURE(b->screen, upscale(stack_by_hand(b, 0, false, 0x84), s), "skip84_scale" + std::to_string(s));
    }
}

// ---------------------------------------------------------------------------
// Free camera
// ---------------------------------------------------------------------------

TEST_F(composition, with_the_free_camera_only_the_far_layers_and_the_3d_appear)
{
    struct yaw_case {
        const char* name;
        float yaw;
        int shift;  // columns the background moves: ceil(325.9493 x yaw), 0 beyond 24
    };
    // 325.9493 x 0.05 = 16.3, rounded up to 17. For 0.1 the product is 32.6, rounded up to 33,
    // which is beyond 24, so the background does not move at all.
    const yaw_case cases[] = {{"straight", 0.0f, 0}, {"turned", 0.05f, 17}, {"turned_far", 0.1f, 0}};
    for (const yaw_case& c : cases) {
        compose_board b(pool);
        b.randomise(4, tile_ref::modes_for(0));
        b->set_free_camera(true);
        // The yaw is the fourth of the five pose values.
        const float pose[5] = {0.0f, 0.0f, 0.0f, c.yaw, 0.0f};
        b->set_free_camera_pose(pose);
        install_block(b);
        b.compose();

        const tile_ref::video v = b.ref();
        bitmap_rgb32 e(496, 384, b->palette_rgb[0]);
        const rectangle all{0, 495, 0, 383};
        tile_ref::draw_layer(v, e, all, 6, opaque, 0);
        // Layer 4 is drawn on its own so that it can be read at shifted columns; layer 6 goes
        // straight into the picture and never moves.
        bitmap_rgb32 l4(496, 384, T);
        tile_ref::draw_layer(v, l4, all, 4, opaque, 0);
        for (int y = 0; y < 384; ++y)
            for (int x = 0; x < 496; ++x) {
                // Reads to the right of the target column and stops at the last one. With a shift
                // of 17, columns 478 to 495 all show source column 495.
                const uint32_t p = l4.pix(y, std::min(x + c.shift, 495));
                if (p != T)
                    e.pix(y, x) = p;
            }
        paint_block(e, 1, 0);
        EXPECT_SAME_PICTURE(b->screen, e, std::string("free_camera_") + c.name);
    }
}

// ---------------------------------------------------------------------------
// Side columns
// ---------------------------------------------------------------------------

TEST_F(composition, a_game_that_masks_narrow_sides_gets_black_side_columns)
{
    for (bool keep : {false, true}) {
        compose_board b(pool);
        b.randomise(6, tile_ref::modes_for(0));
        b->set_aspect(16.0f / 9.0f);
        b->gameplay.keep_narrow_sides = [keep] { return keep; };
        install_block(b);
        b.compose();
        const int side = b->side_columns;
        // When the game keeps narrow sides, layers 6 and 4 run across them. Otherwise they are
        // drawn in the 4:3 part only and the sides are blackened below.
        bitmap_rgb32 e = stack_by_hand(b, side, keep);
        // The hand-made stack still has the background colour in the sides, while masked sides
        // must be black whatever palette entry 0 holds.
        if (!keep) {
            for (int y = 0; y < 384; ++y)
                for (int x = 0; x < e.width; ++x)
                    if (x < side || x >= side + 496)
                        e.pix(y, x) = 0;
        }
        EXPECT_SAME_PICTURE(b->screen, e, keep ? "narrow_sides_kept" : "narrow_sides_masked");
    }
}

TEST_F(composition, the_side_picture_keeps_the_sides_even_where_the_3d_reaches)
{
    compose_board b(pool);
    b.all_maps_off();
    b->set_aspect(16.0f / 9.0f);
    b->set_scale(2);
    // Eight different greys, so that reading a wrong row or column of the picture gives a wrong
    // colour.
    bitmap_rgb32 art(4, 2);
    for (int i = 0; i < 8; ++i)
        art.pixels[std::size_t(i)] = 0x00101010u * uint32_t(i + 1);
    // The name must equal the one side_picture_name returns, or no picture is selected and the
    // ASSERT on side_picture below stops the test.
    b->side_pictures.push_back({"stage", art});
    b->gameplay.side_picture_name = [](uint32_t) { return std::optional<std::string_view>("stage"); };
    // Fills the whole target, sides included, so the side picture can be seen only if it is drawn
    // after the 3D.
    b.paint_3d([](const painted_picture& t) { std::fill(t.begin(), t.end(), 0x00123456u); });
    b.compose();
    ASSERT_FALSE(b->wide_frame);
    ASSERT_NE(b->side_picture, nullptr);
    const int left_end = 2 * b->side_columns;
    const int right_start = 2 * (496 + b->side_columns);
    const bitmap_rgb32& t = b->screen;
    for (int y = 0; y < t.height; y += 7)
        for (int x = 0; x < t.width; x += 3) {
            // The picture is stretched over the whole screen, not over each side. With a width of
            // 1324, x = 0 to 165 reads art column 0 and x = 1158 to 1323 reads column 3; columns 1
            // and 2 fall under the 4:3 part.
            const uint32_t expected = x < left_end || x >= right_start
                                          ? art.pix(y * 2 / t.height, x * 4 / t.width)
                                          : 0x00123456u;
            ASSERT_EQ(t.pix(y, x), expected) << y << "," << x;
        }
}

// ---------------------------------------------------------------------------
// Overlays and pending jobs
// ---------------------------------------------------------------------------

TEST_F(composition, overlay_objects_are_drawn_last_beneath_the_front_layers)
{
    // At scale 3 each front-layer pixel decides a 3 x 3 block; layer pixels
    // whose channels are all 8 or less let the overlay show.
    const int s = 3;
    // The same seed without an overlay gives the pixels expected where a front layer hides it.
    // This board lacks the palette change made below, which does no harm: it is read only where a
    // brighter front pixel shows.
    compose_board plain(pool);
    plain.randomise(8);
    plain->set_scale(s);
    plain.compose();

    compose_board b(pool);
    b.randomise(8);
    b->set_scale(s);
    b->write_palette(0x1F, 0x0421, 0xFFFF);  // a nearly black layer colour (8, 8, 8)
    // An overlay object over the whole screen; the game counts one walk.
    const uint32_t overlay = render3d_test::overlay_square_list(*b, -10, -10, 20);
    corvin* board = b.board.get();
    b->gameplay.list_end = [board] { board->walk_count = 1; };
    b.compose();

    // Takes the front four layers at native size, one pixel for each 3 x 3 block of the screen.
    const bitmap_rgb32& front =
        b->cached_layers(b->front_layers_part, 496, {7, 5, 3, 1});
    int hidden = 0, shown = 0, dark = 0;
    for (int y = 0; y < b->screen.height; ++y)
        for (int x = 0; x < b->screen.width; ++x) {
            const uint32_t f = front.pix(y / s, x / s);
            // A single channel above 8 is enough to hide the overlay. A drawn pixel of (8, 8, 8)
            // does not, and is counted in `dark`.
            const bool layer_shows =
                f != T && (((f >> 16) & 0xFF) > 8 || ((f >> 8) & 0xFF) > 8 || (f & 0xFF) > 8);
            ++(layer_shows ? hidden : shown);
            dark += f != T && !layer_shows;
            ASSERT_EQ(b->screen.pix(y, x), layer_shows ? plain->screen.pix(y, x) : overlay) << y << "," << x;
        }
    // The three counts keep the loop from passing without having met hidden, uncovered and nearly
    // black pixels.
    EXPECT_GT(hidden, 0);
    EXPECT_GT(shown, 0);
    EXPECT_GT(dark, 0) << "some front-layer pixels are nearly black";
    EXPECT_EQ(b->overlay_mask.size(), b->screen.pixels.size()) << "the CPU passes' mask";
    // The walk count that list_end set must be published by the end of the composition.
    EXPECT_EQ(b->published_count, 1);
}

TEST_F(composition, overlays_and_pending_jobs_with_a_composer)
{
    // The three cases take different routes: no overlay at all, an overlay handed over as a part,
    // and an overlay the CPU must draw into the picture. The last makes the composer fall back,
    // and the pending job then does not run.
    struct overlay_case {
        const char* name;
        bool overlays;
        bool overlay_parts;  // the game lets overlays be parts
        bool job_runs;
        bool fallback;
        bool overlay_part_before_job;
    };
    const overlay_case cases[] = {
        {"no_overlays", false, false, true, false, false},
        {"overlays_as_parts", true, true, true, false, true},
        {"overlays_drawn_by_cpu", true, false, false, true, false},
    };
    for (const overlay_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b.randomise(9);
        b->set_scale(2);
        b.video.layers_prepared_ahead = c.overlay_parts;
        b->composer = &b->collector;
        // An overlay object over the top left corner (native columns 0-27,
        // rows 0-31), or a list without one; the game counts five walks.
        uint32_t overlay = 0;
        if (c.overlays) {
            overlay = render3d_test::overlay_square_list(*b, -6.5f, 4, 1);
        } else {
            render3d_test::list_builder{{*b, 0, 0}}.full_viewport().end();
            b->list_control[1] = 0x1F;
        }
        corvin* board = b.board.get();
        b->gameplay.list_end = [board] { board->walk_count = 5; };
        std::vector<std::string> order;
        bool job_saw_overlay_part = false;
        b->followup_hook = [&] { order.push_back("followup"); };
        // Looks at the list at the moment the job runs, since afterwards it could not be told
        // whether the overlay part was added before or after.
        b->pending_job = [&] {
            order.push_back("job");
            for (const corvin::gpu_part& p : board->composer->entries)
                job_saw_overlay_part |= p.picture == corvin::slot_overlay;
        };
        b.compose();
        EXPECT_EQ(!order.empty(), c.job_runs);
        if (c.job_runs) {
            EXPECT_EQ(order, (std::vector<std::string>{"followup", "job"}));
            EXPECT_FALSE(b->pending_job);
            EXPECT_FALSE(b->followup_hook);
        }
        EXPECT_EQ(job_saw_overlay_part, c.overlay_part_before_job);
        EXPECT_EQ(b->composer->fallback, c.fallback);
        // The walks are published in all three cases, whether or not the job ran.
        EXPECT_EQ(b->published_count, 5);
        // A filled overlay mask is the trace left by the CPU passes.
        const bool cpu_passes = !b->overlay_mask.empty();
        EXPECT_EQ(cpu_passes, c.overlays && !c.overlay_parts);
        if (c.overlays && c.overlay_parts) {
            // Column 3 lies under the square and column 200 well to the right of it, where the
            // overlay picture must stay undrawn.
            EXPECT_EQ(b->overlay_picture.pix(3, 3), overlay);
            EXPECT_EQ(b->overlay_picture.pix(3, 200), T);
        }
        EXPECT_FALSE(b->composer->collecting);
    }
}

TEST_F(composition, pending_jobs_run_only_when_the_composer_can_take_the_picture)
{
    struct job_case {
        const char* name;
        bool job;
        bool composer;
        bool fallback;
        bool whole_screen;
        bool forced_layer;
        bool runs;
    };
    // Each row after the first changes exactly one condition of the "ready" row, so a failure
    // points at the condition that was not honoured.
    const job_case cases[] = {
        {"ready", true, true, false, false, false, true},
        {"no_job", false, true, false, false, false, false},
        {"no_composer", true, false, false, false, false, false},
        {"composer_fell_back", true, true, true, false, false, false},
        {"whole_screen_redraw", true, true, false, true, false, false},
        {"forced_layer_redraw", true, true, false, false, true, false},
    };
    for (const job_case& c : cases) {
        compose_board b(pool);
        int job_runs = 0;
        int followups = 0;
        if (c.job)
            b->pending_job = [&] {
                EXPECT_EQ(followups, 1) << "the follow-up runs first";
                ++job_runs;
            };
        b->followup_hook = [&] { ++followups; };
        if (c.composer) {
            b->composer = &b->collector;
            b->composer->fallback = c.fallback;
        }
        b->drawing_whole_screen = c.whole_screen;
        b->forced_layer_on = c.forced_layer;
        // Different values, so that publishing is visible: the count goes from 2 to 9 if the job
        // runs and stays at 2 if not.
        b->walk_count = 9;
        b->published_count = 2;
        EXPECT_EQ(b->run_pending_jobs(), c.runs) << c.name;
        EXPECT_EQ(job_runs, c.runs ? 1 : 0) << c.name;
        EXPECT_EQ(b->published_count, c.runs ? 9 : 2) << c.name;
        // A job runs once.
        EXPECT_FALSE(b->run_pending_jobs()) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Parts for the picture composer
// ---------------------------------------------------------------------------

std::vector<int> slots_shown(const corvin& board)
{
    // Keeps the order of the list and its repeats; the side picture, for example, can appear
    // twice.
    std::vector<int> k;
    for (const corvin::gpu_part& p : board.composer->entries)
        k.push_back(p.picture);
    return k;
}

TEST_F(composition, parts_are_handed_to_the_composer_in_layer_order)
{
    constexpr int solid = corvin::slot_solid, layer = corvin::slot_layer, layer4 = corvin::slot_layer4,
                  back = corvin::slot_back_layers, level = corvin::slot_screen, front = corvin::slot_front_layers,
                  side = corvin::slot_side;
    struct parts_case {
        const char* name;
        bool widened;
        bool side_picture;
        bool masked;
        bool free_camera;
        std::vector<int> expected;
    };
    // A later part covers an earlier one. The side picture comes both before the back layers and
    // again after the screen, so that it also covers 3D reaching into the sides. Masked sides end
    // with two solid parts, and the free camera drops the back layers 2 and 0 as well as the front
    // part.
    const parts_case cases[] = {
        {"plain", false, false, false, false, {solid, layer, layer4, back, level, front}},
        {"side_picture", true, true, false, false, {solid, layer, layer4, side, back, level, side, front}},
        {"masked_sides", true, false, true, false, {solid, layer, layer4, back, level, front, solid, solid}},
        {"free_camera", false, false, false, true, {solid, layer, layer4, level}},
    };
    for (const parts_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(pool);
        b.randomise(10);
        b->set_scale(2);
        if (c.widened)
            b->set_aspect(16.0f / 9.0f);
        if (c.side_picture) {
            b->side_pictures.push_back({"stage", bitmap_rgb32(2, 2, 0x00445566)});
            b->gameplay.side_picture_name = [](uint32_t) { return std::optional<std::string_view>("stage"); };
        }
        if (c.masked)
            b->gameplay.keep_narrow_sides = [] { return false; };
        b->set_free_camera(c.free_camera);
        b->composer = &b->collector;
        b.compose();
        EXPECT_EQ(slots_shown(*b), c.expected);
        const std::vector<corvin::gpu_part>& parts = b->composer->entries;
        EXPECT_EQ(parts[0].colour, b->palette_rgb[0]) << "the backdrop comes first";
        // The slots point straight at the board's own bitmaps, so those must stay in place and
        // unchanged until the composer has used them.
        EXPECT_EQ(b->composer->slots[corvin::slot_layer4].pixels, b->wide_work.pixels.data());
        EXPECT_EQ(b->composer->slots[corvin::slot_screen].pixels, b->screen.pixels.data());
        // The last two parts are the black bars. With 83 side columns at scale 2 the left one
        // spans 0 to 166 and the right one 1158 to 1324, the full width.
        if (c.masked) {
            const float w = float(b->screen.width);
            const corvin::gpu_part& left = parts[parts.size() - 2];
            const corvin::gpu_part& right = parts.back();
            EXPECT_EQ(left.colour, 0u);
            EXPECT_EQ(left.dst_x, 0.0f);
            EXPECT_EQ(left.dst_w, float(2 * b->side_columns));
            EXPECT_EQ(right.dst_x, float(2 * (496 + b->side_columns)));
            EXPECT_EQ(right.dst_x + right.dst_w, w);
            EXPECT_EQ(right.dst_y + right.dst_h, float(b->screen.height));
        }
    }
}

TEST_F(composition, the_front_layers_part_is_the_four_front_layers_stacked)
{
    compose_board b(pool);
    b.randomise(12, tile_ref::modes_for(2));
    b->set_scale(2);
    b->composer = &b->collector;
    b.compose();
    // The front layers must be the last entry, or something else would cover them. An ASSERT,
    // because the checks below read that slot.
    ASSERT_EQ(b->composer->entries.back().picture, corvin::slot_front_layers);
    const bitmap_rgb32& front_picture = b->front_layers_part.picture;
    ASSERT_EQ(b->composer->slots[corvin::slot_front_layers].pixels, front_picture.pixels.data());
    // Native size although the scale is 2: the part holds one pixel per layer pixel and leaves the
    // enlargement to the composer.
    bitmap_rgb32 e(496, 384, T);
    const tile_ref::video v = b.ref();
    for (int layer : front_order)
        tile_ref::draw_layer(v, e, {0, 495, 0, 383}, layer, 0, 0);
    EXPECT_TRUE(test_support::same_picture(front_picture, e, "front_part", true));
}

// ---------------------------------------------------------------------------
// The overlapped layer job
// ---------------------------------------------------------------------------

TEST_F(composition, layers_are_prepared_beside_a_slow_3d_walk)
{
    struct overlap_case {
        const char* name;
        bool gpu;
        bool composer;
        bool switch_off;
        uint64_t last_walk_ns;
        bool overlap;
    };
    // The limit is inclusive: a last walk of 1,500,000 ns overlaps and one of 1,499,999 ns does
    // not. Each of the other rows has a walk well above the limit and takes away one other
    // condition.
    const overlap_case cases[] = {
        {"slow_walk", true, true, false, 1'500'000, true},
        {"fast_walk", true, true, false, 1'499'999, false},
        {"no_gpu", false, true, false, 5'000'000, false},
        {"no_composer", true, false, false, 5'000'000, false},
        {"switched_off", true, true, true, 5'000'000, false},
    };
    // A pool without workers: whatever prepares the layers runs on the
    // thread that calls it.
    row_pool inline_pool(0);
    std::vector<int> reference_kinds;
    for (const overlap_case& c : cases) {
        SCOPED_TRACE(c.name);
        compose_board b(inline_pool);
        b.randomise(13);
        b->set_scale(2);
        if (c.gpu)
            b.use_gpu();
        b->switches.no_layer_overlap = c.switch_off;
        if (c.composer)
            b->composer = &b->collector;
        b->last_3d_ns = c.last_walk_ns;
        std::mutex m;
        std::set<std::thread::id> threads;
        // Called by whichever thread prepares a layer, so the recorded ids tell where the work was
        // done. The lock is needed because two threads may get here at once in the overlapped
        // case.
        b->gameplay.layer_key = [&](int) {
            std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
            return uint64_t(0);
        };
        b.compose();
        // With no pool workers, an id other than the calling thread's can only come from the
        // overlapped job.
        const bool elsewhere = threads.size() > 1 || !threads.count(std::this_thread::get_id());
        EXPECT_EQ(elsewhere, c.overlap);
        // slots_shown reads through the composer pointer, so it may be called only when one was
        // set. The first such case supplies the reference for the others.
        if (c.composer) {
            // The parts are the same either way.
            if (reference_kinds.empty())
                reference_kinds = slots_shown(*b);
            EXPECT_EQ(slots_shown(*b), reference_kinds);
        }
    }
}

TEST_F(composition, the_overlapped_picture_equals_the_plain_one)
{
    std::vector<bitmap_rgb32> pictures;
    // 0 keeps the run plain, while 2,000,000 ns is above the 1,500,000 ns at which the layers are
    // prepared beside the walk.
    for (uint64_t last_walk : {0ull, 2'000'000ull}) {
        compose_board b(pool);
        b.randomise(14, tile_ref::modes_for(3));
        b->set_scale(2);
        b.use_gpu();
        b->composer = &b->collector;
        b->last_3d_ns = last_walk;
        b.compose();
        // Flatten the parts below the 3D and the front part, as the
        // composer would draw them, to compare the two runs.
        bitmap_rgb32 flat(496, 384, 0);
        for (const corvin::gpu_part& p : b->composer->entries) {
            // Leaves out parts without a picture and the screen bitmap, since only the prepared
            // layers are compared.
            if (p.picture < 0 || p.picture == corvin::slot_screen)
                continue;
            const corvin::part_picture& pic = b->composer->slots[std::size_t(p.picture)];
            // Compares the top left 496 x 384 pixels at most; smaller pictures are read only as
            // far as they go.
            for (int y = 0; y < std::min(384, pic.height); ++y)
                for (int x = 0; x < std::min(496, pic.width); ++x) {
                    // Rows are `stride` pixels apart, which need not equal the picture's width.
                    const uint32_t v = pic.pixels[std::size_t(y) * std::size_t(pic.stride) + std::size_t(x)];
                    if (v != T)
                        flat.pix(y, x) = v;
                }
        }
        pictures.push_back(flat);
    }
    EXPECT_SAME_PICTURE(pictures[1], pictures[0], "overlap_parts");
}

// ---------------------------------------------------------------------------
// The host's entry
// ---------------------------------------------------------------------------

TEST_F(composition, update_screen_draws_the_whole_screen_and_keeps_the_walk_counters)
{
    compose_board b(pool);
    b.randomise(15);
    corvin* board = b.board.get();
    bool whole_seen = false;
    // The flag can only be observed from inside the update, since it must be cleared again by the
    // end. The target must be the board's own screen bitmap at full size, not a copy.
    b.paint_3d([&](const painted_picture& t) {
        whole_seen = board->drawing_whole_screen && t.pixels == board->screen.pixels.data() &&
                     t.width == board->screen.width && t.height == board->screen.height;
        paint_block(t, 1, 0);
    });
    // The walk sets the count to 7 while the published count starts at 3. Finding 3 and a false
    // list_walked afterwards shows that a redraw for the host leaves the game's view of its walks
    // alone.
    b->gameplay.list_end = [board] { board->walk_count = 7; };
    b->list_walked = false;
    b->published_count = 3;
    b->update_screen();
    EXPECT_TRUE(whole_seen);
    EXPECT_FALSE(b->drawing_whole_screen);
    EXPECT_FALSE(b->list_walked);
    EXPECT_EQ(b->published_count, 3);
    EXPECT_SAME_PICTURE(b->screen, stack_by_hand(b, 0, false), "update_screen");

    // Smoothing on without a picture to show: black.
    b->smooth_state.on = true;
    b->smooth_state.drawable = false;
    b->update_screen();
    for (uint32_t p : b->screen.pixels)
        ASSERT_EQ(p, 0u);
}

}  // namespace
