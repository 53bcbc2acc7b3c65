// A local display under SDL's dummy video driver: it lives while any owner
// holds it, and the last owner's release destroys its textures, renderer and
// window.

#include "host/single_cabinet/window/local_display.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(local_display, the_last_owner_destroys_the_window_and_everything_on_it)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    std::string error;
    std::shared_ptr<window::local_display> display = window::make_local_display("cabinet 2", 320, 240, true, error);
    ASSERT_NE(display, nullptr) << error;
    const Uint32 id = SDL_GetWindowID(display->window);
    for (SDL_Texture*& t : display->textures) {
        t = SDL_CreateTexture(display->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 8, 8);
        ASSERT_NE(t, nullptr) << SDL_GetError();
    }
    EXPECT_FALSE(display->fullscreen.active);
    EXPECT_TRUE(display->fullscreen.was_bordered);

    std::shared_ptr<window::local_display> mode = display;  // the mode that uses it
    display.reset();
    EXPECT_NE(SDL_GetWindowFromID(id), nullptr) << "still held by the mode";
    mode.reset();
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << "destroyed with its last owner";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
