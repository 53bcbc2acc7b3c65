#pragma once

// The live-input tests' cabinet: a layout with eight actions in each
// player's own port, fake devices, a host whose hooks a test can set, and
// boards of the test games (one with an I/O board for the analog channels).

#include "board_fixture.h"
#include "fake_devices.h"
#include "host/games/game_host/game_host.h"
#include "host/input/live_input/frame_feed.h"
#include "host/input/live_input/live_input.h"

#include <SDL_scancode.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// A shell that notes what the feed asks of it.
class fake_shell : public feed_shell {
public:
    bool menu_has_assets() const override { return assets; }
    bool menu_open() const override { return open; }
    void open_root_menu() override
    {
        calls.push_back("menu");
        open = true;
    }
    void show_toast(const std::string& text, double seconds) override
    {
        calls.push_back(text + " for " + std::to_string(int(seconds)) + " s");
    }
    void apply_scale(int scale) override { calls.push_back("scale " + std::to_string(scale)); }
    void set_picture_shape(int shape) override { calls.push_back("shape " + std::to_string(shape)); }
    bool picture_stopped() const override { return stopped; }
    void redraw_stopped_frame() override { calls.push_back("redraw"); }
    uint64_t now_ms() const override { return 0; }

    bool assets = true;
    bool open = false;
    bool stopped = false;
    std::vector<std::string> calls;
};

// A board of a test game; with `io`, it has an I/O board.
std::unique_ptr<corvin> board_of(std::string_view game, bool io);

// A board of the hooks test game whose state holds `cheats` and which takes
// the cheat bits `supported`.
std::unique_ptr<corvin> board_with_cheats(uint32_t supported, uint32_t cheats = 0);

// The three ports as the game reads them, turned back into pressed bits.
std::array<uint8_t, 3> pressed(const corvin& board);

}  // namespace live_test
