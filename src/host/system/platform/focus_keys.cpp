#include "host/system/platform/focus_keys.h"

#include "host/system/platform/x11_keys.h"

#include <SDL.h>

#include <algorithm>

namespace platform {

namespace {

bool take_key(std::vector<int>& keys, int key)
{
    const auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end())
        return false;
    keys.erase(at);
    return true;
}

}  // namespace

focus_keys::focus_keys() : m_own_system(std::make_unique<x11_keys>()), m_system(m_own_system.get()) {}
focus_keys::~focus_keys() = default;
focus_keys::focus_keys(focus_keys&&) noexcept = default;
focus_keys& focus_keys::operator=(focus_keys&&) noexcept = default;

void focus_keys::take(SDL_Event& event)
{
    m_system->see(event);
    // SDL counts a key down as the key's repeat while it holds the key down,
    // also when the key's release never reached it: after a press another
    // client sent the window (the keyboard itself never went down, so the
    // server sends no release), or a release SDL dropped. The window system
    // tells such a new press from the keyboard's autorepeat.
    std::optional<window_press> judged;
    if (event.type == SDL_KEYDOWN && event.key.repeat) {
        judged = m_system->press_of(event);
        if (*judged == window_press::new_press)
            event.key.repeat = 0;
    }
    const bool restore = restored(event, judged);
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        return;
    const auto key = uint32_t(event.key.keysym.scancode);
    if (event.type == SDL_KEYUP) {
        if (key < m_held_through.size())
            m_held_through[key] = false;
    } else if (restore) {
        event.key.repeat = 1;
        if (key < m_held_through.size())
            m_held_through[key] = true;
    }
}

bool focus_keys::restored(const SDL_Event& event, std::optional<window_press> judged)
{
    if (event.type == SDL_KEYUP) {
        const int key = event.key.keysym.scancode;
        m_just_released.push_back(key);
        // Let go once the focus is back: its next down is the user's.
        take_key(m_released_by_focus, key);
        return false;
    }
    bool restore = false;
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
        const bool released_by_focus = take_key(m_released_by_focus, event.key.keysym.scancode);
        switch (judged ? *judged : m_system->press_of(event)) {
        case window_press::held:
            // The keyboard's autorepeat reaches SDL as a press only for a key
            // SDL let go of: for the focus, or never saw go down (held since
            // before the window had the focus).
            restore = true;
            break;
        case window_press::new_press:
            break;
        case window_press::unknown:
            // Its first down only: a key let go while the focus was away and
            // pressed well after it came back is a new press.
            restore = released_by_focus && (!m_gained_ms || event.key.timestamp - *m_gained_ms <= repeat_reach_ms);
            break;
        }
    } else if (event.type == SDL_WINDOWEVENT) {
        // The keys SDL released for the focus going come just before it.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            m_released_by_focus = m_just_released;
            m_gained_ms.reset();
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            m_gained_ms = event.window.timestamp;
        }
    }
    m_just_released.clear();
    return restore;
}

}  // namespace platform
