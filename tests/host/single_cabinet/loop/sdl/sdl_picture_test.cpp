// The picture output's scale and shape changes under SDL's dummy video
// driver with a software renderer and a fake board: what a new scale or
// antialiasing value resets, re-decides and logs, and the game host's say
// over a new picture shape; the full-screen key's wait for the window as
// the single cabinet's loop hears of it; the pause menu's Display and
// Controls pages bound to them.

#include "board_fixture.h"
#include "fake_window_system.h"
#include "host/single_cabinet/loop/sdl/menu_pages.h"
#include "host/single_cabinet/loop/sdl/sdl_picture.h"
#include "host/single_cabinet/loop/sdl/single_cabinet.h"
#include "host/menus/menu/menu_ui.h"
#include "host/media/renderer_choice/gpu3d_choice.h"
#include "host/media/renderer_choice/no_gpu3d.h"
#include "host/user_data/settings/app_settings.h"
#include "loop_rig.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class shape_host final : public host_test::minimal_host {
public:
    bool picture_shape_changed(float aspect) override
    {
        heard.push_back(aspect);
        return wants_reset;
    }
    bool wants_reset = false;
    std::vector<float> heard;
};

// The board as the choice sees it: no GPU 3D ever attached.
class no_gpu_board final : public renderer_choice::choice_board {
public:
    int picture_width() override { return 496; }
    int picture_height() override { return 384; }
    renderer_choice::gpu_check check_gpu3d(renderer_choice::gpu3d&) override { return {}; }
    void attach_gpu3d(renderer_choice::gpu3d*) override {}
    void set_gpu3d_on(bool) override {}
    void set_player_chose_gpu(bool) override {}
    void set_target_mode(bool) override {}
    void set_gpu3d_checks(int, int) override {}
    uint64_t gpu_failures() override { return 0; }
    bool counted_wrong_pictures() override { return false; }
};

class sdl_picture_changes : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("picture", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        settings.scale = 1;
        settings.antialiasing = 1;
        settings.picture_shape = 1;
        settings.fps = 60;
        renderer_choice::gpu3d_choice::hooks h;
        h.log = [this](const std::string& line) { choice_lines.push_back(line); };
        choice = std::make_unique<renderer_choice::gpu3d_choice>(settings, choice_board, factory,
                                                                 renderer_choice::choice_env{}, "", h);
        picture = std::make_unique<loop::sdl_picture>(window, renderer, board, settings, "Synthetic", false);
        picture->mark_settings_changed_in(&changed);
        loop::picture_joins joins;
        joins.choice = choice.get();
        joins.host = &host;
        joins.reset_timing = [this] { calls.push_back("reset timing"); };
        joins.redraw_stopped = [this] { calls.push_back("redraw"); };
        joins.reset_game = [this] { calls.push_back("reset game"); };
        joins.low_antialiasing_changed = [this] { calls.push_back("low antialiasing"); };
        picture->join(std::move(joins));
    }
    void TearDown() override
    {
        picture.reset();
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    app_settings settings;
    loop_test::fake_board board;
    shape_host host;
    no_gpu_board choice_board;
    renderer_choice::no_gpu3d_factory factory;
    std::unique_ptr<renderer_choice::gpu3d_choice> choice;
    std::unique_ptr<loop::sdl_picture> picture;
    bool changed = false;
    std::vector<std::string> calls, choice_lines;
};

TEST_F(sdl_picture_changes, a_new_scale_or_antialiasing_resets_redecides_rebuilds_and_logs)
{
    settings.antialiasing = 0;  // "Low" chosen in the menu, then applied
    testing::internal::CaptureStderr();
    picture->apply_scale(3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, (std::vector<std::string>{"reset timing", "low antialiasing", "redraw"}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(settings.scale, 3);
    EXPECT_EQ(board.scale, 3);
    EXPECT_EQ(choice_lines,
              std::vector<std::string>{"3D renderer: Auto (a new scale or antialiasing): the CPU (no GPU 3D here)\n"});
    EXPECT_NE(err.find("render state (the player's scale or antialiasing): 3x (drawn at 3x), antialiasing Low, 4:3, "
                       "the 3D: Auto (CPU: the GPU won't start), the 2D on the CPU (software), 60 FPS, whole-frame "
                       "pictures, vsync "),
              std::string::npos)
        << err;

    // Supersampling at the same scale: the board draws at 6x; "Low" is
    // left, so the board's comparisons start again once more.
    calls.clear();
    settings.antialiasing = 2;
    testing::internal::CaptureStderr();
    picture->apply_scale(3);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(board.scale, 6);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset timing", "low antialiasing", "redraw"}));
}

TEST_F(sdl_picture_changes, the_host_hears_a_new_shape_and_may_take_it_over_with_a_reset)
{
    picture->set_picture_shape(3);  // 16:9, the host content
    ASSERT_EQ(host.heard.size(), 1u);
    EXPECT_FLOAT_EQ(host.heard[0], 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(board.board_aspect, 16.0f / 9.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset timing", "redraw"}));
    EXPECT_TRUE(changed);

    calls.clear();
    host.wants_reset = true;
    picture->set_picture_shape(0);
    EXPECT_FLOAT_EQ(host.heard.back(), 0.0f) << "auto is heard as 0";
    EXPECT_EQ(calls, (std::vector<std::string>{"reset timing", "reset game", "redraw"}));
    EXPECT_FLOAT_EQ(board.board_aspect, 4.0f / 3.0f) << "laid out after the reset: a 640 x 480 window";
    EXPECT_EQ(settings.picture_shape, 0);
}

// The scripted window behind a window manager that takes `settle_ns` to
// carry out what it was asked: a sync after any change waits that long on
// the clock.
class slow_window final : public window::window_system {
public:
    slow_window(window_test::fake_window& inner, platform::clock& clock, uint64_t settle_ns)
        : m_inner(inner), m_clock(clock), m_settle_ns(settle_ns)
    {
    }
    bool display_bounds(window::bounds& out) override { return m_inner.display_bounds(out); }
    bool sdl_fullscreen() override { return m_inner.sdl_fullscreen(); }
    bool leave_sdl_fullscreen() override { return asked(m_inner.leave_sdl_fullscreen()); }
    bool enter_sdl_fullscreen() override { return asked(m_inner.enter_sdl_fullscreen()); }
    bool maximized() override { return m_inner.maximized(); }
    bool bordered() override { return m_inner.bordered(); }
    bool set_bordered(bool on) override { return asked(m_inner.set_bordered(on)); }
    bool set_position(int x, int y) override { return asked(m_inner.set_position(x, y)); }
    bool set_size(int w, int h) override { return asked(m_inner.set_size(w, h)); }
    bool maximize() override { return asked(m_inner.maximize()); }
    bool restore() override { return asked(m_inner.restore()); }
    bool position(int& x, int& y) override { return m_inner.position(x, y); }
    bool size(int& w, int& h) override { return m_inner.size(w, h); }
    bool sync() override
    {
        if (m_pending)
            m_clock.sleep_ns(m_settle_ns);
        m_pending = false;
        return m_inner.sync();
    }
    std::string error() override { return m_inner.error(); }
    void set_error(const std::string& text) override { m_inner.set_error(text); }
    void log(const std::string& line) override { m_inner.log(line); }

private:
    bool asked(bool done)
    {
        m_pending = true;
        return done;
    }
    window_test::fake_window& m_inner;
    platform::clock& m_clock;
    uint64_t m_settle_ns;
    bool m_pending = false;
};

// A row of the sub-page that the Display page's row `sub` opens.
menu_item sub_page_row(menu_ui& menu, const menu_page& display, const std::string& sub, const std::string& label)
{
    for (const menu_item& row : display.rows)
        if (row.label == sub && row.on_activate)
            row.on_activate();
    for (const menu_item& row : menu.pages().back().rows)
        if (menu.pages().back().title == sub && row.label == label)
            return row;
    ADD_FAILURE() << "no row " << label << " on " << sub;
    return {};
}

TEST_F(sdl_picture_changes, where_the_borderless_window_never_settles_the_full_screen_key_takes_sdls_own)
{
    // A window manager that never lets the borderless window settle into
    // place: the key gives SDL's desktop full screen, and the next press
    // the window again.
    window_test::fake_window system;
    system.refuse = {"sync"};
    picture->use_window_system(system);
    testing::internal::CaptureStderr();
    picture->toggle_fullscreen();
    EXPECT_TRUE(system.sdl_full);
    EXPECT_TRUE(settings.fullscreen);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(system.border);
    EXPECT_EQ(std::vector<int>({system.x, system.y, system.w, system.h}), std::vector<int>({40, 50, 800, 600}))
        << "the borderless attempt is undone";
    EXPECT_NE(std::find(system.lines.begin(), system.lines.end(),
                        "fullscreen: no borderless window here (sync refused); SDL's desktop full screen instead\n"),
              system.lines.end());
    picture->toggle_fullscreen();
    EXPECT_FALSE(system.sdl_full);
    EXPECT_FALSE(settings.fullscreen);

    // Where SDL's full screen is refused too, the window stays a window and
    // the program knows it: the next press tries to enter again.
    system.refuse = {"sync", "enter"};
    picture->toggle_fullscreen();
    EXPECT_FALSE(settings.fullscreen);
    system.refuse = {"sync"};
    system.calls.clear();
    picture->toggle_fullscreen();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(system.sdl_full);
    EXPECT_TRUE(settings.fullscreen);
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "enter"), 1);
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "leave"), 0);
}

// The full-screen key under a window manager that takes 0.7 s to settle
// the borderless window: the picture tells the single cabinet's loop of its
// wait, so the next passes see no gap in the clock, keep the sound they
// queued and run the game on from where it was.
TEST_F(sdl_picture_changes, the_wait_for_the_window_after_the_full_screen_key_is_no_suspend)
{
    loop::sdl_picture* shown = nullptr;
    loop_test::loop_rig rig({}, false, [&](loop_test::loop_rig& r) {
        auto made = std::make_unique<loop::sdl_picture>(window, renderer, r.board, r.settings, "Synthetic", false);
        shown = made.get();
        return made;
    });
    shown->join(loop::loop_picture_joins(*rig.loop, rig.clock));
    window_test::fake_window scripted;
    slow_window system(scripted, rig.clock, 700'000'000);
    shown->use_window_system(system);
    const double pass_ms = 8.0;
    rig.run_passes(240, pass_ms);

    testing::internal::CaptureStderr();
    const int clears = rig.stream->clears;
    const int64_t frames = rig.loop->pacing().frames_run;
    const uint64_t start = rig.clock.t;
    rig.events.push(loop_test::key_down(SDL_SCANCODE_F11));
    const int passes = 12;
    rig.run_passes(passes, pass_ms);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rig.settings.fullscreen) << log;
    ASSERT_FALSE(scripted.border) << "the borderless window";
    const double waited_s = double(rig.clock.t - start) / 1e9 - passes * pass_ms / 1000.0;
    ASSERT_GT(waited_s, 0.5) << "the window took this long to settle";

    EXPECT_EQ(log.find("clock: sleep-inclusive clock detected a gap"), std::string::npos) << log;
    EXPECT_EQ(log.find("not run as game time"), std::string::npos) << log;
    EXPECT_EQ(rig.stream->clears, clears) << "the sound queued before the wait plays on";
    // The passes' own time in game frames; the device played on through the
    // wait, so up to three frames more refill its queue.
    const double game_frames = passes * pass_ms / 1000.0 * loop::board_frame_hz;
    const int64_t run = rig.loop->pacing().frames_run - frames;
    EXPECT_GE(double(run), game_frames - 1.0) << "game time lost";
    EXPECT_LE(double(run), game_frames + 4.0) << "a burst of game time";
}

TEST_F(sdl_picture_changes, the_pause_menus_display_and_controls_pages_reach_the_picture_board_and_loop)
{
    std::unique_ptr<corvin> real = board_test::make_board();
    menu_ui menu;
    bool stopped = true;
    loop::menu_page_parts parts{menu, settings, host, *real, *picture};
    parts.choice = choice.get();
    parts.settings_changed = &changed;
    parts.free_camera_supported = true;
    parts.stopped = [&stopped] { return stopped; };
    parts.redraw_stopped = [this] { calls.push_back("page redraw"); };
    parts.reset_timing = [this] { calls.push_back("page reset timing"); };
    const menu_page display = loop::bound_display_page(parts)();
    ASSERT_EQ(display.title, "Display");

    // Render scale goes through the picture's own scale change.
    testing::internal::CaptureStderr();
    menu_item scale = sub_page_row(menu, display, "Quality", "Render scale");
    ASSERT_TRUE(scale.on_change);
    scale.on_change(+1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.scale, 2);
    EXPECT_EQ(board.scale, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset timing", "redraw"}));
    EXPECT_TRUE(changed);

    // Frame rate: the pacing starts again, a still picture is redrawn and
    // the render state is logged.
    calls.clear();
    testing::internal::CaptureStderr();
    menu_item rate = sub_page_row(menu, display, "Picture", "Frame rate");
    ASSERT_TRUE(rate.on_change);
    rate.on_change(+1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.fps, 120);
    EXPECT_EQ(calls, (std::vector<std::string>{"page reset timing", "page redraw"}));
    EXPECT_NE(err.find("render state (the player's frame rate)"), std::string::npos) << err;

    // Free camera: the board's flag, redrawn while the game stands still,
    // and only then.
    calls.clear();
    menu_item camera = sub_page_row(menu, display, "Picture", "Free camera");
    ASSERT_TRUE(camera.on_change);
    camera.on_change(+1);
    EXPECT_TRUE(real->free_camera.on);
    stopped = false;
    camera.on_change(+1);
    EXPECT_FALSE(real->free_camera.on);
    EXPECT_EQ(calls, (std::vector<std::string>{"page redraw"}));

    // Controls: both players' rows.
    const menu_page controls = loop::bound_controls_page(parts)();
    EXPECT_EQ(controls.title, "Controls");
    int players = 0;
    for (const menu_item& row : controls.rows)
        players += row.label == player_label(0) || row.label == player_label(1);
    EXPECT_EQ(players, 2);
}

}  // namespace
