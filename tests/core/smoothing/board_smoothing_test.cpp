// The board's side of frame smoothing: captures at the end of a frame into
// the three slots, frames without objects, the switch and the history
// reset, the tagging of list writes, and the scroll notes.

#include "bank_writer.h"
#include "board_fixture.h"
#include "core/workers/row_pool.h"
#include "test_gpu3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using smoothing_test::bank_writer;
using smoothing_test::moved_pose;

struct smoothing_board {
    row_pool pool{1};
    game::video_profile video;
    std::unique_ptr<corvin> b = board_test::make_board();

    smoothing_board()
    {
        b->video_profile = &video;
        b->tiles.pool = &pool;
        b->list_control[1] = 0x1F;
        b->set_smoothing(true);
    }
    // The same list in both banks, whichever the capture picks.
    void write_list(const bank_writer& w)
    {
        for (int bank = 0; bank < 2; ++bank) {
            std::copy(w.words.begin(), w.words.end(), b->list_banks[std::size_t(bank)].begin());
            b->list_last_write[std::size_t(bank)] = int64_t(b->frame_count);
        }
    }
    void end_frame()
    {
        b->capture_logic_frame();
        ++b->frame_count;
    }
};

bank_writer one_object(float x)
{
    bank_writer w;
    w.matrix(moved_pose(x, 0, 10)).object(0x77).end();
    return w;
}

TEST(board_smoothing, only_new_logic_frames_enter_the_slots)
{
    smoothing_board s;
    s.write_list(one_object(1.0f));
    s.end_frame();
    const auto& slots = s.b->smooth_slots;
    ASSERT_EQ(slots[1].objects.size(), 2u);
    EXPECT_EQ(slots[1].frame, 0);
    EXPECT_EQ(slots[1].words.size(), 0x8000u);
    EXPECT_EQ(s.b->object_count_3d, 1);

    s.end_frame();  // the game did not touch the list
    EXPECT_EQ(slots[1].frame, 0);
    EXPECT_TRUE(slots[0].words.empty());

    s.write_list(one_object(1.5f));
    s.end_frame();
    EXPECT_EQ(slots[1].frame, 2);
    EXPECT_EQ(slots[0].frame, 0);
    EXPECT_DOUBLE_EQ(slots[1].median_move, 0.5);

    // Lists not processed: nothing captured, but the scroll ring moves on
    // and the newest slot's count stands.
    s.b->list_control[1] = 0x0F;
    s.write_list(one_object(2.0f));
    s.end_frame();
    EXPECT_EQ(slots[1].frame, 2);
    EXPECT_EQ(s.b->sky_ring[3].frame, 3);
    EXPECT_EQ(s.b->object_count_3d, 1);

    s.b->clear_logic_frames();
    EXPECT_EQ(slots[1].frame, 2);
    EXPECT_EQ(slots[0].frame, 2);
    EXPECT_TRUE(slots[2].words.empty());

    s.b->set_smoothing(true);  // unchanged: the slots stay
    EXPECT_EQ(slots[1].frame, 2);
    s.b->set_smoothing(false);
    EXPECT_TRUE(slots[1].words.empty());
}

TEST(board_smoothing, frames_without_objects_empty_the_slots_and_draw)
{
    smoothing_board s;
    s.write_list(one_object(1.0f));
    s.end_frame();
    bank_writer empty;
    empty.viewport(0, 0).end();
    s.write_list(empty);
    s.b->draw_deferred = true;
    s.b->screen.pixels.assign(s.b->screen.pixels.size(), 0x12345678);
    s.end_frame();
    for (const auto& f : s.b->smooth_slots)
        EXPECT_TRUE(f.words.empty());
    EXPECT_EQ(s.b->object_count_3d, 0);
    EXPECT_TRUE(s.b->draw_pending);
    EXPECT_EQ(s.b->screen.pixels[0], 0x12345678u);  // not drawn yet

    const uint64_t frames = s.b->frame_count;
    s.b->draw_pending_frame();
    EXPECT_FALSE(s.b->draw_pending);
    EXPECT_EQ(s.b->frame_count, frames);
    EXPECT_NE(s.b->screen.pixels[0], 0x12345678u);
}

struct tagging_board : smoothing_board {
    static constexpr uint32_t writer_pc = 0x1000;
    static constexpr uint32_t record = 0x400100;
    int tracked_asks = 0;

    tagging_board()
    {
        video.capture_tags = 1;
        video.object_tag_rules = {{writer_pc, 25, 0, 0, 0, 1}};
        video.object_tag_window = {0x400000, 0x410000};
        video.camera_block = 0x501B00;
        const float camera[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9};
        std::memcpy(&b->work_ram[0x1B00], camera, sizeof camera);
        b->cpu.PC() = writer_pc;
        b->cpu.m_regs[25] = record;
        b->gameplay.tracked_objects = [this](uint32_t) {
            ++tracked_asks;
            return std::vector<game::tracked_object>{{record, {1, 2, 3}, false}};
        };
        b->gameplay.marks_reference_record = [](uint32_t tag) { return tag == record; };
    }
};

TEST(board_smoothing, list_writes_are_tagged_by_their_writer)
{
    tagging_board s;
    corvin& b = *s.b;
    const auto& notes = b.list_notes[0];
    b.note_list_write(0, 30);
    ASSERT_EQ(notes.tags.size(), 0x8000u);
    EXPECT_EQ(notes.tags[30], tagging_board::record);
    EXPECT_EQ(notes.tag_flags[30], 1);
    EXPECT_TRUE(notes.camera_valid);
    EXPECT_EQ(notes.camera[10], 8.0f);
    ASSERT_EQ(notes.tracked.size(), 1u);
    EXPECT_EQ(notes.reference_record, 30);

    b.note_list_write(0, 40);
    EXPECT_EQ(notes.reference_record, 30);  // the first qualifying write holds it
    EXPECT_EQ(s.tracked_asks, 1);           // asked once a frame
    ++b.frame_count;
    b.note_list_write(0, 41);
    EXPECT_EQ(s.tracked_asks, 2);

    b.cpu.PC() = 0x2000;  // code no entry names
    b.note_list_write(0, 30);
    EXPECT_EQ(notes.tags[30], 0u);
    EXPECT_EQ(notes.tag_flags[30], 0);

    b.note_list_write(0, 0);
    EXPECT_EQ(notes.reference_record, -1);
    EXPECT_TRUE(b.list_notes[1].tags.empty());  // the other bank untouched

    // Smoothing off, and no hook that needs tags: only extras are kept.
    b.clear_list_notes();
    b.set_smoothing(false);
    b.gameplay.marks_reference_record = nullptr;
    b.cpu.PC() = tagging_board::writer_pc;
    b.note_list_write(0, 30);
    EXPECT_TRUE(notes.tags.empty());
}

TEST(board_smoothing, extra_objects_follow_the_index_the_game_gives)
{
    smoothing_board s;
    corvin& b = *s.b;
    game::extra_object e;
    e.polygon = 5;
    uint32_t moved_to = 100;
    b.gameplay.extra_objects = [&](uint32_t& index) {
        index = moved_to;
        return std::vector<game::extra_object>{};
    };
    auto& extras = b.list_notes[0].extra_objects;
    extras[50] = {e};
    extras[100] = {e};
    b.note_list_write(0, 50);
    EXPECT_TRUE(extras.empty());

    b.gameplay.extra_objects = [&](uint32_t& index) {
        index += 0x8000 + 2;  // masked into the bank
        return std::vector<game::extra_object>{e};
    };
    b.note_list_write(0, 60);
    ASSERT_EQ(extras.count(62), 1u);
    EXPECT_EQ(extras.size(), 1u);
}

TEST(board_smoothing, scroll_notes_need_the_game_as_source)
{
    smoothing_board s;
    corvin& b = *s.b;
    b.tiles.tile_ram[0x5002] = 0x0123;
    b.tiles.tile_ram[0x5006] = 0x0345;
    b.note_scroll_write(0x70A004);
    EXPECT_EQ(b.scroll_writes.frame, -1);
    s.end_frame();
    const smoothing::scroll_state& e = b.sky_ring[0];
    EXPECT_EQ(e.precise_x, float(0x0123));
    EXPECT_EQ(e.precise_y, float(0x0345));
    EXPECT_EQ(e.integer_x, 0x123);
    EXPECT_EQ(e.other_x_usable, 0);

    // With the game's words as the source, a half pixel of the other
    // buffer shows in the precise position.
    s.video.scroll_state = {{0x501408, 0x50140A, 0x501418, 0x50141A, 0x500501}, 1, 0x501420, 1};
    b.work_ram[0x1420] = 0;  // format 1 inverts the select bit: the other buffer
    auto put = [&](uint32_t address, uint16_t v) {
        b.work_ram[address - 0x500000] = uint8_t(v);
        b.work_ram[address - 0x500000 + 1] = uint8_t(v >> 8);
    };
    put(0x501408, 0x0122);
    put(0x501418, 0x0125);  // (0x122 + 0x125) / 2 = 0x123.5
    b.tiles.tile_ram[0x5002] = 0x0123;
    b.note_scroll_write(0x70A004);
    EXPECT_TRUE(b.scroll_writes.matched_x);
    EXPECT_FLOAT_EQ(b.scroll_writes.offset_x, 0.5f);
    s.end_frame();
    EXPECT_FLOAT_EQ(b.sky_ring[1].precise_x, float(0x123) + 0.5f);
}

}  // namespace

namespace {

TEST(board_smoothing, ring_values_go_into_the_table_they_came_from)
{
    smoothing_board s;
    corvin& b = *s.b;
    s.video.blend_layers = 1;
    s.video.scroll_capture_rows = {{b.scene_byte(), 2, 1}};  // layer 2: the table of pair 1
    b.tiles.tile_ram[0x5001] = 0x8000;
    for (uint16_t value : {100, 110}) {
        for (uint32_t k = 0; k < 384; ++k) {
            b.tiles.tile_ram[0x4200 + k] = uint16_t(0x0600 | value);
            b.tiles.tile_ram[0x4000 + k] = 7;
        }
        b.store_scroll_rings();
        ++b.frame_count;
    }
    EXPECT_EQ(b.line_ring[1].pair, 1);
    std::vector<uint16_t> seen;
    b.gameplay.list_begin = [&] { seen = {b.tiles.tile_ram[0x4200], b.tiles.tile_ram[0x4000]}; };
    b.draw_with_line_scroll(1.5);  // half a step past the newest frame
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 0x0600 | 115);
    EXPECT_EQ(seen[1], 7);
    EXPECT_EQ(b.tiles.tile_ram[0x4200], 0x0600 | 110);  // put back after the picture
    EXPECT_EQ(b.line_fraction.layer, -1);
}

// Written-back rows never reach the parts the host composes: that picture
// is drawn directly and the collector hears its parts dropped. A whole
// picture drawn again for the host shows the rows as the game left them.
TEST(board_smoothing, written_back_rows_are_drawn_directly_and_never_in_a_whole_redraw)
{
    struct case_t {
        const char* name;
        bool whole;
        uint16_t seen;  // the row the layer drawing meets
        bool dropped;
    };
    for (const case_t& c : {case_t{"a smoothed picture", false, 0x0600 | 115, true},
                            case_t{"a whole redraw", true, 0x0600 | 110, false}}) {
        SCOPED_TRACE(c.name);
        smoothing_board s;
        corvin& b = *s.b;
        s.video.blend_layers = 1;
        s.video.scroll_capture_rows = {{b.scene_byte(), 2, 1}};
        b.tiles.tile_ram[0x5001] = 0x8000;
        for (uint16_t value : {100, 110}) {
            for (uint32_t k = 0; k < 384; ++k)
                b.tiles.tile_ram[0x4200 + k] = uint16_t(0x0600 | value);
            b.store_scroll_rings();
            ++b.frame_count;
        }
        corvin::gpu_parts collector;
        collector.collecting = true;
        b.composer = &collector;
        b.drawing_whole_screen = c.whole;
        uint16_t seen = 0;
        const corvin::gpu_parts* attached_while_drawn = &collector;
        b.gameplay.list_begin = [&] {
            seen = b.tiles.tile_ram[0x4200];
            attached_while_drawn = b.composer;
        };
        b.draw_with_line_scroll(1.5);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(collector.fallback, c.dropped);
        EXPECT_EQ(attached_while_drawn, c.dropped ? nullptr : &collector);
        EXPECT_EQ(b.composer, &collector) << "attached again after the picture";
        EXPECT_EQ(b.tiles.tile_ram[0x4200], 0x0600 | 110);
        b.composer = nullptr;
    }
}

}  // namespace

namespace {

TEST(board_smoothing, kept_state_swaps_in_and_out)
{
    smoothing_board s;
    corvin& b = *s.b;
    s.write_list(one_object(1.0f));
    s.end_frame();
    b.wide_decision = true;
    b.keep_smooth_state();
    const uint64_t kept_frames = b.frame_count;
    const uint16_t kept_word = b.list_banks[0][21];

    s.write_list(one_object(3.0f));  // an early frame moves the live state on
    s.end_frame();
    b.wide_decision = false;
    const uint16_t live_word = b.list_banks[0][21];
    ASSERT_NE(live_word, kept_word);

    b.swap_smooth_state();
    EXPECT_EQ(b.frame_count, kept_frames);
    EXPECT_EQ(b.smooth_slots[1].frame, 0);
    EXPECT_TRUE(b.smooth_slots[0].words.empty());
    EXPECT_EQ(b.list_banks[0][21], kept_word);
    EXPECT_EQ(b.pointers.list_bank[0], b.list_banks[0].data());
    EXPECT_TRUE(b.wide_decision);

    b.swap_smooth_state();
    EXPECT_EQ(b.frame_count, kept_frames + 1);
    EXPECT_EQ(b.smooth_slots[1].frame, 1);
    EXPECT_EQ(b.list_banks[0][21], live_word);
    EXPECT_FALSE(b.wide_decision);
}

}  // namespace

namespace {

// What an early frame changes beside the smoothing state comes back for the
// pending picture and goes again: character RAM, the lighting table, the
// stage sky and the cut frame. Tile and character RAM are exchanged through
// their writes, so only the tiles that differ are decoded again, and the
// decoded pages follow.
TEST(board_smoothing, kept_board_state_follows_the_swaps_with_only_the_changed_tiles_marked)
{
    smoothing_board s;
    corvin& b = *s.b;
    b.sky_arts.resize(2);
    b.sky_picked = b.sky_tracked = &b.sky_arts[0];
    b.tiles.tile_ram[5] = 1;                  // map 0, tile 5 shows character 1
    b.tiles.char_ram[16] = 0x1000;            // its top-left pixel: 1
    b.tiles.update_tiles(b.palette_rgb.data());
    b.view.lights[7].diffuse = 0.25f;
    b.cut_frame = 3;
    b.keep_smooth_state();

    // The early frame.
    b.tiles.write_char_ram(16, 0x2000, 0xFFFF);
    b.tiles.write_tile_ram(9, 1, 0xFFFF);
    b.tiles.update_tiles(b.palette_rgb.data());
    b.view.lights[7].diffuse = 0.75f;
    b.view.specular_on = 1;
    b.sky_picked = b.sky_tracked = &b.sky_arts[1];
    b.sky_position = 40;
    b.cut_frame = 9;
    b.tiles_frame = int64_t(b.frame_count);
    const uint64_t early_changes = b.tiles.char_ram_changes;
    const uint64_t palette_changes = b.palette_changes;
    const auto pixel = [&](uint32_t tile) { return b.tiles.page_pixel((tile * 8) & 0x1FF) & 15; };
    ASSERT_EQ(pixel(5), 2);

    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept state in" : "live state back");
        b.swap_smooth_state();
        EXPECT_EQ(b.tiles_frame, -1) << "the next picture decodes again";
        EXPECT_FALSE(b.tiles.full_rebuild);
        std::vector<uint32_t> marked;
        for (uint32_t i = 0; i < tile_renderer::tile_count; ++i)
            if (b.tiles.tile_dirty[i])
                marked.push_back(i);
        EXPECT_EQ(marked, (std::vector<uint32_t>{9})) << "the changed tile word";
        EXPECT_EQ(b.tiles.char_dirty[1], 1);
        b.tiles.update_tiles(b.palette_rgb.data());
        EXPECT_EQ(pixel(5), kept ? 1 : 2);
        EXPECT_EQ(b.tiles.char_ram_changes, kept ? 0 : early_changes);
        EXPECT_EQ(b.view.lights[7].diffuse, kept ? 0.25f : 0.75f);
        EXPECT_EQ(b.view.specular_on, kept ? 0 : 1);
        EXPECT_EQ(b.sky_picked, &b.sky_arts[kept ? 0 : 1]);
        EXPECT_EQ(b.sky_tracked, b.sky_picked);
        EXPECT_EQ(b.sky_position, kept ? 0 : 40);
        EXPECT_EQ(b.cut_frame, kept ? 3 : 9);
        EXPECT_EQ(b.palette_changes, palette_changes) << "equal colours: the layer caches stay";
    }
}

TEST(board_smoothing, swapped_colours_move_the_layer_caches_on)
{
    smoothing_board s;
    corvin& b = *s.b;
    b.keep_smooth_state();
    b.write_palette(3, 0x7FFF, 0xFFFF);
    const uint32_t early = b.palette_rgb[3];
    const uint32_t* colours = b.palette_rgb.data();
    const uint64_t before = b.palette_changes;
    b.swap_smooth_state();
    EXPECT_NE(b.palette_rgb[3], early);
    EXPECT_EQ(b.palette_rgb.data(), colours) << "in place: the tile pages point at the live colours";
    b.swap_smooth_state();
    EXPECT_EQ(b.palette_rgb[3], early);
    EXPECT_EQ(b.palette_changes, before + 2);
}

// A frame without objects is drawn again at once: through the parts
// collector while the host composes on the GPU, else directly, which also
// covers a collector path that drew nothing. The capture clears the
// walk-since-prescan mark.
TEST(board_smoothing, a_redraw_goes_through_the_parts_when_the_host_composes)
{
    struct redraw_case {
        const char* name;
        bool compose;
        bool drawable;  // a smoothed picture is set up
        bool collected;
    };
    const redraw_case cases[] = {
        {"directly", false, false, false},
        {"through_the_parts", true, true, true},
        {"parts_path_drew_nothing", true, false, false},
    };
    for (const redraw_case& c : cases) {
        SCOPED_TRACE(c.name);
        board_test::test_gpu3d gpu;
        smoothing_board s;
        corvin& b = *s.b;
        b.set_scale(2);
        b.gpu_compose = {c.compose, c.compose};
        b.gpu_to_texture = true;
        gpu.attach(b);
        b.smooth_state.drawable = c.drawable;
        bank_writer empty;
        empty.viewport(0, 0).end();
        s.write_list(empty);
        s.end_frame();
        EXPECT_EQ(b.parts_ready, c.collected);
        EXPECT_EQ(b.composer, nullptr);
        EXPECT_EQ(!b.row_extents.empty(), c.collected) << "a picture collected as parts began";
        if (!c.collected) {
            EXPECT_TRUE(b.picture_ready);
        }
    }
    // With objects nothing is drawn, and the walk mark is still cleared.
    smoothing_board s;
    s.b->list_walked = true;
    s.write_list(one_object(1.0f));
    s.end_frame();
    EXPECT_FALSE(s.b->list_walked);
    EXPECT_FALSE(s.b->picture_ready);
}

}  // namespace
