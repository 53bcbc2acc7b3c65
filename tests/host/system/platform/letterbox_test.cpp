// The letterbox rectangle against what SDL's own logical size draws (the
// software renderer on a memory surface), and the read-back that returns the
// whole output, bars included, whatever logical size is set.

#include "host/system/platform/letterbox.h"
#include "host/system/platform/read_back.h"
#include "param_name.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::rect;

// One output size and logical size, with the rectangle expected in output pixels.
struct box_case {
    const char* name;
    int out_w, out_h, logical_w, logical_h;
    rect want;
};

// The smaller of the two scales wins and the box is centred. For 1366x768 and 512x384 it is
// 768/384 = 2, giving a width of 1024 and a left bar of (1366 - 1024) / 2 = 171. For 800x800 and
// 683x384 the height 449.8 becomes 449, and the 351 rows left over put 175 above and 176 below.
const box_case box_cases[] = {
    {"same shape fills the output", 992, 768, 496, 384, {0, 0, 992, 768}},
    {"wider output: bars left and right", 1366, 768, 512, 384, {171, 0, 1024, 768}},
    {"taller output: bars above and below", 800, 800, 683, 384, {0, 175, 800, 449}},
    {"odd leftover goes to the right", 1001, 384, 512, 384, {244, 0, 512, 384}},
    {"scaled side is floored", 333, 1000, 496, 384, {0, 371, 333, 257}},
};

class letterbox_by_size : public ::testing::TestWithParam<box_case> {};

TEST_P(letterbox_by_size, matches_the_rectangle_sdl_draws_into)
{
    const box_case& c = GetParam();
    const rect got = platform::letterbox(c.out_w, c.out_h, c.logical_w, c.logical_h);
    EXPECT_EQ(got, c.want) << got.x << "," << got.y << " " << got.w << "x" << got.h;

    // SDL as the reference: fill the logical area white and find it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, c.out_w, c.out_h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(surface) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_TRUE(renderer) << SDL_GetError();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // The whole surface is made black first, so the bars differ from the white fill that follows.
    SDL_RenderClear(renderer);
    ASSERT_EQ(SDL_RenderSetLogicalSize(renderer, c.logical_w, c.logical_h), 0);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    // A null rectangle fills the current viewport, which under a logical size is the letterbox and
    // not the bars.
    SDL_RenderFillRect(renderer, nullptr);

    platform::pixel_buffer read;
    std::string error;
    ASSERT_TRUE(platform::read_pixels(renderer, read, error)) << error;
    ASSERT_EQ(read.width, c.out_w);
    ASSERT_EQ(read.height, c.out_h);
    // The bounds start inside out, so the first white pixel sets all four; with no white pixel the
    // width and height come out negative and the comparison fails.
    int x0 = c.out_w, y0 = c.out_h, x1 = -1, y1 = -1;
    for (int y = 0; y < read.height; ++y)
        for (int x = 0; x < read.width; ++x)
            if ((read.pixels[std::size_t(y) * std::size_t(read.width) + std::size_t(x)] & 0xFFFFFF) == 0xFFFFFF) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // The maxima are inclusive, hence the + 1: white columns 171 to 1194 are 1024 wide.
    EXPECT_EQ((rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1}), got) << "SDL drew elsewhere";

    // The read-back put the logical size back.
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    EXPECT_EQ(lw, c.logical_w);
    EXPECT_EQ(lh, c.logical_h);
    // The renderer draws into the surface's memory, so it goes first.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

INSTANTIATE_TEST_SUITE_P(cases, letterbox_by_size, ::testing::ValuesIn(box_cases), test_support::named_case());

TEST(letterbox, degenerate_sizes_give_an_empty_rectangle)
{
    // A zero output side leaves no room to draw in and a zero logical side would give no finite
    // scale; both must end in the empty rectangle.
    EXPECT_EQ(platform::letterbox(0, 768, 496, 384), rect{});
    EXPECT_EQ(platform::letterbox(1366, 768, 496, 0), rect{});
}

TEST(output_to_logical, maps_inside_the_box_and_refuses_the_bars)
{
    // The box of the 1366x768 case above, at scale 2: output x 683 is (683 - 171) / 2 = 256 in
    // logical units.
    const rect box{171, 0, 1024, 768};
    float lx = -1, ly = -1;
    ASSERT_TRUE(platform::output_to_logical(box, 512, 384, 171.0f + 512.0f, 384.0f, lx, ly));
    EXPECT_FLOAT_EQ(lx, 256.0f);
    EXPECT_FLOAT_EQ(ly, 192.0f);
    // The left and top edges belong to the box.
    ASSERT_TRUE(platform::output_to_logical(box, 512, 384, 171.0f, 0.0f, lx, ly));
    EXPECT_FLOAT_EQ(lx, 0.0f);
    lx = ly = -1;
    // Half a pixel outside is already the bar, so the position may not be rounded to 171 before
    // the check.
    EXPECT_FALSE(platform::output_to_logical(box, 512, 384, 170.5f, 10.0f, lx, ly)) << "left bar";
    // 1195 is 171 + 1024, the first position past the box: the right edge is exclusive.
    EXPECT_FALSE(platform::output_to_logical(box, 512, 384, 1195.0f, 10.0f, lx, ly)) << "right bar";
    EXPECT_EQ(lx, -1.0f) << "outputs untouched on a bar";
    // An empty box holds no point, not even its own corner.
    EXPECT_FALSE(platform::output_to_logical(rect{}, 512, 384, 0.0f, 0.0f, lx, ly));
}

}  // namespace
