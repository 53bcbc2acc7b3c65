#pragma once

// A hidden window with SDL2's "opengl" renderer (Mesa's software OpenGL)
// on a private Xvfb server, for the composer's tests; closed with the
// object.

#include "xvfb_display.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace composer_test {

struct gl_window {
    // Empty, or what failed.
    std::string open(const char* title)
    {
        if (!x.ok())
            return x.error();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return SDL_GetError();
        video = true;
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        window = SDL_CreateWindow(title, 0, 0, 320, 200, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (window)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        if (!renderer)
            return SDL_GetError();
        SDL_RendererInfo info;
        SDL_GetRendererInfo(renderer, &info);
        return std::string(info.name) == "opengl" ? "" : std::string("renderer ") + info.name;
    }
    ~gl_window()
    {
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        if (video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Where no private X server can be had (no Xvfb) the tests skip.
    test_support::xvfb_display x;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool video = false;
};

}  // namespace composer_test
