// Sky picture scaling: the resampling kernels, the two-pass scaling, the
// softening filter, and the asynchronous job's readiness over frames.

#include "../../video/compose_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <random>
#include <thread>

namespace {

using compose_test::compose_board;

class sky_scaling : public ::testing::Test {
protected:
    row_pool pool{3};
};

void serial(int32_t n, const corvin::sky_body& body) { body(0, n); }

TEST_F(sky_scaling, every_kernel_sample_weighs_one_in_total)
{
    struct kernel_case {
        const char* name;
        int32_t a, b;
        bool wrap;
        int kind;
    };
    const kernel_case cases[] = {
        {"nearest_enlarge", 100, 300, true, 1},  {"cubic_enlarge_wrap", 96, 400, true, 2},
        {"cubic_equal", 64, 64, false, 2},       {"linear_enlarge_clamp", 96, 192, false, 0},
        {"area_shrink_wrap", 2048, 700, true, 0}, {"area_shrink_clamp", 300, 7, false, 2},
    };
    for (const kernel_case& c : cases) {
        SCOPED_TRACE(c.name);
        const corvin::sky_kernel k = corvin::make_sky_kernel(c.a, c.b, c.wrap, c.kind);
        ASSERT_EQ(k.first.size(), std::size_t(c.b));
        for (int32_t i = 0; i < c.b; ++i) {
            float sum = 0.0f;
            for (int32_t n = 0; n < k.count[std::size_t(i)]; ++n) {
                const corvin::sky_kernel::pair& p = k.pairs[std::size_t(k.first[std::size_t(i)] + n)];
                sum += p.weight;
                ASSERT_GE(p.index, 0.0f);
                ASSERT_LT(p.index, float(c.a));
            }
            ASSERT_NEAR(sum, 1.0f, 1e-5f) << "sample " << i;
        }
    }
}

TEST_F(sky_scaling, scale_1_copies_a_tile_picture_pixel_for_pixel)
{
    corvin::sky_art art;
    art.rows = 3;
    art.picture_width = 2048;
    art.picture_height = 24;
    art.picture.resize(2048 * 24);
    std::mt19937 rng(5);
    for (uint32_t& p : art.picture)
        p = rng() & 0xFFFFFF;
    std::vector<uint32_t> out;
    corvin::scale_sky_px(art, 1, false, out, serial);
    EXPECT_EQ(out, art.picture);
    // At scale 2 each pixel becomes a 2 x 2 block.
    corvin::scale_sky_px(art, 2, false, out, serial);
    ASSERT_EQ(out.size(), std::size_t(4096 * 48));
    EXPECT_EQ(out[std::size_t(7 * 4096 + 9)], art.picture[std::size_t(3 * 2048 + 4)]);
}

TEST_F(sky_scaling, a_host_picture_is_interpolated_and_wraps_only_sideways)
{
    // 1,024 x 96 for an art of 6 rows at scale 2: 4,096 x 96, linear.
    corvin::sky_art art;
    art.rows = 6;
    art.from_tiles = false;
    art.picture_width = 1024;
    art.picture_height = 96;
    art.picture.assign(1024 * 96, 0);
    for (int y = 0; y < 96; ++y)
        art.picture[std::size_t(y) * 1024] = 0x0000FF;   // column 0 blue
    for (int x = 0; x < 1024; ++x)
        art.picture[std::size_t(95) * 1024 + std::size_t(x)] = 0xFF0000;  // last row red
    std::vector<uint32_t> out;
    corvin::scale_sky_px(art, 2, false, out, serial);
    ASSERT_EQ(out.size(), std::size_t(4096 * 96));
    // Output column 0 lies 0.375 of the way from column 1,023 to column 0:
    // 0.625 x 255 rounds to 159. Row 0 shows nothing of the last row.
    EXPECT_EQ(out[0], 0x00009Fu);
    EXPECT_EQ(out[1], 0x0000DFu) << "0.875 of column 0";
    EXPECT_EQ(out[std::size_t(94) * 4096 + 2000], 0u) << "rows are not blended across top and bottom";
}

TEST_F(sky_scaling, softening_keeps_flat_colours_and_spreads_a_dot)
{
    std::vector<uint32_t> flat(9 * 7, 0x00808080);
    EXPECT_EQ(corvin::soften(flat, 9, 7, serial), flat);
    std::vector<uint32_t> dot(9 * 7, 0);
    dot[3 * 9 + 4] = 0x0000FF;
    const std::vector<uint32_t> s = corvin::soften(dot, 9, 7, serial);
    // Across: 255 x 0.663818 -> 169; down: 169 x 0.663818 -> 112.
    EXPECT_EQ(s[3 * 9 + 4], 112u);
    // One step aside: 255 x 0.165525 -> 42; down: 42 x 0.663818 -> 28.
    EXPECT_EQ(s[3 * 9 + 5], 28u);
}

TEST_F(sky_scaling, a_job_uses_at_most_four_threads)
{
    EXPECT_EQ(corvin::sky_job_threads(1), 1);
    EXPECT_EQ(corvin::sky_job_threads(2), 1);
    EXPECT_EQ(corvin::sky_job_threads(6), 3);
    EXPECT_EQ(corvin::sky_job_threads(16), 4);
    // The runner covers every item once, whatever the machine.
    std::vector<int> seen(1000, 0);
    corvin::sky_job_runner(1000, [&seen](int32_t first, int32_t last) {
        for (int32_t i = first; i < last; ++i)
            ++seen[std::size_t(i)];
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1000);
}

TEST_F(sky_scaling, a_job_is_adopted_ten_frames_after_its_start)
{
    compose_board b(pool);
    b->set_scale(2);
    corvin::sky_art& art = b->sky_arts.emplace_back();
    art.rows = 2;
    art.from_tiles = false;
    art.picture_width = 64;
    art.picture_height = 16;
    art.picture.assign(64 * 16, 0x00123456);
    b->frame_count = 100;
    EXPECT_FALSE(b->sky_ready(&art)) << "started";
    b->frame_count = 109;
    EXPECT_FALSE(b->sky_ready(&art)) << "nine frames later";
    // The finished job's picture may be taken before it is adopted.
    corvin::sky_picture taken;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!b->take_sky_picture(taken) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(taken.width, 4096);
    EXPECT_EQ(taken.height, 32);
    EXPECT_EQ(taken.version, b->sky_job_picture_version);
    EXPECT_EQ(taken.pixels[5], 0x00123456u);
    b->frame_count = 110;
    EXPECT_TRUE(b->sky_ready(&art)) << "ten frames later it waits and adopts";
    EXPECT_EQ(b->sky_current, &art);
    EXPECT_EQ(b->sky_jobs_adopted, 1u);
    EXPECT_EQ(b->sky_pixels.size(), std::size_t(4096 * 32));
    EXPECT_FALSE(b->take_sky_picture(taken)) << "no job after adoption";

    // Under the synchronous-redraw flag a new job is adopted at once.
    b->set_sky_smoothing(true);
    b->sync_redraw = true;
    EXPECT_TRUE(b->sky_ready(&art));
    EXPECT_EQ(b->sky_jobs_adopted, 2u);
}

}  // namespace

namespace {

TEST_F(sky_scaling, the_sky_band_is_drawn_from_the_scaled_picture)
{
    compose_board b(pool);
    b->set_scale(2);
    b.video.sky_art_tag = 2;
    corvin::sky_art& art = b->sky_arts.emplace_back();
    art.rows = 1;
    art.picture_width = 2048;
    art.picture_height = 8;
    art.picture.resize(2048 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 2048; ++x)
            art.picture[std::size_t(y) * 2048 + std::size_t(x)] = uint32_t(y) << 16 | uint32_t(x);
    // The centre column shows page 2 from board row 10 on; pixel row 0 of
    // the art is at board row 13, so rows 10-12 lie above the picture.
    b->layer4_ids.assign(496 * 384, 0xFFFFFFFF);
    for (int y = 10; y < 384; ++y)
        b->layer4_ids[std::size_t(y) * 496 + 248] = 2u << 18 | uint32_t(y < 13 ? 300 : y - 13) << 9;
    b->sky_picked = &art;
    b->sky_position = 2040;
    bitmap_rgb32 target(992, 768, 0x00FFFFFF);
    b->draw_sky(target, 0.0f, 0.0f);
    EXPECT_EQ(b->sky_scales, 1u) << "scaled directly";
    EXPECT_EQ(target.pix(19, 0), 0x00FFFFFFu) << "rows without the sky page are left alone";
    EXPECT_EQ(target.pix(20, 0), b->sky_colour_above) << "above the picture";
    EXPECT_EQ(target.pix(25, 5), b->sky_colour_above);
    // Output row 26 is picture row 0 (2 x 13); column 0 starts at picture
    // column 2 x 2040 and wraps at 4,096.
    EXPECT_EQ(target.pix(26, 0), 2040u);
    EXPECT_EQ(target.pix(26, 15), 2047u);
    EXPECT_EQ(target.pix(27, 16), 0u);
    EXPECT_EQ(target.pix(41, 17), (7u << 16) | 0u);
    EXPECT_EQ(target.pix(42, 0), b->sky_colour_below);
}

// CV_LOG_SKY tells each sky drawing's position, the capture's scroll reads
// and its record of the frame before. The switch is read once a run, so the
// drawing runs in a process of its own.
TEST_F(sky_scaling, the_sky_log_line_carries_the_captures_scroll_record)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto lines = [this] {
        setenv("CV_LOG_SKY", "1", 1);
        compose_board b(pool);
        b->set_scale(1);
        b.video.sky_art_tag = 2;
        corvin::sky_art& art = b->sky_arts.emplace_back();
        art.rows = 1;
        art.picture_width = 2048;
        art.picture_height = 8;
        art.picture.assign(2048 * 8, 0x00102030);
        b->layer4_ids.assign(496 * 384, 0xFFFFFFFF);
        for (int y = 10; y < 384; ++y)
            b->layer4_ids[std::size_t(y) * 496 + 248] = 2u << 18 | uint32_t(y - 10) << 9;
        b->sky_picked = &art;
        b->sky_position = 100;
        b->frame_count = 21;
        b->scroll_writes.matched_x = true;
        b->scroll_writes.matched_y = false;
        smoothing::scroll_state& record = b->sky_ring[20 & 15];
        record.frame = 20;
        record.precise_x = 12.5f;
        record.precise_y = 7.0f;
        record.other_x_usable = 1;
        bitmap_rgb32 target(496, 384, 0);
        b->draw_sky(target, 0.25f, 0.0f);
        record.frame = 4;  // another frame's record: its next byte is not told
        b->draw_sky(target, 0.25f, 0.0f);
    };
    EXPECT_EXIT(
        {
            lines();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "K 0.000 base 100 dx 0.250 x 100.250 dy 0.000 h 0 v 0 read 10 hx 12.500 vy 7.000 next 1 f 21\n"
        "K 0.000 base 100 dx 0.250 x 100.250 dy 0.000 h 0 v 0 read 10 hx 12.500 vy 7.000 next 0 f 21\n");
}

}  // namespace
