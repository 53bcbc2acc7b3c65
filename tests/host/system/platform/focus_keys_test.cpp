// The window's events through the focus rule as SDL2 under X11 delivers
// them when the focus goes to another window and comes back: which key
// downs come out as the held key's repeat, and which key the controls'
// latches then read as held through the round trip. The window system's
// part is the user's hand on the keys: a key down the hand pressed anew, or
// one it held throughout (the keyboard's autorepeat).

#include "host/system/platform/focus_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <bitset>
#include <string>
#include <vector>

namespace {

using platform::window_press;

SDL_Event key_at(uint32_t ms, SDL_Scancode code, bool down = true, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = ms;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event focus_at(uint32_t ms, bool gained)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.timestamp = ms;
    e.window.event = uint8_t(gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
    return e;
}

SDL_Event motion_at(uint32_t ms)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.timestamp = ms;
    return e;
}

// The hand pressing or letting go of a key: seen by the window system, not
// by the window (SDL has released the key already, or the focus is away).
SDL_Event hand_at(uint32_t ms, SDL_Scancode code, bool down)
{
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    e.user.timestamp = ms;
    e.user.code = code;
    e.user.data1 = down ? &e : nullptr;
    return e;
}

// What the window system tells of a key down: known only for the keys the
// hand has touched.
class hand final : public platform::window_system_keys {
public:
    void move(const SDL_Event& e)
    {
        const auto k = size_t(e.user.code);
        m_known[k] = true;
        m_pressed[k] = e.user.data1 != nullptr;
        m_down[k] = e.user.data1 != nullptr;
    }
    void see(const SDL_Event&) override {}
    window_press press_of(const SDL_Event& key_down) override
    {
        const auto k = size_t(key_down.key.keysym.scancode);
        if (!m_known[k] || !m_down[k])
            return window_press::unknown;
        const bool pressed = m_pressed[k];
        m_pressed[k] = false;
        return pressed ? window_press::new_press : window_press::held;
    }

private:
    std::bitset<512> m_known, m_down, m_pressed;
};

constexpr SDL_Scancode V = SDL_SCANCODE_V, W = SDL_SCANCODE_W;

TEST(focus_keys, a_key_held_through_the_focus_round_trip_comes_back_as_its_repeat)
{
    const auto down = [](uint32_t ms, SDL_Scancode k = V) { return key_at(ms, k); };
    const auto up = [](uint32_t ms, SDL_Scancode k = V) { return key_at(ms, k, false); };
    const auto lost = [](uint32_t ms) { return focus_at(ms, false); };
    const auto gained = [](uint32_t ms) { return focus_at(ms, true); };
    const auto hand_down = [](uint32_t ms) { return hand_at(ms, V, true); };
    const auto hand_up = [](uint32_t ms) { return hand_at(ms, V, false); };
    const uint32_t reach = platform::focus_keys::repeat_reach_ms;
    struct case_t {
        const char* what;
        bool window_system;             // it tells of V (the hand pressed it before the events)
        std::vector<SDL_Event> events;  // V already held before them
        std::string downs;              // each key down as it comes out: 'p' press, 'r' repeat
        bool v_held_through;            // V read as held through at the end
    };
    const case_t cases[] = {
        // The window system tells: only a key held throughout is its repeat.
        {"let go by hand just before the focus goes, pressed again soon after it came back", true,
         {hand_up(1000), up(1000), lost(1000), gained(1000), hand_down(1300), down(1300)}, "p", false},
        {"held through", true, {up(1000), lost(1000), gained(1000), down(1300)}, "r", true},
        {"held through, let go once the focus is back (no key up comes), pressed again soon", true,
         {up(1000), lost(1000), gained(1000), hand_up(1100), hand_down(1300), down(1300)}, "p", false},
        {"held through, its autorepeat later than a repeat's reach", true,
         {up(1000), lost(1000), gained(1000), down(1000 + reach + 100)}, "r", true},
        // It cannot tell (no X server): a key SDL let go for the focus and
        // down again soon is taken for its repeat.
        {"down again before the focus is back", false,
         {up(1000), lost(1000), down(1040), gained(1500), key_at(1540, V, true, true)}, "rr", true},
        {"down again soon after the focus is back", false, {up(1000), lost(1000), gained(2000), down(2030)}, "r",
         true},
        {"away longer than a repeat's reach, down before the focus is back", false,
         {up(1000), lost(1000), down(3000), gained(3500)}, "r", true},
        {"down later than a repeat's reach after the focus is back", false,
         {up(1000), lost(1000), gained(2000), down(2000 + reach + 1)}, "p", false},
        {"let go once the focus is back and pressed again", false,
         {up(1000), lost(1000), down(1040), gained(1500), up(1600), down(1700)}, "rp", false},
        {"let go by hand before the focus goes", false, {up(500), motion_at(600), lost(1000), down(1040), gained(1500)},
         "p", false},
        {"two round trips in a row", false,
         {up(1000), lost(1000), down(1040), gained(1500), up(5000), lost(5000), down(5040), gained(5600)}, "rr", true},
        {"another key pressed while away is a press", false, {up(1000), lost(1000), down(1040, W), gained(1500)}, "p",
         false},
        {"two keys held through", false,
         {up(1000, W), up(1000), lost(1000), down(1040, W), down(1040), gained(1500)}, "rr", true},
        {"a press before any focus change", false, {up(500), down(700)}, "p", false},
    };
    for (const case_t& c : cases) {
        hand keyboard;
        platform::focus_keys focus(keyboard);
        if (c.window_system)
            keyboard.move(hand_down(0));
        SDL_Event held = down(0);
        focus.take(held);
        std::string downs;
        for (SDL_Event e : c.events) {
            if (e.type == SDL_USEREVENT) {
                keyboard.move(e);
                continue;
            }
            focus.take(e);
            if (e.type == SDL_KEYDOWN)
                downs += e.key.repeat ? 'r' : 'p';
        }
        EXPECT_EQ(downs, c.downs) << c.what;
        EXPECT_EQ(focus.held_through(V), c.v_held_through) << c.what;
    }
}

TEST(focus_keys, the_keyboard_read_through_it_tells_the_held_key_apart_until_it_goes_up)
{
    struct two_keys final : platform::keyboard {
        bool key_down(uint32_t scancode) const override { return scancode == SDL_SCANCODE_V; }
    } real;
    hand nothing_told;
    platform::focus_keys focus(nothing_told);
    const platform::focus_keyboard keys(real, focus);
    for (SDL_Event e : {key_at(0, SDL_SCANCODE_V), key_at(900, SDL_SCANCODE_V, false), focus_at(900, false),
                        key_at(950, SDL_SCANCODE_V), focus_at(1200, true)})
        focus.take(e);
    EXPECT_TRUE(keys.key_down(SDL_SCANCODE_V));
    EXPECT_TRUE(keys.held_through_focus(SDL_SCANCODE_V));
    EXPECT_FALSE(keys.held_through_focus(SDL_SCANCODE_W));
    SDL_Event released = key_at(1300, SDL_SCANCODE_V, false);
    focus.take(released);
    EXPECT_FALSE(keys.held_through_focus(SDL_SCANCODE_V));
}

}  // namespace
