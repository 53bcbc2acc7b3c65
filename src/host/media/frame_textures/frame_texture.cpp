/*
 * Owns one streaming texture and refills it from the board's picture. After a successful create,
 * each upload either reduces straight into the locked texture or prepares the pixels in memory and
 * hands them to SDL. SDL counts a row's pitch in bytes while the strides here count 4-byte pixels,
 * hence the divisions and multiplications by 4.
 */
#include "host/media/frame_textures/frame_texture.h"

#include "core/common/bitmap.h"
#include "host/media/frame_textures/downscale.h"

#include <SDL.h>

namespace frame_textures {

frame_texture::~frame_texture() { destroy(); }

void frame_texture::destroy()
{
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    m_texture = nullptr;
    m_width = m_height = 0;
}

bool frame_texture::create(SDL_Renderer* renderer, int width, int height, bool linear, std::string& error)
{
    // The old texture goes before the checks, so a failed create leaves none and upload then does
    // nothing.
    destroy();
    if (width < 1 || height < 1) {
        error = "no picture size";
        return false;
    }
    m_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!m_texture) {
        error = SDL_GetError();
        return false;
    }
    m_width = width;
    m_height = height;
    SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
    // SDL leaves a new texture's contents undefined, so it is cleared before it can be shown.
    const std::vector<uint32_t> black(std::size_t(width) * std::size_t(height), 0);
    SDL_UpdateTexture(m_texture, nullptr, black.data(), width * 4);
    SDL_SetTextureScaleMode(m_texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return true;
}

void frame_texture::upload(row_pool& pool, const bitmap_rgb32& board, int n, const finish_pass& finish)
{
    // A larger board is accepted, but a smaller one would be read past its end: a 252 x 144
    // texture at n = 2 needs at least 504 x 288.
    if (!m_texture || board.width < m_width * n || board.height < m_height * n)
        return;
    if (n > 1) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(m_texture, nullptr, &pixels, &pitch) == 0) {
            uint32_t* out = static_cast<uint32_t*>(pixels);
            // Locked memory need not hold the old picture, which is fine because every output
            // pixel is written here before `finish` sees it. The pitch can exceed the width.
            downscale_frame(pool, n, m_width, m_height, board, out, pitch / 4);
            if (finish)
                finish(out, pitch / 4);
            SDL_UnlockTexture(m_texture);
            return;
        }
    }
    const uint32_t* picture = output_picture(pool, board, n);
    int stride = n > 1 ? m_width : board.width;
    if (finish) {
        if (n <= 1) {
            // The board is const, so `finish` gets a copy, still at the board's own stride. Above
            // n = 1, output_picture has already filled this buffer.
            m_buffer.assign(board.pixels.begin(), board.pixels.end());
            picture = m_buffer.data();
        }
        finish(m_buffer.data(), stride);
    }
    SDL_UpdateTexture(m_texture, nullptr, picture, stride * 4);
}

// At n = 1 the rows are board.width apart, otherwise m_width. The buffer's contents last until the
// next call or upload that reuses it.
const uint32_t* frame_texture::output_picture(row_pool& pool, const bitmap_rgb32& board, int n)
{
    if (n <= 1)
        return board.pixels.data();
    m_buffer.resize(std::size_t(m_width) * std::size_t(m_height));
    downscale_frame(pool, n, m_width, m_height, board, m_buffer.data(), m_width);
    return m_buffer.data();
}

}  // namespace frame_textures
