/*
 * Reads the keyboard, both pads and the command script into the board's inputs for one machine
 * frame. Presses gather as set bits in three working port bytes: fixed keys first, then each
 * player's reader, the test-menu assist and the script, after which the bytes are inverted into
 * the board and the analog channels stored. Press edges, pulses and chords live in the caller's
 * state between calls, and pulse lengths count calls, so it must run once per machine frame. At
 * most one hot key is returned; of these only the free camera is switched here, the rest is up to
 * the caller.
 */
#include "host/input/live_input/live_input.h"

#include "core/board/corvin.h"
#include "host/games/game_host/game_host.h"
#include "host/input/live_input/analog_channels.h"
#include "host/input/live_input/command_script.h"

#include <algorithm>
#include <string_view>

namespace {

namespace button = platform::pad_button;

// Keys wired to port 0 whatever the bindings: coins, Test and Service.
struct fixed_key {
    uint32_t scancode;
    uint8_t bit;
};
constexpr std::array<fixed_key, 4> fixed_keys{{
    {34, port0::coin1},    // 5
    {35, port0::coin2},    // 6
    {59, port0::test},     // F2
    {38, port0::service},  // 9
}};

// A coin or Start press lasts this many frames, the frame of the press
// included; the Start pulse is its first frame and five more.
constexpr int32_t coin_pulse_frames = 6;
constexpr int32_t start_pulse_frames_after_first = 5;
// Assisted test-menu pulses; the menu's own Service-menu request gives a
// ten-frame Test pulse.
constexpr int32_t assist_pulse_frames = 6;
constexpr int32_t enter_pulse_frames_after_first = 9;
// The assist starts once the game sat in its test menu this long within
// three seconds of a Test press.
constexpr int32_t assist_menu_frames = 30;
constexpr int32_t assist_test_window = 179;
// Compared with "greater than", so the hold takes effect from 1000 ms.
constexpr uint64_t view_hold_ms = 999;

using ports_t = std::array<uint8_t, 3>;

bool free_camera_game(std::string_view name) { return name == "kv" || name == "nbx" || name == "skyrend"; }

// Reads one player's keys and pad into the working ports.
class player_reader {
public:
    // A reader lives for one frame only; what must last until the next goes into the player's
    // state.
    player_reader(int player, const live_input_sources& sources, player_input_state& state,
                  const player_bindings& bindings, const control_layout& layout, ports_t& ports)
        : p(player), src(sources), s(state), b(bindings), layout(layout), ports(ports), pad(sources.pads[player])
    {
    }

    // The pulses come last because keys and pad only arm them; this way a press reaches the ports
    // in the same frame.
    live_hotkey run(corvin& board, game_host& host)
    {
        keys();
        if (pad)
            pad_buttons(board, host);
        pulses();
        return hot;
    }

private:
    void set_action(int a)
    {
        const uint8_t bit = p == 1 && layout.separate_player2_bits ? layout.player2_bits[a] : layout.action_bits[a];
        // A negative action port means the player's own port; otherwise the action has a fixed
        // port shared by both players.
        const int port = layout.action_ports[a] >= 0 ? layout.action_ports[a] : layout.player_ports[p];
        ports[std::size_t(port) % ports.size()] |= bit;
    }

    bool key(int a) const { return b.keys[a] != 0 && src.keyboard.key_down(b.keys[a]); }
    bool arcade() const { return !src.pc_play_style; }

    // Down now and up at the last read: a press, unless the key is only the
    // one held while the window lost the focus and got it back (the reads
    // in between saw it up, as SDL released it).
    bool pressed(int a, uint8_t& prev) const
    {
        const bool down = key(a);
        const bool press = down && !prev && !src.keyboard.held_through_focus(b.keys[a]);
        // Stored even when the press was suppressed, so a key held through the focus change does
        // not count as a press one frame later.
        prev = down;
        return press;
    }

    void keys()
    {
        if (pressed(action_menu, s.menu_key_prev))
            hot = live_hotkey::open_menu;

        for (int a = 0; a < action_count; ++a)
            if (key(a))
                set_action(a);

        // A delay of 0 starts the pulse in this frame's pulses(); a negative one means that no
        // start is waiting.
        if (pressed(action_start, s.start_key_prev))
            s.start_delay = 0;
        // The edge test stands before the play-style test so that the key's last state is kept up
        // to date in PC play style too.
        if (pressed(action_coin, s.coin_key_prev) && arcade())
            s.coin_frames = coin_pulse_frames;
        start_held = key(action_start);
    }

    void pad_buttons(corvin& board, game_host& host)
    {
        const int16_t x = pad->axis(platform::pad_axis::left_x);
        const int16_t y = pad->axis(platform::pad_axis::left_y);
        const bool view = pad->button(button::back);
        const bool pad_start = pad_button_down(pad, b.pad_buttons[action_start]);

        const int32_t coin_button = b.pad_buttons[action_coin];
        // A coin bound to View is left to view_up, since View might still turn out to begin a
        // chord.
        if (coin_button != pad_none && coin_button != button::back) {
            const bool down = pad_button_down(pad, coin_button);
            if (down && !s.coin_button_prev && arcade())
                s.coin_frames = coin_pulse_frames;
            s.coin_button_prev = down;
        } else {
            s.coin_button_prev = 0;
        }

        const int32_t menu_button = b.pad_buttons[action_menu];
        if (menu_button != pad_none && menu_button != button::back) {
            const bool down = pad_button_down(pad, menu_button);
            // With View held the button does not open the menu, yet its state is still recorded,
            // so letting go of View first does not open it either.
            if (down && !view && !s.menu_button_prev)
                hot = live_hotkey::open_menu;
            s.menu_button_prev = down;
        } else {
            s.menu_button_prev = 0;
        }

        const bool clicks = pad->button(button::left_stick) && pad->button(button::right_stick);
        if (clicks && !s.stick_clicks_prev)
            hot = live_hotkey::open_menu;
        s.stick_clicks_prev = clicks;
        // The touchpad opens the menu only while none of the layout's pad actions is bound to it.
        const bool touchpad_bound = std::any_of(layout.pad_actions.begin(), layout.pad_actions.end(),
                                                [&](int a) { return b.pad_buttons[a] == button::touchpad; });
        if (!touchpad_bound) {
            const bool touch = pad->button(button::touchpad);
            if (touch && !s.touchpad_prev)
                hot = live_hotkey::open_menu;
            s.touchpad_prev = touch;
        }

        // Up is negative on the stick's axis. Only up and down depend on the layout; left and
        // right always follow the stick.
        if (pad->button(button::dpad_up) || (layout.stick_up_down && y < -analog::stick_press))
            set_action(0);
        if (pad->button(button::dpad_down) || (layout.stick_up_down && y > analog::stick_press))
            set_action(1);
        if (pad->button(button::dpad_left) || x < -analog::stick_press)
            set_action(2);
        if (pad->button(button::dpad_right) || x > analog::stick_press)
            set_action(3);

        if (layout.right_stick_down_bit != 0 && pad->axis(platform::pad_axis::right_y) > analog::trigger_press)
            ports[layout.player_ports[p] % ports.size()] |= layout.right_stick_down_bit;

        if (!view)
            view_up(pad_start, coin_button, menu_button);
        else
            view_down(board, host);
    }

    void view_up(bool pad_start, int32_t coin_button, int32_t menu_button)
    {
        // Bound buttons reach the game only with View up, so the second button of a chord does not
        // also act in play.
        for (int a : layout.pad_actions)
            if (b.pad_buttons[a] != pad_none && pad_button_down(pad, b.pad_buttons[a]))
                set_action(a);
        if (pad_start && !s.pad_start_prev)
            s.start_delay = 0;
        start_held = start_held || pad_start;
        // View tapped and released without serving a chord: the menu or a
        // coin, whichever is bound to View.
        if (s.view_held && !s.view_used) {
            // Decided on release, as only then is it certain that no chord was used. The menu wins
            // if both are bound to View.
            if (menu_button == button::back)
                hot = live_hotkey::open_menu;
            else if (coin_button == button::back && arcade())
                s.coin_frames = coin_pulse_frames;
        }
        s.view_held = 0;
        s.view_used = 0;
        s.pad_start_prev = pad_start;
        // Recorded with View up as well, so that view_down can tell a new click from one already
        // held.
        s.right_stick_prev = pad->button(button::right_stick);
    }

    // Chords with View held fire on the newer of their two presses.
    void view_down(corvin& board, game_host& host)
    {
        const bool start = pad->button(button::start);
        const bool left = pad->button(button::left_shoulder);
        const bool right = pad->button(button::right_shoulder);
        const bool stick = pad->button(button::right_stick);
        if (start && !s.pad_start_prev) {
            hot = live_hotkey::open_menu;
            s.view_used = 1;
        }
        if (left && !s.left_shoulder_prev) {
            hot = live_hotkey::next_scale;
            s.view_used = 1;
        }
        if (right && !s.right_shoulder_prev) {
            hot = live_hotkey::next_picture_shape;
            s.view_used = 1;
        }
        // The second condition covers a stick already held when View goes down: its click is not
        // new, but View is the later press.
        if (stick && (!s.right_stick_prev || !s.view_held) && free_camera_game(board.profile->name)) {
            hot = live_hotkey::free_camera;
            s.view_used = 1;
        }
        if (host.view_hold_restarts()) {
            // The first frame of the hold sets the time the restart is measured from.
            if (!s.view_held)
                s.view_down_ms = src.now_ms;
            // A chord used during this hold rules the restart out. Setting view_used makes it fire
            // once per hold and keeps the release from counting as a tap.
            if (!s.view_used && src.now_ms - s.view_down_ms > view_hold_ms) {
                s.view_used = 1;
                hot = live_hotkey::restart;
            }
        }
        // Updated after the tests above, which need the values of the frame before.
        s.view_held = 1;
        s.pad_start_prev = start;
        s.left_shoulder_prev = left;
        s.right_shoulder_prev = right;
        s.right_stick_prev = stick;
    }

    void pulses()
    {
        // The count is used from the frame that set it, so 6 gives exactly six frames with the
        // coin bit.
        if (s.coin_frames > 0) {
            ports[0] |= p == 0 ? port0::coin1 : port0::coin2;
            --s.coin_frames;
        }
        bool began = false;
        // A positive delay is counted down first: 2 would begin the pulse on the third call. After
        // the start it rests at -1.
        if (s.start_delay >= 0) {
            began = s.start_delay == 0;
            --s.start_delay;
        }
        // The first frame is not counted in start_frames, so the pulse lasts 1 + 5 = 6 frames; a
        // new press during it starts the count again.
        if (began) {
            s.start_frames = start_pulse_frames_after_first;
            ports[0] |= layout.start_bits[p];
        } else if (s.start_frames > 0) {
            --s.start_frames;
            ports[0] |= layout.start_bits[p];
        }
        // Here the bit lasts as long as Start is held, beyond the pulse.
        if (layout.start_follows_key && start_held)
            ports[0] |= layout.start_bits[p];
    }

    int p;
    const live_input_sources& src;
    player_input_state& s;
    const player_bindings& b;
    const control_layout& layout;
    ports_t& ports;
    const platform::gamepad* pad;
    // A later assignment replaces an earlier one, so of several hot keys in one frame the last one
    // tested wins.
    live_hotkey hot = live_hotkey::none;
    bool start_held = false;
};

// While the game sits in its test menu, turns a new press of action 1 into a Service pulse and a
// new Start press into a Test pulse. It works on the port bits gathered so far, so keys and pads
// count alike.
void assist_test_menu(corvin& board, const control_layout& layout, test_menu_assist& assist, ports_t& ports)
{
    const game::profile& profile = *board.profile;
    // A profile without a mode address never counts as being in the menu.
    if (profile.mode_address && board.game_mode() == profile.mode_value) {
        ++assist.frames_in_menu;
        // Both limits matter only for starting; once active, the assist stays on until the game
        // leaves the menu.
        if (!assist.active && assist.frames_since_test <= assist_test_window &&
            assist.frames_in_menu >= assist_menu_frames)
            assist.active = true;
        if (assist.active) {
            const bool select = ((ports[1] | ports[2]) & layout.action_bits[1]) != 0;
            const bool start = (ports[0] & port0::starts) != 0;
            if (select && !assist.select_prev)
                assist.service_frames = assist_pulse_frames;
            if (start && !assist.start_prev)
                assist.test_frames = assist_pulse_frames;
            assist.select_prev = select;
            assist.start_prev = start;
        }
    } else {
        assist.frames_in_menu = 0;
        // Reported only when the assist was active, not after every visit to the menu.
        if (assist.active)
            assist.left_menu = true;
        assist.active = false;
    }

    // Outside the menu test, so a pulse already begun runs to its end even if the game leaves the
    // menu.
    if (assist.service_frames > 0) {
        ports[0] |= port0::service;
        --assist.service_frames;
    }
    // The request stays pending until the game is ready. This frame and the nine counted ones make
    // ten.
    if (assist.enter_requested && board.game_ready()) {
        assist.enter_requested = false;
        ports[0] |= port0::test;
        assist.test_frames = enter_pulse_frames_after_first;
    } else if (assist.test_frames > 0) {
        ports[0] |= port0::test;
        --assist.test_frames;
    }
    // Checked after the pulses, so the assist's own Test bits restart the window as the key does.
    // The cap keeps the addition from overflowing.
    if (ports[0] & port0::test)
        assist.frames_since_test = 0;
    else
        assist.frames_since_test = std::min(assist.frames_since_test + 1, INT32_MAX - 1);
}

}  // namespace

// Triggers are axes, but bindings name them with button codes of their own; past the threshold
// they count as pressed.
bool pad_button_down(const platform::gamepad* pad, int32_t button)
{
    if (!pad || button == pad_none)
        return false;
    if (button == pad_left_trigger)
        return pad->axis(platform::pad_axis::left_trigger) > analog::trigger_press;
    if (button == pad_right_trigger)
        return pad->axis(platform::pad_axis::right_trigger) > analog::trigger_press;
    return pad->button(button);
}

// Answers from what the last read stored, not from the devices. View counts because the menu may
// be bound to it.
bool menu_press_down(const player_input_state& state)
{
    return state.menu_key_prev || state.menu_button_prev || state.touchpad_prev || state.stick_clicks_prev ||
           state.view_held;
}

live_hotkey read_live_input(corvin& board, const live_input_sources& sources,
                            std::array<player_input_state, 2>& states, const std::array<player_bindings, 2>& bindings,
                            const control_layout& layout, game_host& host, test_menu_assist& assist)
{
    ports_t ports{};
    for (const fixed_key& k : fixed_keys)
        if (sources.keyboard.key_down(k.scancode))
            ports[0] |= k.bit;

    live_hotkey hot = live_hotkey::none;
    for (int p = 0; p < 2; ++p) {
        const live_hotkey h = player_reader(p, sources, states[p], bindings[p], layout, ports).run(board, host);
        if (h != live_hotkey::none)
            hot = h;  // player 2's over player 1's
    }

    // The assist runs before the script is applied, so scripted Start or Test bits neither trigger
    // it nor restart its window.
    assist_test_menu(board, layout, assist, ports);
    if (sources.script)
        apply_script_frame(*sources.script, board, ports);

    // Switched before the masking below, so the new state already governs this frame's ports and
    // analog channels.
    if (hot == live_hotkey::free_camera)
        board.set_free_camera(!board.free_camera.on);
    if (board.free_camera.on) {
        // Applied after the script, so scripted presses are masked too.
        ports[0] &= port0::free_camera_mask;
        ports[1] = ports[2] = 0;
    }
    // The board reads a pressed input as 0.
    for (std::size_t i = 0; i < ports.size(); ++i)
        board.inputs[i] = uint8_t(~ports[i]);

    analog::read_analog_channels(board, sources, bindings, layout, host);
    return hot;
}
