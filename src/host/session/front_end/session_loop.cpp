// The session's loop: its set-up on SDL, one pass in its order, pacing and
// stepping, the performance summary, periodic saves and the sleep.

#include "host/session/front_end/session_loop.h"

#include "host/single_cabinet/window/sdl_window_system.h"

#include "host/session/front_end/cabinet_graphics.h"

#include "core/board/corvin.h"
#include "host/session/cabinets/session_events.h"
#include "host/session/cabinets/session_courses.h"
#include "host/session/cabinets/session_pacing.h"
#include "host/session/cabinets/session_spine.h"
#include "host/games/game_host/local_cabinet_link.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/view/menu_view.h"
#include "host/system/platform/audio_output.h"
#include "host/system/platform/video_screen.h"
#include "host/system/platform/window_changes.h"
#include "host/system/platform/window_gone.h"
#include "core/game_api/records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace two_cabinets {

namespace {

// One emulated frame of 48 kHz stereo 16-bit sound, in bytes.
constexpr double sound_frame_bytes = 192000.0 / session_frame_hz;

}  // namespace

// Scans the devices connected at this moment, so the index holds only until the next joystick is
// attached or detached; callers keep the instance id and ask again.
int test_pad_index(int instance_id)
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == instance_id)
            return i;
    return -1;
}

// A window system handed in answers alone. Otherwise any one of three signs counts: the borderless
// state active, `giving_back` still set, or SDL's own full-screen flag, whose bit is also part of
// SDL's desktop full screen. A missing window skips the flag test.
bool cabinet_window::is_fullscreen() const
{
    if (system)
        return window::window_is_fullscreen(fullscreen, *system);
    return fullscreen.active || fullscreen.giving_back ||
           (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0);
}

bool cabinet_window::press_enters()
{
    if (system)
        return window::press_enters(*system, fullscreen, "two cabinets");
    // The wrapper lives for this one call; what has to last between presses sits in the window's
    // own `fullscreen`.
    window::sdl_window_system own(window);
    return window::press_enters(own, fullscreen, "two cabinets");
}

bool cabinet_window::set_fullscreen(bool on)
{
    if (system)
        return window::set_fullscreen_or_desktop(*system, fullscreen, on, "two cabinets");
    return window::set_sdl_window_fullscreen(window, fullscreen, on, "two cabinets");
}

// SDL keeps one last error text per thread, so this must be read right after the failure, before
// another SDL call can replace it.
std::string cabinet_window::window_error() const { return system ? system->error() : SDL_GetError(); }

// The order matters: destroying an SDL renderer also frees its textures, so the filter masks go
// first, then the renderer, then the window it draws to.
cabinet_window::~cabinet_window()
{
    for (screen_filter::filter_texture& f : filters)
        f.destroy();
    if (renderer)
        SDL_DestroyRenderer(renderer);
    // Without SDL's wait for a window another client destroyed.
    platform::destroy_window(window);
}

// Hands the session its callbacks into this loop. They capture `this`, so the loop must stay at
// one address while they are set, and the destructor takes them out again.
session_loop::session_loop(cabinet_session& session, loop_options options) : s(session), m_options(std::move(options))
{
    s.hooks.redraw_all = [this] { redraw_all(); };
    // The Display page's rows that need the window and the renderers.
    s.menu_state.fullscreen = [this] {
        // The shared pointer keeps the window alive while it is asked; it is null when slot 0 has
        // no cabinet or no view yet.
        const auto w = window_of(0);
        return w && w->window && w->is_fullscreen();
    };
    s.menu_state.toggle_fullscreen = [this] { toggle_fullscreen(); };
    s.menu_state.renderer_text = [this] { return renderer_text(); };
    // Each cabinet's colours are applied on the CPU as its picture is
    // uploaded, whatever the renderer.
    s.menu_state.colour_pass_runs = [] { return true; };
    // Moves the pacing mark to now, so the next pass measures its elapsed time from here and not
    // from before a long piece of work such as a reset.
    s.hooks.restart_timer = [this] { s.last_pacing_ns = s.now_ns(); };
    s.hooks.new_perf_window = [this] { new_perf_window(); };
    s.hooks.share_window = [this](int slot) {
        if (!s.slots[size_t(slot)])
            return;
        auto view = std::make_unique<cabinet_view>();
        // The whole `||` is the condition: a split session, or one without windows, takes the
        // first window, and others take the newest. With no window open, `at(0)` throws instead of
        // handing out a null one.
        view->window = s.split_on_demand() || m_windows.empty() ? m_windows.at(0) : m_windows.back();
        s.slots[size_t(slot)]->pictures = std::move(view);
    };
    s.hooks.set_up_renderer = [this](int slot) { return set_up_renderer(slot); };
    s.hooks.release_pictures = [this](session_cabinet& c) { release_pictures(c); };
    // Puts the plain game title back on each window, for instance over a performance summary.
    // SDL's title call reports no result, so the error text stays untouched.
    s.hooks.reset_window_title = [this](std::string&) {
        for (const auto& w : m_windows)
            if (w->window)
                SDL_SetWindowTitle(w->window, s.game_title.c_str());
        return true;
    };
    s.hooks.close_test_controllers = [this] {
        if (m_test_gamepad)
            SDL_GameControllerClose(m_test_gamepad);
        if (m_test_joystick)
            SDL_JoystickClose(m_test_joystick);
        m_test_gamepad = nullptr;
        m_test_joystick = nullptr;
        // The opened handles are closed above before their virtual devices go. Each id is looked
        // up afresh because a detach shifts the later indices: with ids 5 and 6 at indices 1 and
        // 2, detaching 5 leaves 6 at index 1.
        for (int& id : m_test_pads)
            if (id >= 0) {
                const int index = test_pad_index(id);
                if (index >= 0)
                    SDL_JoystickDetachVirtual(index);
                id = -1;
            }
    };
    s.hooks.after_session_frame = [this] {
        if (m_options.attract_trace)
            log_attract();
    };
    s.hooks.update_live_monitor_window = [this] { return update_live_monitor_window(); };
    s.hooks.hold_picture = [this] { return hold_picture(); };
}

session_loop::~session_loop()
{
    // Closing comes before the hooks are emptied, since it may still have to wait for a frame on
    // the side thread that works on the session.
    close();
    // The session outlives the loop: nothing may call back into it.
    s.hooks = session_hooks{};
    s.menu_state.fullscreen = nullptr;
    s.menu_state.toggle_fullscreen = nullptr;
    s.menu_state.renderer_text = nullptr;
    s.menu_state.colour_pass_runs = nullptr;
}

// Works from the users down to what they use: side job, cabinet textures, menu drawing, windows,
// sound. A second call finds everything empty and does nothing more to it, so the destructor may
// follow an explicit close.
void session_loop::close()
{
    // An early frame may still be running on the side thread; nothing it could touch may be torn
    // down under it.
    if (s.early_posted)
        wait_side_job_idle(s);
    for (auto& slot : s.slots)
        if (slot)
            slot->pictures.reset();
    // Cabinets of players who left can still hold a view, and through it a share in a window,
    // which would keep that window open.
    for (auto& c : s.retired)
        c->pictures.reset();
    if (m_menu_view)
        m_menu_view->release();
    m_menu_view.reset();
    m_windows.clear();
    m_monitor_window.reset();
    // The session's plain pointer is cleared before the stream it points to is destroyed.
    s.audio = nullptr;
    m_sound.stream.reset();
}

// Opens one window for a split session, otherwise one per cabinet, and sets up the graphics only
// once every window exists. Slots 0 to `players` - 1 must already hold cabinets. On a failure the
// windows finished so far stay in `m_windows` until `close`.
bool session_loop::open_windows(int fullscreen_option, const std::function<bool(SDL_Window*, std::string&)>& set_icon)
{
    m_set_icon = set_icon;
    if (std::string why; !platform::video_has_screen(why)) {
        std::fprintf(stderr, "Couldn't open the window: %s\n", why.c_str());
        return fail();
    }
    const bool split = s.split_on_demand();
    for (int slot = 0; slot < s.players; ++slot) {
        session_cabinet& c = *s.slots[size_t(slot)];
        // Slot 0 has already put its window in `m_windows` by now, so the hook finds it there.
        if (slot > 0 && split) {
            s.hooks.share_window(slot);
            continue;
        }
        auto w = std::make_shared<cabinet_window>();
        std::string title = s.game_title;
        int width = 640, height = 480;
        Uint32 flags = SDL_WINDOW_RESIZABLE;
        if (split) {
            // 1280 by 480 is two 640 by 480 windows side by side; the top and bottom layout starts
            // at 800 by 600 instead.
            width = s.layout == cabinet_layout::top_bottom ? 800 : 1280;
            height = s.layout == cabinet_layout::top_bottom ? 600 : 480;
            flags |= SDL_WINDOW_ALLOW_HIGHDPI;
        } else {
            title += " - Cabinet " + std::to_string(slot + 1) + " (P/Esc pause both, F3 reset both)";
        }
        if (m_options.hidden)
            flags |= SDL_WINDOW_HIDDEN;
        w->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
        if (!w->window) {
            std::fprintf(stderr, "two cabinets: window: %s\n", SDL_GetError());
            return fail();
        }
        // 1 forces full screen, a negative option leaves it to the cabinet's own setting, and 0
        // keeps the window whatever the setting says.
        const bool full = fullscreen_option == 1 || (fullscreen_option < 0 && c.settings.fullscreen);
        if (full && !w->set_fullscreen(true)) {
            std::fprintf(stderr, "two cabinets: initial fullscreen: %s\n", SDL_GetError());
            return fail();
        }
        // A missing icon is told by its loader and never stops the session.
        if (std::string error; set_icon && set_icon(w->window, error))
            m_icon_set = true;
        // On a failure from here the half-made window is destroyed with `w`, its only owner until
        // it joins `m_windows`.
        w->renderer = make_renderer(w->window, c, "two cabinets");
        if (!w->renderer)
            return fail();
        window::keep_sdl_window_fullscreen_place(w->window, w->fullscreen, "two cabinets");
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(w->renderer, &info) == 0 && info.name)
            w->renderer_name = info.name;
        // Only the first window waits for the display. All presents come from one loop, and a wait
        // in each window could hold up a pass several times over.
        const int vsync = m_windows.empty() ? 1 : 0;
        if (SDL_RenderSetVSync(w->renderer, vsync) != 0)
            std::fprintf(stderr, "two cabinets: could not set cabinet %d vsync: %s\n", slot + 1, SDL_GetError());
        else
            std::fprintf(stderr, "two cabinets: cabinet %d vsync %d\n", slot + 1, vsync);
        w->vsync = vsync;
        m_windows.push_back(w);
        auto view = std::make_unique<cabinet_view>();
        view->window = w;
        c.pictures = std::move(view);
    }
    // Each cabinet's composer and 3D renderer on its window's renderer.
    for (int slot = 0; slot < s.players; ++slot)
        if (!set_up_graphics(slot))
            return fail();
    return true;
}

// Serves a slot filled after the windows were opened as well as one whose graphics were released:
// a missing view is made first, an existing one keeps its window.
bool session_loop::set_up_renderer(int slot)
{
    session_cabinet* c = s.slots[size_t(slot)].get();
    if (!c)
        return false;
    if (!c->pictures)
        s.hooks.share_window(slot);
    return c->pictures != nullptr && set_up_graphics(slot);
}

// The view itself and its share in the window stay, so `set_up_renderer` can build the graphics
// again on the same renderer. A cabinet without pictures makes the cast null and is passed over.
void session_loop::release_pictures(session_cabinet& c)
{
    // The cabinet's textures go while its renderer still exists.
    if (auto* view = dynamic_cast<cabinet_view*>(c.pictures.get())) {
        view->graphics.reset();
        view->frame.destroy();
    }
}

bool session_loop::open_audio()
{
    // A hidden session is muted by gain and not by leaving out the stream, so its pacing still has
    // a sound queue to follow.
    const float gain = m_options.hidden ? 0.0f : 1.0f;
    m_sound.reopen = [](std::string& error, bool quiet) {
        return platform::open_audio_output(platform::audio_format{}, error, quiet);
    };
    std::string error;
    if (platform::start_audio(error))
        m_sound.stream = platform::open_audio_output(platform::audio_format{}, error);
    // Reached with a null stream both when the sound system did not start and when the output did
    // not open. With `s.audio` null, `pace` reports -1 queued frames and so paces without a queue.
    if (!m_sound.stream) {
        std::fprintf(stderr, "two cabinets: no audio: %s\n", error.c_str());
        m_watchdog.start_silent();
        s.audio = nullptr;
        return false;
    }
    m_sound.stream->set_gain(gain);
    m_sound.stream->set_paused(false);
    s.audio = m_sound.stream.get();
    return true;
}

// A missing menu is no failure: each path returns true, and when the assets cannot be loaded
// `m_menu_view` just stays null.
bool session_loop::start_menu(const std::string& assets_folder, const std::string& version_text)
{
    menu_ui* menu = s.menu_state.menu;
    if (!menu)
        return true;
    menu->set_version_text(version_text);
    if (!s.split_on_demand())
        return true;  // one window per cabinet: no menu
    auto view = std::make_unique<menu_view>(*menu);
    if (!view->init(m_windows.at(0)->window, m_windows.at(0)->renderer, assets_folder)) {
        std::fprintf(stderr, "two cabinets: settings menu unavailable because its UI assets could not be loaded\n");
        return true;
    }
    m_menu_view = std::move(view);
    return true;
}

// Null for an empty slot, a cabinet without pictures, or pictures of another kind. The slot number
// itself is not checked and must be in range.
cabinet_view* session_loop::view_of(int slot) const
{
    const session_cabinet* c = s.slots[size_t(slot)].get();
    return c ? dynamic_cast<cabinet_view*>(c->pictures.get()) : nullptr;
}

std::shared_ptr<cabinet_window> session_loop::window_of(int slot) const
{
    const cabinet_view* v = view_of(slot);
    return v ? v->window : nullptr;
}

// 0 stands for no planned time, and `step_sleep` passes over it when it looks for the earliest
// redraw.
void session_loop::redraw_all() { m_next_redraw.fill(0); }

void session_loop::new_perf_window()
{
    m_perf = perf_window{};
    m_perf.start_ns = s.now_ns();
    // The switch is carried across the reset, so clearing the counters does not turn measuring
    // off.
    const bool on = s.measure.on;
    s.measure = session_measure{};
    s.measure.on = on;
    s.fast_frames = 0;
    m_perf_frames_start = s.frames;
}

// ---------------------------------------------------------------------------
// The loop
// ---------------------------------------------------------------------------

int session_loop::run()
{
    // The clocks start here and not in the constructor, so the time spent opening windows and
    // loading is not paced as play.
    m_loop_start_ns = s.now_ns();
    s.last_pacing_ns = m_loop_start_ns;
    // 0 marks that no pass has run yet, which keeps `pace` from seeing a clock gap on the first
    // one.
    m_last_pass_ns = 0;
    m_rescan_due_ns = m_loop_start_ns + 1'000'000'000ull;
    m_fps_text_ns = m_loop_start_ns;
    m_camera_ns = m_loop_start_ns;
    new_perf_window();
    while (pass()) {
    }
    // The last pass may have posted an early frame; it has to end before the caller touches or
    // frees the session.
    if (s.early_posted)
        wait_side_job_idle(s);
    return m_failed ? result : 0;
}

bool session_loop::pass()
{
    // 1: a timed run ends once its frames ran.
    if (s.quit_after >= 0 && int64_t(s.frames) >= s.quit_after)
        return false;
    // 2.
    if (s.quick_restart_request) {
        // Cleared before the restart, so one request restarts the race once.
        s.quick_restart_request = false;
        restart_solo_race(s, true);
    }
    // 3.
    if (s.measure.on)
        ++m_perf.passes;
    // These describe a single pass. `step_sleep` reads the two waiting flags at the end, so a
    // value left from an earlier pass would change how long this one sleeps.
    frames_last_pass = 0;
    s.lan_reset_done = false;
    waited_for_peers = false;
    skipped_drawing = false;
    slept_ns = 0;
    // The chain stops at the first step that returns false, and the saves and the sleep are then
    // left out too. `m_failed` also catches a failure whose false was not handed on.
    const bool ok = step_lan() && step_scripted_events() && step_events() && step_menu_transitions() &&
                    step_frame_work() && step_pictures() && step_performance();
    if (!ok || m_failed)
        return false;
    step_periodic_saves();
    step_session_courses(s, s.now_ns());
    step_sleep();
    // Asked last, so a pass in which the player quits still does its periodic saves.
    return s.menu_state.running;
}

bool session_loop::step_lan()
{
    // The LAN module's status and pump; nothing without LAN play.
    if (lan.status && !lan.status(s))
        return fail();
    if (lan.pump && !lan.pump(s))
        return fail();
    return true;
}

bool session_loop::step_menu_transitions()
{
    const bool open = s.menu_state.menu && s.menu_state.menu->is_open();
    // Acts on the change and not on the state, so each opening or closing is handled once. A
    // missing menu counts as closed.
    if (open != m_menu_was_open) {
        m_menu_was_open = open;
        if (open) {
            session_menu_opened(s);
        } else if (!session_menu_closed(s)) {
            return fail();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Frame work: pacing and stepping
// ---------------------------------------------------------------------------

bool session_loop::step_frame_work()
{
    const uint64_t now = s.now_ns();
    const bool menu_open = s.menu_state.menu && s.menu_state.menu->is_open();
    if (!menu_open)
        free_camera(now);
    // A reset asked for while the menu is open stays pending and runs in the first pass after it
    // closes.
    if (s.menu_state.reset_request && !menu_open) {
        s.menu_state.reset_request = false;
        if (!reset_cabinets(s, false))
            return fail();
    }
    if (now >= m_rescan_due_ns) {
        // Counted from now and not from the missed time, so a long stall leads to one rescan and
        // not to several in a row.
        m_rescan_due_ns = now + 1'000'000'000ull;
        if (rescan_controllers(s)) {
            // Input read from the old set of controllers is dropped; a button held on a pad that
            // was pulled out would otherwise stay down.
            s.for_each_player([](int, session_cabinet& c) { c.input = player_input_state{}; });
            if (s.menu_state.menu)
                s.menu_state.menu->refresh();
        }
    }
    if (!join_poll())
        return false;
    if (!pace())
        return false;
    return stepping_loop();
}

// Checks the sound first and then turns elapsed time and queue length into the credit that
// `stepping_loop` runs on.
bool session_loop::pace()
{
    const uint64_t now = s.now_ns();
    const float gain = m_options.hidden ? 0.0f : 1.0f;
    const bool playing = !s.paused && !s.turbo;
    bool restart = false;
    // The watchdog counts a stream as draining against what was queued.
    m_watchdog.note_queued(std::size_t(s.queued_bytes - m_noted_bytes));
    // Moved up so the next pass reports only new sound: if `queued_bytes` goes from 10,000 to
    // 13,200, the watchdog is told 3,200.
    m_noted_bytes = s.queued_bytes;
    if (m_last_pass_ns != 0 && now - m_last_pass_ns > session_clock_gap_ns) {
        std::fprintf(stderr, "clock: sleep-inclusive clock detected a gap; restarting playback\n");
        // The result is not needed here, because the gap alone already calls for a restart.
        m_watchdog.poll(m_sound, gain, playing, now / 1'000'000, true, s.paused);
        restart = true;
    } else if (m_watchdog.poll(m_sound, gain, playing, now / 1'000'000, false, s.paused)) {
        restart = true;
    }
    // Fetched again each pass, as the watchdog was given the whole sound output and may have
    // replaced its stream; an older pointer could be dangling.
    s.audio = m_sound.stream.get();
    m_last_pass_ns = now;

    pace_input in;
    in.now_ns = now;
    in.last_pacing_ns = s.last_pacing_ns;
    in.restart = restart;
    in.paused = s.paused;
    in.flat_out = s.turbo || s.lan.boot_pending;
    // Bytes waiting divided by the bytes of one frame, so two frames' worth gives 2.0. -1 means no
    // stream, which is not the same as an empty queue at 0.
    in.queued_frames = s.audio ? double(s.audio->queued_bytes()) / sound_frame_bytes : -1.0;
    pace_pass(s.pacer, in);
    s.last_pacing_ns = now;
    return true;
}

bool session_loop::stepping_loop()
{
    // One pass can run several frames, so the end of a timed run is tested here as well: with
    // `quit_after` 100, 98 frames run and a credit of 3, it stops after two. A `break` ends only
    // this pass's stepping, while `fail` ends the session.
    while (s.pacer.credit >= 1.0) {
        // 1.
        if (s.quit_after >= 0 && int64_t(s.frames) >= s.quit_after)
            break;
        // 2: a LAN race held by its master.
        if (s.lan.race_set_up() && s.lan.running_and_held && s.lan.running_and_held()) {
            s.paused = true;
            // Without this, credit gathered before the hold would be played as a burst once it
            // ends.
            s.reset_pacer();
            break;
        }
        // 3: players who left go once everybody is at a join point.
        if (!s.retired.empty() && !s.join_queued) {
            // Until that holds, the code falls through and frames run as usual, so the boards can
            // reach such a point.
            if (all_at_join_point(s)) {
                if (!reset_cabinets(s, false))
                    return fail();
                if (s.players >= 2)
                    s.for_each_player([](int, session_cabinet& c) { c.input.start_key_prev = 0; });
                break;
            }
        }
        // 4: a queued join completes at a join point.
        if (s.join_queued && !s.lan.active()) {
            // Cabinet 0's input must also be at rest, equal to a fresh state, before the second
            // player comes in.
            if (all_at_join_point(s) && s.slots[0]->input == player_input_state{}) {
                if (!join_player(s))
                    return fail();
                break;
            }
        }
        // 6: each player's input for the frame.
        for (int slot = 0; slot < s.players; ++slot) {
            if (!s.slots[size_t(slot)])
                continue;
            cabinet_input_step(s, slot);
            s.slots[size_t(slot)]->host->before_machine_frame();
        }
        // 7.
        if (s.paused || s.quick_restart_request) {
            // Tested after the input step, so a pause or restart raised there stops this very
            // frame. The restart request is left set; `pass` serves it at the start of the next
            // pass.
            s.reset_pacer();
            s.clear_audio();
            break;
        }
        // 8: the Live Monitor never plays; a player's reset request.
        if (s.slots[live_monitor_slot])
            s.slots[live_monitor_slot]->board.inputs = {0xFF, 0xFF, 0xFF};
        if (s.menu_state.reset_request) {
            // `step_frame_work` handles requests made before stepping; this one catches a request
            // that came up since, before another frame runs.
            s.menu_state.reset_request = false;
            if (!reset_cabinets(s, false))
                return fail();
            break;
        }
        // A LAN-linked frame runs once every live peer's board has reached
        // this board's link frame.
        if (s.lan.race_set_up() && s.lan.all_ready && !s.lan.all_ready(s.slots[0]->board)) {
            waited_for_peers = true;
            // Set on the first blocked pass only, so it keeps the start of the whole wait until a
            // frame gets through and clears it.
            if (m_peer_wait_start_ns == 0)
                m_peer_wait_start_ns = s.now_ns();
            break;
        }
        m_peer_wait_start_ns = 0;
        // 9-10.
        const uint64_t start = s.now_ns();
        // Measured from start to start, so sleep and drawing between frames are included. The
        // first frame has no earlier start and adds nothing.
        if (s.measure.on && m_last_frame_start_ns != 0)
            m_perf.add_interval(start - m_last_frame_start_ns);
        m_last_frame_start_ns = start;
        stage("simulation begin");
        step_session_frame(s);
        stage("simulation returned");
        const uint64_t emulation = s.measure.on ? s.now_ns() - start : 0;
        // 11.
        if (!finish_session_frame(s, s.lan.boot_pending, emulation))
            return fail();
        ++frames_last_pass;
        // 12.
        if (s.lan.race_set_up() && s.lan.exchange && !s.lan.exchange(s.now_ms(), s.slots[0]->board)) {
            // A failed exchange ends the race, not the session; the session ends only when the
            // race cannot be closed either.
            if (!s.lan.end_race || !s.lan.end_race(false))
                return fail();
            break;
        }
    }
    return true;
}

bool session_loop::arm_early_frame_in_drawing()
{
    if (m_options.no_early_frame || s.early_posted || !early_frame_allowed())
        return false;
    // Noted before the read and kept even when no frame is armed, because the input has then been
    // taken for this pass.
    m_early_input_taken = true;
    const int hot_key = cabinet_input_step(s, 0);
    const bool menu_open = s.menu_state.menu && s.menu_state.menu->is_open();
    // Asked again although `early_frame_allowed` has just looked, since the input step in between
    // can change these states.
    if (hot_key != 0 || s.paused || menu_open || s.menu_state.reset_request || s.quick_restart_request)
        return false;
    // The board calls it once, on this thread, where its drawing no longer
    // reads the emulation; the frame itself runs on the side thread.
    s.slots[0]->board.pending_job = [this] { post_cabinet_frame(s, true); };
    return true;
}

// Each test names something that needs the ordinary order of steps: other cabinets, a pause or
// menu, a picture to be saved, or a run about to end. One of them is enough to refuse.
bool session_loop::early_frame_allowed()
{
    if (!m_options.side_thread || s.players != 1 || s.slots[live_monitor_slot] || !s.split_on_demand())
        return false;
    const bool menu_open = s.menu_state.menu && s.menu_state.menu->is_open();
    if (s.paused || s.turbo || menu_open || s.lan.boot_pending || s.join_queued || s.menu_state.reset_request)
        return false;
    if (m_shot_pass || m_f12)
        return false;
    // The + 1 counts the frame that would run early: with `shot_at` 100 and 99 frames done, that
    // frame would already be the hundredth, so it is refused.
    if (m_options.shot_at >= 0 && !m_shot_taken && int64_t(s.frames) + 1 >= m_options.shot_at)
        return false;
    if (s.quit_after >= 0 && int64_t(s.frames) + 1 >= s.quit_after)
        return false;
    if (!s.slots[0]->board.smooth_state.on || s.pacer.credit < 0.5)
        return false;
    // At 192,000 bytes a second this is 0.3 seconds of sound already waiting, so there is no hurry
    // to run ahead.
    if (s.audio && s.audio->queued_bytes() > 57'600)
        return false;
    // A LAN-linked frame waits for the peers' boards, early or not.
    if (s.lan.race_set_up() && s.lan.all_ready && !s.lan.all_ready(s.slots[0]->board))
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// Diagnostics, saves and sleep
// ---------------------------------------------------------------------------

void session_loop::log_attract()
{
    s.for_each_cabinet([&](int slot, session_cabinet& c) {
        const cabinet_status st = c.host->link_status(c.board);
        const uint32_t mode = c.board.profile ? c.board.game_mode() : 0;
        uint32_t flag = 0;
        if (const game::profile* p = c.board.profile) {
            // The flag is four bytes long, so the offset plus 4 must still lie within the work
            // RAM; otherwise it is logged as 0.
            if (p->boot_flag_offset && *p->boot_flag_offset + 4 <= c.board.work_ram.size()) {
                const uint8_t* b = c.board.work_ram.data() + *p->boot_flag_offset;
                // Put together byte by byte, lowest first, so the host's byte order does not
                // matter: 01 02 00 00 gives 0x201.
                flag = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            }
        }
        auto& last = m_attract[size_t(slot)];
        // Prints only when the scene or the flag changed; a change of mode alone prints nothing.
        // The separate logged mark lets the first line through even when both values are 0.
        if (m_attract_logged[size_t(slot)] && last.first == st.scene && last.second == flag)
            return;
        m_attract_logged[size_t(slot)] = true;
        last = {st.scene, flag};
        std::fprintf(stderr, "attract trace: frame=%llu cabinet=%d phase=%02x mode=%u camera=%08x\n",
                     static_cast<unsigned long long>(c.board.frame_count), slot + 1, st.scene, mode, flag);
    });
}

bool session_loop::step_performance()
{
    if (!s.measure.on)
        return true;
    const uint64_t frames = s.frames - m_perf_frames_start;
    if (frames < perf_summary_frames)
        return true;
    const uint64_t now = s.now_ns();
    const double seconds = double(now - m_perf.start_ns) / 1e9;
    for (int slot = 0; slot < s.players; ++slot) {
        const auto w = window_of(slot);
        // The title is set whether or not an earlier attempt failed; `m_perf_title_failed` only
        // keeps the message from repeating.
        if (w && w->window &&
            !platform::set_window_title(w->window, perf_title(m_perf, s.measure, s.game_title, frames, seconds)) &&
            !m_perf_title_failed) {
            // The summary line below still says it all; one line is enough.
            std::fprintf(stderr, "two cabinets: could not show the performance in the window title: %s\n",
                         SDL_GetError());
            m_perf_title_failed = true;
        }
    }
    std::fputs(perf_summary_line(m_perf, s.measure, s.players, frames, seconds).c_str(), stderr);
    // Starts the next window after the titles and the line are written, so that work is not
    // counted in its time.
    new_perf_window();
    return true;
}

void session_loop::step_periodic_saves() { session_periodic_saves(s, s.now_ns()); }

void session_loop::step_sleep()
{
    const uint64_t now = s.now_ns();
    sleep_input in;
    in.now_ns = now;
    in.last_pacing_ns = s.last_pacing_ns;
    in.waits_for_peers = skipped_drawing || (s.lan.boot_pending && waited_for_peers);
    in.skipped_drawing = skipped_drawing;
    in.paused = s.paused;
    in.credit = s.pacer.credit;
    // Picks the earliest planned redraw and skips empty slots: 0, 500 and 300 give 300.
    for (uint64_t t : m_next_redraw)
        if (t != 0 && (in.next_redraw_ns == 0 || t < in.next_redraw_ns))
            in.next_redraw_ns = t;
    const uint64_t deadline = session_sleep_deadline(in);
    // Flat-out running skips the sleep, but a pause wins over it, so a paused session in turbo
    // does not spin.
    if ((s.turbo || (s.lan.boot_pending && !waited_for_peers)) && !s.paused)
        return;  // flat out
    // Also guards the subtraction below, which is unsigned and would wrap to a huge sleep for a
    // deadline already past.
    if (deadline <= now)
        return;
    // This is the planned sleep, recorded even without a clock to sleep on; `idle_ns` below adds
    // the time that really went by.
    slept_ns = deadline - now;
    if (s.clock)
        s.clock->sleep_ns(deadline - now);
    if (s.measure.on)
        m_perf.idle_ns += s.now_ns() - now;
}

}  // namespace two_cabinets
