// The smoothed drawing on a board: the picture's weight between the two
// newest logic frames, the hold of a stalled frame with its extrapolation
// and the probe that refuses one, the catch-up after it, the cut, what the
// walk sees while it draws, the one end-of-draw step around a pending GPU
// job, last_blend and the integer-scroll test.

#include "bank_writer.h"
#include "board_fixture.h"
#include "core/smoothing/capture.h"
#include "core/workers/row_pool.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

using smoothing_test::bank_writer;
using smoothing_test::moved_pose;

// A quarter turn of the axes about y, in place.
smoothing::pose_t turned_pose(float x)
{
    smoothing::pose_t p = moved_pose(x, 0, 10);
    p[0] = 0, p[2] = -1, p[6] = 1, p[8] = 0;
    return p;
}

struct smoothed_board {
    row_pool pool{1};
    game::video_profile video;
    std::unique_ptr<corvin> b = board_test::make_board();

    smoothed_board()
    {
        video.blend_layers = 1;
        b->video_profile = &video;
        b->tiles.pool = &pool;
    }
    // A logic frame of ten objects at x = 2k + shift (depth 10), turned when
    // asked. Shifts stay below 0.85, which would count as a camera cut.
    smoothing::logic_frame frame(int32_t number, float shift, bool turned = false)
    {
        bank_writer w;
        for (int k = 0; k < 10; ++k)
            w.matrix(turned ? turned_pose(2.0f * k + shift) : moved_pose(2.0f * k + shift, 0, 10))
                .object(uint32_t(0x100 + k));
        w.end();
        smoothing::logic_frame f;
        f.words = w.words;
        f.frame = number;
        smoothing::capture_objects(f, smoothing::list_notes{}, {});
        return f;
    }
    void slots(smoothing::logic_frame s2, smoothing::logic_frame s0, smoothing::logic_frame s1)
    {
        b->smooth_slots = {std::move(s0), std::move(s1), std::move(s2)};
    }
};

TEST(render_smooth, the_weight_follows_the_render_position)
{
    struct weight_case {
        int32_t n0, n1;
        double x;
        float w;
    };
    const weight_case cases[] = {
        {10, 11, 12.0, 0.0f}, {10, 11, 12.5, 0.5f}, {10, 11, 13.0, 1.0f}, {10, 11, 30.0, 1.0f},
        {10, 12, 12.0, 0.0f}, {10, 12, 13.0, 0.5f}, {10, 12, 14.0, 1.0f}, {12, 12, 12.0, 1.0f},
    };
    for (const weight_case& k : cases) {
        smoothed_board s;
        s.slots({}, s.frame(k.n0, 0.0f), s.frame(k.n1, 0.5f));
        EXPECT_TRUE(s.b->render_smooth(k.x, false));
        EXPECT_FLOAT_EQ(s.b->last_weight, k.w) << k.n0 << " " << k.n1 << " " << k.x;
        EXPECT_FALSE(s.b->blend_active);
        EXPECT_EQ(s.b->blend_weight, 1.0f);
    }

    smoothed_board s;
    s.slots({}, {}, s.frame(11, 0.0f));  // nothing to blend from
    s.b->render_smooth(12.0, false);
    EXPECT_FLOAT_EQ(s.b->last_weight, 1.0f);

    // A second drawing of the same picture leaves what the first reported.
    s.slots({}, s.frame(10, 0.0f), s.frame(11, 0.5f));
    s.b->render_smooth(12.5, true);
    const std::array<float, 3> centre = s.b->last_centre;
    EXPECT_FLOAT_EQ(centre[0], 9.25f);  // halfway between 9 and 9.5
    s.b->drawing_whole_screen = true;
    s.b->render_smooth(12.9, true);
    s.b->drawing_whole_screen = false;
    EXPECT_FLOAT_EQ(s.b->last_weight, 0.5f);
    EXPECT_EQ(s.b->last_centre, centre);
    EXPECT_DOUBLE_EQ(s.b->smooth_state.render_time, 12.9);
}

TEST(render_smooth, a_stalled_newest_frame_is_held_and_extrapolated_when_evenly_spaced)
{
    struct hold_case {
        int32_t n2;
        double x;
        double extrapolation;  // weight of the last blend
    };
    const hold_case cases[] = {
        {9, 12.0, 1.0},   // w = 0
        {9, 13.0, 1.5},   // w = 1
        {8, 12.5, 0.5},   // uneven history: slot [0] drawn as captured
    };
    for (const hold_case& k : cases) {
        smoothed_board s;
        smoothing::logic_frame newest = s.frame(11, 0.5f);
        newest.stalled = true;
        s.slots(s.frame(k.n2, -0.5f), s.frame(10, 0.0f), std::move(newest));
        s.b->render_smooth(k.x, false);
        EXPECT_DOUBLE_EQ(s.b->smooth_blend.blend_weight, k.extrapolation) << k.n2 << " " << k.x;
        EXPECT_EQ(s.b->extrapolated_frame, k.n2 == 9 ? 11 : -1);
        EXPECT_FALSE(s.b->smooth_blend.hold_newest);  // cleared by the end of the drawing
    }
}

TEST(render_smooth, after_a_hold_the_picture_catches_up)
{
    smoothed_board s;
    smoothing::logic_frame held = s.frame(10, 0.0f);
    held.stalled = true;
    held.stall_move = 0.1;
    smoothing::logic_frame next = s.frame(11, 0.2f);
    next.median_move = 0.2;
    s.slots({}, std::move(held), std::move(next));
    s.b->extrapolated_frame = 10;
    s.b->render_smooth(12.2, false);
    EXPECT_NEAR(s.b->last_weight, 0.4f, 1e-6);  // 0.2 + 0.8 x 0.25
}

TEST(render_smooth, the_probe_refuses_an_extrapolation_that_carries_the_eye_through_an_object)
{
    // A wall in the plane x = 0 of its model, along the view from z = -2
    // to 20 when placed at depth 10, drifting toward -x: slot [2] at x0,
    // slot [0] at x1, the newest frame stalled. At w = 1 the held picture
    // extrapolates to x1 + (x1 - x0) / 2; the eye passes through the wall
    // exactly when that lies on the other side of it.
    std::vector<uint32_t> wall;
    auto put = [&](float x, float y, float z) {
        for (float f : {x, y, z})
            wall.push_back(std::bit_cast<uint32_t>(f));
    };
    put(0, -5, -12);
    put(0, 5, -12);
    wall.push_back(1u | 2u << 8 | 1u << 14);  // a double-sided quad, link 2
    put(1, 0, 0);
    put(0, -5, 10);
    put(0, 5, 10);
    wall.push_back(0);
    struct probe_case {
        float x0, x1;
        bool refused;
        float centre;  // of the drawn picture
    };
    const probe_case cases[] = {{1.5f, 0.3f, true, 0.3f}, {1.5f, 1.2f, false, 1.05f}};
    for (const probe_case& k : cases) {
        smoothed_board s;
        std::vector<uint8_t>& rom = s.b->roms.polygons;
        rom.assign(0x200 * 4 + wall.size() * 4, 0);
        for (std::size_t i = 0; i < wall.size(); ++i)
            for (int byte = 0; byte < 4; ++byte)
                rom[(0x200 + i) * 4 + std::size_t(byte)] = uint8_t(wall[i] >> (8 * byte));
        auto frame = [](int32_t number, float x) {
            bank_writer w;
            w.matrix(moved_pose(x, 0, 10)).object(0x200).end();
            smoothing::logic_frame f;
            f.words = w.words;
            f.frame = number;
            smoothing::capture_objects(f, smoothing::list_notes{}, {});
            return f;
        };
        smoothing::logic_frame newest = frame(11, k.x1);
        newest.stalled = true;
        s.slots(frame(9, k.x0), frame(10, k.x1), std::move(newest));
        s.b->render_smooth(13.0, false);
        EXPECT_DOUBLE_EQ(s.b->smooth_blend.blend_weight, 1.5) << k.x1;
        EXPECT_EQ(s.b->extrapolated_frame, k.refused ? -1 : 11) << k.x1;
        EXPECT_FLOAT_EQ(s.b->last_centre[0], k.centre) << k.x1;
        EXPECT_FALSE(s.b->probe_failed);
        EXPECT_FALSE(s.b->probe_walk);
    }
}

TEST(render_smooth, a_cut_keeps_the_old_scene_moving_until_the_new_one_is_due)
{
    smoothed_board s;
    s.slots(s.frame(9, 0.0f), s.frame(10, 0.0f), s.frame(11, 0.0f, true));
    s.b->render_smooth(12.5, false);
    EXPECT_DOUBLE_EQ(s.b->smooth_blend.blend_weight, 1.4375);
    EXPECT_EQ(s.b->cut_frame, 11);
    EXPECT_TRUE(s.b->smooth_blend.blend_cut);
}

TEST(render_smooth, the_walk_sees_the_blend_and_the_end_step_runs_once_before_a_pending_job)
{
    smoothed_board s;
    corvin& b = *s.b;
    s.slots({}, s.frame(10, 0.0f), s.frame(11, 0.5f));
    bool walked = false;
    smoothing::pose_t seen{};
    double replayed = -1.0;
    b.gameplay.list_begin = [&] {
        walked = true;
        EXPECT_TRUE(b.blend_active);
        replayed = b.replay_frame ? b.replay_frame->frame_time : -1.0;
        const int32_t cursor = b.logic_object_cursor;
        b.logic_object_cursor = 1;
        EXPECT_TRUE(b.smoothed_object_pose(0, seen));
        b.logic_object_cursor = cursor;
    };
    // A GPU job the screen update hands over to: the follow-up runs first.
    int ran = 0;
    b.gameplay.list_end = [&] {
        std::function<void()> followup = std::move(b.followup_hook);
        b.followup_hook = nullptr;
        ASSERT_TRUE(followup);
        followup();
        ++ran;
        EXPECT_FALSE(b.blend_active);
        EXPECT_TRUE(b.smooth_state.drawable);
        b.smooth_state.drawable = false;  // a second end step would set it again
    };
    b.render_smooth(12.25, true);
    ASSERT_TRUE(walked);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(replayed, 11.0);
    EXPECT_FLOAT_EQ(seen[9], 0.125f);
    EXPECT_FALSE(b.smooth_state.drawable);
    EXPECT_FALSE(b.followup_hook);

    // Without a pending job the end step runs after the screen update.
    b.gameplay.list_end = nullptr;
    b.render_smooth(12.25, true);
    EXPECT_TRUE(b.smooth_state.drawable);
    EXPECT_DOUBLE_EQ(b.smooth_state.render_time, 12.25);
}

// A picture whose drawn slot holds overlay objects goes through the parts
// collector only in a game that prepares overlays as parts; otherwise it is
// drawn directly and the collector hears its parts dropped.
TEST(render_smooth, overlay_objects_keep_a_picture_out_of_the_parts_unless_the_game_prepares_them)
{
    struct case_t {
        const char* name;
        bool has_overlay;
        uint8_t prepared;  // the game's overlay-parts switch
        bool dropped;
    };
    for (const case_t& c : {case_t{"overlays, not prepared", true, 0, true},
                            case_t{"overlays, prepared as parts", true, 1, false},
                            case_t{"no overlays", false, 0, false}}) {
        SCOPED_TRACE(c.name);
        smoothed_board s;
        corvin& b = *s.b;
        s.video.layers_prepared_ahead = c.prepared;
        smoothing::logic_frame newest = s.frame(11, 0.5f);
        newest.has_overlay = c.has_overlay;
        s.slots({}, s.frame(10, 0.0f), std::move(newest));
        corvin::gpu_parts collector;
        b.composer = &collector;
        const corvin::gpu_parts* attached_while_drawn = &collector;
        b.gameplay.list_begin = [&] { attached_while_drawn = b.composer; };
        b.render_smooth(12.5, false);
        EXPECT_EQ(attached_while_drawn, c.dropped ? nullptr : &collector);
        EXPECT_EQ(collector.fallback, c.dropped);
        EXPECT_EQ(b.composer, &collector) << "attached again after the picture";
        b.composer = nullptr;
    }
}

// A remembered picture's state is set aside at the start of the next board
// frame: when that frame runs early, on another thread, and moves the live
// slots on, drawing the picture again still shows what it showed.
TEST(render_smooth, a_redraw_after_an_early_frame_draws_from_the_state_kept_for_it)
{
    smoothed_board s;
    corvin& b = *s.b;
    b.set_smoothing(true);
    b.list_control[1] = 0x1F;
    b.run_hook = [](int) {};
    s.slots({}, s.frame(10, 0.0f), s.frame(11, 0.5f));
    b.frame_count = 12;
    b.render_smooth(12.5, true);
    EXPECT_EQ(b.smooth_state.keep_frame, 12);

    // The game's next list, captured by the early frame.
    const std::vector<uint16_t> next = s.frame(12, 1.0f).words;
    for (std::size_t bank = 0; bank < 2; ++bank) {
        std::copy(next.begin(), next.end(), b.list_banks[bank].begin());
        b.list_last_write[bank] = int64_t(b.frame_count);
    }
    std::thread early([&b] { b.run_frame(); });
    early.join();
    ASSERT_EQ(b.frame_count, 13u);
    ASSERT_EQ(b.smooth_slots[1].frame, 12);

    double replayed = -1.0;
    float weight = -1.0f;
    b.gameplay.list_begin = [&] {
        replayed = b.replay_frame ? b.replay_frame->frame_time : -1.0;
        weight = b.blend_weight;
    };
    b.update_screen();
    EXPECT_EQ(replayed, 11.0);
    EXPECT_FLOAT_EQ(weight, 0.5f);
    // The live state is back for the next picture.
    EXPECT_EQ(b.frame_count, 13u);
    EXPECT_EQ(b.smooth_slots[1].frame, 12);
    EXPECT_EQ(b.smooth_slots[0].frame, 11);
}

TEST(render_smooth, last_blend_reports_the_slots_and_the_last_picture)
{
    smoothed_board s;
    float w = 0.0f, centre[3] = {};
    int32_t f0 = 0, f1 = 0;
    EXPECT_EQ(s.b->last_blend(w, f0, f1), -1);
    EXPECT_EQ(f0, -1);
    EXPECT_EQ(f1, -1);
    s.slots({}, s.frame(10, 0.0f), s.frame(11, 0.5f));
    s.b->render_smooth(12.5, false);
    EXPECT_EQ(s.b->last_blend(w, f0, f1, centre), 11);
    EXPECT_EQ(f0, 10);
    EXPECT_FLOAT_EQ(w, 0.5f);
    EXPECT_FLOAT_EQ(centre[0], 9.25f);
}

TEST(render_smooth, integer_scroll_is_believed_within_its_reach)
{
    struct scroll_case {
        int32_t ix, rx, iy, ry;
        bool backdrop;
        bool plausible;
    };
    const scroll_case cases[] = {
        {510, 4, 0, 0, false, true},     // dx wraps to -6
        {300, 4, 0, 0, false, false},    // -216
        {100, 0, 0, 0, false, false},    // beyond 24
        {100, 0, 0, 0, true, true},      // within 160 over a stage backdrop
        {1000, 1000, 1000, 0, false, true},  // dy wraps to -24
    };
    for (const scroll_case& k : cases) {
        smoothed_board s;
        if (k.backdrop) {
            s.b->sky_arts.emplace_back();
            s.b->sky_current = &s.b->sky_arts.back();
        }
        smoothing::scroll_state e;
        e.integer_x = k.ix;
        e.integer_y = k.iy;
        e.raw = uint32_t(k.ry) << 16 | uint32_t(k.rx);
        EXPECT_EQ(s.b->integer_scroll_plausible(e), k.plausible) << k.ix << " " << k.iy;
    }
}

}  // namespace
