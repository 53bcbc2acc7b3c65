#include "host/system/platform/read_back.h"

#include <SDL.h>

namespace platform {

bool read_pixels(SDL_Renderer* renderer, pixel_buffer& out, std::string& error)
{
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) {
        error = SDL_GetError();
        return false;
    }
    // With a logical size (or a viewport) SDL reads only the viewport, in
    // logical units; a screenshot wants the whole output as presented.
    int logical_w = 0;
    int logical_h = 0;
    SDL_RenderGetLogicalSize(renderer, &logical_w, &logical_h);
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    SDL_RenderGetScale(renderer, &scale_x, &scale_y);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(renderer, &viewport);
    SDL_RenderSetLogicalSize(renderer, 0, 0);  // also resets the viewport and the scale

    std::vector<uint32_t> pixels(std::size_t(w) * std::size_t(h));
    const int status = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                            w * int(sizeof(uint32_t)));
    if (status != 0)
        error = SDL_GetError();
    if (logical_w > 0) {
        SDL_RenderSetLogicalSize(renderer, logical_w, logical_h);
    } else {
        SDL_RenderSetScale(renderer, scale_x, scale_y);
        SDL_RenderSetViewport(renderer, &viewport);
    }
    if (status != 0)
        return false;
    out.width = w;
    out.height = h;
    out.pixels = std::move(pixels);
    return true;
}

}  // namespace platform
