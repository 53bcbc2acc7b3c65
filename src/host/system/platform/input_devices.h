#pragma once

// The keyboard and gamepads as the controls read them: small interfaces that
// SDL implements here and that tests replace with fakes, so the whole input
// mapping runs without a device.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Gamepad buttons by SDL's numbers (SDL2's GameController API numbers them
// as the newer gamepad API does).
namespace pad_button {
constexpr int south = 0;  // A
constexpr int east = 1;   // B
constexpr int west = 2;   // X
constexpr int north = 3;  // Y
constexpr int back = 4;   // View / Select
constexpr int guide = 5;
constexpr int start = 6;
constexpr int left_stick = 7;
constexpr int right_stick = 8;
constexpr int left_shoulder = 9;
constexpr int right_shoulder = 10;
constexpr int dpad_up = 11;  // up, down, left, right follow in order
constexpr int dpad_down = 12;
constexpr int dpad_left = 13;
constexpr int dpad_right = 14;
constexpr int touchpad = 20;
constexpr int count = 21;
}  // namespace pad_button

// Gamepad axes by SDL's numbers: sticks -32768..32767, triggers 0..32767.
namespace pad_axis {
constexpr int left_x = 0;
constexpr int left_y = 1;
constexpr int right_x = 2;
constexpr int right_y = 3;
constexpr int left_trigger = 4;
constexpr int right_trigger = 5;
constexpr int count = 6;
}  // namespace pad_axis

// One open gamepad; destroying it closes it.
class gamepad {
public:
    virtual ~gamepad() = default;
    // The gamepad's id, never 0 (0 means "no pad" wherever ids are kept).
    virtual uint32_t id() const = 0;
    // False for a number that is no button of this pad.
    virtual bool button(int button) const = 0;
    // 0 for a number that is no axis of this pad.
    virtual int16_t axis(int axis) const = 0;
    // The gamepad's product name as the system gives it; empty when it has none.
    virtual std::string name() const = 0;
};

// The connected gamepads.
class gamepad_system {
public:
    virtual ~gamepad_system() = default;
    // The connected gamepads' ids in the system's order; false with the
    // reason when they cannot be listed.
    virtual bool list(std::vector<uint32_t>& ids, std::string& error) = 0;
    // The gamepad's GUID as text (32 hexadecimal digits); the all-zero GUID's
    // text for an id that is not connected.
    virtual std::string guid_string(uint32_t id) = 0;
    // Null with the reason when it cannot be opened.
    virtual std::unique_ptr<gamepad> open(uint32_t id, std::string& error) = 0;
};

class keyboard {
public:
    virtual ~keyboard() = default;
    // Whether the key with this SDL scancode is held now.
    virtual bool key_down(uint32_t scancode) const = 0;
    // Whether it is down only as held through the window losing the focus
    // and getting it back (focus_keys.h): no new press for a latch.
    virtual bool held_through_focus(uint32_t /*scancode*/) const { return false; }
};

// SDL's gamepads (SDL2's instance ids shifted up by one, so that 0 still
// means "no pad") and keyboard state. SDL's game-controller part must be
// started before the gamepads are listed.
gamepad_system& sdl_gamepads();
const keyboard& sdl_keyboard();

// Milliseconds since SDL started.
uint64_t ticks_ms();

}  // namespace platform
