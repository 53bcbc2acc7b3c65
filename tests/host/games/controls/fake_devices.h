/*
 * Implements the platform's input interfaces in memory, so code that takes them can run without
 * devices. The gamepad system answers from its connected table at each call, and a test plugs in
 * or pulls out a pad by editing that table. A pad opened through it points back to the system's
 * closes counter, so the system must outlive the pads it handed out.
 */
#pragma once

// A keyboard and gamepads that tests set by hand, and a gamepad system that
// lists, names and opens them, counting opens and closes.

#include "host/system/platform/input_devices.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace controls_test {

struct fake_keyboard final : platform::keyboard {
    std::set<uint32_t> down;
    // Independent of down: a code entered only here is not reported as pressed by key_down.
    std::set<uint32_t> held_through;  // down only as held through a focus round trip
    bool key_down(uint32_t scancode) const override { return down.count(scancode) != 0; }
    bool held_through_focus(uint32_t scancode) const override { return held_through.count(scancode) != 0; }
};

struct fake_gamepad final : platform::gamepad {
    // closes may be null, for a pad that a test makes on its own; its destruction is then not
    // counted.
    explicit fake_gamepad(uint32_t pad_id = 1, int* closes = nullptr) : pad_id(pad_id), closes(closes) {}
    // A handle counts as closed when its owner destroys it, not when the pad disappears from the
    // connected table.
    ~fake_gamepad() override
    {
        if (closes)
            ++*closes;
    }
    uint32_t id() const override { return pad_id; }
    bool button(int b) const override { return buttons.count(b) != 0; }
    // An index outside the six axes reads as 0, like an axis at rest, and never reaches the array.
    int16_t axis(int a) const override { return a >= 0 && a < 6 ? axes[std::size_t(a)] : int16_t(0); }
    std::string name() const override { return pad_name; }

    uint32_t pad_id;
    std::string pad_name;
    int* closes;
    std::set<int> buttons;
    std::array<int16_t, 6> axes{};
};

// The connected gamepads, in the system's order.
struct fake_pad_entry {
    uint32_t id;
    std::string guid;
    // The pad is still listed and still has its GUID, but open gives null and "device busy".
    bool open_fails = false;
    std::string name{};
};

struct fake_gamepad_system final : platform::gamepad_system {
    std::vector<fake_pad_entry> connected;
    bool list_fails = false;
    int opens = 0;
    int closes = 0;

    bool list(std::vector<uint32_t>& ids, std::string& error) override
    {
        // ids is left as it was on failure; it is cleared only once the listing is certain to
        // succeed.
        if (list_fails) {
            error = "no joystick support";
            return false;
        }
        ids.clear();
        for (const fake_pad_entry& e : connected)
            ids.push_back(e.id);
        return true;
    }

    std::string guid_string(uint32_t id) override
    {
        for (const fake_pad_entry& e : connected)
            if (e.id == id)
                return e.guid;
        // An id that is not connected gets 32 zeros, the usual length of a GUID string, and not an
        // empty one.
        return std::string(32, '0');
    }

    std::unique_ptr<platform::gamepad> open(uint32_t id, std::string& error) override
    {
        for (const fake_pad_entry& e : connected) {
            if (e.id != id)
                continue;
            if (e.open_fails) {
                error = "device busy";
                return nullptr;
            }
            // Counted after the failure check, so opens is the number of handles handed out, and
            // opens minus closes the number still held.
            ++opens;
            auto pad = std::make_unique<fake_gamepad>(id, &closes);
            pad->pad_name = e.name;
            return pad;
        }
        error = "not connected";
        return nullptr;
    }
};

}  // namespace controls_test
