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
// The window's events pass through `focus_keys::take` as they come in,
// before anything acts on them: such a down is handed on as the key's
// repeat, so the menu, the hot keys and Escape let it be, and the key stays
// marked until it goes up, so that the latches the controls poll the
// keyboard with see it as held, not pressed again.

#include "host/system/platform/input_devices.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

union SDL_Event;

namespace platform {

class focus_keys {
public:
    // How long after the focus-gained event a key's autorepeat may take to
    // reach the window: one repeat interval, 40 ms at X's default rate and
    // about 500 ms at the slowest rates keyboards are set to.
    static constexpr uint32_t repeat_reach_ms = 500;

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
    bool restored(const SDL_Event& event);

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
