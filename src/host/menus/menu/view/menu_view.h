#pragma once

// Draws one `menu_ui` over the game picture with Dear ImGui, through its
// SDL2 platform backend and its SDL_Renderer backend. The view owns its own
// ImGui context; ImGui's keyboard and gamepad navigation stay off and it is
// fed no events: the menu's own input rules move the selection, and the view
// only tells the menu where its rows landed. The look comes from
// "ui/menu.style" under the assets folder and the three Barlow Condensed
// faces under "fonts/", scaled by the output's height / 720.

#include "host/menus/menu/view/menu_painter.h"
#include "host/menus/menu/view/menu_style.h"

#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct ImGuiContext;

class menu_view {
public:
    explicit menu_view(menu_ui& menu);
    ~menu_view();
    menu_view(const menu_view&) = delete;
    menu_view& operator=(const menu_view&) = delete;

    // The SDL hint the ImGui SDL backend sets at `init`, set ahead: call it
    // before SDL starts a thread of its own (the sound's). SDL's hint list
    // has no lock, so a hint first set while the sound thread reads the list
    // races with it; set once early, `init` only sets it to the same value.
    static void set_sdl_hints_early();

    // Reads the style and the fonts and starts the backends; false, with the
    // reason on standard error, when something is missing (the game then
    // runs without a menu). Marks the menu's assets as loaded on success.
    bool init(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets);

    // Once per frame, after the picture and before it is presented: the open
    // menu, or the overlay texts while it is closed, drawn over whatever the
    // render target holds, in output pixels whatever logical size is set.
    void render();

    // Stops the backends and lets go of the font texture while the
    // renderer still exists (shutdown); the view draws nothing afterwards.
    void release();

    // After SDL_RENDER_DEVICE_RESET the font texture went with the device:
    // it is made again at the next render.
    void render_device_reset();

    // The fonts' scale in force: output height / 720 at the last render.
    float density() const { return m_density; }

private:
    bool rebuild_fonts(float density);

    menu_ui& m_menu;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    ImGuiContext* m_context = nullptr;
    bool m_backends = false;
    menu_style m_style;
    menu_face_data m_faces;
    menu_fonts m_fonts;
    std::unique_ptr<menu_painter> m_painter;
    float m_density = 0;
    int m_width = 0;
    int m_height = 0;
};

// The faces' files under the assets folder's "fonts/", in menu_face order.
extern const char* const menu_face_files[menu_face_count];
