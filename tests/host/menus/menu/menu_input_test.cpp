// Scripts of SDL events against an open menu and the state they leave:
// keys, gamepad buttons, the stick's edges, the wheel, the pointer through a
// fixed drawing, clicks that cycle values, and prompts.

#include "menu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace menu_test;

// Rows as the test page lays them out: line i spans y 10i..10i+9; its
// step-back arrow spans x 60..69.
class fixed_layout final : public menu_layout {
public:
    explicit fixed_layout(const menu_ui& menu) : m_menu(menu) {}
    menu_hit hit(float x, float y) const override
    {
        menu_hit h;
        h.serial = stale ? m_menu.render_serial() - 1 : m_menu.render_serial();
        if (x >= 0 && x < 100 && y >= 0 && y < 10.0f * float(m_menu.rows_view().size())) {
            h.line = int(y / 10);
            h.back_arrow = x >= 60 && x < 70;
        }
        return h;
    }
    bool stale = false;

private:
    const menu_ui& m_menu;
};

// The page every script runs on:
//   0 "Options"  heading (info)
//   1 "Go"       on_activate
//   2 "Level"    value 0..3, held at the ends
//   3 "Note"     info, with a value
//   4 "Forget"   on_clear
struct scripted_menu : menu_fixture {
    int activations = 0;
    int level = 0;
    int steps = 0;
    int clears = 0;
    fixed_layout layout{menu};

    scripted_menu()
    {
        menu_item heading = info_row("Options");
        heading.heading = true;
        menu_item go = row("Go");
        go.on_activate = [this] { ++activations; };
        menu_item lvl = row("Level");
        lvl.value = [this] { return std::to_string(level); };
        lvl.on_change = [this](int step) {
            ++steps;
            level = std::clamp(level + step, 0, 3);
        };
        menu_item note = info_row("Note");
        note.value = [] { return std::string("fixed"); };
        menu_item forget = row("Forget");
        forget.on_clear = [this] { ++clears; };
        menu.set_layout(&layout);
        menu.open(page("", {heading, go, lvl, note, forget}));
    }
};

struct script_case {
    const char* name;
    std::vector<SDL_Event> events;
    int selected;
    int activations;
    int level;
    int steps;
    int clears;
    bool open;
};

TEST(menu_input, event_scripts)
{
    const auto down = key(SDL_SCANCODE_DOWN), up = key(SDL_SCANCODE_UP);
    const auto right = key(SDL_SCANCODE_RIGHT), left = key(SDL_SCANCODE_LEFT);
    const auto held_right = key(SDL_SCANCODE_RIGHT, true);
    const auto ret = key(SDL_SCANCODE_RETURN), held_ret = key(SDL_SCANCODE_RETURN, true);
    const int X = SDL_CONTROLLER_AXIS_LEFTX, Y = SDL_CONTROLLER_AXIS_LEFTY;
    const script_case cases[] = {
        // name                                     events                         sel act lvl stp clr open
        {"opening selects the first selectable row", {}, 1, 0, 0, 0, 0, true},
        {"down skips the info row", {down, down}, 4, 0, 0, 0, 0, true},
        {"up from the first row wraps past the heading", {up}, 4, 0, 0, 0, 0, true},
        {"down from the last row wraps to the first", {up, down}, 1, 0, 0, 0, 0, true},
        {"return activates once while held", {ret, held_ret, held_ret}, 1, 1, 0, 0, 0, true},
        {"space and keypad enter activate", {key(SDL_SCANCODE_SPACE), key(SDL_SCANCODE_KP_ENTER)}, 1, 2, 0, 0, 0, true},
        {"return on a row with only a setter steps it", {down, ret}, 2, 0, 1, 1, 0, true},
        {"held right repeats", {down, right, held_right, held_right}, 2, 0, 3, 3, 0, true},
        {"left steps back", {down, right, right, left}, 2, 0, 1, 3, 0, true},
        {"a setter held at its end is still called", {down, left}, 2, 0, 0, 1, 0, true},
        {"right on a row without a setter does nothing", {right}, 1, 0, 0, 0, 0, true},
        {"delete clears", {up, key(SDL_SCANCODE_DELETE)}, 4, 0, 0, 0, 1, true},
        {"a held delete clears once", {up, key(SDL_SCANCODE_DELETE), key(SDL_SCANCODE_DELETE, true)}, 4, 0, 0, 0, 1, true},
        {"key up does nothing", {key(SDL_SCANCODE_RETURN, false, false)}, 1, 0, 0, 0, 0, true},
        {"escape on the root page closes", {key(SDL_SCANCODE_ESCAPE)}, 1, 0, 0, 0, 0, false},
        {"backspace on the root page closes", {key(SDL_SCANCODE_BACKSPACE)}, 1, 0, 0, 0, 0, false},
        {"a held escape does nothing", {key(SDL_SCANCODE_ESCAPE, true)}, 1, 0, 0, 0, 0, true},
        {"pad south activates", {pad_button(SDL_CONTROLLER_BUTTON_A)}, 1, 1, 0, 0, 0, true},
        {"pad east goes back", {pad_button(SDL_CONTROLLER_BUTTON_B)}, 1, 0, 0, 0, 0, false},
        {"pad north clears", {pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP), pad_button(SDL_CONTROLLER_BUTTON_Y)}, 4, 0, 0, 0, 1, true},
        {"pad west does nothing", {pad_button(SDL_CONTROLLER_BUTTON_X)}, 1, 0, 0, 0, 0, true},
        {"pad start closes", {pad_button(SDL_CONTROLLER_BUTTON_START)}, 1, 0, 0, 0, 0, false},
        {"pad guide closes", {pad_button(SDL_CONTROLLER_BUTTON_GUIDE)}, 1, 0, 0, 0, 0, false},
        {"pad d-pad moves and steps",
         {pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), pad_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
          pad_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT)},
         2, 0, 1, 3, 0, true},
        {"a pad button's release does nothing", {pad_button(SDL_CONTROLLER_BUTTON_A, false)}, 1, 0, 0, 0, 0, true},
        {"the wheel moves one row whatever the distance", {wheel(-5)}, 2, 0, 0, 0, 0, true},
        {"the wheel up moves up", {wheel(3)}, 4, 0, 0, 0, 0, true},
        {"a held stick moves once", {pad_axis(Y, 20000), pad_axis(Y, 25000), pad_axis(Y, 32767)}, 2, 0, 0, 0, 0, true},
        {"the stick moves again after the dead zone", {pad_axis(Y, 20000), pad_axis(Y, 0), pad_axis(Y, 20000)}, 4, 0, 0, 0, 0, true},
        {"16000 is still the dead zone", {pad_axis(Y, 16000), pad_axis(Y, -16000)}, 1, 0, 0, 0, 0, true},
        {"16001 is pushed", {pad_axis(Y, 16001)}, 2, 0, 0, 0, 0, true},
        {"up on the stick moves up", {pad_axis(Y, -20000)}, 4, 0, 0, 0, 0, true},
        {"a stick held right steps once, again after the dead zone",
         {down, pad_axis(X, 20000), pad_axis(X, 25000), pad_axis(X, 32767), pad_axis(X, 0), pad_axis(X, 20000),
          pad_axis(X, 30000)},
         2, 0, 2, 2, 0, true},
        {"across the dead zone steps once each way",
         {down, pad_axis(X, 20000), pad_axis(X, -20000)}, 2, 0, 0, 2, 0, true},
        {"the right stick does nothing", {pad_axis(SDL_CONTROLLER_AXIS_RIGHTY, 30000)}, 1, 0, 0, 0, 0, true},
        {"the right button goes back", {mouse_button(SDL_BUTTON_RIGHT, true, 500, 500)}, 1, 0, 0, 0, 0, false},
    };
    for (const script_case& c : cases) {
        scripted_menu m;
        for (const SDL_Event& e : c.events)
            EXPECT_TRUE(m.menu.handle_event(e)) << c.name;
        EXPECT_EQ(m.menu.selected(), c.selected) << c.name;
        EXPECT_EQ(m.activations, c.activations) << c.name;
        EXPECT_EQ(m.level, c.level) << c.name;
        EXPECT_EQ(m.steps, c.steps) << c.name;
        EXPECT_EQ(m.clears, c.clears) << c.name;
        EXPECT_EQ(m.menu.is_open(), c.open) << c.name;
    }
}

TEST(menu_input, events_the_menu_does_not_use)
{
    scripted_menu m;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(m.menu.handle_event(quit));
    EXPECT_FALSE(m.menu.handle_event(typed("a")));
    m.menu.close();
    for (const SDL_Event& e : {key(SDL_SCANCODE_DOWN), wheel(1), pad_button(SDL_CONTROLLER_BUTTON_A), motion(5, 15)})
        EXPECT_FALSE(m.menu.handle_event(e)) << "a closed menu takes nothing";
}

TEST(menu_input, only_the_users_own_acts_are_presses)
{
    // `closed`: events while the menu is closed, before it opens again.
    struct press_case {
        const char* name;
        std::vector<SDL_Event> closed, open;
        uint64_t presses;
        int selected;
        float density = 1.0f;
        bool prompt = false;  // a key prompt takes the `open` events
    };
    const int Y = SDL_CONTROLLER_AXIS_LEFTY;
    const auto v = key(SDL_SCANCODE_V), held_v = key(SDL_SCANCODE_V, true), v_up = key(SDL_SCANCODE_V, false, false);
    const auto focus_lost = [](uint32_t ms) { return at(ms, window_event(SDL_WINDOWEVENT_FOCUS_LOST)); };
    const auto focus_gained = [](uint32_t ms) { return at(ms, window_event(SDL_WINDOWEVENT_FOCUS_GAINED)); };
    SDL_Event sideways = wheel(0);
    sideways.wheel.x = 1;
    const press_case cases[] = {
        {"a fresh key", {}, {v}, 1, 1},
        {"a held key's repeats with the text SDL2 types", {v}, {held_v, typed("v"), held_v, typed("v")}, 0, 1},
        {"releases", {}, {key(SDL_SCANCODE_V, false, false), pad_button(SDL_CONTROLLER_BUTTON_A, false),
                          mouse_button(SDL_BUTTON_LEFT, false, 500, 500)}, 0, 1},
        {"window events", {}, {window_event(SDL_WINDOWEVENT_FOCUS_GAINED), window_event(SDL_WINDOWEVENT_SIZE_CHANGED)}, 0, 1},
        {"a button and a wheel notch", {}, {pad_button(SDL_CONTROLLER_BUTTON_A), wheel(-1)}, 2, 2},
        {"the stick pushed from rest", {}, {pad_axis(Y, 9000), pad_axis(Y, 20000)}, 1, 2},
        {"the stick held as the menu opens", {pad_axis(Y, 20000)}, {pad_axis(Y, 25000), pad_axis(Y, 32767)}, 0, 1},
        {"held, let go and pushed again", {pad_axis(Y, 20000)}, {pad_axis(Y, 25000), pad_axis(Y, 0), pad_axis(Y, 20000)}, 1, 2},
        {"let go while the menu was closed", {pad_axis(Y, 20000), pad_axis(Y, 0)}, {pad_axis(Y, 20000)}, 1, 2},
        {"held the other way as it opens", {pad_axis(Y, -20000)}, {pad_axis(Y, 20000)}, 1, 2},
        // SDL releases a held key as the focus goes; the key's autorepeat
        // reports it down again as the focus comes back: before SDL tells
        // of the focus, or soon after.
        {"a held key through the focus leaving and coming back", {v},
         {v_up, focus_lost(1000), at(1040, v), focus_gained(1500), at(1540, held_v)}, 0, 1},
        {"a held key down again soon after the focus is back", {v},
         {v_up, focus_lost(1000), focus_gained(2000), at(2030, v), at(2070, held_v)}, 0, 1},
        {"a key let go while the focus was away, pressed once it is back", {v},
         {v_up, focus_lost(1000), focus_gained(2000), at(2000 + platform::focus_keys::repeat_reach_ms + 1, v)}, 1, 1},
        {"the held key let go and pressed again once the focus is back", {v},
         {v_up, focus_lost(1000), at(1040, v), focus_gained(1500), at(1600, v_up), at(1700, v)}, 1, 1},
        {"a key let go by hand before the focus goes", {v, v_up},
         {motion(5, 5), focus_lost(1000), at(1040, v), focus_gained(1500)}, 1, 1},
        // What the menu does nothing with: a modifier alone (Alt+Tab's Tab
        // goes to the window manager), a left click on no row or control.
        {"a modifier alone: Alt, Ctrl, Shift, AltGr, the Super key, left or right", {},
         {key(SDL_SCANCODE_LALT), key(SDL_SCANCODE_RALT), key(SDL_SCANCODE_LCTRL), key(SDL_SCANCODE_RCTRL),
          key(SDL_SCANCODE_LSHIFT), key(SDL_SCANCODE_RSHIFT), key(SDL_SCANCODE_MODE), key(SDL_SCANCODE_LGUI),
          key(SDL_SCANCODE_RGUI)}, 0, 1},
        {"Shift with Down is Down", {},
         {key(SDL_SCANCODE_LSHIFT), with_mod(key(SDL_SCANCODE_DOWN), KMOD_LSHIFT)}, 1, 2},
        {"a left click beside the rows", {},
         {mouse_button(SDL_BUTTON_LEFT, true, 150, 15), mouse_button(SDL_BUTTON_LEFT, false, 150, 15)}, 0, 1},
        {"a left click on the heading", {},
         {mouse_button(SDL_BUTTON_LEFT, true, 5, 5), mouse_button(SDL_BUTTON_LEFT, false, 5, 5)}, 0, 1},
        {"a left click on a row", {},
         {mouse_button(SDL_BUTTON_LEFT, true, 5, 25), mouse_button(SDL_BUTTON_LEFT, false, 5, 25)}, 1, 2},
        {"the middle and side buttons on a row", {},
         {mouse_button(SDL_BUTTON_MIDDLE, true, 5, 25), mouse_button(SDL_BUTTON_MIDDLE, false, 5, 25),
          mouse_button(SDL_BUTTON_X1, true, 5, 25), mouse_button(SDL_BUTTON_X2, true, 5, 25)}, 0, 1},
        {"a right click", {},
         {mouse_button(SDL_BUTTON_RIGHT, true, 150, 15), mouse_button(SDL_BUTTON_RIGHT, false, 150, 15)}, 1, 1},
        {"the pad's West, shoulders, stick clicks, paddles and Misc1", {},
         {pad_button(SDL_CONTROLLER_BUTTON_X), pad_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
          pad_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), pad_button(SDL_CONTROLLER_BUTTON_LEFTSTICK),
          pad_button(SDL_CONTROLLER_BUTTON_RIGHTSTICK), pad_button(SDL_CONTROLLER_BUTTON_PADDLE1),
          pad_button(SDL_CONTROLLER_BUTTON_PADDLE4), pad_button(SDL_CONTROLLER_BUTTON_MISC1)}, 0, 1},
        {"the wheel turned sideways", {}, {sideways}, 0, 1},
        // A prompt takes any pad button as its answer; the wheel does nothing there.
        {"in a key prompt: West, and the wheel", {}, {pad_button(SDL_CONTROLLER_BUTTON_X), wheel(-1)}, 1, 1, 1.0f,
         true},
        // At pixel density 2 the rows lie at twice the window's coordinates.
        {"density 2: a click whose window position is on a row, beside the rows", {},
         {mouse_button(SDL_BUTTON_LEFT, true, 60, 15), mouse_button(SDL_BUTTON_LEFT, false, 60, 15)}, 0, 1, 2.0f},
        {"density 2: a click whose window position is on the heading, on a row", {},
         {mouse_button(SDL_BUTTON_LEFT, true, 5, 5), mouse_button(SDL_BUTTON_LEFT, false, 5, 5)}, 1, 1, 2.0f},
        {"density 2: a click whose window position is on a row, to the right of the rows", {},
         {mouse_button(SDL_BUTTON_LEFT, true, 60, 10), mouse_button(SDL_BUTTON_LEFT, false, 60, 10)}, 0, 1, 2.0f},
    };
    for (const press_case& c : cases) {
        scripted_menu m;
        window_feed feed;
        const menu_page page = m.menu.pages().front();
        m.menu.set_pixel_density(c.density);
        m.menu.close();
        for (const SDL_Event& e : c.closed)
            EXPECT_FALSE(feed(m.menu, e)) << c.name;
        m.menu.open(page);
        if (c.prompt)
            m.menu.prompt("Press a key for Go", [](const SDL_Event&) { return false; }, {});
        const uint64_t before = m.menu.presses();
        for (const SDL_Event& e : c.open)
            feed(m.menu, e);
        EXPECT_EQ(m.menu.presses() - before, c.presses) << c.name;
        EXPECT_EQ(m.menu.selected(), c.selected) << c.name;
    }
}

TEST(menu_input, a_key_held_through_a_focus_round_trip_acts_as_its_repeat)
{
    // Return, Escape and Down held since before the menu opened. Return and
    // Escape ignore their repeats: SDL handing them back as the focus
    // returns neither activates nor goes back. Down acts on repeats.
    scripted_menu m;
    window_feed feed;
    for (const SDL_Scancode code : {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN})
        feed(m.menu, key(code, false, false));
    feed(m.menu, window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    for (const SDL_Scancode code : {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN})
        EXPECT_TRUE(feed(m.menu, key(code)));
    feed(m.menu, window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(m.activations, 0);
    EXPECT_TRUE(m.menu.is_open());
    EXPECT_EQ(m.menu.selected(), 2);

    // Let go and pressed again: the user's own press.
    feed(m.menu, key(SDL_SCANCODE_RETURN, false, false));
    feed(m.menu, key(SDL_SCANCODE_UP));
    feed(m.menu, key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(m.activations, 1);
}

TEST(menu_input, a_modifier_alone_is_a_press_only_where_a_key_prompt_takes_it)
{
    // The key-binding prompt takes the next key, a modifier too; while a
    // name is typed, Shift alone does nothing (the text it types counts).
    for (const bool typing : {false, true}) {
        scripted_menu m;
        std::vector<int> taken;
        const auto handler = [&](const SDL_Event& e) {
            if (e.type == SDL_KEYDOWN)
                taken.push_back(e.key.keysym.scancode);
            return false;
        };
        if (typing)
            ASSERT_TRUE(m.menu.start_text_input("Name", handler, {}));
        else
            m.menu.prompt("Press a key", handler, {});
        const uint64_t before = m.menu.presses();
        m.menu.handle_event(key(SDL_SCANCODE_LSHIFT));
        EXPECT_EQ(m.menu.presses() - before, typing ? 0u : 1u) << (typing ? "typing" : "key prompt");
        EXPECT_EQ(taken, std::vector<int>{SDL_SCANCODE_LSHIFT}) << "the prompt still gets it";
    }
}

TEST(menu_input, the_pointer_selects_only_after_real_motion)
{
    scripted_menu m;
    m.menu.take_scroll_request();
    m.menu.handle_event(motion(5, 45));  // line 4: Forget
    EXPECT_EQ(m.menu.selected(), 4);
    EXPECT_FALSE(m.menu.take_scroll_request()) << "hovering never scrolls";
    m.menu.handle_event(motion(5, 35));  // line 3: an info row
    EXPECT_EQ(m.menu.selected(), 4);
    m.menu.handle_event(motion(5, 5));  // the heading
    EXPECT_EQ(m.menu.selected(), 4);

    // A key takes the selection; the view's next drawing finds the pointer
    // still over Forget but that pointer has not moved since.
    m.menu.handle_event(key(SDL_SCANCODE_UP));
    m.menu.handle_event(motion(5, 45));
    m.menu.handle_event(key(SDL_SCANCODE_UP));
    EXPECT_EQ(m.menu.selected(), 2);
    m.menu.hover();
    EXPECT_EQ(m.menu.selected(), 2);

    // Motion over a drawing of an older render waits for the next drawing.
    m.layout.stale = true;
    m.menu.handle_event(motion(5, 15));
    EXPECT_EQ(m.menu.selected(), 2);
    m.layout.stale = false;
    m.menu.hover();
    EXPECT_EQ(m.menu.selected(), 1);
}

TEST(menu_input, a_window_that_moves_under_a_still_pointer_takes_no_row)
{
    // The pointer rests on the title bar as the window goes full screen
    // under it: SDL reports the pointer's new place in the window as motion,
    // the place on the screen stays.
    scripted_menu m;
    const menu_page root = m.menu.pages().front();
    m.screen.at = platform::screen_point{300, 200};
    m.menu.close();
    m.menu.open(root);
    m.menu.handle_event(key(SDL_SCANCODE_DOWN));  // Level
    m.menu.handle_event(motion(5, 45));           // Forget now under the pointer
    EXPECT_EQ(m.menu.selected(), 2);
    EXPECT_EQ(m.menu.pointer_y(), 45.0f) << "the place in the window is still followed";
    m.menu.hover();  // the view's next drawing
    EXPECT_EQ(m.menu.selected(), 2);

    // Moved during a prompt; after it the window moves again, the pointer
    // resting where the prompt saw it last.
    m.menu.prompt("Press a key for Go", [](const SDL_Event&) { return true; }, {});
    m.screen.at = platform::screen_point{310, 200};
    m.menu.handle_event(motion(15, 45));
    m.menu.handle_event(key(SDL_SCANCODE_Q));  // the prompt's answer
    m.menu.handle_event(motion(15, 15));
    EXPECT_EQ(m.menu.selected(), 2);

    // The pointer itself moves.
    m.screen.at = platform::screen_point{310, 201};
    m.menu.handle_event(motion(15, 46));
    EXPECT_EQ(m.menu.selected(), 4);

    // It leaves the window (no motion reaches the menu), then rests as a
    // key is pressed or the window changes, and the window grows under it.
    const std::pair<SDL_Event, int> rests[] = {{key(SDL_SCANCODE_UP), 15},  // Level; Go under the pointer
                                               {window_event(SDL_WINDOWEVENT_SIZE_CHANGED), 45}};  // Forget
    for (const auto& [rest, y] : rests) {
        m.screen.at->y += 100;
        m.menu.handle_event(rest);
        EXPECT_EQ(m.menu.selected(), 2);
        m.menu.handle_event(motion(5, y));
        EXPECT_EQ(m.menu.selected(), 2);
    }
}

TEST(menu_input, after_the_pointer_left_the_window_only_its_own_movement_takes_a_row)
{
    // The window lies at 200,100 on the screen. Motion comes as SDL2 tells
    // of it under X11: the pointer's last place clamped to the window's edge
    // as it leaves, then the leave; nothing while it is outside; the window
    // coming under it as the pointer's coming in with a motion to its place
    // in the window. The view draws between the steps, as the program does
    // every frame.
    using step = std::function<void(scripted_menu&)>;
    const auto to = [](int x, int y) -> step {
        return [=](scripted_menu& m) { m.screen.at = platform::screen_point{x, y}; };
    };
    const auto send = [](SDL_Event e) -> step { return [=](scripted_menu& m) { m.menu.handle_event(e); }; };
    const step drawn = [](scripted_menu& m) { m.menu.hover(); };
    const step enter = send(window_event(SDL_WINDOWEVENT_ENTER));
    const auto then = [](std::vector<step> a, const std::vector<step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<step> mouse_takes_level = {to(205, 125), send(motion(5, 25)), drawn, drawn};  // and rests
    const std::vector<step> keys_take_level = {send(key(SDL_SCANCODE_DOWN)), drawn};
    // Out through the right edge at Forget's height, on to 430,145, at rest there.
    const std::vector<step> out_and_away = {to(350, 145), send(motion(199, 45)),
                                            send(window_event(SDL_WINDOWEVENT_LEAVE)), drawn,
                                            to(420, 145), drawn, to(430, 145), drawn, drawn};
    struct case_t {
        const char* name;
        std::vector<step> steps;
        int selected;
    };
    const case_t cases[] = {
        {"the mouse took a row; the window moves under the pointer",
         then(then(mouse_takes_level, out_and_away),
              {enter, send(motion(5, 45)), send(window_event(SDL_WINDOWEVENT_MOVED))}), 2},
        {"the mouse took a row; the window grows under the pointer",
         then(then(mouse_takes_level, out_and_away),
              {send(window_event(SDL_WINDOWEVENT_SIZE_CHANGED)), enter, send(motion(5, 45))}), 2},
        {"the keys took a row; the window appears under the pointer",
         then(then(keys_take_level, out_and_away),
              {send(window_event(SDL_WINDOWEVENT_SHOWN)), enter, send(motion(5, 45))}), 2},
        {"the pointer itself moves back in, onto Forget",
         then(then(keys_take_level, out_and_away), {to(205, 145), enter, send(motion(5, 45))}), 4},
        {"the pointer moves onto Forget as a drawing is made, its motion told after",
         then(mouse_takes_level, {to(205, 145), drawn, send(motion(5, 45))}), 4},
    };
    for (const case_t& c : cases) {
        scripted_menu m;
        const menu_page root = m.menu.pages().front();
        m.screen.at = platform::screen_point{205, 115};
        m.menu.close();
        m.menu.open(root);
        for (const step& s : c.steps)
            s(m);
        EXPECT_EQ(m.menu.selected(), c.selected) << c.name;
    }
}

TEST(menu_input, pointer_positions_are_taken_in_output_pixels)
{
    scripted_menu m;
    m.menu.set_pixel_density(2.0f);
    m.menu.handle_event(motion(3, 22));  // output (6, 44): line 4
    EXPECT_EQ(m.menu.selected(), 4);
    EXPECT_EQ(m.menu.pointer_x(), 6.0f);
}

TEST(menu_input, clicks_activate_or_cycle_values_round_their_range)
{
    struct click_case {
        const char* name;
        int start_level;
        int x, y;
        int level, activations, steps;
        int release_x = -1;  // -1: where the button went down
    };
    const click_case cases[] = {
        {"a click on an action row activates it", 0, 5, 15, 0, 1, 0},
        {"a click on a value steps it", 1, 80, 25, 2, 0, 1},
        {"a click at the maximum runs back to the minimum", 3, 80, 25, 0, 0, 5},
        {"a click on the left arrow steps back", 2, 65, 25, 1, 0, 1},
        {"the left arrow at the minimum runs to the maximum", 0, 65, 25, 3, 0, 5},
        {"a click on an info row does nothing", 2, 80, 35, 2, 0, 0},
        {"a click outside the rows does nothing", 2, 150, 25, 2, 0, 0},
        {"a press on the left arrow released on the value does nothing", 2, 65, 25, 2, 0, 0, 80},
    };
    for (const click_case& c : cases) {
        scripted_menu m;
        m.level = c.start_level;
        m.menu.refresh();
        m.menu.handle_event(mouse_button(SDL_BUTTON_LEFT, true, c.x, c.y));
        m.menu.handle_event(mouse_button(SDL_BUTTON_LEFT, false, c.release_x < 0 ? c.x : c.release_x, c.y));
        EXPECT_EQ(m.level, c.level) << c.name;
        EXPECT_EQ(m.activations, c.activations) << c.name;
        EXPECT_EQ(m.steps, c.steps) << c.name;
    }
}

TEST(menu_input, a_press_and_release_on_different_rows_is_no_click)
{
    scripted_menu m;
    m.menu.handle_event(mouse_button(SDL_BUTTON_LEFT, true, 5, 15));
    m.menu.handle_event(mouse_button(SDL_BUTTON_LEFT, false, 80, 25));
    EXPECT_EQ(m.activations, 0);
    EXPECT_EQ(m.steps, 0);
}

TEST(menu_input, a_click_outlasts_its_page_rebuilt_with_the_row_under_the_pointer)
{
    // The left button goes down on Go (line 1); the page is rebuilt (the
    // LAN page is, four times a second), then the button comes up. A row
    // put in while the button was down activates `others`.
    enum class rebuilt { in_place, pushed, retitled };
    struct case_t {
        const char* name;
        int insert_at;  // where a row is put in; -1: the same rows
        const char* inserted;
        rebuilt how;
        int release_line;
        int activations;
    };
    const case_t cases[] = {
        {"the same rows", -1, "", rebuilt::in_place, 1, 1},
        {"a row put in above: another row under the release", 1, "Other", rebuilt::in_place, 1, 0},
        {"Go a line lower, released there", 1, "Other", rebuilt::in_place, 2, 1},
        {"a second Go below, released on it", 2, "Go", rebuilt::in_place, 2, 0},
        {"the same rows on a page pushed over it", -1, "", rebuilt::pushed, 1, 0},
        {"the same rows under another title", -1, "", rebuilt::retitled, 1, 0},
    };
    for (const case_t& c : cases) {
        scripted_menu m;
        int others = 0;
        menu_page again = m.menu.pages().back();
        if (c.insert_at >= 0) {
            menu_item other = row(c.inserted);
            other.on_activate = [&others] { ++others; };
            again.rows.insert(again.rows.begin() + c.insert_at, other);
        }
        m.menu.handle_event(mouse_button(SDL_BUTTON_LEFT, true, 5, 15));
        if (c.how == rebuilt::in_place) {
            ASSERT_TRUE(m.menu.refresh_page(again)) << c.name;
        } else if (c.how == rebuilt::pushed) {
            m.menu.push_page(again);
        } else {
            again.title = "Elsewhere";
            m.menu.replace_top(again, 1);
        }
        m.menu.handle_event(mouse_button(SDL_BUTTON_LEFT, false, 5, 10 * c.release_line + 5));
        EXPECT_EQ(m.activations, c.activations) << c.name;
        EXPECT_EQ(others, 0) << c.name;
    }
}

TEST(menu_input, a_drawing_made_before_a_rebuild_of_the_same_rows_still_takes_a_click)
{
    // The page is rebuilt between the view's drawing and the press on it:
    // with the same rows the pointer is over what the drawing shows; once
    // the rows changed, or the same rows came on another page (whose title
    // moves them), the old drawing takes no press.
    scripted_menu m;
    menu_page again = m.menu.pages().back();
    const auto click_go_on_the_drawing_before = [&](bool pushed = false) {
        if (pushed)
            m.menu.push_page(again);
        else
            ASSERT_TRUE(m.menu.refresh_page(again));
        m.layout.stale = true;
        m.menu.handle_event(mouse_button(SDL_BUTTON_LEFT, true, 5, 15));
        m.layout.stale = false;
        m.menu.handle_event(mouse_button(SDL_BUTTON_LEFT, false, 5, 15));
    };
    click_go_on_the_drawing_before();
    EXPECT_EQ(m.activations, 1);
    again.title = "Deeper";
    click_go_on_the_drawing_before(true);
    EXPECT_EQ(m.activations, 1);
    again.rows.insert(again.rows.begin() + 1, row("Other"));
    click_go_on_the_drawing_before();
    EXPECT_EQ(m.activations, 1);
}

TEST(menu_input, cycling_a_row_whose_value_never_changes_steps_forward_and_back_once)
{
    menu_fixture f;
    std::vector<int> steps;
    menu_item r = row("Toggle");
    r.on_change = [&](int step) { steps.push_back(step); };
    f.menu.open(page("", {r}));
    f.menu.cycle_value(+1);
    EXPECT_EQ(steps, (std::vector<int>{+1, -1}));
}

TEST(menu_input, cycling_ends_when_the_row_goes_away)
{
    menu_fixture f;
    int steps = 0;
    menu_item r = row("Replace me");
    r.value = [] { return std::string("same"); };
    r.on_change = [&](int) {
        if (++steps == 2)
            f.menu.replace_top(page("", {}), 0);
    };
    f.menu.open(page("", {r}));
    f.menu.cycle_value(+1);
    EXPECT_EQ(steps, 2);
}

struct prompted_menu : scripted_menu {
    std::vector<SDL_Event> seen;
    int cancels = 0;
    bool answer = false;
    void start() { menu.prompt("Press a key for Go", handler(), [this] { ++cancels; }); }
    menu_ui::prompt_handler handler()
    {
        return [this](const SDL_Event& e) {
            seen.push_back(e);
            return answer;
        };
    }
};

TEST(menu_input, escape_cancels_a_key_prompt_and_the_mouse_cannot_leave_it)
{
    prompted_menu m;
    m.start();
    for (const SDL_Event& e : {mouse_button(SDL_BUTTON_RIGHT, true, 5, 15), key(SDL_SCANCODE_A, false, false),
                               wheel(1), motion(5, 45), pad_button(SDL_CONTROLLER_BUTTON_A, false)})
        EXPECT_TRUE(m.menu.handle_event(e));
    EXPECT_TRUE(m.menu.is_open());
    EXPECT_TRUE(m.menu.prompt_active());
    EXPECT_TRUE(m.seen.empty());
    EXPECT_EQ(m.menu.selected(), 1);

    EXPECT_TRUE(m.menu.handle_event(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(m.menu.prompt_active());
    EXPECT_EQ(m.cancels, 1);
    EXPECT_TRUE(m.seen.empty());
    EXPECT_TRUE(m.menu.is_open()) << "escape ends the prompt, not the page";
    EXPECT_FALSE(m.menu.note_is_prompt());
}

TEST(menu_input, keys_buttons_and_text_go_to_the_prompt_until_it_answers)
{
    prompted_menu m;
    m.start();
    EXPECT_TRUE(m.menu.handle_event(key(SDL_SCANCODE_Q)));
    EXPECT_TRUE(m.menu.handle_event(key(SDL_SCANCODE_Q, true))) << "a held key is used without effect";
    EXPECT_TRUE(m.menu.handle_event(pad_button(SDL_CONTROLLER_BUTTON_X)));
    EXPECT_TRUE(m.menu.handle_event(pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000)));
    EXPECT_TRUE(m.menu.handle_event(typed("q")));
    SDL_Event window{};
    window.type = SDL_WINDOWEVENT;
    EXPECT_FALSE(m.menu.handle_event(window));
    ASSERT_EQ(m.seen.size(), 4u);
    EXPECT_EQ(m.seen[0].key.keysym.scancode, SDL_SCANCODE_Q);
    EXPECT_EQ(m.seen[1].type, uint32_t(SDL_CONTROLLERBUTTONDOWN));
    EXPECT_EQ(m.activations, 0) << "the pad's buttons do not reach the rows";

    m.answer = true;
    m.menu.handle_event(key(SDL_SCANCODE_W));
    EXPECT_FALSE(m.menu.prompt_active());
    EXPECT_EQ(m.cancels, 0) << "a finished prompt is not cancelled";
    m.menu.handle_event(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(m.activations, 1) << "the rows have the keys again";
}

TEST(menu_input, typing_repeats_held_keys_and_ends_text_input)
{
    prompted_menu m;
    ASSERT_TRUE(m.menu.start_text_input("Name", m.handler(), [&m] { ++m.cancels; }));
    EXPECT_TRUE(m.menu.text_input_active());
    m.menu.handle_event(key(SDL_SCANCODE_BACKSPACE));
    m.menu.handle_event(key(SDL_SCANCODE_BACKSPACE, true));
    m.menu.handle_event(key(SDL_SCANCODE_BACKSPACE, true));
    EXPECT_EQ(m.seen.size(), 3u);
    EXPECT_TRUE(m.menu.is_open()) << "backspace edits the text, it does not go back";
    m.menu.handle_event(key(SDL_SCANCODE_ESCAPE, true));
    EXPECT_EQ(m.cancels, 0) << "a held Escape (one handed back with the focus) cancels nothing";
    m.menu.back();
    EXPECT_EQ(m.cancels, 1);
    EXPECT_FALSE(m.text.on);
    EXPECT_FALSE(m.menu.is_open()) << "back cancels the prompt, then leaves the root page";
}

TEST(menu_input, text_input_that_does_not_start_starts_no_prompt)
{
    prompted_menu m;
    m.text.works = false;
    EXPECT_FALSE(m.menu.start_text_input("Name", m.handler(), nullptr));
    EXPECT_FALSE(m.menu.prompt_active());
    EXPECT_FALSE(m.menu.text_input_active());
}

TEST(menu_input, closing_cancels_a_prompt_and_stops_typing)
{
    prompted_menu m;
    m.menu.start_text_input("Name", m.handler(), [&m] { ++m.cancels; });
    m.menu.close();
    EXPECT_EQ(m.cancels, 1);
    EXPECT_FALSE(m.text.on);
    EXPECT_FALSE(m.menu.prompt_active());
}

}  // namespace
