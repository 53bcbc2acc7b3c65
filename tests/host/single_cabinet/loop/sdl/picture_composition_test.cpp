// The frame loop's composition on SDL2's "opengl" renderer in a window on a
// private Xvfb server, with a board that hands over the composer's
// self-test picture: pictures 1, 60 and 600 are compared with the board's
// whole picture, three wrong ones in a row turn composition off with the
// two pictures written, and a size that fails stays on the CPU; in the
// frame loop, a window that changes size under the open menu keeps the
// game's picture behind it.

#include "host/media/composer/compose_cpu.h"
#include "host/media/composer/picture_composer.h"
#include "host/media/composer/self_test.h"
#include "host/single_cabinet/loop/sdl/picture_composition.h"
#include "host/single_cabinet/loop/sdl/sdl_picture.h"
#include "host/single_cabinet/window/presentation.h"
#include "host/system/platform/letterbox.h"
#include "host/user_data/settings/app_settings.h"
#include "loop_rig.h"
#include "gl_window.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace composer;
namespace fs = std::filesystem;

// The picture's fields, to compare in one line.
std::string said(const board_picture& p)
{
    return (p.smoothed ? "smoothed at " + std::to_string(p.position) : std::string("own")) +
           (p.remember ? "" : " held");
}

// The mean of each colour channel over a rectangle of a picture.
std::array<double, 3> mean_colour(const uint32_t* pixels, int stride, int x, int y, int w, int h)
{
    std::array<double, 3> sum{};
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) {
            const uint32_t p = pixels[std::size_t(row) * std::size_t(stride) + std::size_t(col)];
            sum[0] += (p >> 16) & 0xFF;
            sum[1] += (p >> 8) & 0xFF;
            sum[2] += p & 0xFF;
        }
    for (double& channel : sum)
        channel /= double(w) * double(h);
    return sum;
}

// Hands over the synthetic picture as parts; its whole picture is the CPU's
// composition, spoiled in a block when `wrong` is set.
class synthetic_board final : public parts_board {
public:
    // The large layer shown again as the sky layer (no command draws it).
    synthetic_board() { s.parts.layers[6] = {s.pictures[2].data(), 3 * 252, 3 * 144, 3 * 252, 66}; }

    synthetic_parts s = make_synthetic_parts(7);
    bool collects = true;
    bool wrong = false;
    bool sky_waiting = false;
    int whole_drawn = 0;
    std::vector<uint32_t> whole;
    // The pictures asked for as parts and whole, in order.
    std::vector<board_picture> as_parts, drawn_whole;

    bool draw_as_parts(const board_picture& picture, gpu_parts& out, int& width, int& height) override
    {
        as_parts.push_back(picture);
        if (!collects) {
            draw_whole(picture);
            return false;
        }
        out = s.parts;
        width = self_test_width;
        height = self_test_height;
        return true;
    }
    bool finished_sky(layer_picture& out) override
    {
        out = s.parts.layers[6];
        return sky_waiting && out.pixels;
    }
    const std::vector<uint32_t>& draw_whole(const board_picture& picture) override
    {
        drawn_whole.push_back(picture);
        ++whole_drawn;
        whole = compose_cpu(s.parts, self_test_width, self_test_height);
        if (wrong)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    whole[std::size_t(y) * self_test_width + std::size_t(x)] ^= 0x808080;
        return whole;
    }
};

class picture_composition_window : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gl.x.ok())
            GTEST_SKIP() << "no private X server here: " << gl.x.error();
        ASSERT_EQ(gl.open("composition"), "");
        renderer = gl.renderer;
        ASSERT_TRUE(composer.init(renderer, nullptr));
        folder = fs::temp_directory_path() / ("cv_composition_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        hooks.log = [this](const std::string& line) { lines.push_back(line); };
        hooks.notice = [this](const std::string& reason, const std::string& advice) {
            notices.push_back(reason + " / " + advice);
        };
        hooks.data_folder = folder.string();
    }
    void TearDown() override
    {
        composer.release();
        fs::remove_all(folder);
    }

    composer_test::gl_window gl;
    SDL_Renderer* renderer = nullptr;
    picture_composer composer;
    fs::path folder;
    loop::composition_hooks hooks;
    std::vector<std::string> lines, notices;
    synthetic_board board;
};

TEST_F(picture_composition_window, pictures_1_60_and_600_are_compared_with_the_boards)
{
    loop::picture_composition c(&composer, true, board, hooks);
    for (int picture = 1; picture <= 600; ++picture) {
        SDL_Texture* shown = c.draw(1, 1, self_test_width, self_test_height);
        ASSERT_NE(shown, nullptr) << picture;
        ASSERT_EQ(shown, composer.composed()) << picture;
    }
    EXPECT_EQ(board.whole_drawn, 3);
    EXPECT_TRUE(c.on());
    EXPECT_TRUE(notices.empty());
    // A supersampled picture is shown reduced.
    SDL_Texture* reduced = c.draw(2, 2, self_test_width / 2, self_test_height / 2);
    EXPECT_NE(reduced, nullptr);
    EXPECT_EQ(reduced, composer.reduced());
}

TEST_F(picture_composition_window, three_wrong_pictures_in_a_row_turn_composition_off)
{
    board.wrong = true;
    loop::picture_composition c(&composer, true, board, hooks);
    for (const char* which : {"the first is still shown", "compared again"}) {
        SDL_Texture* shown = c.draw(1, 1, self_test_width, self_test_height);
        EXPECT_NE(shown, nullptr) << which;
        EXPECT_EQ(shown, composer.composed()) << which;
    }
    EXPECT_EQ(c.draw(1, 1, self_test_width, self_test_height), nullptr) << "the third turns it off";
    EXPECT_FALSE(c.on());
    EXPECT_EQ(composer.composed(), nullptr) << "textures dropped";
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("pictures drawn on the CPU from now on: the GPU's picture 3 differs from the CPU's (", 0),
              0u)
        << lines[2];
    EXPECT_NE(lines[2].find(" of 252 x 144 pixels, 1600 by more than 8, "), std::string::npos) << lines[2];
    EXPECT_EQ(notices, std::vector<std::string>{"the GPU put the pictures together wrongly here / The next start "
                                                "tries the GPU again."});
    EXPECT_TRUE(fs::exists(folder / "gpu_check_gpu.png"));
    EXPECT_TRUE(fs::exists(folder / "gpu_check_cpu.png"));
    // From now on the board draws every picture.
    const int drawn = board.whole_drawn;
    EXPECT_EQ(c.draw(1, 1, self_test_width, self_test_height), nullptr);
    EXPECT_EQ(board.whole_drawn, drawn + 1);
}

TEST_F(picture_composition_window, cv_gpu_check_compares_every_nth_picture_and_keeps_the_totals)
{
    hooks.check_every = 7;
    hooks.check_dump = folder.string();
    hooks.frame = [] { return uint64_t(1234); };
    loop::picture_composition c(&composer, true, board, hooks);
    // Picture 1 is the watch's own check; from picture 7 on the board's
    // picture differs, and pictures 7 and 14 are the extra checks.
    for (int picture = 1; picture <= 14; ++picture) {
        board.wrong = picture >= 7;
        ASSERT_NE(c.draw(1, 1, self_test_width, self_test_height), nullptr) << picture;
    }
    EXPECT_EQ(board.whole_drawn, 3);
    EXPECT_EQ(c.check_summary(), "gpu check: 2 pictures put together on the GPU checked, 2 differ\n");
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("gpu check: picture 7: ", 0) == 0; });
    ASSERT_NE(line, lines.end());
    EXPECT_NE(line->find(" pixels differ (frame 1234, moment -1.0000)\n"), std::string::npos) << *line;
    EXPECT_TRUE(fs::exists(folder / "gpu_14.png"));
    EXPECT_TRUE(fs::exists(folder / "cpu_14.png"));
    EXPECT_TRUE(c.on()) << "the extra checks never turn composition off";

    loop::composition_hooks none;
    loop::picture_composition quiet(&composer, true, board, none);
    EXPECT_EQ(quiet.check_summary(), "") << "no totals unless asked for";
}

TEST_F(picture_composition_window, a_size_that_fails_stays_on_the_cpu)
{
    picture_composer small;
    ASSERT_TRUE(small.init(renderer, "200"));  // the picture is 252 wide
    loop::picture_composition c(&small, true, board, hooks);
    EXPECT_EQ(c.draw(2, 1, self_test_width, self_test_height), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("arcade picture composition failed at 2x (a ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" is larger than this GPU's 200); drawing whole pictures at this scale\n"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(notices, std::vector<std::string>{"the GPU couldn't put the pictures together at this size / A lower "
                                                "Display > Render scale puts it back on the GPU."});
    EXPECT_FALSE(c.composes_at(2));
    EXPECT_TRUE(c.composes_at(3)) << "only that size failed";
    const int drawn = board.whole_drawn;
    EXPECT_EQ(c.draw(2, 1, self_test_width, self_test_height), nullptr);
    EXPECT_EQ(board.whole_drawn, drawn + 1) << "drawn by the board without trying again";
    EXPECT_EQ(lines.size(), 1u);
    small.release();
}

TEST_F(picture_composition_window, a_finished_sky_is_preloaded_once_and_taken_over_by_its_layer)
{
    board.sky_waiting = true;
    const layer_picture sky = board.s.parts.layers[6];
    ASSERT_NE(sky.pixels, nullptr);
    loop::picture_composition c(&composer, true, board, hooks);
    c.preload_sky(1);
    EXPECT_EQ(composer.bytes_uploaded(), uint64_t(sky.width) * uint64_t(sky.height)) << "loaded ahead in one band";
    ASSERT_NE(c.draw(1, 1, self_test_width, self_test_height), nullptr);
    const uint64_t after_first = composer.bytes_uploaded();
    // The sky now shows as its layer: later passes load nothing again.
    for (int pass = 0; pass < 3; ++pass) {
        c.preload_sky(1);
        ASSERT_NE(c.draw(1, 1, self_test_width, self_test_height), nullptr);
    }
    const layer_picture& three_d = board.s.parts.layers[layer_3d];
    EXPECT_EQ(composer.bytes_uploaded(), after_first + 3 * uint64_t(three_d.width) * uint64_t(three_d.height))
        << "only the 3D layer, whole each time";
}

TEST_F(picture_composition_window, a_board_that_draws_for_itself_and_composition_off)
{
    board.collects = false;
    loop::picture_composition on(&composer, true, board, hooks);
    EXPECT_EQ(on.draw(1, 1, self_test_width, self_test_height), nullptr);
    EXPECT_EQ(board.whole_drawn, 1);
    loop::picture_composition off(&composer, false, board, hooks);
    EXPECT_FALSE(off.composes_at(1));
    loop::picture_composition none(nullptr, true, board, hooks);
    EXPECT_FALSE(none.on()) << "no composer: nothing to compose with";
}

// A smoothed picture is drawn where it was asked for by every path: as
// parts, whole for the check and on a failure. A later redraw shows the
// board's own picture after a remembered one, the held picture after that.
TEST_F(picture_composition_window, a_smoothed_picture_is_drawn_where_it_was_asked_for_on_every_path)
{
    const board_picture remembered{true, 12.5, true}, held{true, 13.0, false};
    loop::picture_composition c(&composer, true, board, hooks);
    ASSERT_NE(c.draw(1, 1, self_test_width, self_test_height, remembered), nullptr);
    ASSERT_EQ(board.as_parts.size(), 1u);
    EXPECT_EQ(said(board.as_parts[0]), said(remembered));
    ASSERT_EQ(board.drawn_whole.size(), 1u) << "picture 1 is checked";
    EXPECT_EQ(said(board.drawn_whole[0]), said(remembered));
    c.draw_whole();
    EXPECT_EQ(said(board.drawn_whole.back()), said(board_picture{}));

    ASSERT_NE(c.draw(1, 1, self_test_width, self_test_height, held), nullptr);
    EXPECT_EQ(said(board.as_parts.back()), said(held));
    c.draw_whole();
    EXPECT_EQ(said(board.drawn_whole.back()), said(held));

    picture_composer small;
    ASSERT_TRUE(small.init(renderer, "200"));
    loop::picture_composition failing(&small, true, board, hooks);
    EXPECT_EQ(failing.draw(2, 1, self_test_width, self_test_height, remembered), nullptr);
    EXPECT_EQ(said(board.drawn_whole.back()), said(remembered)) << "the board draws it after the failure";
    EXPECT_EQ(failing.draw(2, 1, self_test_width, self_test_height, held), nullptr);
    EXPECT_EQ(said(board.drawn_whole.back()), said(held)) << "and at that size from then on";
    small.release();
}

// The picture output hands the loop's smoothed and held pictures to the
// composition at the board's render positions and says who drew them; the
// check lines carry the picture's moment.
TEST_F(picture_composition_window, the_picture_output_composes_smoothed_pictures_at_the_boards_positions)
{
    loop_test::fake_board frames;
    frames.smoothing = true;
    frames.older = 10;
    frames.newer = 11;
    frames.newest = 12;
    app_settings settings;
    settings.scale = 1;
    settings.antialiasing = 1;
    loop::sdl_picture picture(gl.window, renderer, frames, settings, "Synthetic", false);
    hooks.check_every = 1;
    hooks.moment = [&picture] { return picture.picture_moment(); };
    loop::picture_composition c(&composer, true, board, hooks);
    loop::picture_joins joins;
    joins.composition = &c;
    picture.join(std::move(joins));

    EXPECT_EQ(picture.draw_smoothed_picture(11.25), loop::picture_route::composed);
    EXPECT_EQ(said(board.as_parts.back()), said({true, 12.25, true})) << "consecutive frames: one frame on";
    board.wrong = true;  // the pictures after the first differ: each check line shows
    EXPECT_EQ(picture.draw_held_picture(), loop::picture_route::composed);
    EXPECT_EQ(said(board.as_parts.back()), said({true, 13.0, false})) << "the newest logic frame itself";
    EXPECT_NE(lines.back().find("(frame 0, moment 12.0000)"), std::string::npos) << lines.back();
    ASSERT_TRUE(picture.draw_board_picture());
    EXPECT_EQ(said(board.as_parts.back()), said({}));
    EXPECT_NE(lines.back().find("moment -1.0000"), std::string::npos) << "whole frames have none: " << lines.back();
    EXPECT_EQ(frames.smooth_draws + frames.newest_draws, 0) << "nothing drawn a second time on the CPU";

    board.collects = false;
    EXPECT_EQ(picture.draw_smoothed_picture(11.5), loop::picture_route::drawn) << "drawn by the board on the way";
    EXPECT_EQ(said(board.drawn_whole.back()), said({true, 12.5, true}));
    board.collects = true;
    const std::size_t asked = board.as_parts.size();
    settings.crt_colours = 1;  // colours on the CPU over the frame texture
    EXPECT_EQ(picture.draw_smoothed_picture(11.5), loop::picture_route::board);
    EXPECT_EQ(picture.draw_held_picture(), loop::picture_route::board);
    EXPECT_EQ(board.as_parts.size(), asked);
}

// The window changes size (a full-screen key) while the pause menu is open
// over a picture put together on the GPU: the new frame texture starts
// empty and the composed one is gone, so the stopped picture is drawn
// again, whole, and shows behind the menu.
TEST_F(picture_composition_window, a_size_change_under_the_open_menu_leaves_the_games_picture_behind_it)
{
    loop::sdl_picture* picture = nullptr;
    loop_test::loop_rig rig({}, true, [&](loop_test::loop_rig& r) {
        r.settings.scale = 1;
        r.settings.antialiasing = 1;
        r.settings.picture_shape = 0;  // auto: the window's shape is the picture's
        auto made = std::make_unique<loop::sdl_picture>(gl.window, renderer, r.board, r.settings, "Synthetic", false);
        picture = made.get();
        return made;
    });
    // The board's whole picture is the CPU's composition of its parts;
    // once a picture went to the GPU as parts its screen bitmap holds none
    // of it (here: black).
    const std::vector<uint32_t> whole = compose_cpu(board.s.parts, self_test_width, self_test_height);
    rig.board.picture = bitmap_rgb32(self_test_width, self_test_height, 0);
    rig.board.draw_whole = [&whole](bitmap_rgb32& screen) { screen.pixels = whole; };
    loop::picture_composition composition(&composer, true, board, hooks);
    loop::picture_joins joins;
    joins.composition = &composition;
    picture->join(std::move(joins));
    // What the pass drew, read where the menu is drawn over it.
    platform::pixel_buffer shown;
    rig.parts.render_menu = [&] {
        std::string error;
        ASSERT_TRUE(picture->read_output(shown, error)) << error;
    };
    const std::array<double, 3> expected = mean_colour(whole.data(), self_test_width, 0, 0, self_test_width,
                                                       self_test_height);
    const auto picture_shown = [&](const char* when) {
        const platform::rect box =
            platform::letterbox(shown.width, shown.height, window::logical_width(rig.board.aspect()),
                                window::logical_height);
        const std::array<double, 3> mean = mean_colour(shown.pixels.data(), shown.width, box.x, box.y, box.w, box.h);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(mean[std::size_t(channel)], expected[std::size_t(channel)], 6.0)
                << when << ", channel " << channel << " of the " << box.w << " x " << box.h << " picture in "
                << shown.width << " x " << shown.height;
    };

    rig.run_passes(8);
    ASSERT_FALSE(board.as_parts.empty()) << "pictures put together on the GPU";
    picture_shown("composed");
    rig.events.push(loop_test::key_down(SDL_SCANCODE_ESCAPE));
    rig.run_passes(2);
    ASSERT_TRUE(rig.menu->is_open());
    picture_shown("the menu opened");

    for (const auto& [w, h] : {std::pair{480, 200}, std::pair{320, 240}}) {
        const float aspect = rig.board.aspect();
        SDL_SetWindowSize(gl.window, w, h);
        SDL_Event resized{};
        resized.type = SDL_WINDOWEVENT;
        resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        resized.window.data1 = w;
        resized.window.data2 = h;
        rig.events.push(resized);
        rig.run_passes(2);
        ASSERT_TRUE(rig.menu->is_open());
        ASSERT_EQ(shown.width, w);
        ASSERT_NE(rig.board.aspect(), aspect) << "the picture takes the window's new shape";
        picture_shown(("the window at " + std::to_string(w) + " x " + std::to_string(h)).c_str());
    }
}

}  // namespace
