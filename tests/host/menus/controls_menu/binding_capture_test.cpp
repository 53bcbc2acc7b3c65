// The single cabinet's capture prompts, worked through the menu with
// synthetic events: what binds, what is ignored, what clears, and which
// other bindings let go of the new code.

#include "controls_menu_fixture.h"
#include "host/menus/controls_menu/display_names.h"

namespace {

using namespace controls_menu_test;

// Indices of the first two actions, used for the keys and the pad buttons alike.
constexpr int shift_up = 0;
constexpr int shift_down = 1;

// One prompt's run: the events sent while it is open, then the expected state. The binding is 64
// bits wide so that unsigned scancodes and signed pad or axis codes fit the same field.
struct event_case {
    const char* name;
    std::vector<SDL_Event> events;
    bool prompt_open;  // after the events
    int64_t binding;   // the binding then
};

// Supplies the bench's menu, so a test names just a page and a row label. The page argument is
// built at the call, after the test has set its bindings and layout.
struct single_capture : single_bench {
    void open(menu_page page, const std::string& label) { open_prompt(menu, std::move(page), label); }
};

TEST_F(single_capture, key_prompt)
{
    // The shell's hot keys, then the keys wired to the coin and service inputs.
    const SDL_Scancode ignored[] = {
        SDL_SCANCODE_P,  SDL_SCANCODE_TAB, SDL_SCANCODE_F3,  SDL_SCANCODE_F4,  SDL_SCANCODE_F5, SDL_SCANCODE_F6,
        SDL_SCANCODE_F9, SDL_SCANCODE_F11, SDL_SCANCODE_F12, SDL_SCANCODE_5,   SDL_SCANCODE_6,  SDL_SCANCODE_F2,
        SDL_SCANCODE_9,
    };
    // Each case starts with X bound, so X together with an open prompt means that the events
    // changed nothing; 0 is a cleared key.
    std::vector<event_case> cases{
        {"a key binds", {key(SDL_SCANCODE_Q)}, false, SDL_SCANCODE_Q},
        {"Delete clears", {key(SDL_SCANCODE_DELETE)}, false, 0},
        {"Backspace clears", {key(SDL_SCANCODE_BACKSPACE)}, false, 0},
        {"a pad button is no key", {pad_button(platform::pad_button::south)}, true, SDL_SCANCODE_X},
        {"nor a trigger", {pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767)}, true, SDL_SCANCODE_X},
        {"key-up is swallowed", {key(SDL_SCANCODE_Q, false, false)}, true, SDL_SCANCODE_X},
        {"a repeat never arrives", {key(SDL_SCANCODE_Q, true)}, true, SDL_SCANCODE_X},
        {"after F4, Q binds", {key(SDL_SCANCODE_F4), key(SDL_SCANCODE_Q)}, false, SDL_SCANCODE_Q},
    };
    // The reserved keys become cases too: the prompt stays open and X stays bound.
    for (SDL_Scancode code : ignored)
        cases.push_back({SDL_GetScancodeName(code), {key(code)}, true, SDL_SCANCODE_X});
    for (const event_case& c : cases) {
        // The settings outlive a case, so the binding and the flag are put back before the next
        // one.
        settings.players[0].keys[shift_up] = SDL_SCANCODE_X;
        changed = false;
        open(keyboard_page(state(), 0), "Shift Up");
        send(menu, c.events);
        EXPECT_EQ(menu.prompt_active(), c.prompt_open) << c.name;
        EXPECT_EQ(int64_t(settings.players[0].keys[shift_up]), c.binding) << c.name;
        // In these cases a prompt that closes has bound or cleared something. Escape, which closes
        // without a change, is left to the next test.
        EXPECT_EQ(changed, !c.prompt_open) << c.name;
    }
}

TEST_F(single_capture, escape_keeps_every_prompts_binding)
{
    // Three prompts are opened and escaped in a row, and the change flag is checked once at the
    // end for all of them.
    open(keyboard_page(state(), 0), "Shift Up");
    EXPECT_EQ(menu.note(), "Press a key for Shift Up (player 1). Backspace or Delete clears it, Esc keeps it.");
    send(menu, {key(SDL_SCANCODE_ESCAPE)});
    open(pad_buttons_page(state(), 0), "Shift Up");
    EXPECT_EQ(menu.note(), "Press a pad button for Shift Up (player 1). View or Esc keeps it; Delete clears it.");
    send(menu, {key(SDL_SCANCODE_ESCAPE)});
    open(analog_axes_page(state(), 0), "Wheel");
    EXPECT_EQ(menu.note(), "Move the desired stick axis or squeeze a trigger. Esc keeps the current binding.");
    send(menu, {key(SDL_SCANCODE_ESCAPE)});
    EXPECT_FALSE(menu.prompt_active());
    EXPECT_FALSE(changed);
    // Nothing was bound beforehand, so X, the south button and axis 0 are the values the bench
    // starts with.
    EXPECT_EQ(settings.players[0].keys[shift_up], uint32_t(SDL_SCANCODE_X));
    EXPECT_EQ(settings.players[0].pad_buttons[shift_up], platform::pad_button::south);
    EXPECT_EQ(settings.players[0].analog_axes[0], 0);
}

TEST_F(single_capture, a_key_held_through_a_focus_round_trip_is_no_binding_nor_escape)
{
    // Q and Escape were down as the prompt opened; the focus goes to another
    // window and comes back, both still held: SDL hands them back down.
    const SDL_Event lost = window_event(SDL_WINDOWEVENT_FOCUS_LOST), gained = window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    // The feed puts events through a focus tracker before the menu sees them; the tracker has to
    // know which keys were already held.
    window_feed feed;
    for (const SDL_Scancode code : {SDL_SCANCODE_Q, SDL_SCANCODE_ESCAPE}) {
        SDL_Event held = key(code);
        // Goes to the tracker alone and not to the menu, as these presses happened before there
        // was a prompt.
        feed.focus.take(held);
    }
    open(keyboard_page(state(), 0), "Shift Up");
    // The key-ups come ahead of the loss and the new key-downs ahead of the gain, so the feed has
    // to recognise the returning keys before it hears that the focus is back. Passing them on
    // would bind Q.
    for (const SDL_Event& e : {key(SDL_SCANCODE_Q, false, false), key(SDL_SCANCODE_ESCAPE, false, false), lost,
                               key(SDL_SCANCODE_Q), key(SDL_SCANCODE_ESCAPE), gained})
        feed(menu, e);
    EXPECT_TRUE(menu.prompt_active());
    EXPECT_EQ(settings.players[0].keys[shift_up], uint32_t(SDL_SCANCODE_X));

    // Let go and pressed again: the new binding.
    feed(menu, key(SDL_SCANCODE_Q, false, false));
    feed(menu, key(SDL_SCANCODE_Q));
    EXPECT_FALSE(menu.prompt_active());
    EXPECT_EQ(settings.players[0].keys[shift_up], uint32_t(SDL_SCANCODE_Q));
}

TEST_F(single_capture, a_key_leaves_whichever_action_of_either_player_had_it)
{
    // The layout has to be switched before the page is built, since its rows come from state().
    layout = &two_player_layout();
    // Q starts on an action of each player. A key is unique across both players, because they
    // share one keyboard, so both entries must drop to 0.
    settings.players[1].keys[3] = SDL_SCANCODE_Q;
    settings.players[0].keys[7] = SDL_SCANCODE_Q;
    open(keyboard_page(state(), 1), "Start");
    EXPECT_EQ(menu.note(), "Press a key for Start (player 2). Backspace or Delete clears it, Esc keeps it.");
    send(menu, {key(SDL_SCANCODE_Q)});
    EXPECT_EQ(settings.players[1].keys[action_start], uint32_t(SDL_SCANCODE_Q));
    EXPECT_EQ(settings.players[1].keys[3], 0u);
    EXPECT_EQ(settings.players[0].keys[7], 0u);
}

TEST_F(single_capture, pad_button_prompt)
{
    const int view = platform::pad_button::back;
    // The change flag has a column of its own here, because View closes the prompt while keeping
    // the old button. For Shift Up, a binding of 0 is the south button it has by default, so 0
    // means untouched.
    const struct {
        int action;
        event_case c;
        bool changed;
    } cases[] = {
        {shift_up, {"a button binds", {pad_button(platform::pad_button::west)}, false, 2}, true},
        {shift_up, {"View keeps the old button", {pad_button(view)}, false, 0}, false},
        {action_start, {"View keeps Start's too", {pad_button(view)}, false, platform::pad_button::start}, false},
        {action_coin, {"View becomes Coin", {pad_button(view)}, false, view}, true},
        {action_menu, {"View becomes Menu", {pad_button(view)}, false, view}, true},
        {shift_up, {"right trigger at 16000 is not pulled", {pad_axis(5, 16000)}, true, 0}, false},
        {shift_up, {"right trigger at 16001 is", {pad_axis(5, 16001)}, false, pad_right_trigger}, true},
        {shift_up, {"left trigger", {pad_axis(4, 32767)}, false, pad_left_trigger}, true},
        {shift_up, {"a stick is no button", {pad_axis(0, 32767), pad_axis(1, -32768)}, true, 0}, false},
        {shift_up, {"Delete clears", {key(SDL_SCANCODE_DELETE)}, false, pad_none}, true},
        {shift_up, {"Backspace clears", {key(SDL_SCANCODE_BACKSPACE)}, false, pad_none}, true},
        {shift_up, {"another key does nothing", {key(SDL_SCANCODE_Q)}, true, 0}, false},
        {shift_up, {"button-up is swallowed", {pad_button(2, false)}, true, 0}, false},
    };
    for (const auto& [action, c, changes] : cases) {
        // Default bindings before each case give the rows that keep a button a known value,
        // whatever the case before them bound.
        default_player_bindings(settings.players[0], 0, *layout);
        changed = false;
        // The row is found by the name the layout gives the action, so the table needs just the
        // index.
        open(pad_buttons_page(state(), 0), action_display_name(*layout, action));
        send(menu, c.events);
        EXPECT_EQ(menu.prompt_active(), c.prompt_open) << c.name;
        EXPECT_EQ(settings.players[0].pad_buttons[size_t(action)], c.binding) << c.name;
        EXPECT_EQ(changed, changes) << c.name;
    }
    open(pad_buttons_page(state(), 0), "Coin");
    // The text for Coin doesn't offer View as a way out, since View can be bound to Coin.
    EXPECT_EQ(menu.note(), "Press a pad button for Coin (player 1). Esc keeps it; Delete clears it.");
}

TEST_F(single_capture, a_pad_button_leaves_the_players_other_actions_only)
{
    layout = &two_player_layout();
    // The right trigger sits in three other places: an action on the same page, an action that
    // page doesn't list, and the other player's pad. The first alone is a conflict, so it is
    // cleared and the other two stay.
    settings.players[0].pad_buttons[shift_down] = pad_right_trigger;
    settings.players[0].pad_buttons[4] = pad_right_trigger;  // not on the pad-buttons page
    settings.players[1].pad_buttons[shift_down] = pad_right_trigger;
    open(pad_buttons_page(state(), 0), "Shift Up");
    // 20000 is past the 16000 a trigger has to exceed before it counts as a button.
    send(menu, {pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000)});
    EXPECT_EQ(settings.players[0].pad_buttons[shift_up], pad_right_trigger);
    EXPECT_EQ(settings.players[0].pad_buttons[shift_down], pad_none);
    EXPECT_EQ(settings.players[0].pad_buttons[4], pad_right_trigger);
    EXPECT_EQ(settings.players[1].pad_buttons[shift_down], pad_right_trigger);
}

TEST_F(single_capture, axis_prompt)
{
    // The limit of 16000 is inclusive here, unlike in the pad-button prompt, where 16000 is not
    // yet a pull. Sticks count in both directions and triggers in the positive one. Wheel has axis
    // 0 by default, so 0 with an open prompt means no change.
    const event_case cases[] = {
        {"right trigger at 16000 binds", {pad_axis(5, 16000)}, false, 5},
        {"right trigger at 15999 does not", {pad_axis(5, 15999)}, true, 0},
        {"a stick pushed to -16000 binds", {pad_axis(3, -16000)}, false, 3},
        {"a stick at -15999 does not", {pad_axis(3, -15999)}, true, 0},
        {"a stick at +16000 binds", {pad_axis(1, 16000)}, false, 1},
        {"a trigger cannot go negative", {pad_axis(4, -20000)}, true, 0},
        {"Delete clears", {key(SDL_SCANCODE_DELETE)}, false, axis_none},
        {"another key does nothing", {key(SDL_SCANCODE_Q)}, true, 0},
        {"a button does nothing", {pad_button(0)}, true, 0},
    };
    for (const event_case& c : cases) {
        default_player_bindings(settings.players[0], 0, *layout);
        changed = false;
        open(analog_axes_page(state(), 0), "Wheel");
        send(menu, c.events);
        EXPECT_EQ(menu.prompt_active(), c.prompt_open) << c.name;
        EXPECT_EQ(settings.players[0].analog_axes[0], c.binding) << c.name;
        // No case uses Escape, so a closed prompt always goes with a change.
        EXPECT_EQ(changed, !c.prompt_open) << c.name;
    }
}

TEST_F(single_capture, an_axis_leaves_the_players_other_channels)
{
    // These inputs divide the channels between the players, which decides whose entries are
    // searched for the axis being bound.
    inputs = &two_player_inputs();
    player_bindings& one = settings.players[0];
    one.analog_axes[3] = 5;  // channel 3 is player 2's: its entry here is left alone
    // The same axis number on player 2's side belongs to another pad, so it is no conflict.
    settings.players[1].analog_axes[0] = 5;
    open(analog_axes_page(state(), 0), "Wheel");
    // Axis 5 moves from Accelerator to Wheel; Brake keeps its default, axis 4.
    send(menu, {pad_axis(5, 30000)});
    EXPECT_EQ(one.analog_axes[0], 5);
    EXPECT_EQ(one.analog_axes[1], axis_none) << "Accelerator had the right trigger";
    EXPECT_EQ(one.analog_axes[2], 4);
    EXPECT_EQ(one.analog_axes[3], 5);
    EXPECT_EQ(settings.players[1].analog_axes[0], 5);
}

}  // namespace
