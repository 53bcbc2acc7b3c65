// The whole program in this process, as a user's timed run ends it: the
// start-up, the frame loop and the end, on the synthetic board program from
// its folder of region files, with the saves asked for. Watched from the
// program's own calls into SDL (the test links them through wrappers): every
// texture must go before its renderer, nothing of ours may be alive when SDL
// quits nor be touched after, and the saves must be on disk before anything
// of the teardown runs, also after the renderer's targets and device were
// reset during the run. Once on a private X server, once on whatever SDL
// picks without a display.

#include "host/program/shell/desktop_services.h"
#include "host/program/shell/program_host.h"
#include "host/system/environment/environment.h"
#include "host/program/startup/startup.h"
#include "temp_dir.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the program did with SDL, as the wrappers saw it.
struct sdl_watch {
    std::map<SDL_Texture*, SDL_Renderer*> textures;  // alive, with their renderer
    std::set<SDL_Renderer*> renderers;
    int orphaned = 0;          // textures still alive when their renderer went
    int alive_at_quit = -1;    // textures and renderers alive when SDL quit; -1: it never quit
    int touched_after_quit = 0;
    bool quit = false;
    fs::path saves;            // a save that must be on disk before any teardown
    bool saved_before_teardown = true;
};
sdl_watch watch;

void note_after_quit()
{
    if (watch.quit)
        ++watch.touched_after_quit;
}

void note_teardown()
{
    if (!watch.saves.empty() && !fs::exists(watch.saves))
        watch.saved_before_teardown = false;
}

}  // namespace

extern "C" {
SDL_Texture* __real_SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
SDL_Texture* __real_SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface);
void __real_SDL_DestroyTexture(SDL_Texture* texture);
SDL_Renderer* __real_SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags);
void __real_SDL_DestroyRenderer(SDL_Renderer* renderer);
void __real_SDL_Quit(void);

SDL_Texture* __wrap_SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    note_after_quit();
    SDL_Texture* t = __real_SDL_CreateTexture(renderer, format, access, w, h);
    if (t)
        watch.textures[t] = renderer;
    return t;
}

SDL_Texture* __wrap_SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface)
{
    note_after_quit();
    SDL_Texture* t = __real_SDL_CreateTextureFromSurface(renderer, surface);
    if (t)
        watch.textures[t] = renderer;
    return t;
}

void __wrap_SDL_DestroyTexture(SDL_Texture* texture)
{
    note_after_quit();
    watch.textures.erase(texture);
    __real_SDL_DestroyTexture(texture);
}

SDL_Renderer* __wrap_SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    SDL_Renderer* r = __real_SDL_CreateRenderer(window, index, flags);
    if (r)
        watch.renderers.insert(r);
    return r;
}

void __wrap_SDL_DestroyRenderer(SDL_Renderer* renderer)
{
    note_after_quit();
    note_teardown();
    for (auto it = watch.textures.begin(); it != watch.textures.end();) {
        if (it->second == renderer) {
            ++watch.orphaned;
            it = watch.textures.erase(it);
        } else {
            ++it;
        }
    }
    watch.renderers.erase(renderer);
    __real_SDL_DestroyRenderer(renderer);
}

void __wrap_SDL_Quit(void)
{
    note_after_quit();
    note_teardown();
    watch.alive_at_quit = int(watch.textures.size() + watch.renderers.size());
    watch.quit = true;
    __real_SDL_Quit();
}
}

namespace {

enum class display { private_x_server, none };

// A data folder holding the synthetic board program, as a user's ROM folder.
fs::path synthetic_data_folder(const fs::path& dir)
{
    const fs::path data = dir / "data";
    fs::create_directories(data);
    for (const fs::directory_entry& file : fs::directory_iterator(CV_SYNTHETIC_BOARD_FOLDER))
        fs::create_symlink(file.path(), data / file.path().filename());
    return data;
}

// The whole program on that folder, as `main` runs it; `log` gets what it
// wrote on standard error.
int run_corvin(const fs::path& data, std::string& log)
{
    const std::vector<std::string> args{"corvin", "--arcade", "--interp", data.string()};
    testing::internal::CaptureStderr();
    int status = -1;
    {
        const program_host host({});
        desktop_services services;
        status = run_program(args, host.host(), services, process_environment(), {"test", "test"});
    }
    log = testing::internal::GetCapturedStderr();
    return status;
}

class program_end : public test_support::temp_dir_test, public ::testing::WithParamInterface<display> {};

TEST_P(program_end, lets_go_of_every_texture_before_its_renderer_and_of_sdl_after_the_saves)
{
    watch = sdl_watch{};
    std::unique_ptr<test_support::xvfb_display> x;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    if (GetParam() == display::private_x_server) {
        x = std::make_unique<test_support::xvfb_display>();
        if (!x->ok())
            GTEST_SKIP() << "no Xvfb: " << x->error();
    } else {
        unsetenv("DISPLAY");
    }

    const fs::path data = synthetic_data_folder(dir.path());
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_QUIT_AFTER", "30", 1);
    setenv("CV_SAVE", "1", 1);
    // The renderer's targets and then its device reset during the run: the
    // textures are made again, and the old ones go as they are replaced.
    setenv("CV_EVENTS_AT", "10:targets,20:reset", 1);
    watch.saves = data / "nvram.sav";

    std::string log;
    const int status = run_corvin(data, log);
    if (log.find("Couldn't start the video") != std::string::npos)
        GTEST_SKIP() << "SDL has no video driver here:\n" << log;

    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(watch.quit) << "SDL is quit at the end";
    EXPECT_EQ(watch.alive_at_quit, 0) << "textures or renderers of ours alive when SDL quit";
    EXPECT_EQ(watch.orphaned, 0) << "textures alive when their renderer went";
    EXPECT_EQ(watch.touched_after_quit, 0) << "SDL used after it quit";
    EXPECT_TRUE(watch.saved_before_teardown) << "the saves come before the teardown";
    EXPECT_TRUE(fs::exists(data / "nvram.sav"));
}

INSTANTIATE_TEST_SUITE_P(displays, program_end, ::testing::Values(display::private_x_server, display::none),
                         [](const auto& info) {
                             return info.param == display::private_x_server ? std::string("on_xvfb")
                                                                            : std::string("without_a_display");
                         });

}  // namespace

namespace {

// The whole program's window on a private X server without a window
// manager.
class program_window_state : public test_support::temp_dir_test {
protected:
    void SetUp() override
    {
        watch = sdl_watch{};
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        x = std::make_unique<test_support::xvfb_display>();
        if (!x->ok())
            GTEST_SKIP() << "no Xvfb: " << x->error();
    }
    std::unique_ptr<test_support::xvfb_display> x;
};

// A run that starts in full screen (settings.ini) and leaves it with F11
// gets back the window it was opened with, not one as large as the display,
// and keeps the choice (the session's is in plain_start.sh: its synthetic
// host is the program's own).
TEST_F(program_window_state, leaving_the_full_screen_it_started_in_gives_back_the_opened_window)
{
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_QUIT_AFTER", "30", 1);
    setenv("CV_SAVE", "1", 1);
    setenv("CV_EVENTS_AT", "10:F11", 1);
    {
        const fs::path data = synthetic_data_folder(dir.path());
        { std::ofstream(data / "settings.ini") << "fullscreen = 1\n"; }
        std::string log;
        EXPECT_EQ(run_corvin(data, log), 0) << log;
        // The size of the full screen being left, then of the window given back.
        int full_w = 0, full_h = 0, back_w = 0, back_h = 0;
        const size_t left = log.find("display: leave fullscreen: request: window=1 pixels=");
        ASSERT_NE(left, std::string::npos) << log;
        ASSERT_EQ(std::sscanf(log.c_str() + left, "display: leave fullscreen: request: window=1 pixels=%dx%d",
                              &full_w, &full_h),
                  2);
        const size_t back = log.find("pixels=", log.find("display: fullscreen change returned", left));
        ASSERT_NE(back, std::string::npos) << log;
        ASSERT_EQ(std::sscanf(log.c_str() + back, "pixels=%dx%d", &back_w, &back_h), 2);
        // The window opened at start fits inside the display with room to
        // spare; one as large as the display is not the window the player had.
        EXPECT_LE(back_w, full_w) << log;
        EXPECT_LT(back_h, full_h - 1) << log;
        EXPECT_GT(back_w, 0);
        std::ifstream saved(data / "settings.ini");
        const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\nfullscreen = 0\n"), std::string::npos) << text;
    }
    unsetenv("CV_EVENTS_AT");
}

// Started in full screen on a display without a window manager, the window
// lies over the display: SDL makes it anew for its OpenGL renderer after
// full screen began, and with nothing to place it the new one showed at the
// window's first place, the picture half off the screen.
TEST_F(program_window_state, started_in_full_screen_without_a_window_manager_the_window_lies_over_the_display)
{
    unsetenv("CV_HIDDEN");
    setenv("CV_QUIT_AFTER", "60", 1);
    const fs::path data = synthetic_data_folder(dir.path());
    { std::ofstream(data / "settings.ini") << "fullscreen = 1\n"; }
    // The windows shown while the program runs, as the X server has them.
    std::vector<std::array<int, 4>> last_shown;
    std::atomic<bool> running{true};
    std::thread look([&] {
        while (running) {
            if (auto shown = x->shown_windows(); !shown.empty())
                last_shown = std::move(shown);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::string log;
    const int status = run_corvin(data, log);
    running = false;
    look.join();
    setenv("CV_HIDDEN", "1", 1);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(last_shown, (std::vector<std::array<int, 4>>{{0, 0, 3840, 2161}})) << log;
}

}  // namespace
