/*
 * Fills in the board's input for the next machine frame and tells the frame loop whether to run
 * it. An attached automatic player replaces the live controls entirely; without one, the devices
 * are read first and the hot key that comes back is carried out through the shell. The menu and
 * restart checks come after that, because the hot key may just have changed either.
 */
#include "host/input/live_input/frame_feed.h"

#include "core/board/corvin.h"
#include "game/framework/auto_play_run.h"
#include "host/games/game_host/game_host.h"

#include <cstdio>

namespace {

constexpr int hotkey_scales = 4;
constexpr int picture_shapes = 6;
constexpr double free_camera_toast_seconds = 4.0;

void apply_player_frame(frame_feed& feed)
{
    // The counter holds frames already run, so the frame about to run is one more; the first is 1.
    const uint64_t n = feed.machine_frames + 1;
    const std::string refused = feed.player->feed(feed.board, int32_t(n));
    // A refusal is only reported; the frame still runs.
    if (!refused.empty())
        std::fprintf(stderr, "input replay frame %llu: %s\n", static_cast<unsigned long long>(n), refused.c_str());
}

void carry_out(frame_feed& feed, live_hotkey hot)
{
    feed_shell& shell = feed.shell;
    switch (hot) {
    case live_hotkey::open_menu:
        if (shell.menu_has_assets() && !shell.menu_open())
            shell.open_root_menu();
        break;
    case live_hotkey::next_scale:
        // Scales run from 1, so the remainder is taken before adding: 3 gives 4, and 4 wraps to 1.
        shell.apply_scale(feed.settings.scale % hotkey_scales + 1);
        break;
    case live_hotkey::next_picture_shape:
        // Shapes run from 0, so 5 wraps to 0.
        shell.set_picture_shape((feed.settings.picture_shape + 1) % picture_shapes);
        break;
    case live_hotkey::free_camera:
        // read_live_input has already switched the camera, so the flag read here is the new state.
        shell.show_toast(feed.board.free_camera.on ? "Free camera on (View + R3 to toggle)" : "Free camera off",
                         free_camera_toast_seconds);
        if (shell.picture_stopped())
            shell.redraw_stopped_frame();
        break;
    case live_hotkey::restart:
        feed.restart_request = true;
        break;
    case live_hotkey::none:
        break;
    }
}

}  // namespace

bool feed_frame_input(frame_feed& feed)
{
    if (feed.player) {
        apply_player_frame(feed);
        return true;
    }

    const live_input_sources sources{feed.keyboard,
                                     {feed.pads[0].get(), feed.pads[1].get()},
                                     feed.shell.now_ms(),
                                     feed.play_style == 1,
                                     feed.script};
    const live_hotkey hot = read_live_input(feed.board, sources, feed.states, feed.settings.players,
                                            feed.host.controls(), feed.host, feed.assist);
    carry_out(feed, hot);
    if (hot == live_hotkey::restart)
        return false;
    if (feed.shell.menu_open() || feed.restart_request)
        return false;

    if (feed.handoff_message) {
        const corvin& b = feed.board;
        // The board's inputs are active low; inverting them prints pressed buttons as set bits.
        std::fprintf(stderr,
                     "input replay: live controls active at machine frame %llu; buttons=%02x,%02x,%02x "
                     "pilot=%u,%u throttle=%u gunner=%u,%u\n",
                     static_cast<unsigned long long>(b.frame_count), unsigned(uint8_t(~b.inputs[0])),
                     unsigned(uint8_t(~b.inputs[1])), unsigned(uint8_t(~b.inputs[2])), unsigned(b.analog[0]),
                     unsigned(b.analog[1]), unsigned(b.analog[2]), unsigned(b.analog[4]), unsigned(b.analog[5]));
        // Reached only when the frame will run, so an open menu puts the message off instead of
        // using it up.
        feed.handoff_message = false;
    }
    return true;
}

bool reassign_player_pads(platform::gamepad_system& system, player_pads& pads, const app_settings& settings,
                          bool swap, std::array<player_input_state, 2>& states)
{
    const bool changed = assign_player_pads(system, pads, settings.players, swap);
    // The stored previous presses and pulses belong to the old pads and would be compared with the
    // buttons of the new ones.
    if (changed)
        states = {};
    return changed;
}
