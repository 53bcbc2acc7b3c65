// The picture hold's state machine over sequences of quad counts and
// background indices.

#include "host/single_cabinet/loop/picture_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds scripted frames one by one to a single hold and checks its state after each. A table row
// sets up the hold, optionally settles it on a steady scene, then lists its frames with the
// expected results. The hold keeps its state between steps, so a row's frames depend on their
// order and a wrong early step can fail later ones.
struct hold_frame {
    int quads;
    int art;
    bool active;
    int count;  // -1: not checked
};

struct hold_case {
    const char* name;
    bool after_boot;
    bool enabled;
    bool steady_first;  // a settled scene of 100 quads on background 0 first
    std::vector<hold_frame> frames;
};

class picture_hold_cases : public ::testing::TestWithParam<hold_case> {};

TEST_P(picture_hold_cases, follow_the_scene)
{
    const hold_case& c = GetParam();
    loop::picture_hold hold;
    hold.enabled = c.enabled;
    if (c.after_boot)
        hold.after_boot();
    if (c.steady_first) {
        for (int i = 0; i < 5; ++i)
            loop::step_picture_hold(hold, 100, 0);
        // The first listed frame must be judged as a change from 100 quads with no hold running;
        // otherwise the row's counts mean nothing, so the test stops here.
        ASSERT_FALSE(hold.active);
        ASSERT_EQ(hold.quads_last, 100);
    }
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        const hold_frame& f = c.frames[i];
        // Read before the step, which changes the hold in place; started and ended may be set only
        // on the frame where this value flips.
        const bool was = hold.active;
        const loop::hold_change change = loop::step_picture_hold(hold, f.quads, f.art);
        EXPECT_EQ(hold.active, f.active) << "frame " << i;
        if (f.count >= 0) {
            EXPECT_EQ(hold.count, f.count) << "frame " << i;
        }
        EXPECT_EQ(change.was_active, was) << "frame " << i;
        EXPECT_EQ(change.started, !was && hold.active) << "frame " << i;
        EXPECT_EQ(change.ended, was && !hold.active) << "frame " << i;
    }
}

// Count is the value after the step. In the first row 9 still goes on to 11, and the next settled
// frame ends the hold without adding. A scene that keeps changing adds one a frame: 12 still
// holds, and the step to 13 lets go.
const hold_case hold_cases[] = {
    {"a_cut_settling_near_the_old_count_adds_two_a_frame_and_ends_above_nine", false, true, true,
     {{101, 1, true, 1}, {100, 1, true, 3}, {100, 1, true, 5}, {100, 1, true, 7}, {100, 1, true, 9},
      {100, 1, true, 11}, {100, 1, false, 11}}},
    // A spike at the cut: the frame after it compares with the count two
    // frames back (the spike) and has not settled.
    {"the_count_two_frames_back_decides_whether_the_scene_settled", false, true, true,
     {{300, 1, true, 1}, {100, 1, true, 3}, {100, 1, true, 4}, {100, 1, true, 6}, {100, 1, true, 8},
      {100, 1, true, 10}, {100, 1, false, 10}}},
    {"a_scene_that_never_settles_is_let_go_past_twelve_frames", false, true, true,
     {{140, 1, true, 1}, {196, 1, true, 2}, {274, 1, true, 3}, {384, 1, true, 4}, {538, 1, true, 5},
      {753, 1, true, 6}, {1054, 1, true, 7}, {1476, 1, true, 8}, {2066, 1, true, 9}, {2893, 1, true, 10},
      {4050, 1, true, 11}, {5669, 1, true, 12}, {7937, 1, false, 13}}},
    {"quads_vanishing_end_the_hold_at_once", false, true, true, {{300, 1, true, 1}, {0, 1, false, 1}}},
    {"the_old_background_coming_back_ends_a_settled_hold", false, true, true,
     {{300, 1, true, 1}, {100, 0, false, 1}}},
    {"quads_after_a_frame_without_any_start_a_hold", false, true, true, {{0, 0, false, -1}, {50, 0, true, 1}}},
    {"the_frames_after_a_boot_are_held_until_the_scene_settles", true, true, false,
     {{100, 0, true, 2}, {100, 0, true, 3}, {100, 0, false, 3}}},
    {"a_disabled_hold_never_starts", false, false, false,
     {{100, 0, false, -1}, {300, 1, false, -1}, {0, 0, false, -1}, {50, 0, false, -1}}},
};

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(sequences, picture_hold_cases, ::testing::ValuesIn(hold_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
