#pragma once

// Keys still held as the window gets the keyboard focus back. SDL releases
// every held key as its window loses the focus (a burst of key ups right
// before the focus-lost event). A key still held when the focus returns
// comes back as a key down with the repeat flag clear: the keyboard's
// autorepeat reaching the window again, which SDL, having released the key,
// takes for a new press. Under X11 that comes at the next repeat tick,
// before SDL's focus-gained event when SDL holds that back (it waits a
// moment to filter focus flicker) or just after it otherwise. That down is
// the key the user never let go of, not a new press.
//
// SDL's events cannot tell it from a new press: a key the user let go of
// just before the focus went goes up in the same run of key ups as SDL's
// own, and one let go of after the focus came back goes up with no event at
// all (SDL drops the release of a key it has released already). A window
// manager may take the focus away and give it back within a few
// milliseconds of a key's press (as when the press asks for full screen),
// while the key is still held. The window system knows (`window_system_keys`):
// under X11 the server's own key events tell the keyboard's autorepeat from
// a new press. Where it cannot tell (no X server, a key with no X keycode),
// a key SDL released for the focus and pressed again soon enough after the
// focus came back is taken for the held key's repeat.
//
// The window's events pass through `focus_keys::take` as they come in,
// before anything acts on them: such a down is handed on as the key's
// repeat, so the menu, the hot keys and Escape let it be, and the key stays
// marked until it goes up, so that the latches the controls poll the
// keyboard with see it as held, not pressed again.

#include "host/system/platform/input_devices.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

union SDL_Event;

namespace platform {

// A key down as the window system saw it come.
enum class window_press {
    unknown,
    held,       // the keyboard's autorepeat of a key down without a break
    new_press,  // the key went down from up (also while another window had the focus)
};

class window_system_keys {
public:
    virtual ~window_system_keys() = default;
    // Every event the windows take, in order, before anything acts on it.
    virtual void see(const SDL_Event& event) = 0;
    // What `key_down` (SDL's key down, a repeat by SDL's count or not) was,
    // as the window system saw that very down come, whatever came of the key
    // after it. Asked once for each down, in the order they come.
    virtual window_press press_of(const SDL_Event& key_down) = 0;
};

class focus_keys {
public:
    // How long after the focus-gained event a key's autorepeat may take to
    // reach the window: one repeat interval, 40 ms at X's default rate and
    // about 500 ms at the slowest rates keyboards are set to. Only where the
    // window system cannot tell: a key pressed just before the focus went
    // repeats only after the keyboard's delay (660 ms at X's default), which
    // can come later than this.
    static constexpr uint32_t repeat_reach_ms = 500;

    // Asks the X server through SDL's windows (x11_keys.h).
    focus_keys();
    explicit focus_keys(window_system_keys& system) : m_system(&system) {}
    ~focus_keys();
    focus_keys(focus_keys&&) noexcept;
    focus_keys& operator=(focus_keys&&) noexcept;

    // Takes every event in order, also while the menu is closed; a key down
    // that restores a key held through the focus leaving and coming back
    // becomes that key's repeat.
    void take(SDL_Event& event);

    // The key is down only as held through the focus's round trip: down
    // since before the focus went, not pressed since.
    bool held_through(uint32_t scancode) const
    {
        return scancode < m_held_through.size() && m_held_through[scancode];
    }

private:
    // `judged`: what the window system already answered for the down.
    bool restored(const SDL_Event& event, std::optional<window_press> judged);

    std::unique_ptr<window_system_keys> m_own_system;
    window_system_keys* m_system;
    std::vector<int> m_just_released;      // the latest unbroken run of key ups
    std::vector<int> m_released_by_focus;  // since the focus last went
    std::optional<uint32_t> m_gained_ms;   // when it came back (SDL's event time)
    std::bitset<512> m_held_through;       // SDL's scancodes
};

// The keyboard's state with the keys `focus` found held through the focus's
// round trip told apart: what the controls' polled latches read.
class focus_keyboard final : public keyboard {
public:
    focus_keyboard(const keyboard& real, const focus_keys& focus) : m_real(real), m_focus(focus) {}
    bool key_down(uint32_t scancode) const override { return m_real.key_down(scancode); }
    bool held_through_focus(uint32_t scancode) const override
    {
        return m_focus.held_through(scancode) || m_real.held_through_focus(scancode);
    }

private:
    const keyboard& m_real;
    const focus_keys& m_focus;
};

}  // namespace platform
