#pragma once

// The picture composer on SDL2's renderer: the layer pictures live in
// textures that are uploaded again only when their identity changes (the
// 3D layer only in its changed rectangles), the commands draw them with
// the transparency blend into `composed` at the picture's size, and a
// supersampled picture is reduced on the GPU. SDL2's renderer runs no
// fragment shaders, so the 3D's edge pass is not offered here; "Low"
// antialiasing keeps the board's own edge smoothing.

#include "host/media/composer/gpu_parts.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace composer {

class picture_composer {
public:
    picture_composer() = default;
    ~picture_composer();
    picture_composer(const picture_composer&) = delete;
    picture_composer& operator=(const picture_composer&) = delete;

    // False for a renderer named "software" or without a name. `max_texture`
    // comes from the renderer (CV_GPU_MAX overrides it; 0 = not reported).
    bool init(SDL_Renderer* renderer, const char* cv_gpu_max);
    // No edge pass on SDL2's renderer.
    bool init_edge_pass() { return false; }

    // Composes into `composed`; false with the reason in SDL's error.
    bool compose_parts(const gpu_parts& parts, int width, int height, bool linear);
    // `composed` reduced by N (2 or 3) into `reduced` (width x height).
    bool downscale(int n, int width, int height);
    // Fills the preload texture from a layer picture in bands of at most
    // `budget` pixels a call.
    void upload_picture(const layer_picture& picture, int budget);
    // `composed` as 0x00RRGGBB words.
    bool read_back(std::vector<uint32_t>& out);

    void drop_textures();
    void release() { drop_textures(); }

    SDL_Texture* composed() const { return m_composed; }
    SDL_Texture* reduced() const { return m_reduced; }
    int max_texture() const { return m_max_texture; }
    uint64_t bytes_uploaded() const { return m_bytes_uploaded; }
    uint64_t textures_made() const { return m_textures_made; }

private:
    struct slot {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
        int64_t identity = -1;
    };
    SDL_Texture* make_texture(int access, int width, int height);
    bool ensure_target(SDL_Texture*& texture, int& w, int& h, int width, int height, bool linear);
    bool upload_layer(int index, const layer_picture& picture, const gpu_parts& parts);
    bool draw_commands(const gpu_parts& parts, int width, int height);

    SDL_Renderer* m_renderer = nullptr;
    int m_max_texture = 0;
    int m_blend = 0;  // SDL_BlendMode
    SDL_Texture* m_composed = nullptr;
    int m_composed_width = 0, m_composed_height = 0;
    SDL_Texture* m_reduced = nullptr;
    int m_reduced_width = 0, m_reduced_height = 0;
    SDL_Texture* m_half = nullptr;
    int m_half_width = 0, m_half_height = 0;
    std::array<slot, part_layers> m_slots;
    slot m_preload;
    int m_preload_rows = 0;
    uint64_t m_bytes_uploaded = 0;
    uint64_t m_textures_made = 0;
};

}  // namespace composer
