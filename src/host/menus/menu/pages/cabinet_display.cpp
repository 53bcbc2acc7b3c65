// The two-cabinet Display bundle: the getters show the first cabinet, the
// setters change every cabinet's copy and then have the mode apply them.

#include "host/games/game_host/game_host.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/menus/menu/pages/display_page.h"
#include "host/user_data/settings/app_settings.h"

#include <cstdio>

namespace {

// The settings of place 0 must be set before a getter or setter of this page runs, as the pointer
// is not checked.
app_settings& first(cabinet_menu_state& s) { return *s.places[0].settings; }

void apply(cabinet_menu_state& s)
{
    if (s.apply)
        s.apply();
}

// A setting every place takes from the first cabinet's new value.
template <typename T>
void store_everywhere(cabinet_menu_state& s, T app_settings::*field, T value, bool dirty)
{
    // The caller works out the value once, from the first cabinet, so cabinets that differed agree
    // afterwards. Callers that pass false for `dirty` call apply() themselves; those that pass
    // true leave it at the mark.
    for_each_place(s, [&](int, cabinet_menu_state::place& p) {
        p.settings->*field = value;
        if (dirty)
            p.settings_dirty = true;
    });
}

std::string picture_shape_text(int shape)
{
    // Negative is "auto", 0 fits the window and 1 to 5 pick a name. A larger value, say 9, is
    // shown as 5 to keep the index inside the table.
    if (shape < 0)
        return "auto";
    if (shape == 0)
        return "Fit window";
    return picture_shape_names[size_t(std::min(shape, 5))];
}

// A row from the first cabinet's host, whose change then reaches every
// other cabinet: the first host's display settings go to each other host,
// and every cabinet draws afresh.
menu_item spread_from_first(cabinet_menu_state& s, menu_item row)
{
    // A row that cannot be changed has nothing to spread and stays as the host made it.
    if (!row.on_change)
        return row;
    // The host's own handler is copied into the new one before the assignment replaces it; calling
    // row.on_change from inside would call this handler again. `s` is held by reference and must
    // outlive the row.
    row.on_change = [&s, own = row.on_change](int step) {
        // Must come first: the settings read below have to contain the change already.
        own(step);
        game_host* first_host = s.places[0].host;
        const auto settings = first_host ? first_host->display_quality_settings() : std::map<std::string, std::string>{};
        for_each_place(s, [&](int i, cabinet_menu_state::place& p) {
            // The first cabinet was changed by its own handler just now, and a place without a
            // host has nobody to read the settings.
            if (i == 0 || !p.host)
                return;
            p.host->read_settings(settings);
            p.settings_dirty = true;
        });
        if (s.reset_picture_refresh)
            s.reset_picture_refresh();
    };
    return row;
}

// Clears every place's GPU start marker (after `each` ran on the place) and
// forgets its failure; stops at the first failure, which it reports and
// leaves to the mode.
template <typename F>
bool clear_markers(cabinet_menu_state& s, F each)
{
    // The callback cannot end the walk, so this flag turns the remaining calls into no-ops. If the
    // second of three places fails, the first stays cleared, the second has had `each` run but
    // keeps its failure flag, and the third is untouched.
    bool stopped = false;
    for_each_place(s, [&](int, cabinet_menu_state::place& p) {
        if (stopped)
            return;
        each(p);
        std::string error;
        if (!clear_gpu_marker(p.data_folder, error)) {
            std::fprintf(stderr, "two cabinets: clear GPU marker: %s\n", error.c_str());
            // A marker that stays would send the next launch down the
            // fallback again whatever was chosen here: the mode ends.
            s.abort_request = true;
            stopped = true;
            return;
        }
        p.gpu_start_failed = false;
    });
    return !stopped;
}

void step_renderer(cabinet_menu_state& s, int step)
{
    bool failure = false;
    // One failed place is enough to turn the step into a retry for the whole group.
    for_each_place(s, [&](int, cabinet_menu_state::place& p) { failure = failure || p.gpu_start_failed; });
    // The renderer setting stays as it is here. Clearing the markers also resets the failure
    // flags, so after a success the next step goes on to the normal choice below.
    if (failure) {
        // A GPU start crashed: the choice only schedules another try.
        if (clear_markers(s, [](cabinet_menu_state::place&) {}))
            s.menu->show_toast("GPU retry scheduled for the next launch.", 4);
        return;
    }
    const int choice = wrap_step(first(s).renderer_3d, step, 0, 2);
    bool stopped = false;
    for_each_place(s, [&](int i, cabinet_menu_state::place& p) {
        if (stopped)
            return;
        // Stored before the mode is asked. If the mode refuses at the second place, the first has
        // the new choice and its changed flag, the second has the choice without the flag, and
        // later places keep their old one.
        p.settings->renderer_3d = choice;
        if (s.choose_renderer && !s.choose_renderer(i, choice)) {
            s.pending_change = true;
            stopped = true;
            return;
        }
        p.renderer_changed = true;
    });
    // Left out after a refusal, when only some of the cabinets have changed.
    if (!stopped && s.reset_renderer_status)
        s.reset_renderer_status();
}

void step_graphics(cabinet_menu_state& s)
{
    // Worked out before the walk, because the walk overwrites the first cabinet's value too;
    // reading it again inside would flip the second cabinet back. Any value but 1 becomes 1.
    const int graphics = first(s).graphics == 1 ? 0 : 1;
    const bool done = clear_markers(s, [graphics](cabinet_menu_state::place& p) {
        p.settings->graphics = graphics;
        p.settings_dirty = true;
    });
    // Announced only when every marker was cleared, since one that stays would overrule the choice
    // at the next launch.
    if (done)
        s.menu->show_toast("Graphics driver change takes effect on the next launch.", 4);
}

void step_picture_shape(cabinet_menu_state& s, int step)
{
    const int shape = wrap_step(first(s).picture_shape, step, 0, 5);
    // Only shape 0 takes its aspect from the window, and only if the mode can tell it; all other
    // cases use the aspect of the shape itself.
    const float aspect = shape == 0 && s.window_aspect ? s.window_aspect() : picture_shape_aspect(shape);
    for_each_place(s, [&](int, cabinet_menu_state::place& p) {
        p.settings->picture_shape = shape;
        // A single host that answers true is enough to request the reset.
        if (p.host && p.host->picture_shape_changed(aspect))
            s.reset_request = true;
    });
    // After the walk, so that the mode sees the new shape in every cabinet.
    apply(s);
}

}  // namespace

menu_item live_monitor_row(cabinet_menu_state& s)
{
    menu_item row;
    row.label = "Live Monitor";
    row.help =
        "Off, above the players, or a spectator window. Works with up to three players; with three, the shared "
        "monitor is top left. Enabling/disabling restarts the linked session. Player audio only; the monitor is "
        "muted and has no controls.";
    // The player count is looked at on each render, so the text changes with it while the stored
    // choice stays. A step of 0 only brings that choice into the range of the three names.
    row.value = [&s] {
        if (s.players >= 4)
            return std::string("Unavailable with 4 players");
        static const char* const names[] = {"Off", "Above players", "Spectator window"};
        return std::string(names[wrap_step(first(s).live_monitor, 0, 0, 2)]);
    };
    // The player limit is tested before LAN, so with four players on LAN the toast names the
    // players. A mode without a LAN state counts as not on LAN. Both refusals change nothing, and
    // their toast appears once the menu is closed.
    row.on_change = [&s](int step) {
        if (s.players >= 4) {
            s.menu->show_toast("Live Monitor is unavailable with four players.", 4);
        } else if (!s.lan_state || s.lan_state() == 0) {
            // Stored in the first cabinet alone, unlike the settings that go to every place: the
            // monitor is one for the whole group.
            first(s).live_monitor = wrap_step(first(s).live_monitor, step, 0, 2);
            s.places[0].settings_dirty = true;
            s.layout_change_request = true;
        } else {
            s.menu->show_toast("Leave LAN before enabling the Live Monitor.", 4);
        }
    };
    return row;
}

// Fills a bundle of callbacks and hands it to make_display_menu. They hold `s` by reference and
// read it when called, so the state must outlive the page, and a value changed elsewhere shows at
// the next render.
menu_page cabinet_display_menu(cabinet_menu_state& s)
{
    display_menu_actions a;
    game_host* host = s.places[0].host;
    a.open_page = [&s](menu_page page) { s.menu->push_page(std::move(page)); };
    a.back_row = [&s] { return make_cabinet_back_row(*s.menu); };
    // Without a first host the page is still built, just without that host's rows and help text.
    if (host) {
        a.picture_shape_help = host->picture_shape_help();
        for (menu_item& row : host->display_menu_items())
            a.picture_rows.push_back(spread_from_first(s, std::move(row)));
        for (menu_item& row : host->display_quality_menu_items())
            a.quality_rows.push_back(spread_from_first(s, std::move(row)));
    }
    // No Direct3D 12 here: the row would only choose it.
    a.show_graphics_row = false;
    a.show_background_filter_row = true;
    a.show_fps_row = true;
    a.show_free_camera_row = true;
    if (s.offers_live_monitor)
        a.extra_picture_row = live_monitor_row(s);

    // One note shared by the colour rows: with gamma at 110 and no colour pass running, the CRT
    // colours, brightness and gamma rows all get it. With colours 0 and both others at 100 there
    // is nothing to miss, so none does. A mode without the hook counts as not running the pass.
    const auto colour_suffix = [&s] {
        const app_settings& f = first(s);
        const bool in_use = f.crt_colours != 0 || f.brightness != 100 || f.gamma != 100;
        const bool runs = s.colour_pass_runs && s.colour_pass_runs();
        return in_use && !runs ? std::string(not_with_this_renderer) : std::string();
    };

    a.picture_shape_text = [&s] { return picture_shape_text(first(s).picture_shape); };
    a.step_picture_shape = [&s](int step) { step_picture_shape(s, step); };
    a.frame_rate_text = [&s] { return std::to_string(first(s).fps) + " FPS"; };
    a.step_frame_rate = [&s](int step) {
        store_everywhere(s, &app_settings::fps, next_frame_rate(first(s).fps, step), false);
        apply(s);
    };
    a.show_fps_text = [&s] { return on_off_text(first(s).show_fps); };
    a.step_show_fps = [&s](int) {
        const bool on = !first(s).show_fps;
        store_everywhere(s, &app_settings::show_fps, on, false);
        // The overlay keeps its last text until it is given another, so the old rate would stay on
        // the screen.
        if (!on)
            s.menu->set_fps_text("");
        apply(s);
    };
    a.fullscreen_text = [&s] { return on_off_text(s.fullscreen && s.fullscreen()); };
    a.step_fullscreen = [&s](int) {
        if (s.toggle_fullscreen)
            s.toggle_fullscreen();
    };
    a.free_camera_text = [&s] { return on_off_text(s.free_camera && s.free_camera(0)); };
    a.step_free_camera = [&s](int) {
        // The new state comes from camera 0 and is set on every place rather than flipped there:
        // with camera 0 on and camera 1 off, both end up off.
        const bool on = !(s.free_camera && s.free_camera(0));
        for_each_place(s, [&](int i, cabinet_menu_state::place&) {
            if (s.set_free_camera)
                s.set_free_camera(i, on);
        });
        if (s.reset_picture_refresh)
            s.reset_picture_refresh();
        s.menu->refresh();
    };

    a.scale_text = [&s] { return std::to_string(first(s).scale) + "x"; };
    a.step_scale = [&s](int step) {
        store_everywhere(s, &app_settings::scale, next_scale(first(s).scale, step), false);
        apply(s);
    };
    a.antialiasing_text = [&s] {
        const int aa = first(s).antialiasing;
        // 0 and 1 are special cases, and other values are shown as a factor, so 4 reads "4x".
        return aa == 0 ? std::string("Low") : aa == 1 ? std::string("Off") : std::to_string(aa) + "x";
    };
    a.step_antialiasing = [&s](int step) {
        store_everywhere(s, &app_settings::antialiasing, next_antialiasing(first(s).antialiasing, step), false);
        apply(s);
    };
    a.renderer_text = [&s] { return s.renderer_text ? s.renderer_text() : std::string(); };
    a.step_renderer = [&s](int step) { step_renderer(s, step); };
    a.graphics_text = [&s] { return graphics_driver_text(first(s).graphics); };
    a.step_graphics = [&s](int) { step_graphics(s); };
    a.background_filter_text = [&s] { return std::string(first(s).background_filter ? "Smooth" : "Off"); };
    a.step_background_filter = [&s](int) {
        // The players' boards only: the monitor keeps its own.
        const bool on = !first(s).background_filter;
        // With two players only places 0 and 1 change. The second bound keeps the index inside the
        // array, and places without settings are passed over.
        for (int i = 0; i < s.players && i < cabinet_menu_state::place_count; ++i) {
            if (app_settings* settings = s.places[size_t(i)].settings)
                settings->background_filter = on;
        }
        apply(s);
    };

    a.screen_filter_text = [&s] {
        // The clamp keeps the index inside the names: a stored 7 shows the last one, while the
        // setting itself is not corrected by being shown.
        return std::string(screen_filter_names[size_t(std::clamp(first(s).screen_filter, 0, 2))]);
    };
    a.step_screen_filter = [&s](int step) {
        store_everywhere(s, &app_settings::screen_filter, wrap_step(first(s).screen_filter, step, 0, 2), true);
    };
    a.crt_colours_text = [&s, colour_suffix] {
        return crt_colour_names[size_t(std::clamp(first(s).crt_colours, 0, 5))] + colour_suffix();
    };
    a.step_crt_colours = [&s](int step) {
        store_everywhere(s, &app_settings::crt_colours, wrap_step(first(s).crt_colours, step, 0, 5), true);
    };
    a.brightness_text = [&s, colour_suffix] { return percent_text(first(s).brightness) + colour_suffix(); };
    a.step_brightness = [&s](int step) {
        store_everywhere(s, &app_settings::brightness, next_brightness(first(s).brightness, step), true);
    };
    a.gamma_text = [&s, colour_suffix] { return percent_text(first(s).gamma) + colour_suffix(); };
    a.step_gamma = [&s](int step) {
        store_everywhere(s, &app_settings::gamma, next_gamma(first(s).gamma, step), true);
    };
    // The bundle is moved, so `a` must not be used after this.
    return make_display_menu(std::move(a));
}
