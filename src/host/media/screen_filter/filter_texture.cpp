/*
 * Lays a mask texture over the picture, one texel per window pixel. A draw rounds the picture's
 * box to whole pixels, rebuilds the texture if size or mode no longer match the stored ones, then
 * copies it with logical scaling switched off for that one call. A failed step comes back as an
 * outcome holding the stage and SDL's message, and the next draw tries again.
 */
#include "host/media/screen_filter/filter_texture.h"

#include "host/media/screen_filter/mask.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace screen_filter {

filter_texture::~filter_texture() { destroy(); }

// SDL_DestroyRenderer frees the textures made from it, so this has to run before the renderer
// goes. Repeated calls do nothing more.
void filter_texture::destroy()
{
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    m_texture = nullptr;
    m_width = m_height = m_mode = 0;
}

namespace {

filter_outcome failed(filter_failure failure)
{
    // SDL's error is a single text that later calls may replace, so callers build the outcome
    // before they destroy the texture.
    const char* error = SDL_GetError();
    return {failure, error ? error : ""};
}

}  // namespace

const char* failure_stage(filter_failure failure)
{
    switch (failure) {
    case filter_failure::texture:
        return "texture";
    case filter_failure::blend_mode:
        return "blend mode";
    case filter_failure::upload:
        return "upload";
    case filter_failure::draw:
        return "draw";
    default:
        return "none";
    }
}

filter_outcome filter_texture::rebuild(SDL_Renderer* renderer, row_pool& pool, int mode, int width, int height)
{
    destroy();
    m_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!m_texture)
        return failed(filter_failure::texture);
    // colour = mask x picture + picture x mask, alpha = the picture's.
    const SDL_BlendMode doubling =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_SRC_COLOR, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    // A renderer that lacks the custom mode refuses it here, not when it is composed. The answer
    // must be known before build_mask, since the two blends need different byte scales: 128 leaves
    // the picture about unchanged when doubling but halves it when multiplying.
    m_doubling = SDL_SetTextureBlendMode(m_texture, doubling) == 0;
    if (!m_doubling && SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_MOD) != 0) {
        const filter_outcome out = failed(filter_failure::blend_mode);
        destroy();
        return out;
    }
    const std::vector<uint32_t> pixels = build_mask(pool, width, height, mode, m_doubling);
    if (SDL_UpdateTexture(m_texture, nullptr, pixels.data(), width * 4) != 0) {
        const filter_outcome out = failed(filter_failure::upload);
        destroy();
        return out;
    }
    SDL_SetTextureScaleMode(m_texture, SDL_ScaleModeNearest);
    // Size and mode are recorded after the last step that can fail, so they describe a finished
    // texture.
    m_width = width;
    m_height = height;
    m_mode = mode;
    return {};
}

void filter_texture::draw(SDL_Renderer* renderer, row_pool& pool, int mode, const box& picture)
{
    const filter_outcome out = draw_checked(renderer, pool, mode, picture);
    if (!out && out.failure != filter_failure::texture)
        std::fprintf(stderr, "screen filter: %s: %s\n", failure_stage(out.failure), out.error.c_str());
}

filter_outcome filter_texture::draw_checked(SDL_Renderer* renderer, row_pool& pool, int mode, const box& picture)
{
    if (mode == filter_off)
        return {};
    // The edges are rounded, not the size, so the mask ends where the picture does: x 10.4 and
    // width 100.4 give 10 to 111, 101 pixels, while rounding the width alone would give 100.
    const int x0 = int(std::lround(picture.x)), y0 = int(std::lround(picture.y));
    const int x1 = int(std::lround(picture.x + picture.w)), y1 = int(std::lround(picture.y + picture.h));
    const int w = x1 - x0, h = y1 - y0;
    if (w < 1 || h < 1)
        return {};
    if (!m_texture || m_width != w || m_height != h || m_mode != mode)
        if (filter_outcome built = rebuild(renderer, pool, mode, w, h); !built)
            return built;

    // The mask is drawn in window pixels, outside the logical presentation.
    int logical_w = 0, logical_h = 0;
    SDL_RenderGetLogicalSize(renderer, &logical_w, &logical_h);
    if (logical_w > 0 && SDL_RenderSetLogicalSize(renderer, 0, 0) != 0) {
        std::fprintf(stderr, "screen filter: window pixel coordinates: %s\n", SDL_GetError());
        return {};
    }
    const SDL_Rect dst{x0, y0, w, h};
    filter_outcome out;
    if (SDL_RenderCopy(renderer, m_texture, nullptr, &dst) != 0)
        out = failed(filter_failure::draw);
    // Restored even after a failed copy, or later drawing would stay unscaled. The copy's error
    // text is already saved by then.
    if (logical_w > 0 && SDL_RenderSetLogicalSize(renderer, logical_w, logical_h) != 0)
        std::fprintf(stderr, "screen filter: restore logical presentation: %s\n", SDL_GetError());
    return out;
}

}  // namespace screen_filter
