// SDL's events in a session: the menu first, windows closing, controllers
// coming and going, pad buttons that open the menu or claim a player, the
// hot keys, and the join poll that lets a new player start with Start.

#include "host/session/front_end/session_loop.h"

#include "host/session/front_end/cabinet_graphics.h"

#include "core/board/corvin.h"
#include "host/games/game_host/local_cabinet_link.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/audio_output.h"
#include "host/system/platform/window_gone.h"

#include <algorithm>
#include <cstdio>

namespace two_cabinets {

namespace {

bool menu_open(const cabinet_session& s) { return s.menu_state.menu && s.menu_state.menu->is_open(); }

// A pad binding held: a button, or a trigger pressed beyond 16,000.
bool pad_binding_held(const platform::gamepad& pad, int32_t binding)
{
    if (binding == pad_left_trigger)
        return pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 16000;
    if (binding == pad_right_trigger)
        return pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 16000;
    return binding >= 0 && pad.button(binding);
}

// The player whose pad this is (its opened pad or one it joined with); -1
// for none.
int player_of_pad(const cabinet_session& s, uint32_t id)
{
    for (int p = 0; p < session_player_slots; ++p) {
        const pad_slot& pad = s.controls.pads[size_t(p)];
        if ((pad && pad->id() == id) || (s.controls.joined[size_t(p)] == id && id != 0))
            return p;
    }
    return -1;
}

// SDL2's instance ids shifted up by one, as the platform's gamepads give
// them: 0 stays "no pad".
uint32_t pad_id(SDL_JoystickID which) { return uint32_t(which) + 1; }

bool fullscreen_key_any_player(const cabinet_session& s, const SDL_Keysym& key)
{
    if (key.scancode == SDL_SCANCODE_F11)
        return true;
    if (key.scancode == SDL_SCANCODE_RETURN)
        return (key.mod & KMOD_ALT) != 0;
    if (key.scancode != SDL_SCANCODE_F || (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)))
        return false;
    for (const player_bindings& b : s.controls.bindings)
        for (uint32_t k : b.keys)
            if (k == SDL_SCANCODE_F)
                return false;
    return true;
}

}  // namespace

bool session_loop::step_events()
{
    // Another client destroying a window of the session ends it as closing
    // the window does (the windows change as cabinets join and leave).
    for (const auto& w : m_windows)
        platform::end_the_run_when_window_goes(w->window);
    if (m_monitor_window)
        platform::end_the_run_when_window_goes(m_monitor_window->window);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (!handle_event(e))
            return false;
    }
    return true;
}

void session_loop::toggle_fullscreen()
{
    const auto w = window_of(0);
    if (!w)
        return;
    const bool on = w->press_enters();
    m_display.fullscreen_request(on, w->window, w->renderer);
    const bool changed = w->set_fullscreen(on);
    // The wait for the window is the program's own, no suspend: the clock
    // gap it leaves is no reason to reopen the sound device.
    if (m_last_pass_ns != 0)
        m_last_pass_ns = s.now_ns();
    s.reset_pacer();
    s.last_pacing_ns = s.now_ns();
    if (!changed) {
        // A key must not end the user's game: the window stays as the
        // change left it; after a failed leave it still counts as full
        // screen, and the next press tries the leave again.
        std::fprintf(stderr, "two cabinets: fullscreen: %s\n", w->window_error().c_str());
        redraw_all();
        return;
    }
    m_display.fullscreen_returned(w->window, w->renderer);
    s.for_each_player([&](int slot, session_cabinet& c) {
        c.settings.fullscreen = on;
        s.mark_settings_dirty(slot);
    });
    redraw_all();
}

bool session_loop::handle_event(const SDL_Event& delivered)
{
    // A key held while the window lost the focus and got it back comes
    // down again as the focus returns: from here on it is that key's repeat,
    // for the menu, the hot keys and Escape alike.
    SDL_Event e = delivered;
    s.focus_keys.take(e);
    // 1.
    note_display_event(e);
    if (m_options.input_trace && (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)) {
        const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(e.cbutton.button));
        const pad_slot& p1 = s.controls.pads[0];
        const pad_slot& p2 = s.controls.pads[1];
        std::fprintf(stderr,
                     "input: time=%llu controller=%u button=%s %s player1=%u player2=%u start1=%d start2=%d menu=%d "
                     "cabinets=%d join=%d can_join=%d\n",
                     static_cast<unsigned long long>(SDL_GetTicks64()), pad_id(e.cbutton.which), name ? name : "unknown",
                     e.type == SDL_CONTROLLERBUTTONDOWN ? "down" : "up", p1 ? p1->id() : 0u, p2 ? p2->id() : 0u,
                     s.controls.bindings[0].pad_buttons[action_start], s.controls.bindings[1].pad_buttons[action_start],
                     int(menu_open(s)), s.players, int(s.join_queued), int(s.first_host().at_join_point()));
    }
    if (s.menu_state.abort_request)
        return fail();
    // 2.
    if (e.type == SDL_KEYUP && e.key.keysym.scancode == SDL_SCANCODE_TAB)
        s.turbo = false;
    // 3.
    if (s.split_on_demand() && e.type == SDL_KEYDOWN && !e.key.repeat && menu_open(s) &&
        !s.menu_state.menu->prompt_active() && !s.menu_state.menu->text_input_active() &&
        (e.key.keysym.scancode == SDL_SCANCODE_F11 ||
         (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)))) {
        toggle_fullscreen();
        s.menu_state.menu->refresh();
        return true;
    }
    // 4: every event, also while the menu is closed (it keeps the stick's
    // zones then, and uses nothing).
    if (s.menu_state.menu && s.menu_state.menu->handle_event(e))
        return true;
    // 5: closing the Live Monitor's own window switches it off.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && m_monitor_window &&
        m_monitor_window->window && e.window.windowID == SDL_GetWindowID(m_monitor_window->window)) {
        s.slots[0]->settings.live_monitor = 0;
        s.mark_settings_dirty(0);
        if (!reset_cabinets(s, false))
            return fail();
        return true;
    }
    // 6.
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        s.menu_state.running = false;
        return true;
    }
    // 7.
    if (e.type == SDL_APP_DIDENTERFOREGROUND) {
        // The device may have gone while the program was away: playback
        // starts again, and so does the pacer.
        m_watchdog.poll(m_sound, m_options.hidden ? 0.0f : 1.0f, !s.paused, s.now_ms(), true, s.paused);
        s.audio = m_sound.stream.get();
        s.reset_pacer();
        s.last_pacing_ns = s.now_ns();
        return true;
    }
    // 8.
    if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED ||
        e.type == SDL_CONTROLLERDEVICEREMAPPED || e.type == SDL_JOYDEVICEADDED || e.type == SDL_JOYDEVICEREMOVED) {
        int leaving = -1;
        const uint32_t id = pad_id(e.cdevice.which);
        if (e.type == SDL_CONTROLLERDEVICEREMOVED)
            leaving = player_of_pad(s, id);
        rescan_controllers(s);
        if (e.type == SDL_CONTROLLERDEVICEREMOVED && s.split_on_demand() && !s.lan.race_set_up()) {
            if (s.join_queued && s.controls.queued_join == id) {
                s.join_queued = false;
                s.controls.queued_join = 0;
                std::fprintf(stderr, "two cabinets: player 2 disconnected before joining; cancelled queued join\n");
            } else if (leaving >= 0 && leaving < s.players && s.players >= 2) {
                if (!s.multiplayer || !s.multiplayer->players_can_leave)
                    std::fprintf(stderr, "two cabinets: player %d controller disconnected; keeping split-screen session\n",
                                 leaving + 1);
                else if (!retire_player(s, leaving))
                    return fail();
            }
        }
        return true;
    }
    // 9.
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const uint32_t id = pad_id(e.cbutton.which);
        const int player = player_of_pad(s, id);
        const int button = e.cbutton.button;
        if (player != 0 && player != 1) {
            if (rescan_controllers(s)) {
                s.for_each_player([](int, session_cabinet& c) { c.input = player_input_state{}; });
                if (s.menu_state.menu)
                    s.menu_state.menu->refresh();
            }
        }
        const int owner = player_of_pad(s, id);
        if (owner >= 0 && owner < s.players && s.menu_state.menu && s.menu_state.menu->has_assets() && !menu_open(s) &&
            button == s.controls.bindings[size_t(owner)].pad_buttons[action_menu]) {
            const bool view_hold = button == SDL_CONTROLLER_BUTTON_BACK && s.first_host().view_hold_restarts() &&
                                   s.split_on_demand() && s.players == 1 && !s.paused && !s.join_queued &&
                                   !s.lan.race_set_up();
            if (!view_hold)
                open_session_menu(s);
        }
        for (int slot = 0; slot < session_player_slots; ++slot) {
            const pad_slot& pad = s.controls.pads[size_t(slot)];
            if (pad && pad->id() == id && button == s.controls.bindings[size_t(slot)].pad_buttons[action_start]) {
                if (!claim_controller(s, slot))
                    return fail();
                break;
            }
        }
        if (s.paused && !s.lan.race_set_up() && owner >= 0 && owner < s.players &&
            button == s.controls.bindings[size_t(owner)].pad_buttons[action_menu] && !menu_open(s)) {
            s.paused = false;
            s.slots[size_t(owner)]->input.menu_button_prev = 1;
            std::fprintf(stderr, "two cabinets: resumed both from cabinet %d\n", owner + 1);
        }
        return true;
    }
    // 10.
    if (e.type == SDL_KEYDOWN && !e.key.repeat)
        return hot_key(e.key);
    // Fast forward is a state that lasts while Tab is down, not an act: Tab
    // held while the window lost the focus and got it back (SDL let it go as
    // the focus went, which ended the fast forward) takes it up again.
    if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_TAB &&
        s.focus_keys.held_through(SDL_SCANCODE_TAB) && !s.turbo && !s.lan.race_set_up()) {
        s.turbo = true;
        s.clear_audio();
        return true;
    }
    // 11.
    if (e.type == SDL_RENDER_DEVICE_RESET || e.type == SDL_RENDER_TARGETS_RESET) {
        for (int slot = 0; slot < session_slot_count; ++slot)
            if (cabinet_view* view = view_of(slot)) {
                view->frame.destroy();
                view->colour.release();
                view->has_picture = false;
                if (cabinet_graphics* g = view->graphics.get()) {
                    g->composed = nullptr;
                    if (e.type == SDL_RENDER_TARGETS_RESET) {
                        if (g->composition)
                            g->composition->drop_textures();
                    } else if (g->composition || g->gpu3d.choice) {
                        std::fprintf(stderr, "two cabinets: renderer reset; drawing whole pictures until restart\n");
                        cpu_for_session(*s.slots[size_t(slot)], *view);
                    }
                }
            }
        redraw_all();
    }
    return true;
}

bool session_loop::hot_key(const SDL_KeyboardEvent& key)
{
    const SDL_Scancode code = key.keysym.scancode;
    const bool menu = menu_open(s);
    const bool split = s.split_on_demand();
    const bool lan_race = s.lan.race_set_up();
    if (code == SDL_SCANCODE_ESCAPE && !menu) {
        if (split && s.menu_state.menu && s.menu_state.menu->has_assets())
            open_session_menu(s);
        return true;
    }
    if (code == SDL_SCANCODE_F4 && !menu) {
        const bool on = !(s.slots[0] && s.slots[0]->board.free_camera.on);
        set_free_camera_all(s, on);
        std::fprintf(stderr, "two cabinets: free camera %s\n", on ? "on" : "off");
        if (s.menu_state.menu && s.menu_state.menu->has_assets())
            s.menu_state.menu->show_toast(on ? "Free camera on" : "Free camera off", 4.0);
        return true;
    }
    // The Start key of the first player without a cabinet asks to join; a
    // seated player's Start goes to that player's board below. With all four
    // seated there is no next player: at() stops a read past the last one.
    if (split && s.players < session_player_slots && code != SDL_SCANCODE_UNKNOWN &&
        code == SDL_Scancode(s.controls.bindings.at(size_t(s.players)).keys[action_start])) {
        if (!request_join(s, 0))
            return fail();
    }
    for (int p = 0; p < s.players; ++p) {
        if (code != SDL_SCANCODE_UNKNOWN && code == SDL_Scancode(s.controls.bindings[size_t(p)].keys[action_start])) {
            if (s.slots[size_t(p)])
                s.slots[size_t(p)]->input.start_delay = 0;
            if (p == 0)
                s.first_start_seen = true;
        }
    }
    if (code == SDL_SCANCODE_P) {
        if (!lan_race) {
            s.paused = !s.paused;
            std::fprintf(stderr,
                         "local session: %s at frame %llu (player cabinets=%d, live monitor=%s, retired cabinets=%zu)\n",
                         s.paused ? "paused" : "resumed", static_cast<unsigned long long>(s.frames), s.players,
                         s.slots[live_monitor_slot] ? "on" : "off", s.retired.size());
            s.clear_audio();
        } else if (s.lan.own_cabinet == 1 && s.lan.set_paused) {
            s.lan.set_paused(!(s.lan.running_and_held && s.lan.running_and_held()), s.now_ms());
        } else if (s.menu_state.menu) {
            s.menu_state.menu->show_toast("Only the host can pause or resume the LAN race.", 4.0);
        }
        return true;
    }
    if (code == SDL_SCANCODE_F3) {
        if ((key.keysym.mod & KMOD_SHIFT) && s.first_host().view_hold_restarts()) {
            restart_solo_race(s, false);
            return true;
        }
        if (lan_race) {
            if (s.menu_state.menu)
                s.menu_state.menu->show_toast("Leave the LAN room before resetting.", 4.0);
        } else if (!reset_cabinets(s, split)) {
            return fail();
        }
        return true;
    }
    if (code == SDL_SCANCODE_TAB) {
        if (!lan_race) {
            s.turbo = true;
            s.clear_audio();
        }
        return true;
    }
    if (code == SDL_SCANCODE_F5) {
        const int scale = s.slots[0]->settings.scale % 6 + 1;
        s.for_each_player([&](int, session_cabinet& c) { c.settings.scale = scale; });
        apply_cabinet_settings(s);
        redraw_all();
        return true;
    }
    if (code == SDL_SCANCODE_F6) {
        set_cabinet_picture_shape(s, (s.slots[0]->settings.picture_shape + 1) % 6);
        redraw_all();
        return true;
    }
    if (code == SDL_SCANCODE_F9) {
        s.measure.on = !s.measure.on;
        s.for_each_player([&](int slot, session_cabinet& c) {
            c.settings.frame_timings = s.measure.on;
            s.mark_settings_dirty(slot);
        });
        if (!s.measure.on)
            for (const auto& w : m_windows)
                SDL_SetWindowTitle(w->window, s.game_title.c_str());
        new_perf_window();
        return true;
    }
    if (code == SDL_SCANCODE_F12) {
        m_f12 = true;
        redraw_all();
        return true;
    }
    if (code == SDL_SCANCODE_F7 && split) {
        s.layout = s.layout == cabinet_layout::side_by_side ? cabinet_layout::top_bottom : cabinet_layout::side_by_side;
        redraw_all();
        std::fprintf(stderr, "two cabinets: layout %s\n",
                     s.layout == cabinet_layout::top_bottom ? "top-bottom" : "side-by-side");
    }
    if (split && fullscreen_key_any_player(s, key.keysym))
        toggle_fullscreen();
    return true;
}

void session_loop::free_camera(uint64_t now)
{
    const double dt = std::min(double(now - m_camera_ns) / 1e9, 0.1);
    m_camera_ns = now;
    if (!s.slots[0] || !s.slots[0]->board.free_camera.on || !s.keyboard)
        return;
    auto held = [&](SDL_Scancode k) { return s.keyboard->key_down(uint32_t(k)) ? 1.0 : 0.0; };
    const double m = held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT) ? 4.0 : 1.0;
    const float forward = float(dt * (held(SDL_SCANCODE_W) - held(SDL_SCANCODE_S)) * 35.0 * m);
    const float sideways = float(dt * (held(SDL_SCANCODE_D) - held(SDL_SCANCODE_A)) * 35.0 * m);
    const float up = float(dt * (held(SDL_SCANCODE_E) - held(SDL_SCANCODE_Q)) * 35.0 * m);
    const float yaw = float(dt * (held(SDL_SCANCODE_RIGHT) - held(SDL_SCANCODE_LEFT)) * 1.5);
    const float pitch = float(dt * (held(SDL_SCANCODE_UP) - held(SDL_SCANCODE_DOWN)) * 1.5);
    if (forward == 0 && sideways == 0 && up == 0 && yaw == 0 && pitch == 0)
        return;
    s.for_each_cabinet([&](int, session_cabinet& c) { c.board.move_free_camera(forward, sideways, up, yaw, pitch); });
    redraw_all();
}

bool session_loop::join_poll()
{
    if (!s.split_on_demand() || s.players >= s.max_players || s.lan.active())
        return true;
    const int next = s.players;  // below the maximum, so at most the fourth
    const uint32_t key = s.controls.bindings.at(size_t(next)).keys[action_start];
    // A Start key held through the focus's round trip is no new press.
    const bool key_down = key != 0 && s.keyboard && s.keyboard->key_down(key) && !s.focus_keys.held_through(key);
    int pad_slot_down = -1;
    for (int slot = s.first_start_seen ? next : 0; slot < s.max_players && slot < session_player_slots; ++slot) {
        const pad_slot& pad = s.controls.pads[size_t(slot)];
        if (pad && pad_binding_held(*pad, s.controls.bindings[size_t(slot)].pad_buttons[action_start])) {
            pad_slot_down = slot;
            break;
        }
    }
    const bool down = key_down || pad_slot_down >= 0;
    if (down && !s.join_key_held) {
        const bool ok = key_down ? request_join(s, 0) : claim_controller(s, pad_slot_down);
        if (!ok)
            return fail();
    }
    s.join_key_held = down;
    return true;
}

}  // namespace two_cabinets
