/*
 * Turns SDL events and scripted test input into actions on the game, the picture and the menu.
 * Injected keys go into the same queue as real ones, so they take the same path: handle_events
 * polls, handle_event offers each to the picture output and the menu, and what is left reaches
 * hot_key. Whether the menu opened or closed is judged once, after the queue is empty, by
 * comparing its state before and after. Camera movement instead reads the keys held down, scaled
 * by the time since the last call.
 */
#include "host/single_cabinet/loop/main_loop.h"

#include "host/games/game_host/game_host.h"
#include "host/single_cabinet/loop/screenshot.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/clock.h"
#include "host/system/platform/focus_keys.h"
#include "host/system/platform/input_devices.h"
#include "host/system/platform/input_names.h"
#include "host/user_data/settings/app_settings.h"

#include <SDL_events.h>
#include <SDL_scancode.h>

#include <algorithm>
#include <cstdio>

// The loop's events: the keys and events the test switches inject, the
// window's events (the menu sees them first), the host's hot keys, what
// opening and closing the menu does, and the free camera's keys.

namespace loop {

namespace {

constexpr int menu_keys_first_pass = 29;
constexpr int menu_keys_every = 6;
constexpr uint64_t gulp_ns = 2'000'000'000;
constexpr uint64_t sleep_back_ns = 60'000'000'000;
constexpr uint64_t pad_check_ms = 1000;
constexpr int scale_steps = 6;
constexpr int picture_shapes = 6;
constexpr double camera_toast_seconds = 4.0;
// The free camera: units a second (Shift: four times), radians a second.
constexpr float camera_speed = 35.0f;
constexpr float camera_fast_speed = 140.0f;
constexpr float camera_turn_speed = 1.5f;
constexpr double camera_dt_at_most = 0.1;

// Menu short names win over the event queue's key names; 0 means the word names no key.
uint32_t menu_key_scancode(const std::string& word, event_queue& events)
{
    if (const uint32_t scancode = platform::menu_key_short_name(word))
        return scancode;
    return events.scancode_from_name(word);
}

}  // namespace

bool is_fullscreen_key(const app_settings& settings, uint32_t scancode, uint16_t modifiers)
{
    if (scancode == SDL_SCANCODE_RETURN)
        return (modifiers & KMOD_ALT) != 0;
    // Shift does not matter here, but Ctrl, Alt or GUI with F is not the fullscreen key.
    if (scancode != SDL_SCANCODE_F || (modifiers & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0)
        return false;
    // A player who has bound F keeps it for the game: one such binding is enough to refuse it.
    for (const player_bindings& player : settings.players)
        if (std::find(player.keys.begin(), player.keys.end(), uint32_t(SDL_SCANCODE_F)) != player.keys.end())
            return false;
    return true;
}

void main_loop::push_key(uint32_t scancode)
{
    // Zeroed, so the repeat flag is off and the key counts as a fresh press. No key-up follows.
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_Scancode(scancode);
    event.key.keysym.sym = m_parts.events.key_from_scancode(scancode);
    m_parts.events.push(event);
}

void main_loop::inject_menu_keys()
{
    // Word k is pressed on pass 29 + 6k: on pass 41, n is 12 and word 2 goes out, while pass 42
    // sends nothing.
    const int64_t n = m_state.passes_done - menu_keys_first_pass;
    if (n < 0 || n % menu_keys_every != 0)
        return;
    const auto word = std::size_t(n / menu_keys_every);
    if (word >= m_switches.menu_keys.size())
        return;
    const uint32_t scancode = menu_key_scancode(m_switches.menu_keys[word], m_parts.events);
    if (scancode != 0)
        push_key(scancode);
}

void main_loop::pass_events()
{
    platform::audio_output* stream = m_parts.sound.stream.get();
    const uint64_t now = m_parts.clock.now_ns();
    // During the two seconds after "gulp" the stream is emptied on every call, so queued sound
    // keeps vanishing.
    if (now < m_gulp_until && stream)
        stream->clear();
    for (const pass_event& e : m_switches.events_at) {
        if (e.pass != m_state.passes_done)
            continue;
        std::fprintf(stderr, "test: pass %ld: %s\n", long(e.pass), e.word.c_str());
        SDL_Event event{};
        if (e.word == "sleep") {
            // Moves the last pass a minute into the past, so the next measured gap looks like the
            // computer slept.
            m_pacer.prev_pass_time = now - sleep_back_ns;
        } else if (e.word == "gulp") {
            m_gulp_until = now + gulp_ns;
        } else if (e.word == "stall" || e.word == "unstall") {
            if (stream)
                stream->set_paused(e.word == "stall");
        } else if (e.word == "reset" || e.word == "targets") {
            event.type = e.word == "reset" ? SDL_RENDER_DEVICE_RESET : SDL_RENDER_TARGETS_RESET;
            m_parts.events.push(event);
        } else if (e.word.rfind("hold ", 0) == 0 || e.word.rfind("release ", 0) == 0) {
            // Only the two prefixes get here, so the first letter tells them apart. The key name
            // starts after 5 or 8 characters: "hold Left" gives "Left".
            const bool down = e.word[0] == 'h';
            const uint32_t scancode = m_parts.events.scancode_from_name(e.word.substr(down ? 5 : 8));
            if (m_parts.hold_key && scancode != 0)
                m_parts.hold_key(scancode, down);
        } else {
            push_key(e.word == "esc" ? uint32_t(SDL_SCANCODE_ESCAPE) : m_parts.events.scancode_from_name(e.word));
        }
    }
}

void main_loop::handle_events()
{
    // Taken before polling, so that after_menu_change acts on the net change; a menu opened and
    // closed within the same pass counts as no change.
    const bool menu_was_open = menu_open();
    m_pads_changed = false;
    SDL_Event event;
    while (m_parts.events.poll(event)) {
        handle_event(event);
        // A fatal error leaves the remaining events, the gamepads and the menu's follow-up
        // untouched.
        if (m_state.fatal)
            return;
    }

    // 5. Gamepads: at once when they changed, else once a second.
    const uint64_t now_ms = m_parts.clock.now_ns() / 1'000'000;
    if (m_pads_changed || now_ms >= m_next_pad_check_ms) {
        if (m_parts.input.reassign_pads() && m_parts.menu)
            m_parts.menu->refresh();
        // Counted from this check, so one caused by an event also puts off the next timed one by a
        // full second.
        m_next_pad_check_ms = now_ms + pad_check_ms;
    }

    after_menu_change(menu_was_open);
}

void main_loop::handle_event(const SDL_Event& delivered)
{
    // A key held while the window lost the focus and got it back comes
    // down again as the focus returns: from here on it is that key's repeat,
    // for the menu, the hot keys and Escape alike.
    SDL_Event event = delivered;
    if (m_parts.focus_keys)
        m_parts.focus_keys->take(event);
    picture_output& picture = m_parts.picture;
    menu_ui* menu = m_parts.menu;
    // The picture output is told of every event, including those the menu goes on to consume.
    picture.note_event(event);
    switch (event.type) {
    case SDL_QUIT:
        m_state.running = false;
        return;
    case SDL_APP_DIDENTERFOREGROUND:
        std::fprintf(stderr, "clock: back in the foreground, restarted\n");
        m_pacer.restart_audio_after_resume(true, facts());
        return;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // SDL reports lost render target contents with one event and lost textures with the other.
        // The menu rebuilds its own resources only for a device reset, but the frame is uploaded
        // again for both.
        picture.targets_reset(event.type == SDL_RENDER_DEVICE_RESET);
        if (event.type == SDL_RENDER_DEVICE_RESET && m_parts.menu_device_reset)
            m_parts.menu_device_reset();
        picture.upload_frame();
        return;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        m_pads_changed = true;
        return;
    default:
        break;
    }

    const bool key_down = event.type == SDL_KEYDOWN && !event.key.repeat;
    // Taken ahead of the menu, which could otherwise consume the key. A prompt gets all keys
    // itself, and plain F is left to the menu.
    if (key_down && menu_open() && !menu->prompt_active()) {
        const SDL_Scancode code = event.key.keysym.scancode;
        if (code == SDL_SCANCODE_F11 || (code == SDL_SCANCODE_RETURN && (event.key.keysym.mod & KMOD_ALT))) {
            picture.toggle_fullscreen();
            return;
        }
    }
    // An event the menu consumes goes no further, so hot keys do not act behind it.
    if (menu && menu->handle_event(event))
        return;

    // Only shape 0 follows the window's proportions; with a fixed shape a new window size needs
    // nothing here.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
        m_parts.settings.picture_shape == 0) {
        picture.note_stage("resize resources begin");
        if (picture.resized()) {
            m_state.hold.reset();
            picture.shape_changed();
            // The new frame texture holds nothing yet: a picture the game
            // does not advance (paused, or under the menu) is drawn again.
            if (picture_stopped())
                redraw_stopped_frame();
        }
        picture.note_stage("resize resources returned");
    } else if (key_down) {
        hot_key(event.key);
    }
}

// A case that returns has used up the key. One that breaks, such as R without the free camera,
// goes on to the fullscreen check at the end.
void main_loop::hot_key(const SDL_KeyboardEvent& key)
{
    picture_output& picture = m_parts.picture;
    loop_board& board = m_parts.board;
    app_settings& settings = m_parts.settings;
    const uint32_t code = key.keysym.scancode;
    const uint16_t mod = key.keysym.mod;
    switch (code) {
    case SDL_SCANCODE_ESCAPE:
        if (m_parts.open_pause_menu)
            m_parts.open_pause_menu();
        return;
    case SDL_SCANCODE_P:
        m_state.paused = !m_state.paused;
        if (m_parts.replaying)
            picture.set_title(m_state.paused ? m_parts.game_title + ": manual play paused - P to play"
                                             : m_parts.game_title);
        // Pausing saves the recording so far but does not end it; resuming continues the same one.
        if (m_state.paused)
            m_parts.input.save_recording("paused", false);
        return;
    case SDL_SCANCODE_F3:
        // Where the host has no quick restart, Shift+F3 falls back to the full reset, which
        // applies the machine settings without forcing a rebuild.
        if ((mod & KMOD_SHIFT) && m_parts.host.view_hold_restarts())
            m_session.quick_restart_race(false);
        else
            m_session.reset_game(true, false);
        return;
    case SDL_SCANCODE_F4:
        if (m_parts.free_camera_supported && !menu_open()) {
            board.set_free_camera(!board.free_camera_on());
            if (m_parts.menu)
                m_parts.menu->show_toast(board.free_camera_on() ? "Free camera on (WASD, Q/E, arrow keys; R resets)"
                                                                : "Free camera off",
                                         camera_toast_seconds);
            // While paused no new frame comes, so the changed view must be drawn here to be seen.
            if (m_state.paused)
                redraw_stopped_frame();
            return;
        }
        break;
    case SDL_SCANCODE_R:
        if (board.free_camera_on()) {
            board.reset_free_camera();
            if (m_state.paused)
                redraw_stopped_frame();
            return;
        }
        break;
    case SDL_SCANCODE_F5:
        // Cycles 1 to 6: 1 becomes 2 and 6 becomes 1. A larger scale also comes back into the
        // range, 12 giving 1.
        picture.apply_scale(settings.scale % scale_steps + 1);
        return;
    case SDL_SCANCODE_F6:
        // Shapes run from 0 to 5, so 5 wraps to 0, the automatic one.
        picture.set_picture_shape((settings.picture_shape + 1) % picture_shapes);
        return;
    case SDL_SCANCODE_F9:
        m_state.stats.display = !m_state.stats.display;
        settings.frame_timings = !settings.frame_timings;
        // Nothing is written here; after_menu_change saves the settings when the menu next closes.
        m_state.settings_changed = true;
        if (!m_state.stats.display)
            picture.restore_title();
        return;
    case SDL_SCANCODE_F11:
        picture.toggle_fullscreen();
        return;
    case SDL_SCANCODE_F12:
        screenshot();
        return;
    default:
        break;
    }
    if (is_fullscreen_key(settings, code, mod))
        picture.toggle_fullscreen();
}

void main_loop::screenshot()
{
    write_screenshot(m_parts.data_folder, m_parts.game_name, m_screenshot_counter, m_parts.picture.board_picture());
}

void main_loop::after_menu_change(bool menu_was_open)
{
    const bool open = menu_open();
    if (open == menu_was_open)
        return;
    if (m_parts.sound.stream)
        m_parts.sound.stream->set_paused(open);
    if (open)
        return;
    // A run with quit_after at zero or more does not write the settings. The flag is cleared only
    // when the save succeeds, so a failed one is tried again at the next closing.
    if (m_state.settings_changed && m_switches.quit_after < 0 && m_parts.save_settings &&
        m_parts.save_settings())
        m_state.settings_changed = false;
    // 0 means nothing needs a reset, 2 asks for a recompile as well, and other values for a plain
    // reset. A reset the menu requested happens even with 0.
    const int pending = m_parts.host.apply_pending_settings();
    if (pending != 0 || m_state.reset_requested)
        m_session.reset_game(true, pending == 2);
    // Done last, so a button still down from closing the menu counts as already held and does not
    // act in the game.
    m_parts.input.reset_live_states(false);
}

void main_loop::free_camera_keys()
{
    const uint64_t now = m_parts.clock.now_ns();
    // Capped so a stall cannot fling the camera: after 3 s the step is still 0.1 s, or 3.5 units
    // at normal speed.
    const double dt = std::min(camera_dt_at_most, double(now - m_camera_clock) / 1e9);
    // Updated before the early return, so time spent with the camera off or the menu open does not
    // add up into one jump.
    m_camera_clock = now;
    m_camera_dt = dt;
    loop_board& board = m_parts.board;
    if (!board.free_camera_on() || m_parts.camera || menu_open())
        return;
    const platform::keyboard& keys = m_parts.keyboard;
    auto held = [&keys](SDL_Scancode code) { return keys.key_down(code) ? 1.0f : 0.0f; };
    const bool shift = keys.key_down(SDL_SCANCODE_LSHIFT) || keys.key_down(SDL_SCANCODE_RSHIFT);
    const float s = (shift ? camera_fast_speed : camera_speed) * float(dt);
    const float turn = camera_turn_speed * float(dt);
    // Opposite keys cancel to zero. At a dt of 0.02 s, W alone moves 0.7 units, or 2.8 with Shift.
    const float forward = (held(SDL_SCANCODE_W) - held(SDL_SCANCODE_S)) * s;
    const float sideways = (held(SDL_SCANCODE_D) - held(SDL_SCANCODE_A)) * s;
    const float up = (held(SDL_SCANCODE_E) - held(SDL_SCANCODE_Q)) * s;
    const float yaw = (held(SDL_SCANCODE_RIGHT) - held(SDL_SCANCODE_LEFT)) * turn;
    const float pitch = (held(SDL_SCANCODE_UP) - held(SDL_SCANCODE_DOWN)) * turn;
    // With no net movement the board is left alone, which also spares a paused picture a redraw on
    // every call.
    if (forward == 0 && sideways == 0 && up == 0 && yaw == 0 && pitch == 0)
        return;
    board.move_free_camera(forward, sideways, up, yaw, pitch);
    if (m_state.paused)
        redraw_stopped_frame();
}

}  // namespace loop
