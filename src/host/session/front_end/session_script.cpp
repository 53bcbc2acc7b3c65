// The scripted timeline's effects (CV_EVENTS_AT counts passes, CV_EVENTS_MS
// milliseconds), the test pads it attaches, and the status lines.

#include "host/session/front_end/session_loop.h"

#include "core/board/corvin.h"
#include "host/session/cabinets/session_events.h"
#include "host/games/game_host/local_cabinet_link.h"
#include "host/menus/menu/menu_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace two_cabinets {

namespace {

// The controller id the "pad2".."pad4" and "disconnect2" events stand for.
constexpr uint32_t scripted_pad_id = 0x7ffffffe;
// A test pad's Start button.
constexpr int test_pad_start = 6;

// Returns the joystick's instance id, which stays with the pad while it is attached. The index
// from SDL_JoystickAttachVirtualEx is only its present place in the device list and can shift when
// another device goes, so m_test_pads stores ids and test_pad turns them into indexes at the
// moment of use.
int attach_test_pad()
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.vendor_id = 0x1209;
    desc.product_id = 0x0001;
    // The masks mark which declared inputs exist: bits 0 to 25 for the 26 buttons, bits 0 to 5 for
    // the six axes. Changing either count means changing its mask too.
    desc.button_mask = 0x03ffffff;
    desc.axis_mask = 0x3f;
    desc.name = "Split-screen regression pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        std::fprintf(stderr, "two cabinets: attach test controller: %s\n", SDL_GetError());
        return -1;
    }
    return SDL_JoystickGetDeviceInstanceID(index);
}

// SDL copies the event into its queue, so callers may pass a local one. Only a negative result is
// a failure; an event dropped by a filter returns 0 and passes as pushed.
bool push(SDL_Event& e)
{
    if (SDL_PushEvent(&e) < 0) {
        std::fprintf(stderr, "two cabinets: inject event: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

Uint32 window_id(const std::shared_ptr<cabinet_window>& w) { return w && w->window ? SDL_GetWindowID(w->window) : 0; }

}  // namespace

// Built anew for each pass and holding only references, so whatever must last (test pads, open
// handles, request flags) lives in session_loop. run either calls the session directly or queues
// an SDL event, whose effect waits until the queue is read.
struct scripted_events {
    session_loop& l;
    cabinet_session& s;

    // The device index of test pad n (0..3), attaching the ones before it
    // as needed; -1 after the message.
    int test_pad(int n)
    {
        // A negative id marks an empty place. Lower places are filled first, so asking for pad 2
        // after pad 0 was unplugged attaches a new pad 0 as well.
        for (int i = 0; i <= n; ++i)
            if (l.m_test_pads[size_t(i)] < 0 && (l.m_test_pads[size_t(i)] = attach_test_pad()) < 0)
                return -1;
        return test_pad_index(l.m_test_pads[size_t(n)]);
    }

    // Presses and releases Start within one call. The SDL_JoystickUpdate between the two matters:
    // SDL reads a virtual pad's state at an update, so without it only the final released state
    // would be seen.
    bool tap(int n)
    {
        const int index = test_pad(n);
        if (index < 0)
            return false;
        SDL_GameController* pad = SDL_GameControllerOpen(index);
        if (!pad) {
            std::fprintf(stderr, "two cabinets: open test pad for tap: %s\n", SDL_GetError());
            return false;
        }
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
        bool ok = SDL_JoystickSetVirtualButton(joystick, test_pad_start, SDL_PRESSED) == 0;
        SDL_JoystickUpdate();
        ok = ok && SDL_JoystickSetVirtualButton(joystick, test_pad_start, SDL_RELEASED) == 0;
        SDL_JoystickUpdate();
        if (!ok)
            std::fprintf(stderr, "two cabinets: test pad tap: %s\n", SDL_GetError());
        // Drops only the reference taken above; SDL counts opens, so a controller that is also
        // open elsewhere stays open.
        SDL_GameControllerClose(pad);
        return ok;
    }

    // Works on the second pad and differs by name: "latepads" leaves Start held, "testpads" leaves
    // it released, and "tappads" presses and releases it.
    bool two_test_pads(const std::string& name)
    {
        if (test_pad(1) < 0)
            return false;
        const int index = test_pad_index(l.m_test_pads[1]);
        // The handle is opened once and kept in session_loop, so a Start held by "latepads" can be
        // let go by a later "testpads".
        if (!l.m_test_joystick && !(l.m_test_joystick = SDL_JoystickOpen(index))) {
            std::fprintf(stderr, "two cabinets: open test gamepad: %s\n", SDL_GetError());
            return false;
        }
        // SDL sends controller button events only for controllers that are open, so the tap needs
        // this handle besides the plain joystick one.
        if (name == "tappads" && !l.m_test_gamepad && !(l.m_test_gamepad = SDL_GameControllerOpen(index))) {
            std::fprintf(stderr, "two cabinets: open test gamepad: %s\n", SDL_GetError());
            return false;
        }
        const Uint8 state = name == "testpads" ? SDL_RELEASED : SDL_PRESSED;
        if (SDL_JoystickSetVirtualButton(l.m_test_joystick, test_pad_start, state) != 0) {
            std::fprintf(stderr, "two cabinets: test controller Start: %s\n", SDL_GetError());
            return false;
        }
        SDL_JoystickUpdate();
        if (name == "tappads") {
            if (SDL_JoystickSetVirtualButton(l.m_test_joystick, test_pad_start, SDL_RELEASED) != 0) {
                std::fprintf(stderr, "two cabinets: release test controller Start: %s\n", SDL_GetError());
                return false;
            }
            SDL_JoystickUpdate();
        }
        // Removes the queued notices of the new pads, so the session does not learn of them
        // through added events. The flush goes by type and takes the pending notices of other
        // devices too; the button events stay queued.
        SDL_FlushEvent(SDL_JOYDEVICEADDED);
        SDL_FlushEvent(SDL_CONTROLLERDEVICEADDED);
        SDL_FlushEvent(SDL_CONTROLLERDEVICEREMAPPED);
        return true;
    }

    // Builds a key event for the first cabinet's window. A name SDL does not know gives
    // SDL_SCANCODE_UNKNOWN, and the event is still pushed.
    bool key_event(Uint32 type, const char* key_name, Uint16 mod)
    {
        SDL_Event e;
        // Zeroing also leaves key.repeat at 0, so the event counts as a fresh press;
        // lan_name_keys, for one, ignores a repeated Enter.
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.key.windowID = window_id(l.window_of(0));
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_GetScancodeFromName(key_name);
        e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
        e.key.keysym.mod = mod;
        return push(e);
    }

    // One event's effect; false ends the session (the result is set).
    bool run(const std::string& name)
    {
        // The order of the tests is the grammar: fixed names and prefixes come first, and what
        // matches none of them is pressed as a key, so "Return" reaches the last branch. A new
        // event name has to be tested before that branch.
        if (name == "status") {
            l.status_lines();
        } else if (name == "sleep") {
            // As if the last pass was a minute ago: the clock-gap handling runs.
            l.m_last_pass_ns = s.now_ns() > 60'000'000'000ull ? s.now_ns() - 60'000'000'000ull : 1;
        } else if (name == "save") {
            if (!write_session_saves(s))
                return l.fail();
        } else if (name == "shot") {
            l.m_shot_requested = true;
        } else if (name == "autosave") {
            queue_cabinet_saves(s);
        } else if (name == "close" || name == "close-monitor") {
            // "close" takes the last player's window. "close-monitor" needs a monitor with a
            // window of its own; when it shares the first cabinet's window, w stays null and the
            // timeline fails with status 2.
            const bool monitor = name == "close-monitor";
            const auto w = monitor ? (s.slots[live_monitor_slot] && l.window_of(live_monitor_slot) != l.window_of(0)
                                          ? l.window_of(live_monitor_slot)
                                          : nullptr)
                                   : l.window_of(s.players - 1);
            if (!w) {
                std::fprintf(stderr, "Live Monitor: no spectator window to close\n");
                return l.fail(2);
            }
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            e.window.windowID = window_id(w);
            if (!push(e))
                return l.fail();
        } else if (name == "pad2" || name == "pad3" || name == "pad4") {
            // The digit is not used: all three names ask for a join with the same controller id.
            if (!request_join(s, scripted_pad_id))
                return l.fail();
        } else if (name.size() == 4 && name.rfind("tap", 0) == 0 && name[3] >= '1' && name[3] <= '4') {
            // "tap3" becomes pad 2, counted from 0, and attaches pads 0 and 1 on the way.
            // "tappads" fails the length test of 4 and goes on to its own branch.
            if (!tap(name[3] - '1'))
                return l.fail();
        } else if (name == "fourpads") {
            // Asking for the last pad attaches all four; the explicit rescan then lets the session
            // find them without waiting for device events.
            if (test_pad(3) < 0)
                return l.fail();
            rescan_controllers(s);
        } else if (name == "latepads" || name == "tappads" || name == "testpads") {
            if (!two_test_pads(name))
                return l.fail();
        } else if (name.size() == 7 && name.rfind("unplug", 0) == 0 && name[6] >= '1' && name[6] <= '4') {
            // A reference, so that setting it to -1 below empties the stored place and a later
            // event can attach a new pad there. Unplugging a pad that is already gone does nothing
            // and succeeds.
            int& id = l.m_test_pads[size_t(name[6] - '1')];
            const int index = id >= 0 ? test_pad_index(id) : -1;
            if (index >= 0 && SDL_JoystickDetachVirtual(index) != 0) {
                std::fprintf(stderr, "two cabinets: disconnect test controller: %s\n", SDL_GetError());
                return l.fail();
            }
            id = -1;
        } else if (name == "disconnect2") {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_CONTROLLERDEVICEREMOVED;
            // Carries 0x7ffffffe - 1 = 0x7ffffffd while the join passes scripted_pad_id itself, so
            // the two meet only where a controller id is taken as the instance id plus one.
            e.cdevice.which = SDL_JoystickID(scripted_pad_id - 1);
            if (!push(e))
                return l.fail();
        } else if (name == "resize" || name == "resize-monitor") {
            // Chooses the window by the same rule as the close events.
            const auto w = name == "resize" ? l.window_of(s.players - 1)
                                            : (s.slots[live_monitor_slot] &&
                                                       l.window_of(live_monitor_slot) != l.window_of(0)
                                                   ? l.window_of(live_monitor_slot)
                                                   : nullptr);
            if (!w) {
                std::fprintf(stderr, "Live Monitor: no spectator window to resize\n");
                return l.fail(2);
            }
            SDL_SetWindowSize(w->window, 800, 450);
        } else if (name.rfind("text-", 0) == 0) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_TEXTINPUT;
            e.text.windowID = window_id(l.window_of(0));
            // Skips the five characters of "text-", so "text-AB" types "AB". A text longer than
            // SDL's fixed buffer is cut to fit, with its terminator.
            std::snprintf(e.text.text, sizeof e.text.text, "%s", name.c_str() + 5);
            if (!push(e))
                return l.fail();
        } else if (name.rfind("up-", 0) == 0) {
            // A plain key name sends only the press; the release is this separate event, as in
            // "Left" followed later by "up-Left".
            if (!key_event(SDL_KEYUP, name.c_str() + 3, KMOD_NONE))
                return l.fail();
        } else if (name == "alt-return") {
            if (!key_event(SDL_KEYDOWN, "Return", KMOD_LALT))
                return l.fail();
        } else if (!key_event(SDL_KEYDOWN, name.c_str(), KMOD_NONE)) {
            return l.fail();
        }
        return true;
    }
};

// Reads and parses the timeline afresh on each pass, then runs what is due. CV_EVENTS_MS wins
// whenever it is set, even to an empty text, which then means no events at all.
bool session_loop::step_scripted_events()
{
    const char* ms_text = std::getenv("CV_EVENTS_MS");
    const bool milliseconds = ms_text != nullptr;
    const char* text = milliseconds ? ms_text : std::getenv("CV_EVENTS_AT");
    const uint64_t now_ms = (s.now_ns() - m_loop_start_ns) / 1'000'000;
    bool ok = true;
    if (text && *text) {
        std::vector<session_event> events;
        std::string problem;
        if (!parse_event_timeline(text, events, &problem)) {
            std::fprintf(stderr, "two cabinets: invalid %s timeline: %s\n",
                         milliseconds ? "CV_EVENTS_MS" : "CV_EVENTS_AT", problem.c_str());
            return fail(2);
        }
        scripted_events run{*this, s};
        // Events due in the same pass run in the order due_session_events returns them, and the
        // first failure drops the rest.
        for (const std::string& name : due_session_events(events, milliseconds, m_pass, m_previous_ms, now_ms))
            if (!(ok = run.run(name)))
                break;
    }
    // now_ms was taken before the effects ran, so time spent in them falls into the next pass's
    // interval. Both counters advance even without a timeline.
    m_previous_ms = now_ms;
    ++m_pass;
    return ok;
}

// Writes key=value lines to stderr for the session, each player and the monitor. Slot 0 is used
// without a test, so a first cabinet must exist.
void session_loop::status_lines()
{
    if (s.lan.status_line)
        std::fputs(s.lan.status_line().c_str(), stderr);
    session_cabinet& first = *s.slots[0];
    const cabinet_status st = first.host->link_status(first.board);
    const auto w = window_of(0);
    const bool fullscreen = w && w->is_fullscreen();
    std::fprintf(stderr,
                 "two cabinets: status frame=%llu cabinets=%d mode=%u phase=%02x join=%d role=%u fullscreen=%d "
                 "arcade=%d icon=%d free_camera=%d\n",
                 static_cast<unsigned long long>(s.frames), s.players, unsigned(first.board.game_mode()), st.scene,
                 int(s.join_queued), st.link_role, int(fullscreen), int(s.menu_state.pc_style == 0),
                 int(m_icon_set), int(first.board.free_camera.on));
    s.for_each_player([&](int slot, session_cabinet& c) {
        const cabinet_status p = c.host->link_status(c.board);
        std::fprintf(stderr, "two cabinets: player=%d phase=%02x subphase=%02x role=%u participants=%u machine_frame=%llu\n",
                     slot + 1, p.scene, p.reserved, p.link_role, p.participants,
                     static_cast<unsigned long long>(c.board.frame_count));
        std::fprintf(stderr, "two cabinets: picture player=%d aspect=%.6f picture_shape=%d\n", slot + 1,
                     double(c.board.aspect), c.settings.picture_shape);
    });
    // The monitor is optional, and without a link its link values print as defaults. The layout
    // reads "above" when it shares the first cabinet's window.
    if (session_cabinet* m = s.slots[live_monitor_slot].get()) {
        const cabinet_status ms = m->host->link_status(m->board);
        const cabinet_link_state ls = s.link ? s.link->cabinet_state(live_monitor_slot) : cabinet_link_state{};
        std::fprintf(stderr,
                     "Live Monitor: status role=%u id=%u racers=%u inputs=%02x/%02x/%02x ticks=%llu layout=%s "
                     "audio=muted frame=%llu aspect=%.6f picture_shape=%d\n",
                     ms.link_role, unsigned(ls.id), unsigned(ls.racers), m->board.inputs[0], m->board.inputs[1],
                     m->board.inputs[2], static_cast<unsigned long long>(ls.exchanges),
                     window_of(live_monitor_slot) == window_of(0) ? "above" : "window",
                     static_cast<unsigned long long>(m->board.frame_count), double(m->board.aspect),
                     m->settings.picture_shape);
    }
}

}  // namespace two_cabinets
