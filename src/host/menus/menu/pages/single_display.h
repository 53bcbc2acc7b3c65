#pragma once

// The single cabinet's Display page: the bundle of `make_display_menu`
// filled from the cabinet's `app_settings`. The value texts and step rules
// live here; what a change does beyond the setting (resizing the window,
// rebuilding the frame texture, choosing a renderer, redrawing a still
// picture) belongs to the front end, which hands it in as callbacks. An
// empty callback is a change with nothing more to do.

#include "host/menus/menu/pages/display_page.h"

#include <functional>
#include <string>

struct app_settings;
class game_host;

struct single_display_context {
    app_settings* settings = nullptr;
    game_host* host = nullptr;                 // asked for its extra rows and help
    std::function<void()> settings_changed;    // marks settings.ini for writing
    std::function<void(menu_page)> open_page;  // pushes on the menu
    std::function<menu_item()> back_row;
    bool background_filter_row = false;  // the game's stage backdrops are named
    bool free_camera_row = false;        // the game supports the free camera

    // What the rows read of the front end.
    std::function<int()> drawing_scale;           // the board's drawn-at factor
    std::function<std::string()> renderer_text;   // e.g. "Auto (GPU)"
    std::function<bool()> fullscreen;             // the window is full screen
    std::function<bool()> free_camera;            // the board's free-camera flag
    // Whether the frame loop applies colour correction; empty: worked out
    // from the settings.
    std::function<bool()> colour_correction_in_use;
    std::function<bool()> colour_pass_runs;  // on the current renderer

    // What a change does beyond the setting, called after it is stored.
    std::function<void()> picture_shape_changed;
    std::function<void()> frame_rate_changed;
    std::function<void()> show_fps_off;  // empties the menu's frame-rate text
    std::function<void()> toggle_fullscreen;
    std::function<void(bool on)> set_free_camera;  // also redraws and refreshes the menu
    std::function<void()> render_scale_changed;    // scale or antialiasing
    std::function<void()> renderer_changed;
    std::function<void()> graphics_changed;
    // The renderer choice's own steps of the 3D renderer and Graphics driver
    // rows: it changes the setting itself (a press after a GPU crash only
    // clears the crash) and marks it changed. Given, they replace the
    // page's step and the two calls above.
    std::function<void(int step)> step_renderer;
    std::function<void()> step_graphics;
    std::function<void()> background_filter_changed;
};

// The single cabinet's bundle; every setter but the free camera's marks the
// settings changed.
display_menu_actions single_display_actions(const single_display_context& context);

// The Display page of the single cabinet.
menu_page single_display_menu(const single_display_context& context);
