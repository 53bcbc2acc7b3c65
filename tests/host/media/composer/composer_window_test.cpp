// The composer on SDL2's "opengl" renderer in a window on a private Xvfb
// server (Mesa's software OpenGL), compared with the CPU's composition.

#include "host/media/composer/board_parts.h"
#include "host/media/composer/compose_cpu.h"
#include "host/media/composer/picture_composer.h"
#include "host/media/composer/self_test.h"
#include "host/media/renderer_choice/picture_differences.h"
#include "gl_window.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace composer;

// The window and renderer belong to `gl`; `renderer` is a plain copy of its pointer. TearDown()
// releases the composer while that renderer still exists, because `gl` destroys it later, with the
// fixture.
class composer_window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before open() so that a machine without a server skips, while a failure to open
        // the window or the renderer fails the test.
        if (!gl.x.ok())
            GTEST_SKIP() << "no private X server here: " << gl.x.error();
        ASSERT_EQ(gl.open("composer"), "");
        renderer = gl.renderer;
        ASSERT_TRUE(composer.init(renderer, nullptr));
    }
    // GoogleTest calls this after a skipped or failed SetUp() too, so release() has to cope with a
    // composer that init() never reached.
    void TearDown() override { composer.release(); }

    composer_test::gl_window gl;
    SDL_Renderer* renderer = nullptr;
    picture_composer composer;
};

TEST_F(composer_window, the_self_test_matches_the_cpu_within_rounding)
{
    std::string reason;
    std::vector<std::string> lines;
    EXPECT_TRUE(compose_checked(composer, reason, {}, [&](const std::string& l) { lines.push_back(l); })) << reason;
    EXPECT_EQ(composer.composed(), nullptr) << "textures dropped after the test";

    // Both trials again by hand, counting exact differences.
    synthetic_parts s = make_synthetic_parts(0x5EED);
    // One composer draws both trials with no release between them, so the second also covers
    // drawing changed parts with whatever the first left in place.
    for (int trial = 0; trial < 2; ++trial) {
        if (trial == 1)
            s.change();
        ASSERT_TRUE(composer.compose_parts(s.parts, self_test_width, self_test_height, false)) << SDL_GetError();
        std::vector<uint32_t> gpu;
        ASSERT_TRUE(composer.read_back(gpu)) << SDL_GetError();
        const std::vector<uint32_t> cpu = compose_cpu(s.parts, self_test_width, self_test_height);
        ASSERT_EQ(gpu.size(), cpu.size());
        const renderer_choice::picture_difference d =
            renderer_choice::count_picture_differences(gpu.data(), cpu.data(), int(gpu.size()), false);
        // The same allowance of 64 pixels that compare_trial() keeps.
        EXPECT_LE(d.beyond, 64) << "trial " << trial << ": " << d.differ << " differ";
    }
}

TEST_F(composer_window, the_self_test_passes_against_the_boards_own_composition)
{
    // The program's admission compares with the board's composition.
    std::string reason;
    EXPECT_TRUE(compose_checked(composer, reason, board_composition)) << reason;
}

TEST_F(composer_window, a_wrong_cpu_picture_fails_the_self_test)
{
    std::string reason;
    // Flipping the top bit of a channel moves it by exactly 128, and 100 such pixels exceed the 64
    // that are tolerated.
    const bool passed = compose_checked(composer, reason, [](const gpu_parts& p, int w, int h) {
        std::vector<uint32_t> out = compose_cpu(p, w, h);
        for (std::size_t i = 0; i < 100; ++i)
            out[i] ^= 0x808080;
        return out;
    });
    EXPECT_FALSE(passed);
    // The count in front of this text is not checked, since real rounding differences may come on
    // top of the altered pixels.
    EXPECT_NE(reason.find("pixels differ from the CPU's by more than rounding"), std::string::npos) << reason;
}

TEST_F(composer_window, size_limits_name_the_part_or_the_picture)
{
    picture_composer limited;
    // The limit is passed as text and lowers what this composer accepts, whatever the renderer
    // could take.
    ASSERT_TRUE(limited.init(renderer, "252"));
    EXPECT_EQ(limited.max_texture(), 252);
    synthetic_parts s = make_synthetic_parts(1);
    EXPECT_FALSE(limited.compose_parts(s.parts, 252, 144, false));
    EXPECT_STREQ(SDL_GetError(), "a 756x432 part is larger than this GPU's 252");
    // With this layer emptied the same picture succeeds at a width of exactly 252, so the limit
    // itself is allowed. One row more, 253, is refused below, this time for the picture and not
    // for a part.
    s.parts.layers[2] = {};
    EXPECT_TRUE(limited.compose_parts(s.parts, 252, 144, false)) << SDL_GetError();
    EXPECT_FALSE(limited.compose_parts(s.parts, 252, 253, false));
    EXPECT_STREQ(SDL_GetError(), "a 252x253 picture is larger than this GPU's 252");
}

TEST_F(composer_window, unchanged_layers_are_not_uploaded_again_and_the_3d_only_in_its_rectangles)
{
    synthetic_parts s = make_synthetic_parts(2);
    ASSERT_TRUE(composer.compose_parts(s.parts, 252, 144, false));
    // Read after the first composition so that its uploads stay out of the difference.
    const uint64_t first = composer.bytes_uploaded();
    s.parts.whole_3d_changed = false;
    // The 10 x 10 rectangle accounts for the whole rise of 100, so a single unchanged layer sent
    // again would break the equality.
    s.parts.changed_3d = {{0, 0, 10, 10}};
    ASSERT_TRUE(composer.compose_parts(s.parts, 252, 144, false));
    EXPECT_EQ(composer.bytes_uploaded() - first, 100u);
}

TEST_F(composer_window, a_2x_picture_is_reduced_on_the_gpu_to_the_block_means)
{
    // A 4 x 2 layer enlarged 2x into an 8 x 4 picture, then reduced by 2:
    // every 2 x 2 block is one colour, so the reduction gives the layer back.
    const std::vector<uint32_t> layer{0x102030, 0x405060, 0x708090, 0xA0B0C0,
                                      0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    gpu_parts p;
    p.layers[1] = {layer.data(), 4, 2, 4, 1};
    draw_command c;
    c.layer = 1;
    c.source = {0, 0, 4, 2};
    c.destination = {0, 0, 8, 4};
    c.clip_x1 = 8;
    p.commands.push_back(c);
    ASSERT_TRUE(composer.compose_parts(p, 8, 4, true));
    // Needs the composition above to have been made with a true last argument, which the other
    // tests here leave false.
    ASSERT_TRUE(composer.downscale(2, 4, 2)) << SDL_GetError();
    std::vector<uint32_t> out(8);
    // SDL reads pixels from the current render target, so the reduced texture has to be selected
    // first. The pitch of 16 is 4 pixels of 4 bytes.
    ASSERT_EQ(SDL_SetRenderTarget(renderer, composer.reduced()), 0);
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), 16), 0);
    SDL_SetRenderTarget(renderer, nullptr);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i] & 0xFFFFFF, layer[i]) << i;
}

// A plain TEST without the window fixture, so it also runs where there is no X server: init() gets
// a null renderer and has to return false.
TEST(composer_software, the_software_renderer_is_refused)
{
    SDL_Renderer* none = nullptr;
    picture_composer c;
    EXPECT_FALSE(c.init(none, nullptr));
}

}  // namespace
