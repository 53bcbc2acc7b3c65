/*
 * Builds the functions that make the Display and Controls pages, tying each page's callbacks to
 * the running loop's objects. The display function assembles a new context whenever it is called,
 * so its rows follow the board as it is then; the controls function fills its state once, when
 * bound, and hands out pages from that. Both keep pointers to the menu, settings and host, which
 * must outlive the returned functions.
 */
#include "host/single_cabinet/loop/sdl/menu_pages.h"

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "host/menus/controls_menu/single_controls.h"
#include "host/games/game_host/game_host.h"
#include "host/single_cabinet/loop/sdl/sdl_picture.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/single_display.h"
#include "host/media/renderer_choice/gpu3d_choice.h"
#include "host/user_data/settings/app_settings.h"

namespace loop {

namespace {

// The callbacks in the parts may be left empty, and calling an empty std::function throws, so they
// go through here.
void call(const std::function<void()>& f)
{
    if (f)
        f();
}

}  // namespace

std::function<menu_page()> bound_display_page(const menu_page_parts& parts)
{
    // The parts are copied into the closure, so the caller's struct may go away; its reference
    // members still name the original objects.
    return [p = parts] {
        menu_ui* menu = &p.menu;
        app_settings* settings = &p.settings;
        corvin* board = &p.board;
        sdl_picture* picture = &p.picture;
        renderer_choice::gpu3d_choice* choice = p.choice;

        single_display_context c;
        c.settings = settings;
        c.host = &p.host;
        c.settings_changed = [flag = p.settings_changed] {
            if (flag)
                *flag = true;
        };
        c.open_page = [menu](menu_page page) { menu->push_page(std::move(page)); };
        c.back_row = [menu] { return make_back_row(*menu); };
        // Read at each page build: the row needs a video profile that has at least one sky
        // backdrop.
        c.background_filter_row = board->video_profile && !board->video_profile->sky_backdrops.empty();
        c.free_camera_row = p.free_camera_supported;

        c.drawing_scale = [board] { return int(board->scale); };
        c.renderer_text = [choice] { return choice ? choice->renderer_label() : std::string("CPU"); };
        c.fullscreen = [settings] { return settings->fullscreen; };
        c.free_camera = [board] { return board->free_camera.on; };
        // The colour pass runs on the CPU here, so it runs whatever the
        // renderer.
        c.colour_pass_runs = [] { return true; };

        c.picture_shape_changed = [picture, settings] { picture->set_picture_shape(settings->picture_shape); };
        // Frame smoothing follows the new rate at the loop's next pass,
        // while the game thread is idle.
        c.frame_rate_changed = [picture, reset = p.reset_timing, redraw = p.redraw_stopped] {
            // Pacing is reset before the redraw, so that a stopped picture is redrawn with the
            // timing already back at its start.
            call(reset);
            call(redraw);
            picture->log_render_state("the player's frame rate");
        };
        c.show_fps_off = [menu] { menu->set_fps_text(""); };
        c.toggle_fullscreen = [picture] { picture->toggle_fullscreen(); };
        c.set_free_camera = [board, menu, stopped = p.stopped, redraw = p.redraw_stopped](bool on) {
            board->set_free_camera(on);
            // A running game shows the camera change with its next frame; without a stopped
            // callback the game counts as running.
            if (stopped && stopped())
                call(redraw);
            menu->refresh();
        };
        c.render_scale_changed = [picture, settings] { picture->apply_scale(settings->scale); };
        // The choice steps both rows' settings itself.
        if (choice) {
            c.step_renderer = [choice](int step) { choice->renderer_choice_action(step); };
            c.step_graphics = [choice] { choice->retry_gpu_action(); };
        }
        c.background_filter_changed = [board, settings, redraw = p.redraw_stopped] {
            board->set_sky_smoothing(settings->background_filter);
            call(redraw);
        };
        return single_display_menu(c);
    };
}

std::function<menu_page()> bound_controls_page(const menu_page_parts& parts)
{
    single_controls_state s;
    s.menu = &parts.menu;
    s.gamepads = parts.gamepads;
    s.settings = &parts.settings;
    s.pads = parts.pads;
    s.settings_changed = parts.settings_changed;
    s.pad_swap = parts.pad_swap;
    s.input_states = parts.input_states;
    s.layout = &parts.host.controls();
    // A board whose key names no known game gets no input table. The key is read here, at binding,
    // not when the page opens.
    s.inputs = game::find_game(parts.board.roms.key) ? game::cabinet_inputs_of(parts.board.roms.key) : nullptr;
    return [s] { return controls_page(s); };
}

}  // namespace loop
