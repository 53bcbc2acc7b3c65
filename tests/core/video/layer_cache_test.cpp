// The layer cache: when a layer picture is rendered again and when it is
// reused, what its picture and row extents hold, how it is drawn on wide and
// 4:3 frames of a widened screen, and that preparing layers in parallel
// gives what rendering them one by one gives.

#include "board_fixture.h"
#include "core/workers/row_pool.h"
#include "golden.h"
#include "tile_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace board_test;

// Expected pictures are filled with this value before drawing, and the extent check counts a pixel
// equal to it as empty.
constexpr uint32_t T = 0xFF000000;
constexpr uint32_t opaque = tile_renderer::opaque;
// Every layer but 4. A cache test renders these with the flags prepare_layers uses, which are
// opaque for layer 6 and 0 for the rest; other flags would make the records stale.
constexpr int cached[] = {6, 2, 0, 7, 5, 3, 1};

// A board with random tile video, its own video profile and a pool with
// workers.
struct layer_board {
    // The board keeps the addresses of the video member below and of the pool. A layer_board must
    // therefore stay where it was built, and the pool must outlive it.
    std::unique_ptr<corvin> board = make_board(game8);
    game::video_profile video;

    // Tile video and palette come from one generator started with the seed, so two boards built
    // with the same seed and modes hold the same content. The tests that compare two boards depend
    // on this, and on the order of the random draws.
    explicit layer_board(row_pool& pool, unsigned seed = 9, const tile_ref::modes& m = {})
    {
        board->video_profile = &video;
        board->tiles.pool = &pool;
        std::mt19937 rng(seed);
        tile_ref::randomise(board->tiles, rng, m);
        for (uint32_t i = 0; i < 8192; ++i)
            board->write_palette(i, rng() & 0xFFFF, 0xFFFF);
        // Runs last, when the tile video and all 8192 colours are in place, so that a test can
        // render at once.
        board->tiles.update_tiles(board->palette_rgb.data());
    }
    corvin* operator->() { return board.get(); }
    // The next emulated frame, with the tile pages brought up to date as
    // composition does.
    void next_frame()
    {
        // Under the default rule the frame number decides whether a record is still good, so
        // advancing it is what makes the next request render again.
        ++board->frame_count;
        update();
    }
    // Used alone after a test writes to video memory within a frame: the pages are brought up to
    // date without counting a further frame.
    void update() { board->tiles.update_tiles(board->palette_rgb.data()); }
    // The reference renderer reads this same board's memory, so an expected picture has to be
    // drawn while the board still holds the state the cached picture was rendered from.
    tile_ref::video ref() const { return {board->tiles.tile_ram, board->tiles.char_ram, board->palette_rgb.data()}; }
    // Starts at 0 and goes up by one with each render of the layer. The tests count renders with
    // it, as a reused picture leaves it unchanged.
    uint64_t version(int layer) const { return board->layer_records[layer].version; }
};

class layer_cache : public ::testing::Test {
protected:
    row_pool pool{3};
};

// Works the extents out again from the finished pixels. The end is one past the last non-empty
// column: a row with pixels only at 5 and 9 gives 5 and 10, and an empty row gives 0 and 0. A
// failed ASSERT leaves only this helper, so the calling test carries on.
void expect_extents(const corvin::layer_record& r, const std::string& name)
{
    for (int y = 0; y < 384; ++y) {
        int first = 0, end = 0;
        for (int x = 0; x < r.picture.width; ++x) {
            if (r.picture.pix(y, x) != T) {
                // An end of 0 means that no pixel has been found yet. After a hit it is at least
                // 1, even for a hit in column 0, so first is set once per row.
                if (end == 0)
                    first = x;
                end = x + 1;
            }
        }
        ASSERT_EQ(r.row_first[y], first) << name << " row " << y;
        ASSERT_EQ(r.row_end[y], end) << name << " row " << y;
    }
}

// ---------------------------------------------------------------------------
// When layers render
// ---------------------------------------------------------------------------

TEST_F(layer_cache, at_scale_1_without_sides_nothing_is_prepared)
{
    // Neither a scale nor an aspect is set here. All eight layers are checked, layer 4 included,
    // and each has to stay unrendered.
    layer_board b(pool);
    b->prepare_layers();
    for (int layer = 0; layer < 8; ++layer)
        EXPECT_EQ(b.version(layer), 0u) << layer;
    EXPECT_EQ(b->stat_parallel_layers, 0);
}

TEST_F(layer_cache, without_a_reuse_rule_a_layer_renders_once_per_frame)
{
    // The parallel counter adds up over the whole test: 7 for the first pass, nothing for the
    // repeat in the same frame, then 6 in the next frame, where layer 3 has already been rendered
    // on its own.
    layer_board b(pool);
    b->set_scale(2);
    b->prepare_layers();
    for (int layer : cached)
        EXPECT_EQ(b.version(layer), 1u) << layer;
    EXPECT_EQ(b.version(4), 0u);  // layer 4 has a picture of its own
    EXPECT_EQ(b->stat_parallel_layers, 7);
    // The parallel flag and the tile offset have to be back at their resting values once the pass
    // is over, since single renders on the same board follow.
    EXPECT_FALSE(b->layers_parallel);
    EXPECT_EQ(b->tiles.x_offset, 0);

    // Asked again in the same frame, every layer comes from the cache.
    b->prepare_layers();
    for (int i = 0; i < 3; ++i)
        b->render_layer(3, 0);
    EXPECT_EQ(b.version(3), 1u);
    EXPECT_EQ(b->stat_parallel_layers, 7);

    // The next frame renders each layer once more, wherever it is asked.
    b.next_frame();
    // Rendering layer 3 first shows that both ways of asking share one record: the prepare pass
    // that follows finds it current and leaves it alone.
    b->render_layer(3, 0);
    EXPECT_EQ(b.version(3), 2u);
    b->prepare_layers();
    EXPECT_EQ(b->stat_parallel_layers, 13);  // the six others
    for (int layer : cached)
        EXPECT_EQ(b.version(layer), 2u) << layer;
}

TEST_F(layer_cache, a_single_stale_layer_is_left_for_its_drawing)
{
    layer_board b(pool);
    b->set_scale(2);
    b->prepare_layers();
    // Forcing layer 5 makes its record stale even within the same frame, while the other six stay
    // current. That leaves exactly one layer for the next prepare call.
    b->forced_layer_on = true;
    b->forced_layer = 5;
    b->prepare_layers();  // only layer 5 is stale: not worth the pool
    EXPECT_EQ(b.version(5), 1u);
    EXPECT_EQ(b->stat_parallel_layers, 7);
    b->render_layer(5, 0);  // the forced layer renders every time it is asked
    b->render_layer(5, 0);
    // One render from the first prepare pass and two from the direct requests make 3. The skipped
    // second pass added none.
    EXPECT_EQ(b.version(5), 3u);
    EXPECT_EQ(b.version(3), 1u);
}

// Asks layer_changed directly instead of rendering, so one changed board can be questioned about
// each layer without the answers affecting one another.
TEST_F(layer_cache, geometry_flags_and_reset_make_records_stale)
{
    struct stale_case {
        const char* why;
        void (*change)(corvin&);
        bool all;  // every layer, else only layer 2
    } cases[] = {
        {"side columns change", [](corvin& c) { c.set_aspect(16.0f / 9.0f); }, true},
        {"the frame turns wide", [](corvin& c) { c.wide_frame = true; }, true},
        {"board reset", [](corvin& c) { c.reset(); }, true},
        {"the picture lost its width", [](corvin& c) { c.layer_records[2].picture.resize(10, 384); }, false},
    };
    for (const stale_case& c : cases) {
        layer_board b(pool);
        b->set_scale(2);
        b->gameplay.layer_reuse = [](int, bool) { return 1; };  // would keep everything otherwise
        b->prepare_layers();
        // Moves to a new frame so that the reuse rule has to decide. With rule 1 the frame number
        // alone does not make a record stale, which leaves the case's change as the only cause.
        b.next_frame();
        c.change(*b.board);
        for (int layer : cached) {
            const bool stale = c.all || layer == 2;
            // The flags, the time of -1.0 and the key have to match what prepare_layers stored, or
            // the record would be stale for another reason. The case that touches only layer 2
            // also shows that the other layers are kept.
            EXPECT_EQ(b->layer_changed(layer, layer == 6 ? opaque : 0, -1.0, b->layer_cache_key(layer)), stale)
                << c.why << ", layer " << layer;
        }
        // A change of drawing flags makes a record stale on its own.
        EXPECT_TRUE(b->layer_changed(0, opaque, -1.0, b->layer_cache_key(0))) << c.why;
    }

    // A reset within the frame that rendered the layers, with the default
    // rule, still renders them again.
    layer_board b(pool);
    b->set_scale(2);
    b->prepare_layers();
    // Establishes that the record is current before the reset, so the stale answer afterwards can
    // only come from the reset.
    ASSERT_FALSE(b->layer_changed(3, 0, -1.0, b->layer_cache_key(3)));
    b->reset();
    EXPECT_TRUE(b->layer_changed(3, 0, -1.0, b->layer_cache_key(3)));
    // The reset also returns the stored key to its default value, so no key from before it is left
    // to match.
    EXPECT_EQ(b->stored_keys[3], corvin::cache_key{});
}

TEST_F(layer_cache, reuse_rules_watch_exactly_the_inputs_of_a_layer)
{
    // Layer 2 is map 1's low half: horizontal register 0x5001, vertical
    // register 0x5005, pair register 0x5004, page 1, line table of map 1,
    // window mask table 0x6000; in a pair mode also page 0.
    struct input_case {
        const char* why;
        uint16_t pair;  // pair mode of maps 0/1 during the case
        bool line_scroll;
        // Receives the game key as well as the board, so that a case can change the key and leave
        // the video memory untouched.
        void (*change)(layer_board&, uint64_t& game_key);
        // The two rules differ in one case only, the tile colour below 4096: rule 1 renders the
        // layer again and rule 2 keeps the picture.
        bool keep_1;  // reuse rule 1 keeps the picture
        bool keep_2;  // reuse rule 2 keeps the picture
    } cases[] = {
        {"nothing changed", 0, false, [](layer_board&, uint64_t&) {}, true, true},
        {"a tile colour below 4096", 0, false, [](layer_board& b, uint64_t&) { b->write_palette(300, 0x7C1F, 0xFFFF); },
         false, true},
        {"a colour tiles cannot reach", 0, false,
         [](layer_board& b, uint64_t&) { b->write_palette(5000, 0x7C1F, 0xFFFF); }, true, true},
        {"a tile of its map", 0, false, [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x1234, 0x0321, 0xFFFF); },
         false, false},
        {"a tile of another map", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x3234, 0x0321, 0xFFFF); }, true, true},
        {"its horizontal scroll", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x5001, 0x0123, 0xFFFF); }, false, false},
        {"its vertical scroll", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x5005, 0x0077, 0xFFFF); }, false, false},
        {"the pair register", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x5004, 0x0011, 0xFFFF); }, false, false},
        {"another map's scroll", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x5002, 0x0123, 0xFFFF); }, true, true},
        {"its line table without line scroll", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x4210, 0x0055, 0xFFFF); }, true, true},
        {"its line table with line scroll", 0, true,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x4210, 0x0055, 0xFFFF); }, false, false},
        {"its window mask", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x6100, 0x0F0F, 0xFFFF); }, false, false},
        {"the other pair's window mask", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x6900, 0x0F0F, 0xFFFF); }, true, true},
        {"the partner page, maps independent", 0, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x0234, 0x0321, 0xFFFF); }, true, true},
        {"the partner page, maps paired", 0x4000, false,
         [](layer_board& b, uint64_t&) { b->tiles.write_tile_ram(0x0234, 0x0321, 0xFFFF); }, false, false},
        {"the scene", 0, false, [](layer_board& b, uint64_t&) { b->work_ram[0x1138] ^= 1; }, false, false},
        {"the game's own key", 0, false, [](layer_board&, uint64_t& key) { ++key; }, false, false},
    };
    // Each case runs on a fresh board for each rule, so no write or stored key carries over from
    // one run to the next.
    for (const input_case& c : cases) {
        for (int rule : {1, 2}) {
            tile_ref::modes m;
            m.pair01 = c.pair;
            // The line scroll mode has one bit per map. Layer 2 belongs to map 1, whose bit is 1
            // << 1 = 2.
            m.line_scroll = c.line_scroll ? 2 : 0;
            layer_board b(pool, 31, m);
            b->set_aspect(16.0f / 9.0f);
            uint64_t game_key = 40;
            // Both start with values the rule should not be given, so the checks at the end of the
            // loop also fail if the rule was not asked at all.
            int asked_layer = -1;
            bool asked_wide = true;
            // Reads the key through a reference, so the increment made by a case is seen when the
            // layer is next asked for.
            b->gameplay.layer_key = [&game_key](int) { return game_key; };
            b->gameplay.layer_reuse = [&, rule](int layer, bool wide) {
                asked_layer = layer;
                asked_wide = wide;
                return rule;
            };
            // The first render stores the picture and its key. The change comes after the step to
            // the next frame, so the second request compares the changed inputs with that stored
            // key.
            b->render_layer(2, 0);
            b.next_frame();
            c.change(b, game_key);
            b.update();
            b->render_layer(2, 0);
            const bool kept = rule == 1 ? c.keep_1 : c.keep_2;
            // Version 1 means the first picture was reused, 2 that the change led to a second
            // render.
            EXPECT_EQ(b.version(2), kept ? 1u : 2u) << c.why << ", reuse rule " << rule;
            EXPECT_EQ(asked_layer, 2);
            // The aspect widens the screen but wide_frame is left unset, so the rule is told that
            // the frame is narrow.
            EXPECT_FALSE(asked_wide);
        }
    }
}

TEST_F(layer_cache, reuse_rule_0_falls_back_to_once_per_frame)
{
    layer_board b(pool);
    b->set_scale(3);
    // A rule is installed but answers 0. The second request in the frame is still served from the
    // cache, yet the next frame renders again although no input changed; rule 1 would have kept
    // the picture.
    b->gameplay.layer_reuse = [](int, bool) { return 0; };
    b->render_layer(0, 0);
    b->render_layer(0, 0);
    EXPECT_EQ(b.version(0), 1u);
    b.next_frame();
    b->render_layer(0, 0);
    EXPECT_EQ(b.version(0), 2u);
}

// ---------------------------------------------------------------------------
// What a record holds
// ---------------------------------------------------------------------------

TEST_F(layer_cache, a_record_holds_the_layer_at_native_resolution_with_its_row_extents)
{
    // Odd seeds add side columns and even seeds have none, so records are checked at both widths.
    // The seed also selects the tile modes.
    for (int seed = 0; seed < 6; ++seed) {
        layer_board b(pool, 100 + seed, tile_ref::modes_for(seed));
        b->set_scale(2);
        if (seed & 1)
            b->set_aspect(16.0f / 9.0f);
        const int side = b->side_columns;
        b->prepare_layers();
        for (int layer : cached) {
            const corvin::layer_record& r = b->layer_records[layer];
            const uint32_t flags = layer == 6 ? opaque : 0;
            // The picture stays at native size whatever the scale: 496 columns without sides, or
            // 496 + 2 * 83 = 662 at 16:9.
            bitmap_rgb32 expected(496 + 2 * side, 384, T);
            // On a 4:3 frame of a widened screen the back layer shows its own
            // map in the sides; the others keep to the 4:3 part.
            if (side && layer == 6)
                tile_ref::draw_layer_wide(b.ref(), expected, layer, flags, side, 0, nullptr, side);
            else
                tile_ref::draw_layer(b.ref(), expected, rectangle{0, expected.width - 1, 0, 383}, layer, flags, side);
            const std::string name = "record_s" + std::to_string(seed) + "_l" + std::to_string(layer);
            ASSERT_TRUE(test_support::same_picture(r.picture, expected, name, true));
            // The picture has just been matched with the reference, so extents taken from its
            // pixels are a sound yardstick for the stored ones.
            expect_extents(r, name);
            EXPECT_EQ(r.side, side);
            EXPECT_EQ(r.flags, flags);
            EXPECT_EQ(r.frame, int64_t(b->frame_count));
            // The same value the other tests pass to layer_changed when they expect a record to be
            // current.
            EXPECT_EQ(r.blend_time, -1.0);
            EXPECT_FALSE(r.sides_filled);
            EXPECT_TRUE(r.source_ids.empty());
        }
    }
}

TEST_F(layer_cache, a_disabled_map_renders_an_empty_picture)
{
    tile_ref::modes m;
    // Map n holds layers 2n and 2n + 1, so bit 3 turns off layers 6 and 7.
    m.off = 1 << 3;  // map 3: layers 6 and 7
    layer_board b(pool, 5, m);
    b->set_scale(2);
    for (int layer : {6, 7}) {
        const corvin::layer_record& r = b->render_layer(layer, layer == 6 ? opaque : 0);
        // The whole picture has to be empty, 496 * 384 = 190464 pixels, also for layer 6, which is
        // asked for as opaque.
        EXPECT_EQ(std::count(r.picture.pixels.begin(), r.picture.pixels.end(), T), 496 * 384) << layer;
        for (int y = 0; y < 384; ++y) {
            ASSERT_EQ(r.row_first[y], 0);
            ASSERT_EQ(r.row_end[y], 0);
        }
    }
}

TEST_F(layer_cache, clearing_by_row_extents_gives_the_same_picture_as_clearing_whole)
{
    // Two boards with equal content go through the same frames and differ only in
    // layer_rows_cached. What one leaves behind and the other clears would show up as a
    // difference.
    for (int seed = 0; seed < 3; ++seed) {
        layer_board partial(pool, 50 + seed);
        layer_board whole(pool, 50 + seed);
        partial.video.layer_rows_cached = 1;
        for (layer_board* b : {&partial, &whole}) {
            (*b)->set_scale(2);
            (*b)->set_aspect(21.0f / 9.0f);
        }
        std::mt19937 rng(seed);
        // The first frame has no earlier picture to clear. From the second on, each picture still
        // holds the layer at its previous scroll position, and pixels outside the new drawing have
        // to be gone.
        for (int frame = 0; frame < 4; ++frame) {
            for (layer_board* b : {&partial, &whole}) {
                for (int layer : {0, 3, 5})
                    (*b)->render_layer(layer, 0);
            }
            for (int layer : {0, 3, 5}) {
                ASSERT_TRUE(test_support::same_picture(partial->layer_records[layer].picture,
                                                       whole->layer_records[layer].picture,
                                                       "partial_clear_l" + std::to_string(layer), true))
                    << "frame " << frame;
            }
            // Scroll everything somewhere else for the next frame.
            const uint16_t h = uint16_t(rng() & 0x1FF), v = uint16_t(rng() & 0x1FF);
            for (layer_board* b : {&partial, &whole}) {
                // Moves all four maps, horizontally through 0x5000 to 0x5003 and vertically
                // through 0x5004 to 0x5007, with the same values on both boards.
                for (uint32_t map = 0; map < 4; ++map) {
                    (*b)->tiles.write_tile_ram(0x5000 + map, h, 0xFFFF);
                    (*b)->tiles.write_tile_ram(0x5004 + map, v, 0xFFFF);
                }
                // Without the step to a new frame the default rule would hand back the old
                // pictures and nothing would be cleared.
                b->next_frame();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Widened screens
// ---------------------------------------------------------------------------

class wide_layers : public layer_cache {
protected:
    // A widened screen at 16:9 showing a wide frame of scene 7.
    layer_board& make(const tile_ref::modes& m = {})
    {
        // Replaces the board of an earlier call, so references to that board or to its records
        // must not be used after calling make again.
        b = std::make_unique<layer_board>(pool, 77, m);
        (*b)->set_scale(2);
        (*b)->set_aspect(16.0f / 9.0f);
        (*b)->wide_frame = true;
        (*b)->work_ram[0x1138] = 7;
        return *b;
    }
    // The expected picture of a layer that keeps to the 4:3 part: 83 side columns on either side
    // of 496 make the 662 columns. It is drawn from the current board, so it has to be called
    // before the video memory changes.
    bitmap_rgb32 narrow(int layer, uint32_t flags)
    {
        bitmap_rgb32 p(662, 384, T);
        tile_ref::draw_layer(b->ref(), p, rectangle{0, 661, 0, 383}, layer, flags, 83);
        return p;
    }
    // The expected picture of a layer drawn from its map into the sides as well. A divisor of 0
    // means no zoom.
    bitmap_rgb32 wide(int layer, uint32_t flags, int divisor = 0)
    {
        bitmap_rgb32 p(662, 384, T);
        tile_ref::draw_layer_wide(b->ref(), p, layer, flags, 83, divisor, nullptr, 83);
        return p;
    }
    // The pool belongs to the base class, so it is still there when the board is destroyed.
    std::unique_ptr<layer_board> b;
};

TEST_F(wide_layers, a_layer_the_game_spans_wide_is_drawn_from_its_map_into_the_sides)
{
    layer_board& lb = make();
    lb->gameplay.layer_spans_wide = [](int layer) { return layer == 3; };
    const corvin::layer_record& spanned = lb->render_layer(3, 0);
    EXPECT_TRUE(test_support::same_picture(spanned.picture, wide(3, 0), "spans_wide", true));
    EXPECT_TRUE(spanned.sides_filled);
    // Layer 5 goes through the same board and hook but is answered false, so it shows that the
    // hook's answer is applied per layer.
    const corvin::layer_record& other = lb->render_layer(5, 0);
    EXPECT_TRUE(test_support::same_picture(other.picture, narrow(5, 0), "not_spanned", true));
    EXPECT_FALSE(other.sides_filled);
}

TEST_F(wide_layers, a_zoom_entry_stretches_a_line_scrolled_wide_pair)
{
    tile_ref::modes m;
    m.pair01 = 0x4000;
    m.line_scroll = 1;  // map 0
    layer_board& lb = make(m);
    // An entry gives scene, layer and divisor. The board shows scene 7, so layer 1 takes the last
    // entry, as the one before it is for scene 8. No layer_spans_wide hook is set: the entry alone
    // makes the layer fill the sides.
    lb.video.scroll_capture_rows = {{7, 0, 0}, {8, 1, 30}, {7, 1, 30}};
    const corvin::layer_record& r = lb->render_layer(1, 0);
    EXPECT_TRUE(test_support::same_picture(r.picture, wide(1, 0, 30), "zoomed", true));
    EXPECT_TRUE(r.sides_filled);

    // Layer 0 has only an entry with divisor 0: no zoom.
    const corvin::layer_record& plain = lb->render_layer(0, 0);
    EXPECT_TRUE(test_support::same_picture(plain.picture, narrow(0, 0), "no_zoom", true));
}

TEST_F(wide_layers, row_analysis_records_source_ids_of_narrow_layers)
{
    layer_board& lb = make();
    // Turns on the row analysis that needs the ids. Without it this test would have no ids to
    // compare.
    lb.video.layer_window.uniform_edges = 1;
    // One id per picture pixel, 662 * 384 of them. Pixels the layer does not draw keep ~0u, and
    // the record has to hold the same value there.
    std::vector<uint32_t> expected_ids(662 * 384, ~0u);
    bitmap_rgb32 expected(662, 384, T);
    tile_ref::draw_layer(lb.ref(), expected, rectangle{0, 661, 0, 383}, 2, 0, 83, expected_ids.data());
    const corvin::layer_record& r = lb->render_layer(2, 0);
    EXPECT_TRUE(test_support::same_picture(r.picture, expected, "with_ids", true));
    ASSERT_EQ(r.source_ids.size(), expected_ids.size());
    EXPECT_TRUE(r.source_ids == expected_ids);
    // The pointer belongs to the renderer class and not to one board, so it has to be cleared
    // after the render, or later drawing would go on writing into this record's ids.
    EXPECT_EQ(tile_renderer::source_ids, nullptr);

    // Opaque layers and 4:3 frames record none.
    EXPECT_TRUE(lb->render_layer(6, opaque).source_ids.empty());
    // Layer 2 was already rendered in this frame, with ids. The change of wide_frame makes that
    // record stale, so the next request renders it again and has to drop them.
    lb->wide_frame = false;
    EXPECT_TRUE(lb->render_layer(2, 0).source_ids.empty());
}

TEST_F(wide_layers, the_games_answer_tells_whether_it_filled_the_sides)
{
    // The game's word is taken as it is, whatever the sides hold: a fill
    // that leaves the pixels as they were still counts, and a change the
    // game does not own up to does not.
    layer_board& lb = make();
    lb->gameplay.fill_layer_sides = [](int layer, uint32_t* pixels, int width, int height, int side) {
        if (layer == 3)
            return true;  // its fill happens to match what is there
        // Overwrites only the left side columns. This also happens for layer 7, for which the hook
        // then answers false.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < side; ++x)
                pixels[y * width + x] = 0x00123456;
        return layer == 5;
    };
    const corvin::layer_record& filled = lb->render_layer(5, 0);
    EXPECT_TRUE(filled.sides_filled);
    EXPECT_EQ(filled.picture.pix(100, 0), 0x00123456u);
    // The fill colour differs from the empty value, so column 0 counts as drawn and the row has to
    // start there.
    EXPECT_EQ(filled.row_first[100], 0);  // the extents include the filled sides
    EXPECT_TRUE(lb->render_layer(3, 0).sides_filled);
    // The pixels of this layer were changed too, but the flag follows the returned answer alone.
    EXPECT_FALSE(lb->render_layer(7, 0).sides_filled);
}

// Row extents are taken band by band as the layer is drawn; whatever the
// work on the whole picture changes afterwards must show in them too.
TEST_F(wide_layers, row_extents_follow_what_the_side_work_changed)
{
    struct side_case {
        const char* name;
        int layer;
        uint32_t flags;
        void (*setup)(layer_board&);
    };
    const side_case cases[] = {
        {"the_games_side_fill", 5, 0,
         [](layer_board& lb) {
             // Fills every other row only, so neighbouring rows need different extents and one
             // correction applied to all rows alike would be caught.
             lb->gameplay.fill_layer_sides = [](int, uint32_t* pixels, int width, int height, int side) {
                 for (int y = 0; y < height; y += 2)
                     for (int x = 0; x < side; ++x)
                         pixels[y * width + x] = 0x00123456;
                 return true;
             };
         }},
        {"an_opaque_layers_own_side_fill", 6, opaque, [](layer_board&) {}},
        {"a_blanked_band_of_a_layer_spanning_the_sides", 7, 0,
         [](layer_board& lb) {
             lb->gameplay.layer_spans_wide = [](int layer) { return layer == 7; };
             // One bit per layer: 0x80 is 1 << 7, which selects layer 7.
             lb.video.layer_window.layer_mask = 0x80;
             lb.video.layer_window.first_row = 40;
             lb.video.layer_window.end_row = 200;
         }},
    };
    tile_ref::modes m;
    m.line_scroll = 0x8;  // map 3, whose band is blanked
    for (const side_case& c : cases) {
        // A new board for each case, so the hooks and window settings of one do not reach the
        // next.
        layer_board& lb = make(m);
        c.setup(lb);
        const corvin::layer_record& r = lb->render_layer(c.layer, c.flags);
        expect_extents(r, c.name);
    }
}

TEST_F(wide_layers, the_back_layer_of_a_4_3_frame_shows_its_map_in_the_sides_unless_kept_narrow)
{
    struct narrow_case {
        const char* why;
        int keep;  // -1 = no hook, else its answer
        bool side_picture;
        bool drawn_wide;
    } cases[] = {
        {"no hook", -1, false, true},
        {"the game keeps the sides", 1, false, true},
        {"the game masks the sides", 0, false, false},
        {"a side picture fills the sides", -1, true, false},
    };
    for (const narrow_case& c : cases) {
        layer_board& lb = make();
        lb->wide_frame = false;
        if (c.keep >= 0)
            lb->gameplay.keep_narrow_sides = [&c] { return c.keep == 1; };
        // The picture is present in every case but selected in only one, which shows that the
        // selection decides and not the mere presence of a picture. The pointer is taken after the
        // insertion, since growing the list could move its elements.
        lb->side_pictures.push_back({"side", bitmap_rgb32(4, 4)});
        if (c.side_picture)
            lb->side_picture = &lb->side_pictures[0];
        const corvin::layer_record& r = lb->render_layer(6, opaque);
        EXPECT_TRUE(test_support::same_picture(r.picture, c.drawn_wide ? wide(6, opaque) : narrow(6, opaque),
                                               std::string("back_") + c.why, true))
            << c.why;
        // Non-opaque layers stay narrow on 4:3 frames.
        EXPECT_TRUE(test_support::same_picture(lb->render_layer(7, 0).picture, narrow(7, 0), "front_narrow", true));
    }
}

// ---------------------------------------------------------------------------
// Parallel preparation
// ---------------------------------------------------------------------------

TEST_F(layer_cache, preparing_in_parallel_gives_what_rendering_one_by_one_gives)
{
    // A pool built with 0 for the board that renders layer by layer. It is declared outside the
    // loop so that it outlives the boards that point to it.
    row_pool serial_pool(0);
    for (int seed = 0; seed < 4; ++seed) {
        tile_ref::modes m = tile_ref::modes_for(seed);
        m.off = 0;
        if (seed == 2) {
            // A line-scrolled wide pair, so that layer 1 is drawn zoomed.
            m.pair01 = 0x4000;
            m.line_scroll |= 1;
        }
        // Both boards get the same seed and modes and, in the loop below, the same settings. The
        // pool and the way layers are asked for are the only differences left.
        layer_board parallel(pool, 600 + seed, m);
        layer_board serial(serial_pool, 600 + seed, m);
        for (layer_board* b : {&parallel, &serial}) {
            (*b)->set_scale(4);
            (*b)->set_aspect(seed & 1 ? 21.0f / 9.0f : 4.0f / 3.0f);
            (*b)->wide_frame = seed >= 2;
            (*b)->work_ram[0x1138] = 7;
            // Makes wide frames record source ids, so that the comparison of ids below has
            // something to compare.
            b->video.layer_window.uniform_edges = 1;
            b->video.scroll_capture_rows = {{7, 1, 30}};
            (*b)->gameplay.layer_spans_wide = [](int layer) { return layer == 5; };
        }
        for (int frame = 0; frame < 2; ++frame) {
            parallel->prepare_layers();
            EXPECT_FALSE(parallel->layers_parallel);
            EXPECT_EQ(parallel->tiles.x_offset, 0);
            for (int layer : cached)
                serial->render_layer(layer, layer == 6 ? opaque : 0);
            // Compares more than the pixels: extents, ids and the side flag are also produced
            // during a render, and equal versions show that both boards rendered each layer
            // equally often.
            for (int layer : cached) {
                const corvin::layer_record& p = parallel->layer_records[layer];
                const corvin::layer_record& s = serial->layer_records[layer];
                const std::string name = "parallel_s" + std::to_string(seed) + "_l" + std::to_string(layer);
                ASSERT_TRUE(test_support::same_picture(p.picture, s.picture, name, true));
                EXPECT_EQ(p.row_first, s.row_first) << name;
                EXPECT_EQ(p.row_end, s.row_end) << name;
                EXPECT_TRUE(p.source_ids == s.source_ids) << name;
                EXPECT_EQ(p.sides_filled, s.sides_filled) << name;
                EXPECT_EQ(p.version, s.version) << name;
            }
            // Both boards advance together. Otherwise the second round would be served from the
            // cache and the count at the end would stay at 7.
            parallel.next_frame();
            serial.next_frame();
        }
        // Seven layers in each of two frames, so the pass did not leave any layer to be rendered
        // singly.
        EXPECT_EQ(parallel->stat_parallel_layers, 14);
    }
}

}  // namespace
