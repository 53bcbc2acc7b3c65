#pragma once

// The link board of linked cabinets: 4 KB of link RAM that the main CPU
// fills with its own record and that the link exchanges with the other
// cabinets once a frame, plus its enable and status registers.

#include "core/board/corvin.h"

#include <array>
#include <cstdint>
#include <functional>

class corvin::link {
public:
    static constexpr std::size_t ram_size = 4096;

    // Moves one frame between two cabinets for the self-driven step: own page
    // (read only), peer page (written).
    std::function<bool(const uint8_t* own, uint8_t* peer)> transport;
    std::array<uint8_t, ram_size> link_ram{};
    bool enabled = false;
    bool request = false;    // written and read back by the main CPU
    bool exchanged = false;  // an exchange completed since the enable register was written
    bool offline = false;    // the link failed; reported until re-enabled
    uint64_t exchanges = 0;
};
