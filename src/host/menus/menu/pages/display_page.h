#pragma once

// The Display page: a root page titled "Display" whose three rows open the
// sub-pages "Picture", "Quality" and "Screen filter and colours", each row
// showing a one-line summary of its page. `make_display_menu` builds all
// four from a bundle of value getters and stepping setters; it knows nothing
// of windows, renderers or cabinets, so the single cabinet and the
// two-cabinet mode each fill the bundle their own way. Also the names and
// step rules that both fillers share.

#include "host/games/game_host/menu_page.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct display_menu_actions {
    using getter = std::function<std::string()>;
    using setter = std::function<void(int step)>;

    std::function<void(menu_page)> open_page;  // pushes a page on the menu
    std::function<menu_item()> back_row;       // each page's closing row
    std::string picture_shape_help;            // the game's extra help for Picture shape

    getter scale_text;
    getter antialiasing_text;
    getter renderer_text;
    getter graphics_text;
    getter picture_shape_text;
    getter frame_rate_text;
    getter fullscreen_text;
    getter background_filter_text;
    getter screen_filter_text;
    getter crt_colours_text;
    getter brightness_text;
    getter gamma_text;
    getter show_fps_text;
    getter free_camera_text;

    setter step_scale;
    setter step_antialiasing;
    setter step_renderer;
    setter step_graphics;
    setter step_picture_shape;
    setter step_frame_rate;
    setter step_fullscreen;
    setter step_background_filter;
    setter step_screen_filter;
    setter step_crt_colours;
    setter step_brightness;
    setter step_gamma;
    setter step_show_fps;
    setter step_free_camera;

    bool show_graphics_row = false;
    bool show_background_filter_row = false;
    bool show_fps_row = true;
    bool show_free_camera_row = true;
    std::vector<menu_item> picture_rows;  // after Picture shape
    std::vector<menu_item> quality_rows;  // after the renderer rows
    std::optional<menu_item> extra_picture_row;  // after Fullscreen
};

// The Display root page with its three sub-pages.
menu_page make_display_menu(display_menu_actions actions);

// The root page from its three sub-pages: each row's value is its summary
// and activating it opens a copy of its page. `help` is the root's help.
menu_page make_display_root(menu_page picture, menu_page quality, menu_page screen,
                            std::function<void(menu_page)> open_page, std::function<menu_item()> back_row,
                            std::function<std::string()> picture_label, std::function<std::string()> quality_label,
                            std::function<std::string()> screen_label, std::string help);

// Names shown by the rows.
extern const std::array<const char*, 6> crt_colour_names;     // by app_settings::crt_colours
extern const std::array<const char*, 3> screen_filter_names;  // by app_settings::screen_filter
extern const std::array<const char*, 6> picture_shape_names;  // by app_settings::picture_shape
// The picture's width / height for a picture shape 1..5; 0 for "Fit the
// window" (the window's own shape).
float picture_shape_aspect(int shape);

// Added to the colour rows while colour correction is in use but the colour
// pass cannot run on the current renderer.
extern const char* const not_with_this_renderer;

// Step rules shared by both fillers.
int wrap_step(int value, int step, int lo, int hi);  // past one end to the other
int hold_step(int value, int step, int lo, int hi);  // held at the ends
int next_scale(int scale, int step);                  // 1..6, held
int next_antialiasing(int setting, int step);         // along 1 (Off), 0 (Low), 2, 3, held
int next_frame_rate(int fps, int step);               // 30, 60, 120, wrapping
int next_brightness(int percent, int step);           // 5 a step, 50..150
int next_gamma(int percent, int step);                // 5 a step, 50..200
std::string percent_text(int percent);                // "100%"
std::string on_off_text(bool on);                     // "On", "Off"
std::string graphics_driver_text(int graphics);
