#include "host/system/platform/x11_keys.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#endif

#include <bitset>
#include <deque>
#include <mutex>
#include <optional>

namespace platform {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// X's keycodes run from 8 to 255; the keyboard's state has a bit for each
// of 0 to 255.
constexpr int keycodes = 256;

bool key_bit(const char (&keys)[32], int keycode)
{
    return keys[keycode / 8] & (1 << (keycode % 8));
}

}  // namespace

struct x11_keys::state {
    std::mutex mutex;
    Display* display = nullptr;  // SDL's, whose keys these are
    // The keys whose state the events have told. The server's answer to a
    // question about the keyboard would tell what it is now, ahead of the
    // events SDL has still to read when the program is behind; a key's
    // first press read before anything of it is neither held nor new.
    std::bitset<keycodes> known;
    std::bitset<keycodes> down;
    // Pressed while none of SDL's windows had the focus: the autorepeat
    // that brings it to one is its first down there.
    std::bitset<keycodes> pressed_away;
    // A key release may be the first half of an autorepeat: where the
    // server cannot leave the releases out (SDL asks it to), it sends a
    // held key's autorepeat as a release and a press at the same moment.
    // There a release followed by the key's press at the same moment is
    // none. Elsewhere a release is one, however soon a press follows.
    bool autorepeat_releases = false;
    std::optional<XKeyEvent> release;
    // The press SDL has just read, until SDL's key down for it, which SDL
    // queues right after it.
    std::optional<window_press> press;
    // SDL's key downs queued and not yet asked about, oldest first.
    struct judged_down {
        uint32_t scancode;
        uint32_t timestamp;
        window_press press;
    };
    std::deque<judged_down> judged;
    // Downs no one asks about (taken where no window's keys matter) go
    // after this many.
    static constexpr size_t judged_kept = 256;

    void take(const XEvent& event)
    {
        if (event.xany.display != display) {
            // A new connection of SDL's.
            display = event.xany.display;
            known.reset();
            down.reset();
            pressed_away.reset();
            release.reset();
            Bool supported = False;
            autorepeat_releases = !XkbGetDetectableAutoRepeat(display, &supported) || !supported;
        }
        press.reset();
        switch (event.type) {
        case KeyPress: {
            const unsigned k = event.xkey.keycode % keycodes;
            if (release && release->keycode == event.xkey.keycode && release->time == event.xkey.time)
                release.reset();  // no release: the key's state stays as it was
            let_go();
            if (!known[k])
                press = window_press::unknown;
            else
                press = down[k] && !pressed_away[k] ? window_press::held : window_press::new_press;
            // A press another client sent the window (a tool that types into
            // it) leaves the keyboard as it was: no release follows it, and
            // the key's next press on the keyboard is a new one.
            if (event.xany.send_event)
                break;
            known[k] = true;
            down[k] = true;
            pressed_away[k] = false;
            break;
        }
        case KeyRelease:
            let_go();
            if (event.xany.send_event)
                break;
            release = event.xkey;
            if (!autorepeat_releases)
                let_go();
            break;
        case KeymapNotify:
            // Keys that went down or up while the focus was elsewhere. One
            // not known before is down since before the following began,
            // as if held.
            let_go();
            for (int k = 0; k < keycodes; ++k) {
                const bool now = key_bit(event.xkeymap.key_vector, k);
                if (now != down[k])
                    pressed_away[k] = now && known[k];
                down[k] = now;
            }
            known.set();
            break;
        default:
            let_go();
            break;
        }
    }

    void let_go()
    {
        if (!release)
            return;
        const unsigned k = release->keycode % keycodes;
        known[k] = true;
        down[k] = false;
        pressed_away[k] = false;
        release.reset();
    }
};

x11_keys::x11_keys() : m_state(std::make_unique<state>()) { watch_queued_events(*this); }
x11_keys::~x11_keys() { stop_watching_queued_events(*this); }

void x11_keys::queued(const SDL_Event& event)
{
    const std::lock_guard lock(m_state->mutex);
    if (event.type == SDL_SYSWMEVENT) {
        const SDL_SysWMmsg* message = event.syswm.msg;
        if (message && message->subsystem == SDL_SYSWM_X11)
            m_state->take(message->msg.x11.event);
    } else if (event.type == SDL_KEYDOWN && m_state->press) {
        m_state->judged.push_back({uint32_t(event.key.keysym.scancode), event.key.timestamp, *m_state->press});
        if (m_state->judged.size() > state::judged_kept)
            m_state->judged.pop_front();
        m_state->press.reset();
    }
}

void x11_keys::see(const SDL_Event& event)
{
    // SDL's video may have ended and started again, forgetting the filter.
    if (event.type == SDL_WINDOWEVENT)
        watch_queued_events(*this);
}

window_press x11_keys::press_of(const SDL_Event& key_down)
{
    const std::lock_guard lock(m_state->mutex);
    auto& judged = m_state->judged;
    // SDL's queue hands its key downs out in the order it took them in;
    // those passed over were taken out of it otherwise.
    for (auto at = judged.begin(); at != judged.end(); ++at)
        if (at->scancode == uint32_t(key_down.key.keysym.scancode) && at->timestamp == key_down.key.timestamp) {
            const window_press press = at->press;
            judged.erase(judged.begin(), at + 1);
            return press;
        }
    return window_press::unknown;
}
#else
struct x11_keys::state {};

x11_keys::x11_keys() = default;
x11_keys::~x11_keys() = default;
void x11_keys::queued(const SDL_Event&) {}
void x11_keys::see(const SDL_Event&) {}
window_press x11_keys::press_of(const SDL_Event&) { return window_press::unknown; }
#endif

}  // namespace platform
