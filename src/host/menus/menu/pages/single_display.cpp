/*
 * Fills the bundle of getters and setters that the Display page is built from, for a cabinet
 * running alone. Getters read the settings and the front end's callbacks at each call, so an open
 * page follows changes made elsewhere. Where a setter here changes a value, it stores it first,
 * then marks the settings, then runs the front end's effect, which can therefore read the new
 * value. The callbacks share a copy of the context but reach the settings through a raw pointer,
 * so the settings must outlive the page.
 */
#include "host/menus/menu/pages/single_display.h"

#include "host/games/game_host/game_host.h"
#include "host/user_data/settings/app_settings.h"

#include <memory>

namespace {

// Lets the front end leave callbacks out: calling an empty std::function would throw.
void call(const std::function<void()>& f)
{
    if (f)
        f();
}

}  // namespace

display_menu_actions single_display_actions(const single_display_context& context)
{
    // The callbacks share one copy of the context.
    const auto c = std::make_shared<const single_display_context>(context);
    app_settings* s = c->settings;
    // A setter stores the new value, marks the settings changed and then
    // hands the change on.
    const auto changed = [c](const std::function<void()>& effect) {
        call(c->settings_changed);
        call(effect);
    };
    const auto colour_suffix = [c, s] {
        // Without the front end's own answer, correction counts as in use once one of the three
        // settings leaves its neutral value: colours 0, brightness 100, gamma 100.
        const bool in_use = c->colour_correction_in_use
                                ? c->colour_correction_in_use()
                                : s->crt_colours != 0 || s->brightness != 100 || s->gamma != 100;
        // A missing callback counts as a pass that does not run, so the suffix then shows whenever
        // correction is in use.
        const bool runs = c->colour_pass_runs && c->colour_pass_runs();
        return in_use && !runs ? std::string(not_with_this_renderer) : std::string();
    };

    display_menu_actions a;
    a.open_page = c->open_page;
    a.back_row = c->back_row;
    if (c->host) {
        a.picture_shape_help = c->host->picture_shape_help();
        a.picture_rows = c->host->display_menu_items();
        a.quality_rows = c->host->display_quality_menu_items();
    }
    // No Direct3D 12 here: the row would only choose it.
    a.show_graphics_row = false;
    a.show_fps_row = true;
    a.show_background_filter_row = c->background_filter_row;
    a.show_free_camera_row = c->free_camera_row;

    // The step of 0 passes the stored number through the 0..5 range before it indexes the six
    // names.
    a.picture_shape_text = [s] { return std::string(picture_shape_names[size_t(wrap_step(s->picture_shape, 0, 0, 5))]); };
    a.step_picture_shape = [s, c, changed](int step) {
        s->picture_shape = wrap_step(s->picture_shape, step, 0, 5);
        changed(c->picture_shape_changed);
    };
    a.frame_rate_text = [s] {
        return std::to_string(s->fps) + (s->fps == 30 ? " FPS (Arcade)" : " FPS");
    };
    a.step_frame_rate = [s, c, changed](int step) {
        s->fps = next_frame_rate(s->fps, step);
        changed(c->frame_rate_changed);
    };
    a.show_fps_text = [s] { return on_off_text(s->show_fps); };
    a.step_show_fps = [s, c, changed](int) {
        s->show_fps = !s->show_fps;
        // Only switching off has an effect to run. Switching on hands over an empty function,
        // which still marks the settings.
        changed(s->show_fps ? std::function<void()>() : c->show_fps_off);
    };
    a.fullscreen_text = [c] { return on_off_text(c->fullscreen && c->fullscreen()); };
    a.step_fullscreen = [c, changed](int) { changed(c->toggle_fullscreen); };
    a.free_camera_text = [c] { return on_off_text(c->free_camera && c->free_camera()); };
    // Asks for the opposite of what the front end reports. Without a free_camera getter that reads
    // as off, so each step asks for on.
    a.step_free_camera = [c](int) {
        // Not a setting: nothing to save.
        if (c->set_free_camera)
            c->set_free_camera(!(c->free_camera && c->free_camera()));
    };

    a.scale_text = [s] { return std::to_string(s->scale) + "x"; };
    a.step_scale = [s, c, changed](int step) {
        s->scale = next_scale(s->scale, step);
        changed(c->render_scale_changed);
    };
    a.antialiasing_text = [s, c] {
        if (s->antialiasing == 0)
            return std::string("Low");
        // What the board really draws: the factor may be held back by the
        // largest drawing scale.
        const int factor = c->drawing_scale && s->scale > 0 ? c->drawing_scale() / s->scale : 1;
        // The division is whole: drawing at 8 with a scale of 4 gives 2 and shows "2x", while 6
        // with a scale of 4 gives 1 and shows "Off".
        return factor < 2 ? std::string("Off") : std::to_string(factor) + "x";
    };
    a.step_antialiasing = [s, c, changed](int step) {
        s->antialiasing = next_antialiasing(s->antialiasing, step);
        changed(c->render_scale_changed);
    };
    a.renderer_text = [c] { return c->renderer_text ? c->renderer_text() : std::string(); };
    a.step_renderer = [s, c, changed](int step) {
        // Returning here keeps the setting from being stepped a second time, and from being marked
        // on a press that changed nothing.
        if (c->step_renderer) {
            c->step_renderer(step);
            return;
        }
        s->renderer_3d = wrap_step(s->renderer_3d, step, 0, 2);
        changed(c->renderer_changed);
    };
    a.graphics_text = [s] { return graphics_driver_text(s->graphics); };
    a.step_graphics = [s, c, changed](int) {
        if (c->step_graphics) {
            c->step_graphics();
            return;
        }
        // 1 becomes 0 and any other value becomes 1, whichever way the row is stepped.
        s->graphics = s->graphics == 1 ? 0 : 1;
        changed(c->graphics_changed);
    };
    a.background_filter_text = [s] { return std::string(s->background_filter ? "Smooth" : "Off"); };
    a.step_background_filter = [s, c, changed](int) {
        s->background_filter = !s->background_filter;
        changed(c->background_filter_changed);
    };

    a.screen_filter_text = [s] { return std::string(screen_filter_names[size_t(wrap_step(s->screen_filter, 0, 0, 2))]); };
    a.step_screen_filter = [s, changed](int step) {
        s->screen_filter = wrap_step(s->screen_filter, step, 0, 2);
        // The null effect becomes an empty function that `call` skips, so the change is just
        // stored and marked.
        changed(nullptr);
    };
    a.crt_colours_text = [s, colour_suffix] {
        return crt_colour_names[size_t(wrap_step(s->crt_colours, 0, 0, 5))] + colour_suffix();
    };
    a.step_crt_colours = [s, changed](int step) {
        s->crt_colours = wrap_step(s->crt_colours, step, 0, 5);
        changed(nullptr);
    };
    // The suffix judges the three colour settings together: with gamma at 105, brightness at 100
    // carries it too.
    a.brightness_text = [s, colour_suffix] { return percent_text(s->brightness) + colour_suffix(); };
    a.step_brightness = [s, changed](int step) {
        s->brightness = next_brightness(s->brightness, step);
        changed(nullptr);
    };
    a.gamma_text = [s, colour_suffix] { return percent_text(s->gamma) + colour_suffix(); };
    a.step_gamma = [s, changed](int step) {
        s->gamma = next_gamma(s->gamma, step);
        changed(nullptr);
    };
    return a;
}

menu_page single_display_menu(const single_display_context& context)
{
    // Each call copies the context anew, so a context edited afterwards does not reach a page
    // already built.
    return make_display_menu(single_display_actions(context));
}
