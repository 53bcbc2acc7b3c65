/*
 * Builds two control layouts from one recipe, alike but for the steering flag. Each is made on
 * first use and then shared by reference for the rest of the run.
 */
#include "layout_fixture.h"

namespace controls_test {

namespace {

control_layout make(bool steering)
{
    control_layout l;
    l.game_key = "no-such-game";  // no cabinet inputs: no default axes
    l.two_players = true;
    // The null labels at 7 to 12 mark actions this layout does not offer; no settings line is
    // written or read for them.
    l.action_labels = {"Up", "Down", "Left", "Right", "Shift Up", "Shift Down", "View", nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, "Start", "Coin", "Menu"};
    l.key_names[0] = "throttle";
    l.key_names[shift_up] = "shift_up";
    // Keys and pad buttons use separate names: this action is p1_key_shift_up in a key line and
    // p1_pad_gear_up in a pad line.
    l.action_names[shift_up] = "gear_up";
    l.steering_curve = steering;
    l.default_keys[0] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                         SDL_SCANCODE_X,  SDL_SCANCODE_Z,    SDL_SCANCODE_V};
    l.default_keys[0][action_start] = SDL_SCANCODE_1;
    l.default_keys[0][action_coin] = SDL_SCANCODE_5;
    l.default_keys[0][action_menu] = SDL_SCANCODE_ESCAPE;
    l.default_keys[1] = {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J, SDL_SCANCODE_L};
    // The fill has to come first, since 0 is a real button, written as "a".
    l.default_pad.fill(pad_none);
    l.default_pad[shift_up] = 0;
    l.default_pad[action_menu] = pad_button_back;  // as older files had it
    // A p1_key_up entry of "Up" is taken for the old default and becomes X; another key there is
    // kept.
    l.key_aliases = {{shift_up, "up", SDL_SCANCODE_UP, SDL_SCANCODE_X}};
    return l;
}

}  // namespace

const control_layout& racing_layout()
{
    static const control_layout layout = make(true);
    return layout;
}

const control_layout& plain_layout()
{
    static const control_layout layout = make(false);
    return layout;
}

}  // namespace controls_test
