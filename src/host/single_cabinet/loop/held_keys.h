#pragma once

// The keyboard as the live input reads it, with the keys a test's
// CV_EVENTS_AT holds down ("hold <key>" ... "release <key>") on top of the
// real ones: a scripted player that presses keys as a person would, also
// where the command script is refused (input replays and their recordings).

#include "host/system/platform/input_devices.h"

#include <bitset>
#include <cstdint>

namespace loop {

class held_keys final : public platform::keyboard {
public:
    explicit held_keys(const platform::keyboard& real) : m_real(real) {}

    bool key_down(uint32_t scancode) const override
    {
        return (scancode < m_held.size() && m_held[scancode]) || m_real.key_down(scancode);
    }
    bool held_through_focus(uint32_t scancode) const override { return m_real.held_through_focus(scancode); }
    void set(uint32_t scancode, bool down)
    {
        if (scancode < m_held.size())
            m_held[scancode] = down;
    }

private:
    const platform::keyboard& m_real;
    std::bitset<512> m_held;  // SDL's scancodes
};

}  // namespace loop
