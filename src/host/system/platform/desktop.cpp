/*
 * Wraps SDL's start-up, system queries, window handling and event queue so that callers get plain
 * strings, booleans and optionals. Video is started first, then the window is opened, and only
 * then can a renderer be made, since each step uses what the one before left behind. Each picture
 * then goes from the caller's pixels into a cached streaming texture, and from there onto a black,
 * letterboxed output. Closing runs in the opposite order, texture, renderer, window, and belongs
 * before SDL itself is stopped.
 */
#include "host/system/platform/desktop.h"

#include "host/system/platform/letterbox.h"
#include "host/system/platform/window_gone.h"
#include "host/system/platform/video_screen.h"
#include "host/system/platform/x11_errors.h"

#include <SDL.h>

#include <cmath>

namespace platform {

std::string base_path()
{
    char* path = SDL_GetBasePath();
    // SDL hands over a string the caller must free, and null on failure; building a std::string
    // from null would be undefined, hence the test.
    std::string text = path ? path : "";
    SDL_free(path);
    return text;
}

std::string pref_path(const std::string& application)
{
    char* path = SDL_GetPrefPath("", application.c_str());
    std::string text = path ? path : "";
    SDL_free(path);
    return text;
}

machine_info machine() { return {SDL_GetPlatform(), SDL_GetCPUCount(), SDL_GetSystemRAM()}; }

// SDL sets this at normal priority, so an environment variable of the same name wins over the
// value given here.
void set_hint(const char* name, const char* value) { SDL_SetHint(name, value); }

std::string last_error() { return SDL_GetError(); }

bool start_video()
{
    go_on_after_x_errors();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    // SDL2 turns typed text on as its video starts, so that every key and
    // each of its repeats also arrives as text (and an input method may
    // take the keys). The menu turns it on only for a prompt that takes
    // text.
    SDL_StopTextInput();
    return true;
}

bool start_gamepads(std::string& error)
{
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        return true;
    error = SDL_GetError();
    return false;
}

std::optional<std::pair<int, int>> usable_display_size()
{
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0)
        return std::nullopt;
    return std::pair{bounds.w, bounds.h};
}

struct program_window::texture {
    SDL_Texture* handle = nullptr;
    int width = 0;
    int height = 0;
    ~texture()
    {
        if (handle)
            SDL_DestroyTexture(handle);
    }
};

program_window::program_window() = default;

program_window::~program_window() { close(); }

void program_window::close()
{
    // The texture must go while its renderer still exists: destroying the renderer frees its
    // textures, and the handle kept here would then dangle.
    m_texture.reset();
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    // The destructor calls close again after an explicit close; the null keeps the renderer from
    // being destroyed twice.
    m_renderer = nullptr;
    // Without SDL's wait for a window another client destroyed.
    destroy_window(m_window);
    m_window = nullptr;
}

bool program_window::open(const std::string& title, int width, int height, bool hidden)
{
    if (std::string why; !video_has_screen(why)) {
        // The reason goes in as an argument, not as the format, so a percent sign in it stays
        // plain text. It lets last_error report this refusal like one of SDL's own.
        SDL_SetError("%s", why.c_str());
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (hidden)
        flags |= SDL_WINDOW_HIDDEN;
    m_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    return m_window != nullptr;
}

bool set_window_icon(SDL_Window* window, const uint8_t* rgba, int width, int height, std::string& error)
{
    // R, G, B, A in memory is SDL's ABGR8888 on a little-endian machine.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) {
        error = std::string("couldn't create surface: ") + SDL_GetError();
        return false;
    }
    // SDL keeps its own copy of the icon, so the surface can be freed at once and the caller's
    // bytes, which the surface only borrows, need to last just for this call.
    SDL_SetWindowIcon(window, surface);  // SDL2 reports no failure here
    SDL_FreeSurface(surface);
    return true;
}

bool program_window::set_icon(const uint8_t* rgba, int width, int height, std::string& error)
{
    return set_window_icon(m_window, rgba, width, height, error);
}

void program_window::hide_cursor() { SDL_ShowCursor(SDL_DISABLE); }

void program_window::raise() { SDL_RaiseWindow(m_window); }

bool program_window::create_renderer(std::string& name)
{
    m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!m_renderer)
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_renderer)
        return false;
    SDL_RendererInfo info;
    name = SDL_GetRendererInfo(m_renderer, &info) == 0 && info.name ? info.name : "unknown";
    return true;
}

bool program_window::present_picture(const uint32_t* pixels, int width, int height, float aspect, std::string& error)
{
    if (!m_texture)
        m_texture = std::make_unique<texture>();
    texture& t = *m_texture;
    // The texture is kept between frames and remade only when the picture's size changes, or when
    // the last attempt to create it failed and left the handle null.
    if (!t.handle || t.width != width || t.height != height) {
        if (t.handle)
            SDL_DestroyTexture(t.handle);
        t.handle = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        t.width = width;
        t.height = height;
        if (!t.handle) {
            error = SDL_GetError();
            return false;
        }
    }
    // The pitch is in bytes, four for each pixel: a picture 640 wide has rows of 2560 bytes with
    // no padding between them.
    if (SDL_UpdateTexture(t.handle, nullptr, pixels, width * 4) != 0) {
        error = SDL_GetError();
        return false;
    }
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(m_renderer, &out_w, &out_h);
    // The shape comes from `aspect` alone, not from the picture's pixel size: 4/3 gives 384 x
    // 1.3333 = 512, so the box is fitted for 512 x 384.
    const int shown_w = int(std::lround(384.0f * aspect));
    const rect box = letterbox(out_w, out_h, shown_w, 384);
    const SDL_Rect target{box.x, box.y, box.w, box.h};
    // Clearing the whole output paints the bars round the picture, which the copy below doesn't
    // touch.
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, t.handle, nullptr, &target);
    SDL_RenderPresent(m_renderer);
    return true;
}

bool quit_requested()
{
    bool quit = false;
    SDL_Event event;
    // The loop goes on after a quit is found, so the queue ends up empty; events of other types
    // are dropped here.
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT)
            quit = true;
    return quit;
}

void stop_sdl() { SDL_Quit(); }

void request_quit()
{
    // SDL copies the event into its queue, so a local one will do; quit_requested finds it on its
    // next call.
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

}  // namespace platform
