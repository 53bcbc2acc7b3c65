#pragma once

// `lan_session`: the LAN module's context inside a multi-cabinet session.
// It paces the module at 60 ticks a second from the session's millisecond
// clock (one `lan_poll` per tick, at most four in one call), notices a loop
// that stalled for more than 3 s while playing, and keeps the one status
// text the LAN page shows.

#include "host/games/game_host/lan_config.h"
#include "host/network/lan/lan.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class lan_session {
public:
    lan_session() = default;
    ~lan_session();
    lan_session(const lan_session&) = delete;
    lan_session& operator=(const lan_session&) = delete;

    lan_config config;
    lan_context* context = nullptr;  // owned; none while LAN is closed
    // The next tick in sixtieths of a millisecond: one tick is 1000 units.
    uint64_t next_tick = 0;
    bool started = false;      // next_tick is valid
    bool interrupted = false;  // a playing session lost more than 3 s; `lan_link::exchange` takes it
    std::string status;
    // Where the room's advertisements are broadcast (CV_LAN_BROADCAST; a
    // test keeps them on the loopback network).
    uint32_t broadcast_ipv4 = lan_limited_broadcast_ipv4;

    // Opens the context with this computer's name and one local player;
    // false when the module cannot (no socket).
    bool open(const char* name);
    // Once per pass of the session loop.
    void pump(uint64_t now_ms);
    // The host's start with the start packet; false (with the status text)
    // when the module refuses it or LAN is not open.
    bool start(std::span<const uint8_t> packet);
    // Replaces the status text, logging it when it changed.
    void set_status(const std::string& text);
    // Closes the context (the status text goes too).
    void close();
    // In a room or playing.
    bool is_playing() const;
    int state() const;
    // The peer table (`lan_relay_members`) or the room's members.
    std::vector<lan_roster_entry> roster(bool peers) const;
};
