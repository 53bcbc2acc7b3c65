#pragma once

// The "display" diagnostic lines that trace the first frames after any
// display change: every display event and full-screen request sets the
// counter to 3, and while it is above zero each stage of a presented frame
// writes a "display frame" line.

#include <cstdint>
#include <string>

union SDL_Event;
struct SDL_Renderer;
struct SDL_Window;

namespace window {

constexpr int display_log_frames = 3;

struct display_facts_t {
    uint32_t window_id = 0;
    int pixel_width = 0, pixel_height = 0;
    unsigned long long flags = 0;
    std::string renderer;    // "unknown" when none
    std::string gpu_driver;  // "n/a" unless the renderer is "gpu"
    int sdl_version = 0;
};

std::string display_state_line(const std::string& text, const display_facts_t& facts);
std::string display_frame_line(uint32_t window_id, int remaining, const char* stage);

// The facts of a real window and renderer.
display_facts_t read_display_facts(SDL_Window* window, SDL_Renderer* renderer);

void log_display_state(const std::string& text, SDL_Window* window, SDL_Renderer* renderer);
// Logs an event for this window that changes the display and sets the
// counter; true when the event was one of them.
bool log_display_event(const SDL_Event& event, SDL_Window* window, SDL_Renderer* renderer, int& frames_to_log);
void log_display_frame(int frames_to_log, const char* stage, SDL_Window* window);

}  // namespace window
