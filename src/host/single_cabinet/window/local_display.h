#pragma once

// A window of its own for the two-cabinet and Live Monitor modes: the
// window, its renderer, its full-screen state, its colour pass and five
// texture slots. Shared by whatever mode made it; the last owner to let go
// destroys it, textures before the renderer before the window.

#include "host/media/screen_filter/colour_pass.h"
#include "host/single_cabinet/window/fullscreen.h"

#include <array>
#include <memory>
#include <string>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace window {

struct local_display {
    static constexpr int texture_slots = 5;

    // Takes ownership of both.
    local_display(SDL_Window* w, SDL_Renderer* r) : window(w), renderer(r) {}
    ~local_display();
    local_display(const local_display&) = delete;
    local_display& operator=(const local_display&) = delete;

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    fullscreen_state fullscreen;
    screen_filter::colour_pass colour;
    bool icon_set = false;
    std::array<SDL_Texture*, texture_slots> textures{};  // null when empty
};

// A resizable, high-density window with its renderer (vsync); null with the
// reason when either can't be made.
std::shared_ptr<local_display> make_local_display(const std::string& title, int width, int height, bool hidden,
                                                  std::string& error);

}  // namespace window
