#pragma once

// The program's place on the desktop: where it lives and where it may keep
// its data, the machine it runs on, SDL's video part and hints, and the one
// window with its renderer (message boxes: dialogs.h). Only this file's source
// talks to SDL for these.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

struct SDL_Window;
struct SDL_Renderer;

namespace platform {

// SDL's base path: the program's folder, ending with a separator; "" when
// SDL cannot tell.
std::string base_path();
// SDL's per-user folder for the application (no organisation), created by
// SDL when missing; "" when there is none.
std::string pref_path(const std::string& application);

struct machine_info {
    std::string platform;
    int logical_processors = 0;
    int memory_mb = 0;
};
machine_info machine();

void set_hint(const char* name, const char* value);
// SDL's last error text.
std::string last_error();

bool start_video();
bool start_gamepads(std::string& error);
// The primary display's usable bounds, when SDL knows them.
std::optional<std::pair<int, int>> usable_display_size();

// Sets a window's icon from RGBA bytes, a row of width x 4; false with the
// reason.
bool set_window_icon(SDL_Window* window, const uint8_t* rgba, int width, int height, std::string& error);

// The program's window and its renderer.
class program_window {
public:
    program_window();
    ~program_window();
    program_window(const program_window&) = delete;
    program_window& operator=(const program_window&) = delete;

    // Resizable and high pixel density; hidden when asked. False with
    // SDL's error pending.
    bool open(const std::string& title, int width, int height, bool hidden);
    // RGBA bytes, a row of width x 4; false with the reason.
    bool set_icon(const uint8_t* rgba, int width, int height, std::string& error);
    void hide_cursor();
    void raise();
    // An accelerated renderer with vsync, else SDL's software renderer;
    // false when neither can be made. `name` is the driver's.
    bool create_renderer(std::string& name);

    // Destroys the renderer (its textures with it), then the window. Every
    // texture made on the renderer elsewhere must be gone before.
    void close();

    // Shows a picture of 0x00RRGGBB words (stride = width) letterboxed to
    // `aspect` (width / height of the shown picture), then presents.
    bool present_picture(const uint32_t* pixels, int width, int height, float aspect, std::string& error);

    SDL_Window* window() const { return m_window; }
    SDL_Renderer* renderer() const { return m_renderer; }

private:
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    struct texture;
    std::unique_ptr<texture> m_texture;
};

// Drains the event queue; true when it held a request to quit.
bool quit_requested();

// Ends everything of SDL the program started.
void stop_sdl();
// Asks the frame loop to end as when the window is closed: the quit event
// goes into SDL's queue.
void request_quit();

}  // namespace platform
