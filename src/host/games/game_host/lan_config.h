#pragma once

#include <array>
#include <cstdint>

// How a game plays over the local network: handed to the LAN module when a
// session opens. All zero means the game has no LAN play.
struct lan_config {
    std::array<char, 4> magic{};  // the first four bytes of every datagram
    uint8_t protocol = 0;
    uint16_t discovery_port = 0;  // where searchers listen for rooms
    int32_t bytes_per_input = 0;  // input lock-step only: one player's input bytes a frame, 1..4
    int32_t input_delay = 0;      // input lock-step only: frames of delay, 1..8
    int32_t loss_percent = 0;     // drops this share of outgoing datagrams (a test aid)
    int32_t mode = 0;             // 0 input lock-step, 1 shared blobs
    uint16_t room_port = 0;       // 0: discovery port + 1
    uint32_t max_players = 0;     // 0 means 4

    bool operator==(const lan_config&) const = default;
};
static_assert(sizeof(lan_config) == 32);
