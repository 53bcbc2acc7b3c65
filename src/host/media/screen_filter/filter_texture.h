#pragma once

// The screen filter on SDL2's renderer: the mask texture, rebuilt only when
// the letterboxed picture's size in window pixels or the filter mode
// changes, drawn over the picture with the doubling blend (2 x mask x
// picture; the multiply blend where the renderer refuses it).

#include <string>

struct SDL_Renderer;
struct SDL_Texture;
class row_pool;

namespace screen_filter {

struct box {
    float x = 0, y = 0, w = 0, h = 0;
};

// Where drawing the mask failed, with SDL's error.
enum class filter_failure { none, texture, blend_mode, upload, draw };
struct filter_outcome {
    filter_failure failure = filter_failure::none;
    std::string error;
    explicit operator bool() const { return failure == filter_failure::none; }
};
// "texture", "blend mode", "upload", "draw".
const char* failure_stage(filter_failure failure);

class filter_texture {
public:
    filter_texture() = default;
    ~filter_texture();
    filter_texture(const filter_texture&) = delete;
    filter_texture& operator=(const filter_texture&) = delete;

    // Draws the mask over `picture` (the letterboxed picture in window
    // pixels); mode 0 draws nothing. Failures skip the filter for this
    // frame with a "screen filter:" line.
    void draw(SDL_Renderer* renderer, row_pool& pool, int mode, const box& picture);
    // The same, telling the caller where it failed (nothing is logged).
    filter_outcome draw_checked(SDL_Renderer* renderer, row_pool& pool, int mode, const box& picture);
    // Dropped on a render device reset and at shutdown.
    void destroy();

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool doubling() const { return m_doubling; }

private:
    filter_outcome rebuild(SDL_Renderer* renderer, row_pool& pool, int mode, int width, int height);

    SDL_Texture* m_texture = nullptr;
    int m_width = 0, m_height = 0, m_mode = 0;
    bool m_doubling = false;
};

}  // namespace screen_filter
