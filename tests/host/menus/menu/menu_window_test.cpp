// The menu drawn into a real window: SDL2 on a private Xvfb server with
// SDL's software renderer. The 720-line menu is kept as a PNG beside its
// golden, compared with the allowance another CPU's drivers need at
// antialiased edges (and shown to differ still when the menu draws something
// wrong); the 2160-line one is left in the test artifacts for a person to
// look at.

#include "golden.h"
#include "host/menus/menu/view/menu_view.h"
#include "host/system/platform/read_back.h"
#include "host/system/png/png_writer.h"
#include "menu_fixture.h"
#include "temp_dir.h"
#include "xvfb_display.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace menu_test;

// The board's picture size: the game draws letterboxed into the window.
constexpr int board_w = 496;
// The height sets the scale at 1280 by 720: 720 / 384 is 1.875, so the picture is 930 wide and
// leaves a bar of 175 on each side.
constexpr int board_h = 384;

// A test opens the window, draws the game's bands, renders the view over them and reads the pixels
// back. TearDown() also runs when SetUp() skips or open_window() stops halfway, so the window and
// the renderer stay null until they are made.
class menu_window : public ::testing::Test, public menu_fixture {
protected:
    void SetUp() override
    {
        if (!x.ok())
            GTEST_SKIP() << "no private X server here: " << x.error();
    }

    // Called through ASSERT_NO_FATAL_FAILURE: a failure here ends the test,
    // which would otherwise go on drawing with no window.
    void open_window(int w, int h)
    {
        // Both choices come before the calls that read them: the video driver is picked in
        // SDL_InitSubSystem(), the render driver in SDL_CreateRenderer().
        setenv("SDL_VIDEODRIVER", "x11", 1);
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("menu", 0, 0, w, h, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        view = std::make_unique<menu_view>(menu);
        ASSERT_TRUE(view->init(window, renderer, CV_ASSETS_DIR)) << "the fonts come from scripts/setup.sh";
    }

    void TearDown() override
    {
        // The view was given the window and the renderer, so it goes first, while both still
        // exist; the renderer goes before its window.
        view.reset();
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A stand-in for the game's picture: coloured bands in the board's
    // logical size, letterboxed by SDL.
    void draw_game_picture()
    {
        // Stays set after the return, so that the view starts with a logical size it has to put
        // back.
        SDL_RenderSetLogicalSize(renderer, board_w, board_h);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        // SDL_RenderClear() ignores the logical size and fills the whole output, which makes the
        // bars black.
        SDL_RenderClear(renderer);
        for (int band = 0; band < 8; ++band) {
            SDL_SetRenderDrawColor(renderer, Uint8(40 + band * 25), Uint8(120 + band * 10), Uint8(200 - band * 20), 255);
            const SDL_Rect r{0, band * board_h / 8, board_w, board_h / 8};
            SDL_RenderFillRect(renderer, &r);
        }
    }

    bitmap_rgb32 read_picture()
    {
        platform::pixel_buffer buffer;
        std::string error;
        EXPECT_TRUE(platform::read_pixels(renderer, buffer, error)) << error;
        bitmap_rgb32 out(buffer.width, buffer.height);
        // The top byte is dropped, so that pictures compare by colour alone and a pixel can be
        // matched with 0xRRGGBB.
        for (size_t i = 0; i < buffer.pixels.size(); ++i)
            out.pixels[i] = buffer.pixels[i] & 0xFFFFFF;
        return out;
    }

    // What a faulty menu would draw in place of the Quality page's rows.
    enum class page_fault { none, wrong_value, missing_row, selection_lower };

    // The Quality page of a game, two pages deep: every look of a row.
    void open_quality_page(page_fault fault = page_fault::none)
    {
        menu.set_version_text("Corvin 0.1.0 (test)");
        menu.open(page("", {row("Resume"), row("Display")}));
        menu.push_page(page("Display", {row("Picture"), row("Quality")}));
        menu_item heading = info_row("3D");
        heading.heading = true;
        const auto setting = [](const char* label, const char* value, const char* help = "") {
            menu_item r = row(label, help);
            // Keeps the pointer, not the text: value must outlive the menu's page, as the string
            // literals passed below do.
            r.value = [value] { return std::string(value); };
            r.on_change = [](int) {};
            return r;
        };
        menu_item shadows = setting("Ray-traced shadows", "On");
        shadows.sub = true;
        menu_item gpu = info_row("Graphics card");
        gpu.value = [] { return std::string("llvmpipe (CPU)"); };
        menu_item distance = setting("Draw distance", "Far");
        distance.error = [] { return std::string("Needs the GPU renderer"); };
        std::vector<menu_item> rows = {heading,
                                       setting("Render scale", "2x",
                                               "How sharp the 3D is. 1x is the original arcade resolution; higher "
                                               "is sharper but needs a faster computer. (F5)"),
                                       setting("Antialiasing", fault == page_fault::wrong_value ? "High" : "Low"),
                                       setting("3D renderer", "Auto (GPU)"),
                                       shadows,
                                       gpu,
                                       distance,
                                       make_back_row(menu)};
        // Index 3 is the 3D renderer, below the selected Render scale at 1, so the selection is
        // the same as in the golden.
        if (fault == page_fault::missing_row)
            rows.erase(rows.begin() + 3);
        menu.push_page(page("Quality", std::move(rows)));
        if (fault == page_fault::selection_lower)
            menu.move_selection(1);
    }

    // The golden's scene: the Quality page over the letterboxed picture.
    bitmap_rgb32 draw_quality_page(page_fault fault = page_fault::none)
    {
        open_quality_page(fault);
        draw_game_picture();
        view->render();
        return read_picture();
    }

    // The longest vertical run of `colour`: the selected row's band height.
    static int longest_run(const bitmap_rgb32& p, uint32_t colour)
    {
        // Every third column is enough for a band far wider than that. A glyph on the band cuts
        // the run in its column, and the maximum then comes from a column with no text.
        int best = 0;
        for (int x = 0; x < p.width; x += 3) {
            int run = 0;
            for (int y = 0; y < p.height; ++y) {
                run = p.pix(y, x) == colour ? run + 1 : 0;
                best = std::max(best, run);
            }
        }
        return best;
    }

    test_support::xvfb_display x;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<menu_view> view;
};

TEST_F(menu_window, the_menu_over_a_letterboxed_picture_matches_its_golden)
{
    ASSERT_NO_FATAL_FAILURE(open_window(1280, 720));
    const bitmap_rgb32 picture = draw_quality_page();
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    EXPECT_EQ(lw, board_w) << "the game's logical size is put back";
    EXPECT_EQ(lh, board_h);

    const std::string actual = (test_support::artifact_dir() / "menu_720p.png").string();
    ASSERT_TRUE(write_png(actual.c_str(), picture.pixels.data(), picture.width, picture.height));
    const std::string golden = CV_MENU_GOLDEN_DIR "/menu_720p.png";
    // Set to anything, even an empty text, the variable rewrites the golden. The test then counts
    // as skipped, since nothing was compared.
    if (std::getenv("CV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(write_png(golden.c_str(), picture.pixels.data(), picture.width, picture.height));
        GTEST_SKIP() << "golden written: " << golden;
    }
    const auto expected = test_support::read_png(golden);
    ASSERT_TRUE(expected) << golden;
    EXPECT_TRUE(test_support::like_driver_picture(picture, *expected, "menu_720p"));

    // The veil darkens the bars beside the letterboxed picture too: the menu
    // covers the whole output.
    EXPECT_NE(picture.pix(700, 5), 0u);
}

// The golden's allowance covers another CPU's edges, not a fault of the
// menu's: each of these draws differs from it.
TEST_F(menu_window, a_menu_drawn_wrong_differs_from_its_golden)
{
    const auto expected = test_support::read_png(CV_MENU_GOLDEN_DIR "/menu_720p.png");
    ASSERT_TRUE(expected);
    ASSERT_NO_FATAL_FAILURE(open_window(1280, 720));

    // A style with one line changed, in an assets folder with the real fonts.
    test_support::temp_dir assets;
    std::filesystem::create_directories(assets / "ui");
    // Only the style is a changed copy; the fonts are the real ones, so a difference can't come
    // from the shapes of the letters.
    std::filesystem::create_directory_symlink(CV_ASSETS_DIR "/fonts", assets / "fonts");
    std::ifstream in(CV_ASSETS_DIR "/ui/menu.style");
    std::stringstream style;
    style << in.rdbuf();
    const auto restyle = [&](const std::string& from, const std::string& to) {
        // Starts from the shipped text each time, so that one fault never carries over into the
        // next.
        std::string text = style.str();
        const std::size_t at = text.find(from);
        // If the shipped style no longer has the line, the test must say so, or it would compare
        // an unchanged menu.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        assets.write("ui/menu.style", text);
        view = std::make_unique<menu_view>(menu);
        return view->init(window, renderer, assets.path().string());
    };

    // Page faults come first, because restyle() leaves its view in place for the cases after it. A
    // page fault listed later would be drawn in a faulty style too and prove nothing about itself.
    // The last case takes 4 off the panel's width, hence 2 on each side.
    const struct {
        const char* fault;
        page_fault page;
        const char* style_from;
        const char* style_to;
    } faults[] = {
        {"a wrong value", page_fault::wrong_value, nullptr, nullptr},
        {"a missing row", page_fault::missing_row, nullptr, nullptr},
        {"the selection on the next row", page_fault::selection_lower, nullptr, nullptr},
        {"the values in a wrong colour", page_fault::none, "value.colour = #9fb6cf", "value.colour = #cfb69f"},
        {"the panel 2 pixels narrower on each side", page_fault::none, "panel.width = 700", "panel.width = 696"},
    };
    for (const auto& f : faults) {
        if (f.style_from) {
            ASSERT_TRUE(restyle(f.style_from, f.style_to)) << f.fault;
        }
        const bitmap_rgb32 picture = draw_quality_page(f.page);
        EXPECT_FALSE(test_support::like_driver_picture(picture, *expected, "menu_720p_fault", 8, true)) << f.fault;
        menu.close();
    }
}

TEST_F(menu_window, the_font_texture_comes_back_after_a_device_reset)
{
    ASSERT_NO_FATAL_FAILURE(open_window(1280, 720));
    open_quality_page();
    draw_game_picture();
    view->render();
    const bitmap_rgb32 before = read_picture();
    // The menu stays open across the reset and the view is not made again, so the next render()
    // has to bring the font texture back by itself.
    view->render_device_reset();
    // The menu is blended over what is there, so the game's picture must be drawn again; otherwise
    // the veil would darken it twice and the pictures would differ.
    draw_game_picture();
    view->render();
    EXPECT_SAME_PICTURE(read_picture(), before, "menu_after_device_reset");
}

TEST_F(menu_window, the_closed_menu_draws_its_overlay_and_nothing_else)
{
    ASSERT_NO_FATAL_FAILURE(open_window(1280, 720));
    draw_game_picture();
    const bitmap_rgb32 game = read_picture();
    // With no text set, render() must leave every pixel alone. That also lets the overlay below be
    // drawn straight onto the same picture.
    view->render();
    EXPECT_SAME_PICTURE(read_picture(), game, "menu_closed_without_texts");

    menu.set_fps_text("120 FPS");
    // No run_toast_clock() here: the toast must appear from render() alone.
    menu.show_toast("Drawing on the CPU: no GPU here", 12);
    view->render();
    const bitmap_rgb32 overlay = read_picture();
    const std::string path = (test_support::artifact_dir() / "menu_overlay.png").string();
    EXPECT_TRUE(write_png(path.c_str(), overlay.pixels.data(), overlay.width, overlay.height));
    // True at the first differing pixel in the box; x1 and y1 are outside it. The loop's x hides
    // the X server member of that name.
    const auto changed = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (overlay.pix(y, x) != game.pix(y, x))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(changed(1100, 0, 1280, 80)) << "the frame rate, top right";
    EXPECT_TRUE(changed(320, 560, 960, 720)) << "the toast, bottom centre";
    EXPECT_FALSE(changed(0, 200, 1280, 500)) << "the middle stays the game's";
}

TEST_F(menu_window, the_menu_scales_with_the_output_height)
{
    menu_style style;
    std::vector<std::string> problems;
    ASSERT_TRUE(read_menu_style(CV_ASSETS_DIR "/ui/menu.style", style, problems));
    // Packed as 0xRRGGBB like the pixels of read_picture(), so #ffb020 would be 0xffb020. Only an
    // opaque band shows exactly this colour, as a lower alpha would mix in what lies under it.
    const uint32_t band = uint32_t(style.selected_background.r) << 16 | uint32_t(style.selected_background.g) << 8 |
                          style.selected_background.b;

    ASSERT_NO_FATAL_FAILURE(open_window(3840, 2160));
    open_quality_page();
    draw_game_picture();
    view->render();
    EXPECT_EQ(view->density(), 3.0f);
    const bitmap_rgb32 picture = read_picture();
    const std::string path = (test_support::artifact_dir() / "menu_2160p.png").string();
    EXPECT_TRUE(write_png(path.c_str(), picture.pixels.data(), picture.width, picture.height));
    // With a row_height of 46.5, for example, the band should be 139.5 high, and a run of 139 or
    // 140 passes.
    EXPECT_NEAR(longest_run(picture, band), style.row_height * 3, 1) << "the selected row's band, less its smoothed edge";
}

}  // namespace
