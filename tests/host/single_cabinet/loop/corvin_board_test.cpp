// The frame loop's numbers on the real board: the newest logic-frame number
// is the board's frame counter, and a picture's moment counted from it lands
// between the two newest logic frames under the board's own weight rule,
// for logic frames one or two board frames apart.

#include "board_fixture.h"
#include "core/workers/row_pool.h"
#include "host/single_cabinet/loop/corvin_board.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

struct smoothed_board {
    row_pool pool{1};
    game::video_profile video;
    std::unique_ptr<corvin> b = board_test::make_board();
    loop::corvin_board adapter{*b};

    smoothed_board(int32_t older, int32_t newer, uint64_t counter)
    {
        video.blend_layers = 1;
        b->video_profile = &video;
        b->tiles.pool = &pool;
        b->set_smoothing(true);
        b->smooth_slots[0] = logic_frame(older);
        b->smooth_slots[1] = logic_frame(newer);
        b->frame_count = counter;
    }
    static smoothing::logic_frame logic_frame(int32_t number)
    {
        smoothing::logic_frame f;
        f.words.assign(0x8000, 0);
        f.frame = number;
        return f;
    }
};

TEST(corvin_board, pictures_counted_from_the_frame_counter_move_between_the_logic_frames)
{
    struct moment_case {
        int32_t older, newer;
        uint64_t counter;  // one past the last frame run
        double ahead;      // the part of the next frame due
        float weight;
    };
    const moment_case cases[] = {
        // Logic every board frame: the frame after the newer one's capture.
        {10, 11, 12, 0.0, 0.0f}, {10, 11, 12, 0.25, 0.25f}, {10, 11, 12, 0.75, 0.75f}, {10, 11, 12, 1.0, 1.0f},
        // A board frame without new logic: the newer frame stays shown.
        {10, 11, 13, 0.5, 1.0f},
        // Logic every second board frame: two board frames span the pair.
        {10, 12, 13, 0.5, 0.25f}, {10, 12, 14, 0.0, 0.5f}, {10, 12, 14, 0.5, 0.75f}, {10, 12, 14, 1.0, 1.0f},
    };
    for (const moment_case& c : cases) {
        smoothed_board s(c.older, c.newer, c.counter);
        const int64_t newest = s.adapter.newest_logic_frame();
        EXPECT_EQ(newest, int64_t(c.counter));
        s.adapter.render_smooth(double(newest - 1) + c.ahead);
        EXPECT_FLOAT_EQ(s.b->last_weight, c.weight) << c.older << " " << c.newer << " " << c.counter << " " << c.ahead;
        // Remembered, and the frame about to run sets its state aside.
        EXPECT_EQ(s.b->smooth_state.keep_frame, int64_t(c.counter));

        // The held picture is the newest logic frame itself, not remembered.
        s.b->smooth_state.keep_frame = -1;
        s.adapter.render_newest();
        EXPECT_FLOAT_EQ(s.b->last_weight, 1.0f) << c.older << " " << c.newer << " " << c.counter;
        EXPECT_EQ(s.b->smooth_state.keep_frame, -1);
    }
}

}  // namespace

namespace {

TEST(corvin_board, a_frame_without_objects_is_drawn_by_the_loop_between_frames)
{
    smoothed_board s(10, 11, 12);
    corvin& b = *s.b;
    EXPECT_TRUE(b.draw_deferred);
    b.picture_ready = false;
    b.capture_logic_frame();  // no list, no objects
    EXPECT_TRUE(b.smooth_slots[1].words.empty()) << "the slots are emptied";
    EXPECT_TRUE(b.draw_pending);
    EXPECT_FALSE(b.picture_ready) << "not drawn where the frame ran";
    s.adapter.draw_pending_frame();
    EXPECT_FALSE(b.draw_pending);
    EXPECT_TRUE(b.picture_ready);
    EXPECT_EQ(b.frame_count, 12u);

    // Without the loop the board draws such a frame at once again.
    std::unique_ptr<corvin> other = board_test::make_board();
    { loop::corvin_board adapter(*other); }
    EXPECT_FALSE(other->draw_deferred);
}

}  // namespace

namespace {

// Every picture the loop has the board draw on the CPU fills the screen
// bitmap: the next picture collected as parts clears all of it, or pixels
// of the whole picture would cover its parts.
TEST(corvin_board, a_picture_drawn_on_the_cpu_makes_the_next_parts_picture_clear_the_bitmap)
{
    const std::pair<const char*, std::function<void(loop::corvin_board&)>> draws[] = {
        {"update_screen", [](loop::corvin_board& a) { a.update_screen(); }},
        {"render_smooth", [](loop::corvin_board& a) { a.render_smooth(11.5); }},
        {"render_newest", [](loop::corvin_board& a) { a.render_newest(); }},
        {"draw_pending_frame",
         [](loop::corvin_board& a) {
             a.board().draw_pending = true;
             a.draw_pending_frame();
         }},
    };
    for (const auto& [name, draw] : draws) {
        smoothed_board s(10, 11, 12);
        s.b->parts_full_clear = false;
        draw(s.adapter);
        EXPECT_TRUE(s.b->parts_full_clear) << name;
    }
    smoothed_board s(10, 11, 12);
    s.b->parts_full_clear = false;
    s.adapter.draw_pending_frame();
    EXPECT_FALSE(s.b->parts_full_clear) << "nothing pending, nothing drawn";
}

}  // namespace
