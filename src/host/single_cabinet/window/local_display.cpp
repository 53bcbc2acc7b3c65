/*
 * Creates a window together with its renderer and takes both apart again. Creation hands back one
 * shared object that owns the pair, or null with SDL's reason and no half-made window left over.
 */
#include "host/single_cabinet/window/local_display.h"

#include "host/system/platform/window_gone.h"

#include <SDL.h>

namespace window {

local_display::~local_display()
{
    // The colour pass is a member, so its own destructor would run only after this body, with the
    // renderer already destroyed.
    colour.release();
    for (SDL_Texture*& t : textures) {
        if (t)
            SDL_DestroyTexture(t);
        t = nullptr;
    }
    if (renderer)
        SDL_DestroyRenderer(renderer);
    // Without SDL's wait for a window another client destroyed.
    platform::destroy_window(window);
}

std::shared_ptr<local_display> make_local_display(const std::string& title, int width, int height, bool hidden,
                                                  std::string& error)
{
    const Uint32 flags = Uint32(SDL_WINDOW_RESIZABLE) | Uint32(SDL_WINDOW_ALLOW_HIGHDPI) |
                         Uint32(hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                     flags);
    if (!w) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!r) {
        // Copied before the window is destroyed, since a later SDL call may replace the error
        // text.
        error = SDL_GetError();
        SDL_DestroyWindow(w);
        return nullptr;
    }
    return std::make_shared<local_display>(w, r);
}

}  // namespace window
