#pragma once

// A headless menu: a clock the test sets, text input the test can refuse,
// the pointer's place on the screen, and a few row makers and synthetic SDL
// events.

#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/focus_keys.h"

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace menu_test {

class test_clock final : public platform::clock {
public:
    uint64_t now_ns() const override { return ms * 1'000'000; }
    void sleep_ns(uint64_t ns) override { ms += ns / 1'000'000; }
    uint64_t ms = 1000;
};

class test_text_input final : public platform::text_input {
public:
    void start() override { on = works; ++starts; }
    void stop() override { on = false; ++stops; }
    bool active() const override { return on; }
    bool works = true;
    bool on = false;
    int starts = 0;
    int stops = 0;
};

// The pointer's place on the screen, as the test sets it; none: the window
// system does not tell.
class test_screen_pointer final : public platform::screen_pointer {
public:
    std::optional<platform::screen_point> place() const override { return at; }
    std::optional<platform::screen_point> at;
};

// A menu with its assets marked loaded, as after the view's init.
struct menu_fixture {
    test_clock clock;
    test_text_input text;
    test_screen_pointer screen;
    menu_ui menu{clock, text, screen};
    menu_fixture() { menu.set_has_assets(true); }
};

inline menu_item row(std::string label, std::string help = "")
{
    menu_item r;
    r.label = std::move(label);
    r.help = std::move(help);
    return r;
}

inline menu_item info_row(std::string label)
{
    menu_item r = row(std::move(label));
    r.info = true;
    return r;
}

inline menu_page page(std::string title, std::vector<menu_item> rows, std::string help = "")
{
    return menu_page{std::move(title), std::move(help), std::move(rows)};
}

inline std::vector<std::string> labels(const menu_ui& menu)
{
    std::vector<std::string> out;
    for (const menu_row_view& line : menu.rows_view())
        out.push_back(line.label);
    return out;
}

inline SDL_Event key(SDL_Scancode code, bool repeat = false, bool down = true)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

inline SDL_Event pad_button(int button, bool down = true)
{
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = uint8_t(button);
    return e;
}

inline SDL_Event pad_axis(int axis, int value)
{
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = uint8_t(axis);
    e.caxis.value = int16_t(value);
    return e;
}

inline SDL_Event wheel(int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    return e;
}

inline SDL_Event motion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

inline SDL_Event mouse_button(int button, bool down, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = uint8_t(button);
    e.button.x = x;
    e.button.y = y;
    return e;
}

inline SDL_Event window_event(SDL_WindowEventID what)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = uint8_t(what);
    return e;
}

// `e` as SDL stamps it at `ms` milliseconds after its start.
inline SDL_Event at(uint32_t ms, SDL_Event e)
{
    e.common.timestamp = ms;
    return e;
}

inline SDL_Event with_mod(SDL_Event e, uint16_t mod)
{
    e.key.keysym.mod = mod;
    return e;
}

// Events as the program's loops hand them on: through the window's focus
// rule first (a key held through the focus's round trip comes back as its
// repeat), then to the menu.
struct window_feed {
    platform::focus_keys focus;
    bool operator()(menu_ui& menu, SDL_Event e)
    {
        focus.take(e);
        return menu.handle_event(e);
    }
};

inline SDL_Event typed(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return e;
}

}  // namespace menu_test
