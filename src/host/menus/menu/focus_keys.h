#pragma once

// Keys still held as the window gets the keyboard focus back. SDL releases
// every held key as its window loses the focus (a burst of key ups right
// before the focus-lost event). A key still held when the focus returns
// comes back as a key down with the repeat flag clear: the keyboard's
// autorepeat reaching the window again, which SDL, having released the key,
// takes for a new press. Under X11 that comes at the next repeat tick,
// before SDL's focus-gained event when SDL holds that back (it waits a
// moment to filter focus flicker) or just after it otherwise. That down is
// the key the user never let go of, not a new press: `restored` names it.

#include <cstdint>
#include <optional>
#include <vector>

union SDL_Event;

class focus_keys {
public:
    // How long after the focus-gained event a key's autorepeat may take to
    // reach the window: one repeat interval, 40 ms at X's default rate and
    // about 500 ms at the slowest rates keyboards are set to.
    static constexpr uint32_t repeat_reach_ms = 500;

    // Takes every event in order; true for a key down that restores a key
    // held through the focus leaving and coming back.
    bool restored(const SDL_Event& event);

private:
    std::vector<int> m_just_released;      // the latest unbroken run of key ups
    std::vector<int> m_released_by_focus;  // since the focus last went
    std::optional<uint32_t> m_gained_ms;   // when it came back (SDL's event time)
};
