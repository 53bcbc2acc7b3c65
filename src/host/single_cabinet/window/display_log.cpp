/*
 * Builds the display diagnostics as text and writes them to stderr. The line builders take plain
 * values and call no SDL, while the logging functions read the live window and renderer and pass
 * the result to them. An event that counts is logged first, then the state it left behind, and it
 * sets the caller's frame counter, which in turn lets the per-frame lines through.
 */
#include "host/single_cabinet/window/display_log.h"

#include <SDL.h>

#include <cstdio>

namespace window {

namespace {

void write(const std::string& line)
{
    // Flushed line by line, so the last stage reached is on record even if the program dies in the
    // next one.
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string display_state_line(const std::string& text, const display_facts_t& f)
{
    char line[512];
    // A text too long for the buffer is cut at 511 characters, which loses the closing newline as
    // well.
    std::snprintf(line, sizeof line,
                  "display: %s: window=%u pixels=%dx%d flags=0x%llx renderer=%s gpu_driver=%s SDL=%d\n",
                  text.c_str(), f.window_id, f.pixel_width, f.pixel_height, f.flags, f.renderer.c_str(),
                  f.gpu_driver.c_str(), f.sdl_version);
    return line;
}

std::string display_frame_line(uint32_t window_id, int remaining, const char* stage)
{
    char line[256];
    std::snprintf(line, sizeof line, "display frame: window=%u remaining=%d stage=%s\n", window_id, remaining, stage);
    return line;
}

display_facts_t read_display_facts(SDL_Window* window, SDL_Renderer* renderer)
{
    display_facts_t f;
    f.window_id = window ? SDL_GetWindowID(window) : 0;
    if (window) {
        SDL_GetWindowSizeInPixels(window, &f.pixel_width, &f.pixel_height);
        f.flags = SDL_GetWindowFlags(window);
    }
    SDL_RendererInfo info;
    // The order of the tests matters: info is filled only when the call returns 0, so its name is
    // looked at last.
    f.renderer = renderer && SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "unknown";
    // SDL2 has no "gpu" renderer; the GPU 3D runs on its own Vulkan device.
    f.gpu_driver = "n/a";
    // Asks the SDL library in use at run time, which can differ from the headers this was built
    // with.
    SDL_version v;
    SDL_GetVersion(&v);
    f.sdl_version = SDL_VERSIONNUM(v.major, v.minor, v.patch);
    return f;
}

void log_display_state(const std::string& text, SDL_Window* window, SDL_Renderer* renderer)
{
    write(display_state_line(text, read_display_facts(window, renderer)));
}

bool log_display_event(const SDL_Event& event, SDL_Window* window, SDL_Renderer* renderer, int& frames_to_log)
{
    char line[160];
    // Without a window no window event matches, but the renderer resets below are still logged.
    if (event.type == SDL_WINDOWEVENT && window && event.window.windowID == SDL_GetWindowID(window)) {
        // SDL2 has no full-screen window events: a size change stands for
        // the pixel-size change that entering or leaving brings.
        if (event.window.event != SDL_WINDOWEVENT_SIZE_CHANGED)
            return false;
        std::snprintf(line, sizeof line, "display: event=%s data=%d,%d\n", "PIXEL_SIZE_CHANGED",
                      int(event.window.data1), int(event.window.data2));
    } else if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
        std::snprintf(line, sizeof line, "display: event=%s\n",
                      event.type == SDL_RENDER_TARGETS_RESET ? "RENDER_TARGETS_RESET" : "RENDER_DEVICE_RESET");
    } else {
        return false;
    }
    write(line);
    frames_to_log = display_log_frames;
    log_display_state("event received", window, renderer);
    return true;
}

void log_display_frame(int frames_to_log, const char* stage, SDL_Window* window)
{
    // The counter comes by value and is only tested here; counting it down is the caller's part.
    if (frames_to_log > 0)
        write(display_frame_line(window ? SDL_GetWindowID(window) : 0, frames_to_log, stage));
}

}  // namespace window
