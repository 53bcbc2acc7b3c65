#include "host/media/frame_textures/render_scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace frame_textures;

TEST(render_scale, drawn_at_factor_never_passes_8x)
{
    struct row {
        int scale, aa, drawn_at, n;
    };
    const row rows[] = {
        {2, 1, 2, 1},  // antialiasing off draws at the scale
        {2, 0, 2, 1},  // "Low" smooths edges, no supersampling
        {3, 2, 6, 2},  // 2x2 supersampling
        {2, 3, 6, 3},  // 3x3 supersampling
        {4, 3, 8, 2},  // 3 is cut to 8 / 4 = 2
        {4, 2, 8, 2},
        {5, 2, 5, 1},  // 8 / 5 = 1: the scale alone
        {6, 3, 6, 1},  // uploads without a downscale
        {1, 3, 3, 3},
    };
    for (const row& r : rows) {
        const int drawn_at = drawn_at_factor(r.scale, r.aa);
        EXPECT_EQ(drawn_at, r.drawn_at) << "scale " << r.scale << " aa " << r.aa;
        EXPECT_EQ(supersampling_factor(drawn_at, r.scale), r.n) << "scale " << r.scale << " aa " << r.aa;
    }
}

TEST(render_scale, antialiasing_steps_through_off_low_2_3)
{
    struct row {
        int from, step, to;
    };
    const row rows[] = {
        {1, -1, 1},  // first in the order
        {1, 1, 0},   // up from off is "Low"
        {0, 1, 2}, {2, 1, 3}, {3, 1, 3}, {3, -1, 2}, {0, -1, 1},
        {7, -1, 2},  // unknown counts as the last
    };
    for (const row& r : rows)
        EXPECT_EQ(step_antialiasing(r.from, r.step), r.to) << r.from << " + " << r.step;
    EXPECT_EQ(step_scale(6, 1), 6);
    EXPECT_EQ(step_scale(1, -1), 1);
    EXPECT_EQ(step_scale(3, -1), 2);
}

// A renderer whose largest texture side is 1,500: the board at 496 x 384
// per drawn-at step.
TEST(render_scale, a_texture_size_limit_lowers_the_scale_until_it_fits)
{
    const int limit = 1500;
    std::vector<std::string> lines;
    std::vector<int> tried;
    const fitted_scale fit = fit_frame_texture(
        6, 2, [](int f) { return board_size_t{496 * f, 384 * f}; },
        [&](int w, int h, std::string& error) {
            tried.push_back(w);
            if (w > limit || h > limit) {
                error = "texture too large";
                return false;
            }
            return true;
        },
        [&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(fit.made);
    EXPECT_EQ(fit.scale, 3);     // 496 x 3 = 1,488 fits
    EXPECT_EQ(fit.drawn_at, 6);  // scale 3 supersamples 2x again
    EXPECT_EQ(tried, (std::vector<int>{2976, 2480, 1984, 1488}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a 2976x2304 picture is too large here (texture too large): trying 5x\n");
}

TEST(render_scale, a_texture_that_fails_at_1x_stays_absent)
{
    int tries = 0;
    const fitted_scale fit = fit_frame_texture(
        2, 1, [](int f) { return board_size_t{496 * f, 384 * f}; },
        [&](int, int, std::string& error) {
            ++tries;
            error = "no";
            return false;
        },
        [](const std::string&) {});
    EXPECT_FALSE(fit.made);
    EXPECT_EQ(fit.scale, 1);
    EXPECT_EQ(tries, 2);
}

}  // namespace
