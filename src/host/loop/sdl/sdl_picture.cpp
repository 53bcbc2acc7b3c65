/*
 * Puts the board's screen into an SDL window: a pass uploads the pixels, draws the texture and
 * presents it. The texture is made on demand at the board's size and dropped when the scale, shape
 * or render targets change; until the next upload nothing is drawn. Scale and shape go into the
 * shared settings first and from there to the board and the window title. Only the texture is
 * owned here; the window, renderer, board and settings must outlive the object.
 */
#include "host/loop/sdl/sdl_picture.h"

#include "host/loop/game_session.h"
#include "host/platform/letterbox.h"
#include "host/settings/app_settings.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace loop {

namespace {

constexpr const char* shape_names[] = {"auto", "4:3", "16:10", "16:9", "21:9", "32:9"};
constexpr int board_lines = 384;
constexpr float aspect_tolerance = 0.001f;

}  // namespace

sdl_picture::sdl_picture(SDL_Window* window, SDL_Renderer* renderer, loop_board& board, app_settings& settings,
                         std::string title, bool forces_4_3)
    : m_window(window),
      m_renderer(renderer),
      m_board(board),
      m_settings(settings),
      m_title(std::move(title)),
      m_forces_4_3(forces_4_3)
{
}

sdl_picture::~sdl_picture() { drop_texture(); }

// The size is reset along with the texture, so it never describes one that is gone.
void sdl_picture::drop_texture()
{
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    m_texture = nullptr;
    m_texture_width = m_texture_height = 0;
}

display_facts sdl_picture::display()
{
    display_facts d;
    SDL_DisplayMode mode;
    // A query that fails leaves its fact at the default.
    if (SDL_GetWindowDisplayMode(m_window, &mode) == 0)
        d.refresh_hz = mode.refresh_rate;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(m_renderer, &info) == 0)
        d.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    const Uint32 flags = SDL_GetWindowFlags(m_window);
    d.window_shown = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    d.keyboard_focus = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    SDL_GetRendererOutputSize(m_renderer, &d.pixel_width, &d.pixel_height);
    return d;
}

void sdl_picture::upload_frame()
{
    const bitmap_rgb32& screen = m_board.screen();
    // An empty screen keeps the previous texture, so the last picture stays up.
    if (screen.width <= 0 || screen.height <= 0)
        return;
    if (!m_texture || m_texture_width != screen.width || m_texture_height != screen.height) {
        drop_texture();
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, screen.width,
                                      screen.height);
        if (!m_texture)
            return;
        m_texture_width = screen.width;
        m_texture_height = screen.height;
        // Slot 0 counts textures created, slot 1 thousands of pixels uploaded, rounded down per
        // frame: 496 by 384 is 190464 pixels and adds 190.
        ++m_uploads[0];
    }
    // The pitch is in bytes, with rows packed at four bytes a pixel.
    SDL_UpdateTexture(m_texture, nullptr, screen.pixels.data(), screen.width * int(sizeof(uint32_t)));
    m_uploads[1] += uint32_t(uint64_t(screen.width) * uint64_t(screen.height) / 1000);
}

void sdl_picture::clear()
{
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
}

bool sdl_picture::draw_picture(std::string& error)
{
    // Having nothing uploaded yet is not an error.
    if (!m_texture)
        return true;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(m_renderer, &w, &h);
    // The box's shape comes from the board's aspect, not the texture's size: 4:3 gives 512 by 384,
    // 16:9 gives 683 by 384.
    const int logical_width = int(std::lround(board_lines * m_board.aspect()));
    const platform::rect box = platform::letterbox(w, h, logical_width, board_lines);
    const SDL_Rect dst{box.x, box.y, box.w, box.h};
    if (SDL_RenderCopy(m_renderer, m_texture, nullptr, &dst) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

bool sdl_picture::present(std::string&)
{
    SDL_RenderPresent(m_renderer);
    return true;
}

void sdl_picture::toggle_fullscreen()
{
    // The state is read from the window each time, and the desktop full-screen flag includes this
    // bit.
    const bool full = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(m_window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        std::fprintf(stderr, "display: couldn't change full screen: %s\n", SDL_GetError());
}

void sdl_picture::apply_scale(int scale)
{
    // The lower bound also keeps the division below from dividing by zero.
    m_settings.scale = std::clamp(scale, 1, 6);
    // The 3D's antialiasing draws at a multiple of the scale, 8 at most.
    const int factor = std::min(m_settings.antialiasing, 8 / m_settings.scale);
    // Scale 3 with antialiasing 4 gives min(4, 8 / 3) = 2, so the board draws at 6. At scale 5 the
    // factor is 1 and the scale is used as it is.
    m_board.set_scale(factor >= 2 ? m_settings.scale * factor : m_settings.scale);
    shape_changed();
}

void sdl_picture::set_picture_shape(int shape)
{
    m_settings.picture_shape = shape;
    // The result doesn't matter here: the title names the shape, so it is refreshed even when the
    // aspect stays the same.
    fit_aspect();
    shape_changed();
}

// Returns true only when the board's aspect was changed. Differences within the tolerance are
// ignored, so tiny rounding changes during a resize don't disturb the board.
bool sdl_picture::fit_aspect()
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(m_renderer, &w, &h);
    const float aspect = picture_aspect(m_settings.picture_shape, w, h, m_forces_4_3);
    if (std::fabs(aspect - m_board.aspect()) <= aspect_tolerance)
        return false;
    m_board.set_aspect(aspect);
    return true;
}

void sdl_picture::shape_changed()
{
    drop_texture();
    restore_title();
}

bool sdl_picture::resized() { return fit_aspect(); }

void sdl_picture::set_title(const std::string& title) { SDL_SetWindowTitle(m_window, title.c_str()); }

std::string sdl_picture::window_title() const
{
    // Keeps a setting outside the table from indexing past the six names; the setting itself isn't
    // altered.
    const int shape = std::clamp(m_settings.picture_shape, 0, 5);
    return m_title + "  " + std::to_string(m_settings.scale) + "x  " + shape_names[shape];
}

void sdl_picture::restore_title() { set_title(window_title()); }

void sdl_picture::raise_window() { SDL_RaiseWindow(m_window); }

void sdl_picture::targets_reset(bool) { drop_texture(); }

bool sdl_picture::read_output(platform::pixel_buffer& out, std::string& error)
{
    return platform::read_pixels(m_renderer, out, error);
}

platform::pixel_buffer sdl_picture::board_picture()
{
    // Taken from the board, not the renderer, so window size and letterbox bars have no effect.
    const bitmap_rgb32& screen = m_board.screen();
    platform::pixel_buffer out;
    out.width = screen.width;
    out.height = screen.height;
    out.pixels = screen.pixels;
    return out;
}

std::array<uint32_t, 2> sdl_picture::take_upload_counts()
{
    // Reading resets the counts, so each call reports what was uploaded since the previous one.
    const std::array<uint32_t, 2> counts = m_uploads;
    m_uploads = {};
    return counts;
}

}  // namespace loop
