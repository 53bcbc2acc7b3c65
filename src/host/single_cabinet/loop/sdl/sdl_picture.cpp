/*
 * Takes the board's picture to the SDL window and applies the player's display settings to it. A
 * picture is drawn first, composed on the renderer or whole by the board; upload_frame then
 * settles which texture is shown, and clear, draw_picture and present put it into the window. A
 * composed texture waits in m_composed_pending until the upload moves it to m_composed. Changes of
 * scale or shape go to the board first, then rebuild the frame texture and the title, and ask for
 * a redraw last.
 */
#include "host/single_cabinet/loop/sdl/sdl_picture.h"

#include "core/workers/row_pool.h"
#include "host/media/frame_textures/downscale.h"
#include "host/media/frame_textures/render_scale.h"
#include "host/games/game_host/game_host.h"
#include "host/single_cabinet/loop/game_session.h"
#include "host/single_cabinet/loop/sdl/picture_composition.h"
#include "host/system/platform/letterbox.h"
#include "host/system/platform/window_gone.h"
#include "host/media/renderer_choice/gpu3d_choice.h"
#include "host/media/renderer_choice/render_state.h"
#include "host/user_data/settings/app_settings.h"
#include "host/single_cabinet/window/display_log.h"
#include "host/single_cabinet/window/presentation.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace loop {

namespace {

// The board's picture and the letterboxed box it is drawn into.
platform::rect picture_box(SDL_Renderer* renderer, float aspect)
{
    // The sizes start at zero, so a failed query does not hand the letterbox uninitialised
    // numbers.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    return platform::letterbox(w, h, window::logical_width(aspect), window::logical_height);
}

void log_line(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

// m_drawn_at has to match the factor the board really draws at: set_scale is skipped whenever the
// wanted factor equals it.
sdl_picture::sdl_picture(SDL_Window* window, SDL_Renderer* renderer, loop_board& board, app_settings& settings,
                         std::string title, bool forces_4_3)
    : m_window(window),
      m_renderer(renderer),
      m_board(board),
      m_settings(settings),
      m_title(std::move(title)),
      m_forces_4_3(forces_4_3),
      // The start-up has the board drawing at the settings' factor already.
      m_drawn_at(frame_textures::drawn_at_factor(settings.scale, settings.antialiasing)),
      m_sdl_window_system(window),
      m_low_antialiasing(settings.antialiasing == 0)
{
}

sdl_picture::~sdl_picture() { release(); }

// The composed textures belong to the composer, so their pointers are only cleared. m_released
// then keeps upload_frame and recreate_frame_texture from making a texture again. The destructor
// calls this too, so it may run twice.
void sdl_picture::release()
{
    m_composed = m_composed_pending = nullptr;
    m_frame.destroy();
    m_filter.destroy();
    m_colour.release();
    m_frame_wanted = false;
    m_released = true;
}

display_facts sdl_picture::display()
{
    display_facts d;
    SDL_DisplayMode mode;
    // A query that fails leaves the field at the default of display_facts.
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

void sdl_picture::note_event(const SDL_Event& event)
{
    window::log_display_event(event, m_window, m_renderer, m_frames_to_log);
}

void sdl_picture::note_stage(const char* stage) { window::log_display_frame(m_frames_to_log, stage, m_window); }

// The ratio between the size the board draws at and the size that is shown. At 2, a board screen
// 1280 pixels wide ends up as a 640 pixel picture.
int sdl_picture::supersampling() const
{
    return frame_textures::supersampling_factor(
        frame_textures::drawn_at_factor(m_settings.scale, m_settings.antialiasing), m_settings.scale);
}

void sdl_picture::recreate_frame_texture()
{
    if (m_released)
        return;
    m_frame_wanted = false;
    m_composed = m_composed_pending = nullptr;
    if (m_joins.composition)
        m_joins.composition->drop_textures();
    // The fit works through two callbacks: the first puts the board at a candidate factor and
    // reports the screen size that gives, the second tries to create a texture of the size asked
    // for. The board therefore stays at the last factor tried, which m_drawn_at records.
    const frame_textures::fitted_scale fit = frame_textures::fit_frame_texture(
        m_settings.scale, m_settings.antialiasing,
        [this](int drawn_at) {
            if (drawn_at != m_drawn_at) {
                m_board.set_scale(drawn_at);
                m_drawn_at = drawn_at;
            }
            const bitmap_rgb32& screen = m_board.screen();
            return frame_textures::board_size_t{screen.width, screen.height};
        },
        [this](int w, int h, std::string& error) { return m_frame.create(m_renderer, w, h, m_drawn_at > 1, error); },
        log_line);
    // The fitted scale can differ from the player's. It is compared before the setting is
    // overwritten, so that the changed value is marked for saving.
    if (fit.scale != m_settings.scale && m_settings_changed)
        *m_settings_changed = true;
    m_settings.scale = fit.scale;
    ++m_uploads[0];
}

bool sdl_picture::composes() const
{
    // The colour pass runs on the CPU over the frame texture, so a picture
    // that needs it is drawn by the board.
    return m_joins.composition && m_joins.composition->composes_at(m_drawn_at) &&
           !screen_filter::colour_pass_needed(m_settings.crt_colours, m_settings.brightness, m_settings.gamma);
}

void sdl_picture::compose(const composer::board_picture& picture, double moment)
{
    picture_composition* composition = m_joins.composition;
    composition->preload_sky(m_drawn_at);
    const bitmap_rgb32& screen = m_board.screen();
    // The board's screen is n times the output in each direction, so dividing by n gives the size
    // to reduce to.
    const int n = supersampling();
    m_moment = moment;
    m_composed_pending = composition->draw(m_drawn_at, n, screen.width / n, screen.height / n, picture);
}

bool sdl_picture::draw_board_picture()
{
    if (!composes())
        return false;
    // True even when the composition fell back, since the board's bitmap then holds the whole
    // picture and nothing is left to draw. The -1 stands for no moment.
    compose({}, -1.0);
    return true;
}

// Answers where the picture is: board means nothing was drawn here, composed means a texture waits
// for the upload, and drawn means the board's bitmap already holds the whole picture.
picture_route sdl_picture::compose_smoothed(double moment, bool held)
{
    // Whoever draws it, this picture replaces one composed earlier and not
    // yet shown.
    m_composed_pending = nullptr;
    if (!composes())
        return picture_route::board;
    // A held picture takes the newest frame's own position; otherwise the moment is turned into
    // one between logic frames.
    const double position = held ? m_board.newest_render_position() : m_board.render_position_at(moment);
    compose({true, position, !held}, moment);
    return m_composed_pending ? picture_route::composed : picture_route::drawn;
}

picture_route sdl_picture::draw_smoothed_picture(double moment) { return compose_smoothed(moment, false); }

picture_route sdl_picture::draw_held_picture()
{
    // The held picture is the newest logic frame itself.
    return compose_smoothed(double(m_board.newest_logic_frame()), true);
}

void sdl_picture::upload_frame()
{
    if (m_released)
        return;
    if (m_joins.choice)
        m_joins.choice->gpu_failed_at_run_time();
    // A composed picture is shown as it is; any other upload (a redraw of
    // a stopped picture) shows the frame texture again.
    m_composed = m_composed_pending;
    m_composed_pending = nullptr;
    // Leaving here keeps m_frame_wanted as it is, so a rebuild asked for meanwhile happens at the
    // next upload from the bitmap.
    if (m_composed)
        return;
    const bitmap_rgb32& screen = m_board.screen();
    if (screen.width <= 0 || screen.height <= 0)
        return;
    const int n = supersampling();
    // Besides an explicit request, a board screen that changed size forces a new texture: a 1280
    // wide screen at n = 2 needs a texture 640 wide.
    if (m_frame_wanted || m_frame.width() != screen.width / n || m_frame.height() != screen.height / n)
        recreate_frame_texture();
    if (!m_frame.texture())
        return;
    const int preset = m_settings.crt_colours, brightness = m_settings.brightness, gamma = m_settings.gamma;
    // Left empty when the settings need no colour change, so that the upload has no extra pass to
    // run.
    frame_textures::frame_texture::finish_pass colours;
    if (screen_filter::colour_pass_needed(preset, brightness, gamma))
        colours = [&](uint32_t* pixels, int stride) {
            m_colour.apply(row_pool::shared(), pixels, m_frame.width(), m_frame.height(), stride, preset, brightness,
                           gamma);
        };
    // Screen and factor are asked for again, because recreating the texture may have changed the
    // board's scale and the setting.
    m_frame.upload(row_pool::shared(), m_board.screen(), supersampling(), colours);
    // Counted in thousands of pixels, remainder dropped: 640 by 480 is 307200 and adds 307. The
    // 64-bit product keeps large sizes from overflowing.
    m_uploads[1] += uint32_t(uint64_t(m_frame.width()) * uint64_t(m_frame.height()) / 1000);
}

void sdl_picture::clear()
{
    // What is drawn for a window waits for the present, or for the end's
    // release of a texture it uses, to be drawn into it: nothing is queued
    // for a window that is gone.
    if (window_gone())
        return;
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
}

bool sdl_picture::draw_picture(std::string& error)
{
    // A composed picture goes before the frame texture, which may still hold an older one.
    SDL_Texture* shown = m_composed ? m_composed : m_frame.texture();
    // Nothing to show is not an error: true is returned and the window keeps what clear() left.
    if (!shown || window_gone())
        return true;
    const platform::rect box = picture_box(m_renderer, m_board.aspect());
    const SDL_Rect dst{box.x, box.y, box.w, box.h};
    if (SDL_RenderCopy(m_renderer, shown, nullptr, &dst) != 0) {
        error = SDL_GetError();
        return false;
    }
    // Drawn after the copy and into the same box, so the filter lies over the picture and not over
    // the black borders.
    m_filter.draw(m_renderer, row_pool::shared(), m_settings.screen_filter,
                  {float(box.x), float(box.y), float(box.w), float(box.h)});
    return true;
}

bool sdl_picture::window_gone() { return platform::window_gone(m_window); }

bool sdl_picture::present(std::string&)
{
    // Asked at the last moment: showing the picture draws what was queued
    // for it into the window.
    if (window_gone())
        return true;
    SDL_RenderPresent(m_renderer);
    // Counts down the frames that are logged after a display change; at zero the per-frame logging
    // has run out.
    if (m_frames_to_log > 0)
        --m_frames_to_log;
    return true;
}

void sdl_picture::toggle_fullscreen()
{
    if (window_gone()) {
        std::fputs("display: no fullscreen change: the window was destroyed\n", stderr);
        return;
    }
    const bool on = window::press_enters(*m_window_system, m_fullscreen, "fullscreen");
    // Set before the change is requested, so that events arriving during it are logged with the
    // full count.
    m_frames_to_log = window::display_log_frames;
    window::log_display_state(on ? "enter fullscreen: request" : "leave fullscreen: request", m_window, m_renderer);
    const bool changed = window::set_fullscreen_or_desktop(*m_window_system, m_fullscreen, on, "fullscreen");
    // Told before the result is looked at, since a failed change may have kept the loop waiting as
    // well.
    if (m_joins.window_waited)
        m_joins.window_waited();
    if (!changed) {
        std::fprintf(stderr, "display: fullscreen change failed: %s\n", m_window_system->error().c_str());
        return;
    }
    // Stored only once the change went through. A sync that fails below is logged but does not
    // take the setting back.
    m_settings.fullscreen = on;
    settings_changed();
    window::log_display_state("fullscreen change returned; syncing", m_window, m_renderer);
    if (!m_window_system->sync())
        std::fprintf(stderr, "display: SDL_SyncWindow failed: %s\n", m_window_system->error().c_str());
    window::log_display_state("SDL_SyncWindow returned", m_window, m_renderer);
}

void sdl_picture::settings_changed()
{
    if (m_settings_changed)
        *m_settings_changed = true;
}

void sdl_picture::apply_scale(int scale)
{
    if (m_joins.reset_timing)
        m_joins.reset_timing();
    settings_changed();
    // Out-of-range requests are clamped: 0 becomes 1 and 9 becomes 6.
    m_settings.scale = std::clamp(scale, 1, 6);
    const int drawn_at = frame_textures::drawn_at_factor(m_settings.scale, m_settings.antialiasing);
    // Scale and antialiasing together give the drawn-at factor, so a change of either may leave it
    // the same, and the board is then left alone.
    if (drawn_at != m_drawn_at) {
        m_board.set_scale(drawn_at);
        m_drawn_at = drawn_at;
    }
    const bool low = m_settings.antialiasing == 0;
    // The antialiasing setting already has its new value here, so the old state has to come from
    // m_low_antialiasing. The callback runs only when the setting moves to or from 0.
    if (low != m_low_antialiasing && m_joins.low_antialiasing_changed)
        m_joins.low_antialiasing_changed();
    m_low_antialiasing = low;
    // Smoothing is asked for at every frame rate setting except 30.
    if (m_joins.set_smoothing)
        m_joins.set_smoothing(m_settings.fps != 30);
    // Auto's finding is kept per scale and antialiasing.
    if (m_joins.choice)
        m_joins.choice->choose_gpu3d_backend("a new scale or antialiasing");
    shape_changed();
    if (m_joins.redraw_stopped)
        m_joins.redraw_stopped();
    log_render_state("the player's scale or antialiasing");
}

void sdl_picture::set_picture_shape(int shape)
{
    m_settings.picture_shape = shape;
    settings_changed();
    if (m_joins.reset_timing)
        m_joins.reset_timing();
    // A host may need the game reset for the new shape. This loop's reset
    // does not lay the picture out, so the new shape is laid out after it.
    if (m_joins.host && m_joins.host->picture_shape_changed(window::picture_shape(shape).aspect) &&
        m_joins.reset_game)
        m_joins.reset_game();
    // The board gets its new aspect before the texture is rebuilt, because the texture is sized
    // from the board's screen.
    fit_aspect();
    shape_changed();
    if (m_joins.redraw_stopped)
        m_joins.redraw_stopped();
}

void sdl_picture::log_render_state(const char* reason)
{
    renderer_choice::render_state s;
    s.scale = m_settings.scale;
    s.drawn_at = m_drawn_at;
    s.antialiasing = m_settings.antialiasing;
    s.shape_label = window::picture_shape(m_settings.picture_shape).label;
    s.renderer_label = m_joins.choice ? m_joins.choice->renderer_label() : "CPU";
    s.composed_on_gpu = m_joins.composition && m_joins.composition->composes_at(m_drawn_at);
    SDL_RendererInfo info;
    const bool have_info = SDL_GetRendererInfo(m_renderer, &info) == 0;
    s.renderer_name = have_info && info.name ? info.name : "?";
    // Without renderer facts vsync is logged as 0 and the name as a question mark.
    s.vsync = have_info && (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
    s.fps = m_settings.fps;
    s.interpolated = m_joins.interpolated && m_joins.interpolated();
    SDL_DisplayMode mode;
    s.screen_hz = SDL_GetWindowDisplayMode(m_window, &mode) == 0 ? mode.refresh_rate : 0;
    SDL_GetWindowSizeInPixels(m_window, &s.window_width, &s.window_height);
    log_line(renderer_choice::render_state_line(reason, s));
}

std::string sdl_picture::take_notice() { return m_joins.choice ? m_joins.choice->take_notice() : std::string(); }

// Works out the aspect from the shape setting and the current output size, and answers true only
// when the board was given a new one.
bool sdl_picture::fit_aspect()
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(m_renderer, &w, &h);
    const float aspect = picture_aspect(m_settings.picture_shape, w, h, m_forces_4_3);
    if (!window::aspect_changed(m_board.aspect(), aspect))
        return false;
    m_board.set_aspect(aspect);
    return true;
}

void sdl_picture::shape_changed()
{
    m_frame_wanted = true;
    recreate_frame_texture();
    // The title shows the scale, which the texture step may just have changed, so it is set last.
    restore_title();
}

// The texture is not rebuilt here: if the new aspect alters the board's screen size, the next
// upload notices and recreates it.
bool sdl_picture::resized() { return fit_aspect(); }

void sdl_picture::set_title(const std::string& title)
{
    if (!window_gone())
        SDL_SetWindowTitle(m_window, title.c_str());
}

std::string sdl_picture::window_title() const
{
    return window::window_title(m_title, m_settings.scale, m_settings.picture_shape, 0);
}

void sdl_picture::restore_title() { set_title(window_title()); }

void sdl_picture::raise_window()
{
    if (!window_gone())
        SDL_RaiseWindow(m_window);
}

void sdl_picture::targets_reset(bool device)
{
    // The sizes still match after a reset, so without this flag the next upload would keep the old
    // texture.
    m_frame_wanted = true;
    // A composed picture left only its 3D in the screen bitmap: the upload
    // that follows needs the whole picture.
    if (m_composed && m_joins.composition)
        m_joins.composition->draw_whole();
    // Cleared only after the test above has used it, and before the composer drops the textures
    // these point to.
    m_composed = m_composed_pending = nullptr;
    if (m_joins.composition)
        m_joins.composition->drop_textures();
    if (device)
        m_filter.destroy();
}

bool sdl_picture::read_output(platform::pixel_buffer& out, std::string& error)
{
    if (window_gone()) {
        error = "the window was destroyed";
        return false;
    }
    return platform::read_pixels(m_renderer, out, error);
}

platform::pixel_buffer sdl_picture::board_picture()
{
    // After a composed picture the screen bitmap holds only the 3D.
    if (m_composed && m_joins.composition)
        m_joins.composition->draw_whole();
    const bitmap_rgb32& screen = m_board.screen();
    const int n = supersampling();
    platform::pixel_buffer out;
    out.width = screen.width / n;
    out.height = screen.height / n;
    // Checked before the resize below, where a negative size would turn into a huge unsigned one.
    if (out.width <= 0 || out.height <= 0)
        return {};
    // Without supersampling the screen's pixels are copied as they are; otherwise they are reduced
    // to the size that is shown.
    if (n <= 1) {
        out.pixels = screen.pixels;
        return out;
    }
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    frame_textures::downscale_frame(row_pool::shared(), n, out.width, out.height, screen, out.pixels.data(),
                                    out.width);
    return out;
}

std::array<uint32_t, 2> sdl_picture::take_upload_counts()
{
    // Reading also resets: the caller gets the textures created and the thousands of pixels
    // uploaded since the previous call.
    const std::array<uint32_t, 2> counts = m_uploads;
    m_uploads = {};
    return counts;
}

}  // namespace loop
