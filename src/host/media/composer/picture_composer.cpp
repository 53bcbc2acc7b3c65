/*
 * Puts a picture's parts together on an SDL renderer, in a texture of its own. After init,
 * compose_parts brings the layers into slot textures and runs the commands into m_composed;
 * downscale and read_back work from that texture, so they need a composed picture first.
 * upload_picture fills a spare texture band by band over several calls, and upload_layer swaps it
 * into a slot once a layer with the same identity arrives. Work on other render targets ends by
 * setting the caller's target again.
 */
#include "host/media/composer/picture_composer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace composer {

namespace {

void destroy(SDL_Texture*& texture)
{
    if (texture)
        SDL_DestroyTexture(texture);
    // Clearing the caller's pointer makes a second destroy harmless and lets the null checks
    // elsewhere mean "has to be made".
    texture = nullptr;
}

SDL_Rect whole(int w, int h) { return {0, 0, w, h}; }

}  // namespace

picture_composer::~picture_composer() { release(); }

bool picture_composer::init(SDL_Renderer* renderer, const char* cv_gpu_max)
{
    SDL_RendererInfo info;
    // Refusing leaves m_renderer unset by this call; compose_parts and upload_picture check it
    // before they do anything.
    if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || !*info.name ||
        std::strcmp(info.name, "software") == 0)
        return false;
    m_renderer = renderer;
    // The smaller side serves as the limit for both. A limit of 0 or below means none, as the size
    // checks run only above 0; cv_gpu_max text without a leading number also ends up as 0.
    m_max_texture = std::min(info.max_texture_width, info.max_texture_height);
    if (cv_gpu_max)
        m_max_texture = std::atoi(cv_gpu_max);
    // colour = source x (1 - source alpha) + destination x source alpha:
    // the layer's top byte is how much of the picture below shows through.
    m_blend = int(SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDFACTOR_SRC_ALPHA,
                                             SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE,
                                             SDL_BLENDOPERATION_ADD));
    return true;
}

SDL_Texture* picture_composer::make_texture(int access, int width, int height)
{
    SDL_Texture* t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, access, width, height);
    if (t)
        ++m_textures_made;
    return t;
}

void picture_composer::drop_textures()
{
    for (slot& s : m_slots) {
        destroy(s.texture);
        // The size and identity go with the texture, so that no later upload takes the slot for
        // filled.
        s = {};
    }
    destroy(m_preload.texture);
    m_preload = {};
    m_preload_rows = 0;
    destroy(m_composed);
    destroy(m_reduced);
    destroy(m_half);
    m_composed_width = m_composed_height = m_reduced_width = m_reduced_height = m_half_width = m_half_height = 0;
}

bool picture_composer::ensure_target(SDL_Texture*& texture, int& w, int& h, int width, int height, bool linear)
{
    if (!texture || w != width || h != height) {
        destroy(texture);
        texture = make_texture(SDL_TEXTUREACCESS_TARGET, width, height);
        // The recorded size is left alone on failure, but the texture is null by now, so the next
        // call tries again.
        if (!texture)
            return false;
        w = width;
        h = height;
        // Copies of this texture must replace what they cover; its alpha is left over from
        // composing and means nothing there.
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    }
    // Set on every call, since a kept texture may be asked for with the other filter.
    SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return true;
}

bool picture_composer::upload_layer(int index, const layer_picture& picture, const gpu_parts& parts)
{
    slot& s = m_slots[std::size_t(index)];
    // A preload that holds this picture whole takes the slot's place.
    if (m_preload.texture && m_preload.identity == picture.identity && m_preload_rows >= picture.height &&
        m_preload.width == picture.width && m_preload.height == picture.height && s.identity != picture.identity) {
        // The slot's old texture becomes the spare one and is reused if the next preloaded picture
        // has its size. Clearing the identity and row count keeps its old contents from passing
        // for a finished preload.
        std::swap(s, m_preload);
        m_preload.identity = -1;
        m_preload_rows = 0;
        return true;
    }
    bool fresh = false;
    if (!s.texture || s.width != picture.width || s.height != picture.height) {
        destroy(s.texture);
        s.texture = make_texture(SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height);
        if (!s.texture)
            return false;
        SDL_SetTextureBlendMode(s.texture, SDL_BlendMode(m_blend));
        SDL_SetTextureScaleMode(s.texture, SDL_ScaleModeNearest);
        s.width = picture.width;
        s.height = picture.height;
        s.identity = -1;
        // A new texture has no contents yet, so the 3D layer can't make do with its changed
        // rectangles.
        fresh = true;
    }
    // The stride counts 4-byte pixels and may exceed the width; SDL wants bytes.
    const int pitch = picture.stride * 4;
    if (index == layer_3d && !fresh && !parts.whole_3d_changed) {
        for (const change_rect& r : parts.changed_3d) {
            // Rectangles may reach past the picture: columns -5 to 20 become 0 to 20, and one
            // wholly outside is skipped.
            const int x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
            const int x1 = std::min(r.x1, picture.width), y1 = std::min(r.y1, picture.height);
            if (x1 <= x0 || y1 <= y0)
                continue;
            const SDL_Rect area{x0, y0, x1 - x0, y1 - y0};
            // The pointer starts at the rectangle's top left pixel, while the pitch still steps
            // over whole picture rows.
            SDL_UpdateTexture(s.texture, &area, picture.pixels + std::size_t(y0) * std::size_t(picture.stride) + x0,
                              pitch);
            m_bytes_uploaded += uint64_t(area.w) * uint64_t(area.h);
        }
    } else if (index == layer_3d || s.identity != picture.identity) {
        // The 3D layer goes up whole here whatever its identity; the others only when the identity
        // changed, so a layer that stands still costs no upload.
        SDL_UpdateTexture(s.texture, nullptr, picture.pixels, pitch);
        m_bytes_uploaded += uint64_t(picture.width) * uint64_t(picture.height);
    }
    s.identity = picture.identity;
    return true;
}

bool picture_composer::draw_commands(const gpu_parts& parts, int width, int height)
{
    for (const draw_command& c : parts.commands) {
        // The clip stays set in the renderer between draws, so each command either sets its own or
        // removes the previous one's.
        if (c.clip_x0 > 0 || c.clip_x1 < width) {
            const SDL_Rect clip{c.clip_x0, 0, c.clip_x1 - c.clip_x0, height};
            SDL_RenderSetClipRect(m_renderer, &clip);
        } else {
            SDL_RenderSetClipRect(m_renderer, nullptr);
        }
        const SDL_FRect dst{c.destination.x, c.destination.y, c.destination.w, c.destination.h};
        if (c.layer < 0) {
            // Fills replace what is below, without blending.
            SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(m_renderer, Uint8(c.colour >> 16), Uint8(c.colour >> 8), Uint8(c.colour), 255);
            SDL_RenderFillRectF(m_renderer, &dst);
            continue;
        }
        if (c.layer == layer_3d && parts.gpu3d_texture >= 0) {
            SDL_SetError("no texture for the GPU's 3D");
            return false;
        }
        if (c.layer >= part_layers || !m_slots[std::size_t(c.layer)].texture)
            continue;
        // SDL takes the source rectangle in whole pixels, so it is rounded; the destination keeps
        // its fractions.
        const SDL_Rect src{int(std::lround(c.source.x)), int(std::lround(c.source.y)), int(std::lround(c.source.w)),
                           int(std::lround(c.source.h))};
        SDL_RenderCopyF(m_renderer, m_slots[std::size_t(c.layer)].texture, &src, &dst);
    }
    SDL_RenderSetClipRect(m_renderer, nullptr);
    return true;
}

bool picture_composer::compose_parts(const gpu_parts& parts, int width, int height, bool linear)
{
    if (!m_renderer) {
        SDL_SetError("the composer has no renderer");
        return false;
    }
    // Sizes are checked before any texture is touched, so a refused picture leaves the last
    // composed one as it was.
    if (m_max_texture > 0) {
        for (const layer_picture& l : parts.layers)
            if (l.pixels && (l.width > m_max_texture || l.height > m_max_texture)) {
                SDL_SetError("a %dx%d part is larger than this GPU's %d", l.width, l.height, m_max_texture);
                return false;
            }
        if (std::max(width, height) > m_max_texture) {
            SDL_SetError("a %dx%d picture is larger than this GPU's %d", width, height, m_max_texture);
            return false;
        }
    }
    // A new picture size drops the slots and the preload too, not just the target; a half-filled
    // preload starts over.
    if (m_composed && (m_composed_width != width || m_composed_height != height))
        drop_textures();
    if (!ensure_target(m_composed, m_composed_width, m_composed_height, width, height, linear))
        return false;
    for (int i = 0; i < part_layers; ++i) {
        const layer_picture& l = parts.layers[std::size_t(i)];
        if (l.pixels && !upload_layer(i, l, parts))
            return false;
    }
    SDL_Texture* previous = SDL_GetRenderTarget(m_renderer);
    if (SDL_SetRenderTarget(m_renderer, m_composed) != 0)
        return false;
    const bool drawn = draw_commands(parts, width, height);
    // The message is saved because switching the target back may replace SDL's error text.
    const std::string error = drawn ? "" : SDL_GetError();
    const bool restored = SDL_SetRenderTarget(m_renderer, previous) == 0;
    if (!drawn)
        SDL_SetError("%s", error.c_str());
    // A target that couldn't be put back counts as failure too, since the caller's next drawing
    // would go to the wrong place.
    return drawn && restored;
}

bool picture_composer::downscale(int n, int width, int height)
{
    if (!m_composed || n < 2)
        return false;
    if (!ensure_target(m_reduced, m_reduced_width, m_reduced_height, width, height, true))
        return false;
    // The composed texture's filter was the choice of compose_parts' caller; it is linear only for
    // this reduction and put back afterwards.
    SDL_ScaleMode own = SDL_ScaleModeNearest;
    SDL_GetTextureScaleMode(m_composed, &own);
    SDL_SetTextureScaleMode(m_composed, SDL_ScaleModeLinear);
    SDL_Texture* previous = SDL_GetRenderTarget(m_renderer);
    bool ok = true;
    const SDL_Rect out = whole(width, height);
    // For a 1920 wide picture and a width of 640, m_half is 1280 wide: a step of 3/2, then one of
    // 2.
    if (n == 3) {
        // Two linear halvings of 3/2 each sample every source pixel; one
        // linear step of 3 would skip a third of them.
        ok = ensure_target(m_half, m_half_width, m_half_height, 2 * width, 2 * height, true) &&
             SDL_SetRenderTarget(m_renderer, m_half) == 0 && SDL_RenderCopy(m_renderer, m_composed, nullptr, nullptr) == 0 &&
             SDL_SetRenderTarget(m_renderer, m_reduced) == 0 && SDL_RenderCopy(m_renderer, m_half, nullptr, &out) == 0;
    } else {
        ok = SDL_SetRenderTarget(m_renderer, m_reduced) == 0 &&
             SDL_RenderCopy(m_renderer, m_composed, nullptr, &out) == 0;
    }
    SDL_SetTextureScaleMode(m_composed, own);
    // The target is restored in the left operand, so an earlier failure in ok can't skip it.
    return (SDL_SetRenderTarget(m_renderer, previous) == 0) && ok;
}

void picture_composer::upload_picture(const layer_picture& picture, int budget)
{
    if (!m_renderer || !picture.pixels || picture.width < 1 || picture.height < 1)
        return;
    if (m_max_texture > 0 && (picture.width > m_max_texture || picture.height > m_max_texture))
        return;
    if (!m_preload.texture || m_preload.width != picture.width || m_preload.height != picture.height) {
        destroy(m_preload.texture);
        m_preload.texture = make_texture(SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height);
        if (!m_preload.texture)
            return;
        SDL_SetTextureBlendMode(m_preload.texture, SDL_BlendMode(m_blend));
        SDL_SetTextureScaleMode(m_preload.texture, SDL_ScaleModeNearest);
        m_preload.width = picture.width;
        m_preload.height = picture.height;
        m_preload.identity = -1;
    }
    // A new picture reuses the texture but starts at row 0. Rows of the old one may remain below;
    // upload_layer doesn't take the texture until the count reaches the full height.
    if (m_preload.identity != picture.identity) {
        m_preload.identity = picture.identity;
        m_preload_rows = 0;
    }
    // The budget counts pixels for one call: 100000 at a width of 1920 gives 52 rows, so 1080 rows
    // take 21 calls. At least one row goes up even on a tiny budget, and a finished picture leaves
    // 0.
    const int rows = std::min(std::max(1, budget / picture.width), picture.height - m_preload_rows);
    if (rows <= 0)
        return;
    const SDL_Rect band{0, m_preload_rows, picture.width, rows};
    // The bands come from separate calls, so the pixels must stay the same for as long as the
    // identity does.
    SDL_UpdateTexture(m_preload.texture, &band, picture.pixels + std::size_t(m_preload_rows) * std::size_t(picture.stride),
                      picture.stride * 4);
    m_bytes_uploaded += uint64_t(picture.width) * uint64_t(rows);
    m_preload_rows += rows;
}

bool picture_composer::read_back(std::vector<uint32_t>& out)
{
    if (!m_composed)
        return false;
    SDL_Texture* previous = SDL_GetRenderTarget(m_renderer);
    if (SDL_SetRenderTarget(m_renderer, m_composed) != 0)
        return false;
    out.assign(std::size_t(m_composed_width) * std::size_t(m_composed_height), 0);
    const SDL_Rect area = whole(m_composed_width, m_composed_height);
    const bool read = SDL_RenderReadPixels(m_renderer, &area, SDL_PIXELFORMAT_ARGB8888, out.data(),
                                           m_composed_width * 4) == 0;
    const std::string error = read ? "" : SDL_GetError();
    SDL_SetRenderTarget(m_renderer, previous);
    if (!read) {
        SDL_SetError("%s", error.c_str());
        return false;
    }
    // The top byte is cleared to match the words compose_cpu produces; otherwise equal colours
    // would compare as different.
    for (uint32_t& p : out)
        p &= 0xFFFFFFu;
    return true;
}

}  // namespace composer
