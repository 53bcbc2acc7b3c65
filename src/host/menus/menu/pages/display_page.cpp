/*
 * Holds the value tables and stepping rules of the display settings and builds the Display menu
 * from a bundle of callbacks. The bundle pairs a text getter with a step setter for each setting,
 * and the rows share ownership of it, so it lives as long as they do. Three pages, Picture,
 * Quality and Screen filter and colours, are built once and placed behind the rows of a root page,
 * whose summaries call the getters again whenever they are shown. Which optional rows exist is
 * therefore fixed at building time, while the texts stay live.
 */
#include "host/menus/menu/pages/display_page.h"

#include <algorithm>
#include <memory>

// The screen summary below leaves out the CRT part only when its getter's text is exactly "Off",
// so a getter that returns these names depends on that spelling.
const std::array<const char*, 6> crt_colour_names = {
    "Off",
    "Dravik arcade (ARI, 9300 K)",
    "Sony PVM-20M2U (9300 K)",
    "BT.601 NTSC (9300 K, Japan)",
    "BT.601 NTSC (6500 K, US)",
    "BT.601 PAL (6500 K, Europe, Australia)",
};

const std::array<const char*, 3> screen_filter_names = {"Off", "Scanlines", "CRT"};

// The order matches the aspect table in picture_shape_aspect, so an entry added or moved here must
// be changed there too.
const std::array<const char*, 6> picture_shape_names = {"Fit the window", "4:3", "16:10", "16:9", "21:9", "32:9"};

const char* const not_with_this_renderer = " (not with this renderer)";

// Returns width divided by height, or 0 for "Fit the window" and for any number outside 0 to 5, so
// a caller must handle 0 before dividing by it. The 21:9 entry is 64/27, about 2.37, slightly
// wider than 21/9, about 2.33.
float picture_shape_aspect(int shape)
{
    static const float aspects[] = {0.0f, 4.0f / 3.0f, 16.0f / 10.0f, 16.0f / 9.0f, 64.0f / 27.0f, 32.0f / 9.0f};
    return shape >= 0 && shape <= 5 ? aspects[shape] : 0.0f;
}

// Steps around a closed range. In C++ the remainder of a negative number is negative, hence the
// added span and second remainder: from 0 one step down in 0 to 2 gives -1, then 2. The upper
// bound must not be below the lower, or the span could be zero.
int wrap_step(int value, int step, int lo, int hi)
{
    const int span = hi - lo + 1;
    return lo + ((value + step - lo) % span + span) % span;
}

// Stops at the ends instead of wrapping, and also pulls a value that was already outside back into
// the range. The lower bound must not exceed the upper, as std::clamp requires.
int hold_step(int value, int step, int lo, int hi) { return std::clamp(value + step, lo, hi); }

int next_scale(int scale, int step) { return hold_step(scale, step, 1, 6); }

// Steps through positions in the cost order, not through the setting's numbers, because Off is
// stored as 1 and Low as 0. One step up from 1 thus gives 0, and the next gives 2. Both ends hold.
int next_antialiasing(int setting, int step)
{
    // From the cheapest to the dearest: Off, Low (edge smoothing), 2x, 3x.
    static const int order[] = {1, 0, 2, 3};
    // A setting not found in the table is treated as standing at the first position, Off.
    int at = 0;
    for (int i = 0; i < 4; ++i) {
        if (order[i] == setting)
            at = i;
    }
    return order[std::clamp(at + step, 0, 3)];
}

// Wraps at both ends: one step up from 120 gives 30, one step down from 30 gives 120. A rate not
// in the table counts as 120, so a step up from it gives 30.
int next_frame_rate(int fps, int step)
{
    static const int rates[] = {30, 60, 120};
    int at = 2;
    for (int i = 0; i < 3; ++i) {
        if (rates[i] == fps)
            at = i;
    }
    return rates[wrap_step(at, step, 0, 2)];
}

// One step is 5 points, held within 50 to 150: 100 becomes 105, and 148 becomes 150.
int next_brightness(int percent, int step) { return hold_step(percent, 5 * step, 50, 150); }

int next_gamma(int percent, int step) { return hold_step(percent, 5 * step, 50, 200); }

std::string percent_text(int percent) { return std::to_string(percent) + "%"; }

std::string on_off_text(bool on) { return on ? "On" : "Off"; }

// Every value other than 1 reads as Auto, so an unknown stored number still gets a label.
std::string graphics_driver_text(int graphics) { return graphics == 1 ? "Direct3D 12" : "Auto (Vulkan first)"; }

namespace {

using actions_ptr = std::shared_ptr<const display_menu_actions>;
using getter_member = display_menu_actions::getter display_menu_actions::*;
using setter_member = display_menu_actions::setter display_menu_actions::*;

// An unset getter yields an empty text. The bundle is dereferenced first because shared_ptr has no
// member-pointer operator, and the inner parentheses are needed because a call binds tighter than
// that operator.
std::string ask(const actions_ptr& a, getter_member g) { return ((*a).*g) ? ((*a).*g)() : std::string(); }

// A setting's row: its value is the bundle's getter, its step the setter.
// Every row holds the bundle, which so lives as long as any row does.
menu_item bundle_row(const actions_ptr& a, std::string label, std::string help, getter_member g, setter_member s)
{
    menu_item row;
    row.label = std::move(label);
    row.help = std::move(help);
    // Both lambdas copy the shared pointer, which is what keeps the bundle alive after
    // make_display_menu has returned. A step without a setter does nothing.
    row.value = [a, g] { return ask(a, g); };
    row.on_change = [a, s](int step) {
        if ((*a).*s)
            ((*a).*s)(step);
    };
    return row;
}

// The callback is asked for a new row for each page; when it is unset the page simply ends without
// a Back row.
void add_back_row(menu_page& page, const actions_ptr& a)
{
    if (a->back_row)
        page.rows.push_back(a->back_row());
}

}  // namespace

// Takes the three pages finished and moves each into the row that opens it. It needs nothing of
// the bundle, so a caller can pass pages and summaries made in another way.
menu_page make_display_root(menu_page picture, menu_page quality, menu_page screen,
                            std::function<void(menu_page)> open_page, std::function<menu_item()> back_row,
                            std::function<std::string()> picture_label, std::function<std::string()> quality_label,
                            std::function<std::string()> screen_label, std::string help)
{
    menu_page root{"Display", std::move(help), {}};
    // The row keeps its page and hands over a copy on each activation, so it can be opened again
    // and again. Rows added to an opened copy do not reach the one kept here.
    const auto opener = [open_page](menu_page page) {
        return [open_page, page = std::move(page)] {
            if (open_page)
                open_page(page);
        };
    };
    const auto sub_row = [&](const char* label, const char* row_help, menu_page page,
                             std::function<std::string()> summary) {
        menu_item row;
        row.label = label;
        row.help = row_help;
        // The summary is stored as the row's value function, not as a finished text, so it follows
        // changes made on the page behind the row.
        row.value = std::move(summary);
        row.on_activate = opener(std::move(page));
        root.rows.push_back(std::move(row));
    };
    sub_row("Picture", "Picture shape, frame rate, fullscreen and free camera.", std::move(picture),
            std::move(picture_label));
    sub_row("Quality", "Render scale, antialiasing, renderer, LOD, draw distance, ray tracing and background filtering.",
            std::move(quality), std::move(quality_label));
    sub_row("Screen filter and colours", "Screen filter, CRT colours, brightness and gamma.", std::move(screen),
            std::move(screen_label));
    if (back_row)
        root.rows.push_back(back_row());
    return root;
}

menu_page make_display_menu(display_menu_actions actions)
{
    // From here on the bundle is const and shared by every row; the parameter has been moved from
    // and must not be read again.
    const actions_ptr a = std::make_shared<const display_menu_actions>(std::move(actions));
    using A = display_menu_actions;

    menu_page picture{"Picture", "", {}};
    // The extra help is inserted directly before the key hint, so a text that is not empty has to
    // bring its own trailing space.
    picture.rows.push_back(bundle_row(a, "Picture shape",
                                      "Fit the window fills any screen shape. The other shapes add black bars to "
                                      "keep their shape; 4:3 is the original arcade screen. " +
                                          a->picture_shape_help + "(F6)",
                                      &A::picture_shape_text, &A::step_picture_shape));
    // These rows are copied, since the shared bundle is const, and they keep their given order
    // between Picture shape and Frame rate.
    for (const menu_item& row : a->picture_rows)
        picture.rows.push_back(row);
    picture.rows.push_back(bundle_row(a, "Frame rate",
                                      "30 FPS is original arcade motion, with no interpolation. 60 and 120 FPS add "
                                      "interpolated pictures without changing game speed or sound. Higher rates "
                                      "need more power and a fast enough display.",
                                      &A::frame_rate_text, &A::step_frame_rate));
    // The flag is read once, now. Changing what a page offers takes a new menu built from a new
    // bundle; the same goes for the other optional rows.
    if (a->show_fps_row)
        picture.rows.push_back(bundle_row(a, "Show FPS", "Shows the frame rate in the top right corner.",
                                          &A::show_fps_text, &A::step_show_fps));
    picture.rows.push_back(bundle_row(a, "Fullscreen", "Play fullscreen or in a window. (F11, F or Alt+Enter)",
                                      &A::fullscreen_text, &A::step_fullscreen));
    if (a->extra_picture_row)
        picture.rows.push_back(*a->extra_picture_row);
    if (a->show_free_camera_row)
        picture.rows.push_back(bundle_row(a, "Free camera",
                                          "Fly around the picture without changing the game's state or controls. "
                                          "(F4)",
                                          &A::free_camera_text, &A::step_free_camera));
    add_back_row(picture, a);

    menu_page quality{"Quality", "", {}};
    quality.rows.push_back(bundle_row(a, "Render scale",
                                      "How sharp the 3D is. 1x is the original arcade resolution; higher is sharper "
                                      "but needs a faster computer. (F5)",
                                      &A::scale_text, &A::step_scale));
    quality.rows.push_back(bundle_row(a, "Antialiasing",
                                      "Smooths jagged edges on the 3D. Low smooths the edges for little cost; 2x "
                                      "and 3x draw the 3D larger and look cleanest, but take a lot more power "
                                      "(lower the render scale if the game slows down).",
                                      &A::antialiasing_text, &A::step_antialiasing));
    quality.rows.push_back(bundle_row(a, "3D renderer",
                                      "Which draws the 3D: the CPU, or the graphics card (GPU). Auto uses the GPU "
                                      "whenever it works here (the CPU if it can't).",
                                      &A::renderer_text, &A::step_renderer));
    if (a->show_graphics_row)
        quality.rows.push_back(bundle_row(a, "Graphics driver",
                                          "Choose which graphics driver the GPU uses. Takes effect the next time "
                                          "the game starts.",
                                          &A::graphics_text, &A::step_graphics));
    // The caller's own quality rows come after the renderer and driver choice and before the
    // background filter.
    for (const menu_item& row : a->quality_rows)
        quality.rows.push_back(row);
    if (a->show_background_filter_row)
        quality.rows.push_back(bundle_row(a, "Background filter",
                                          "Smooth softens the stage backgrounds so they don't look blocky when "
                                          "enlarged. Off keeps their original pixels. Only matters above 1x.",
                                          &A::background_filter_text, &A::step_background_filter));
    add_back_row(quality, a);

    menu_page screen{"Screen filter and colours", "", {}};
    screen.rows.push_back(bundle_row(a, "Screen filter",
                                     "Scanlines adds the dark lines between the arcade monitor's rows. CRT adds "
                                     "those, the monitor's red, green and blue stripes, and slightly darker "
                                     "corners. The lines need a large window or fullscreen to show.",
                                     &A::screen_filter_text, &A::step_screen_filter));
    screen.rows.push_back(bundle_row(a, "CRT colours",
                                     "The colours as an arcade monitor showed them. Off keeps the game's original "
                                     "colours.",
                                     &A::crt_colours_text, &A::step_crt_colours));
    screen.rows.push_back(bundle_row(a, "Brightness", "The picture's brightness; 100% is the game's own.",
                                     &A::brightness_text, &A::step_brightness));
    screen.rows.push_back(
        bundle_row(a, "Gamma", "The middle tones; 100% is the game's own.", &A::gamma_text, &A::step_gamma));
    add_back_row(screen, a);

    // The summaries are made again at every render from the getters.
    auto picture_summary = [a] {
        return ask(a, &A::picture_shape_text) + ", " + ask(a, &A::frame_rate_text) + ", " +
               ask(a, &A::fullscreen_text);
    };
    auto quality_summary = [a] {
        return ask(a, &A::scale_text) + ", AA " + ask(a, &A::antialiasing_text) + ", " + ask(a, &A::renderer_text);
    };
    // Names only what departs from the defaults: the texts "CRT", "Off", "100%" and "105%" give
    // "CRT, tuned", while "Off", "Off", "100%" and "100%" give just "Off".
    auto screen_summary = [a] {
        std::string s = ask(a, &A::screen_filter_text);
        const std::string crt = ask(a, &A::crt_colours_text);
        if (crt != "Off")
            s += ", " + crt;
        // Texts, suffixes included: a renderer note marks the picture tuned.
        if (ask(a, &A::brightness_text) != "100%" || ask(a, &A::gamma_text) != "100%")
            s += ", tuned";
        return s;
    };
    // The pages and summaries are moved, but the two callbacks are copied out of the const bundle,
    // so the root's rows can open pages without reaching into it.
    return make_display_root(std::move(picture), std::move(quality), std::move(screen), a->open_page, a->back_row,
                             std::move(picture_summary), std::move(quality_summary), std::move(screen_summary), "");
}
