#pragma once

// The texture the window presents: the board's picture at output size,
// ARGB8888 streaming, blend mode none (the board's top byte is ignored),
// linear scaling when the board draws above 1x. A supersampled picture is
// downscaled straight into the locked texture; when it can't be locked it
// goes through a reused buffer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct bitmap_rgb32;
class row_pool;

namespace frame_textures {

class frame_texture {
public:
    frame_texture() = default;
    ~frame_texture();
    frame_texture(const frame_texture&) = delete;
    frame_texture& operator=(const frame_texture&) = delete;

    // A new black texture of width x height; the old one goes first. False
    // with SDL's error.
    bool create(SDL_Renderer* renderer, int width, int height, bool linear, std::string& error);
    void destroy();

    // The board's picture (drawn N times the output size) into the texture;
    // `finish`, when given, works on the output-size pixels (stride in
    // pixels) before they reach the texture.
    using finish_pass = std::function<void(uint32_t* pixels, int stride)>;
    void upload(row_pool& pool, const bitmap_rgb32& board, int n, const finish_pass& finish = {});
    // The picture at output size as 0x00RRGGBB words: the board's own
    // bitmap at N = 1, else the reused buffer.
    const uint32_t* output_picture(row_pool& pool, const bitmap_rgb32& board, int n);

    SDL_Texture* texture() const { return m_texture; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    SDL_Texture* m_texture = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_buffer;
};

}  // namespace frame_textures
