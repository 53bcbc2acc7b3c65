#pragma once

// The live-input tests' cabinet: a layout with eight actions in each
// player's own port, fake devices, a host whose hooks a test can set, and
// boards of the test games (one with an I/O board for the analog channels).

#include "board_fixture.h"
#include "fake_devices.h"
#include "host/game_host/game_host.h"
#include "host/live_input/live_input.h"

#include <SDL_scancode.h>

#include <functional>
#include <memory>

namespace live_test {

using namespace controls_test;

// A game with the free camera (the hot key toggles it only in such games).
inline constexpr std::string_view free_camera_game = "nbx";

// Actions 0-7 set bits 0x01-0x80 of the player's own port (player 1 port 1,
// player 2 port 2); Start bits 0x10 and 0x20 of port 0; Coin keys 8 and 7,
// Menu key Escape; pad buttons: action 4 south, 5 east, 6 right trigger,
// Start start, Coin west, Menu View; the right stick down sets 0x80.
// Channel 0 is steered by actions 2 and 3 (and the D-pad), channel 2
// driven up by action 5.
const control_layout& layout();

class test_host final : public game_host {
public:
    const game::profile* profile() const override;
    const control_layout& controls() const override { return layout(); }
    bool view_hold_restarts() const override { return hold_restarts; }
    int analog_override(corvin& board, int channel) override
    {
        return override_channel ? override_channel(board, channel) : -1;
    }

    bool hold_restarts = false;
    std::function<int(corvin&, int)> override_channel;
};

// A board of a test game; with `io`, it has an I/O board.
std::unique_ptr<corvin> board_of(std::string_view game, bool io);

// The three ports as the game reads them, turned back into pressed bits.
std::array<uint8_t, 3> pressed(const corvin& board);

}  // namespace live_test
