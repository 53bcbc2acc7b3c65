// Where the views of a session's windows go, and when they are redrawn.

#include "host/session/front_end/view_geometry.h"
#include "host/session/front_end/session_perf.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One call of split_screen_rect and the rectangle it must give. Views count from 0, and with
// monitor_above the view whose number equals players is the monitor itself: with three players,
// views 0 to 2 are the players and view 3 is the monitor.
struct split_case {
    const char* name;
    // For two players, layout 1 puts the halves side by side, 2 puts them top and bottom, and 0
    // gives each view the whole window. Below the monitor two players stand side by side even with
    // layout 0 or 2.
    int layout, width, height, view, players;
    bool monitor_above;
    view_rect rect;
};

TEST(view_geometry, split_screen_rectangles)
{
    // The left or top part is half the size rounded down, and the other part takes the rest, so no
    // pixel is lost: in 801 by 601, quadrant 3 starts at 400, 300 and measures 401 by 301. A view
    // that does not exist gets an empty rectangle.
    const split_case cases[] = {
        // An odd width: the right half takes the odd pixel.
        {"side by side, odd width, left", 1, 1281, 480, 0, 2, false, {0, 0, 640, 480}},
        {"side by side, odd width, right", 1, 1281, 480, 1, 2, false, {640, 0, 641, 480}},
        {"top and bottom, odd height, bottom", 2, 800, 601, 1, 2, false, {0, 300, 800, 301}},
        {"one player fills the window", 1, 800, 600, 0, 1, false, {0, 0, 800, 600}},
        {"one player: no second view", 2, 800, 600, 1, 1, false, {}},
        {"four players: quadrant 3", 1, 801, 601, 3, 4, false, {400, 300, 401, 301}},
        {"four players: quadrant 1", 2, 800, 600, 1, 4, false, {400, 0, 400, 300}},
        {"three players: player 1 on top", 1, 800, 600, 0, 3, false, {0, 0, 800, 300}},
        {"three players: player 3 bottom right", 1, 800, 600, 2, 3, false, {400, 300, 400, 300}},
        // Three players and the monitor: it takes the top-left quadrant.
        {"three players, monitor", 1, 800, 600, 3, 3, true, {0, 0, 400, 300}},
        {"three players, monitor: player 1 top right", 1, 800, 600, 0, 3, true, {400, 0, 400, 300}},
        {"monitor above one player", 1, 800, 601, 1, 1, true, {0, 0, 800, 300}},
        {"one player below the monitor", 1, 800, 601, 0, 1, true, {0, 300, 800, 301}},
        {"two players below the monitor, right", 2, 801, 600, 1, 2, true, {400, 300, 401, 300}},
        {"one window per cabinet", 0, 640, 480, 1, 2, false, {0, 0, 640, 480}},
        // One window per cabinet with the monitor above: the monitor takes the
        // top half whatever the number of players.
        {"layout 0, monitor above three players", 0, 800, 601, 3, 3, true, {0, 0, 800, 300}},
        {"layout 0, monitor above four players", 0, 801, 600, 4, 4, true, {0, 0, 801, 300}},
        {"layout 0, monitor above two players: player 1", 0, 800, 600, 0, 2, true, {0, 300, 400, 300}},
    };
    for (const split_case& c : cases)
        EXPECT_EQ(split_screen_rect(c.layout, c.width, c.height, c.view, c.players, c.monitor_above), c.rect)
            << c.name;
}

// The largest picture of the given aspect is centred in the rectangle. In 800 by 300 at 4:3 the
// width is 300 * 4/3 = 400, which leaves a margin of (800 - 400) / 2 = 200 on each side. Halves of
// a pixel are kept: 640 + (641 - 480) / 2 = 720.5.
TEST(view_geometry, fitted_pictures)
{
    struct fit_case {
        const char* name;
        view_rect rect;
        float aspect;
        view_frect fitted;
    };
    const fit_case cases[] = {
        {"pillar-boxed", {0, 0, 800, 300}, 4.0f / 3.0f, {200, 0, 400, 300}},
        {"letter-boxed", {10, 20, 400, 400}, 2.0f, {10, 120, 400, 200}},
        {"odd half, pillar-boxed", {640, 0, 641, 480}, 1.0f, {720.5f, 0, 480, 480}},
        {"exact", {0, 0, 640, 480}, 4.0f / 3.0f, {0, 0, 640, 480}},
        {"empty", {5, 5, 0, 100}, 1.0f, {}},
    };
    for (const fit_case& c : cases)
        EXPECT_EQ(fit_aspect_rect(c.rect, c.aspect), c.fitted) << c.name;
}

// place_view joins the two steps above, splitting and fitting, and rounds to whole pixels. The
// order depends on the number of players: two players are split first and fitted in their own
// halves, while for four the shape is fitted to the window first and then cut into quadrants.
TEST(view_geometry, view_places)
{
    struct place_case {
        const char* name;
        int width, height, layout, views, index;
        float shape;  // 0: follows the window
        view_rect rect;
        float aspect;
    };
    constexpr float four_three = 4.0f / 3.0f, sixteen_nine = 16.0f / 9.0f;
    // Four players at 4:3 in 1280 by 480 share an area of 640 by 480 that starts at x = 320, so
    // player 4 begins at 320 + 320 = 640, 240. The very wide window is held to 32:9: 400 * 32/9 =
    // 1422 wide, starting at (2000 - 1422) / 2 = 289.
    const place_case cases[] = {
        // Two players of a chosen shape: each half is a whole picture of it.
        {"4:3 side by side, player 1", 1280, 480, 1, 2, 0, four_three, {0, 0, 640, 480}, four_three},
        {"4:3 side by side, player 2", 1280, 480, 1, 2, 1, four_three, {640, 0, 640, 480}, four_three},
        {"4:3 top and bottom in a wide window, player 1", 1280, 480, 2, 2, 0, four_three, {480, 0, 320, 240},
         four_three},
        {"4:3 top and bottom in a wide window, player 2", 1280, 480, 2, 2, 1, four_three, {480, 240, 320, 240},
         four_three},
        {"4:3 top and bottom, player 2", 800, 600, 2, 2, 1, four_three, {200, 300, 400, 300}, four_three},
        {"16:9 side by side: letter-boxed halves", 1280, 480, 1, 2, 1, sixteen_nine, {640, 60, 640, 360},
         sixteen_nine},
        // Four players share one area of the shape, a quadrant each.
        {"4:3, four players side by side, player 4", 1280, 480, 1, 4, 3, four_three, {640, 240, 320, 240},
         four_three},
        {"4:3, four players top and bottom, player 1", 1280, 480, 2, 4, 0, four_three, {320, 0, 320, 240},
         four_three},
        // Automatic shape: the window's own aspect within 4:3 .. 32:9.
        {"automatic, two players side by side", 1280, 480, 1, 2, 1, 0, {640, 0, 640, 480}, four_three},
        {"automatic, one player in a very wide window", 2000, 400, 1, 1, 0, 0, {289, 0, 1422, 400}, 32.0f / 9.0f},
    };
    for (const place_case& c : cases) {
        // A new request for each case, so the monitor fields not set here keep their defaults and
        // nothing carries over from the case before.
        view_request q;
        q.width = c.width;
        q.height = c.height;
        q.layout = c.layout;
        q.views = c.views;
        q.index = c.index;
        q.picture_aspect = c.shape;
        const view_place p = place_view(q);
        EXPECT_EQ(p.rect, c.rect) << c.name;
        // The tolerance accepts an aspect taken from whole pixels as well as the exact one: 1422 /
        // 400 = 3.555 against 32/9 = 3.5556.
        EXPECT_NEAR(p.aspect, c.aspect, 0.01f) << c.name;
    }

    // The Live Monitor sharing one player's window may reach 64:9.
    view_request q;
    q.views = 1;
    // With one player, view 1 is the monitor, as in the split cases above.
    q.index = 1;
    q.monitor_in_window = true;
    q.width = 1600;
    q.height = 200;
    q.picture_aspect = 64.0f / 9.0f;
    q.wide_monitor = true;
    view_place p = place_view(q);
    // The shape is fitted to the whole window first: 200 * 64/9 = 1422 wide, starting at 89. The
    // monitor then takes the top half, 100 high. That strip is about 14:1, so the reported aspect
    // is the 64:9 limit and not the ratio of the rectangle. The extra parentheses keep the macro
    // from splitting the braces at their commas.
    EXPECT_EQ(p.rect, (view_rect{89, 0, 1422, 100}));
    EXPECT_NEAR(p.aspect, 64.0f / 9.0f, 0.01f);
    q.wide_monitor = false;
    // The same request without wide_monitor drops to the lower limit. The limit itself is
    // returned, hence the much tighter tolerance.
    EXPECT_NEAR(place_view(q).aspect, 32.0f / 9.0f, 1e-6f) << "with three players: 32:9 at most";

    // A minimized window: empty views.
    q.width = 0;
    EXPECT_TRUE(place_view(q).rect.empty());
}

// A redraw that is due moves next_ns on, while an early one, caused by a missing picture, a
// changed aspect or a forced redraw, leaves the schedule alone.
TEST(view_geometry, redraws)
{
    const uint64_t period = 1'000'000'000 / 60;
    struct redraw_case {
        const char* name;
        uint64_t now, next;
        bool has_picture;
        float difference;
        bool forced;
        redraw_step step;
    };
    // A next of 0 means that no schedule exists yet, so it starts at now + period. Otherwise whole
    // periods are added to next until it is past now: from 1000 + period, with now at 1000 + 2 *
    // period + 5, the result is 1000 + 3 * period. Missed redraws are skipped, not caught up, and
    // the phase is kept.
    const redraw_case cases[] = {
        {"first picture", 1000, 0, false, 0, false, {true, 1000 + period}},
        {"due: whole periods past now", 1000 + 2 * period + 5, 1000 + period, true, 0, false, {true, 1000 + 3 * period}},
        {"not due, same aspect", 1000, 2000, true, 0, false, {false, 2000}},
        {"not due, the aspect changed", 1000, 2000, true, 0.01f, false, {true, 2000}},
        {"not due, a screenshot", 1000, 2000, true, 0, true, {true, 2000}},
        {"not due, no picture yet", 1000, 2000, false, 0, false, {true, 2000}},
    };
    for (const redraw_case& c : cases) {
        const redraw_step got = redraw_decision(c.now, c.next, period, c.has_picture, c.difference, c.forced);
        EXPECT_EQ(got.redraw, c.step.redraw) << c.name;
        EXPECT_EQ(got.next_ns, c.step.next_ns) << c.name;
    }
}

TEST(view_geometry, the_filters_whole_pixel_box)
{
    // {720.5, 0, 480, 480} rounds its edges away from zero: 721 .. 1201.
    EXPECT_EQ(filter_box({640, 0, 641, 480}, 1.0f), (view_rect{721, 0, 480, 480}));
    EXPECT_TRUE(filter_box({0, 0, 0, 10}, 1.0f).empty());
}

TEST(session_perf, percentiles)
{
    // Out of order on purpose: the function must not rely on sorted input. Samples are in
    // nanoseconds, results in milliseconds.
    const std::vector<uint64_t> samples{5'000'000, 1'000'000, 3'000'000, 2'000'000, 4'000'000};
    struct percentile_case {
        double p;
        double ms;
    };
    // The expected values follow the nearest rank, p * 5 rounded up: 0.5 gives 2.5, so the third
    // smallest, 3 ms; 0.2 gives exactly 1, so 1 ms; 0.21 gives 1.05, so the second, 2 ms. The
    // first element names its type because the list's type cannot be deduced from bare braces.
    for (const percentile_case c : {percentile_case{0.5, 3.0}, {0.95, 5.0}, {1.0, 5.0}, {0.2, 1.0}, {0.21, 2.0}})
        EXPECT_DOUBLE_EQ(frame_time_percentile(samples, c.p), c.ms) << c.p;
    // No samples give 0 instead of reading an empty list.
    EXPECT_DOUBLE_EQ(frame_time_percentile({}, 0.5), 0.0);
}

}  // namespace
