#pragma once

// Automatic players: sources of cabinet input that drive a game without a
// person, frame by frame, check the states the game reaches and give a
// verdict at the end. Scenario runs and input replay build on this base.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class corvin;

namespace game {

// The cabinet's digital input ports.
inline constexpr std::size_t input_port_count = 3;

// One machine frame of cabinet input. A set button bit means pressed (the
// board keeps the inverse); the first `input_port_count` button bytes are the
// input ports, the fourth is always 0. An analog value 0-255 sets its
// channel, -1 leaves it as it is.
struct input_frame {
    std::array<uint8_t, 4> buttons{};
    std::array<int32_t, 8> analog{-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t cheats = 0;
};

class auto_play {
public:
    virtual ~auto_play() = default;

    // Once, before the first frame.
    virtual void begin(corvin&) {}
    // The fixed schedule for machine frame n (counted from 1).
    virtual input_frame scripted_input(int32_t frame) = 0;
    // The input for frame n; a player that steers from the board's state
    // overrides it.
    virtual input_frame input(int32_t frame, corvin&) { return scripted_input(frame); }
    // After each frame: empty when fine, else what went wrong.
    virtual std::string check(int32_t, corvin&) { return {}; }
    // At the end: empty when the run passed.
    virtual std::string verdict() { return {}; }
    // Frames the run may take; 0 = no limit.
    virtual int32_t frame_budget() const { return 0; }
};

}  // namespace game
