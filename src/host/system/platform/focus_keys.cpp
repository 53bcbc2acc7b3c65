#include "host/system/platform/focus_keys.h"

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

void focus_keys::take(SDL_Event& event)
{
    const bool restore = restored(event);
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

bool focus_keys::restored(const SDL_Event& event)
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
        // Its first down only: a key let go while the focus was away and
        // pressed well after it came back is a new press.
        restore = take_key(m_released_by_focus, event.key.keysym.scancode) &&
                  (!m_gained_ms || event.key.timestamp - *m_gained_ms <= repeat_reach_ms);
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
