/*
 * Opens the LAN module's context, drives it from the session loop and turns its results into the
 * status text. Without a context `pump` does nothing, `start` refuses, and the queries answer idle
 * or an empty list. The tick clock starts at the first `pump` after `open`.
 */
#include "host/network/lan_race/lan_session.h"

#include <cstdio>

namespace {

constexpr uint64_t tick_units = 1000;      // one tick in sixtieths of a millisecond
constexpr uint64_t stall_units = 180'000;  // 3 s
constexpr int most_ticks_per_pump = 4;

}  // namespace

lan_session::~lan_session() { close(); }

bool lan_session::open(const char* name)
{
    if (context)
        return true;
    context = lan_open(&config, name, 1);
    // Makes the next `pump` restart the clock at its own time, so time spent closed does not count
    // as a stall.
    started = false;
    if (context)
        lan_set_broadcast(context, broadcast_ipv4);
    return context != nullptr;
}

void lan_session::pump(uint64_t now_ms)
{
    if (!context)
        return;
    const uint64_t t = now_ms * 60;
    bool due = false;
    if (!started) {
        next_tick = t;
        started = true;
        due = true;
    }
    // Has to precede the ticks below, which move next_tick past t and so erase the trace of the
    // stall.
    if (next_tick + stall_units < t && lan_state(context) == lan_playing) {
        set_status("LAN session interrupted by sleep or suspension.");
        interrupted = true;
    }
    if (!due && t < next_tick) {
        lan_drain(context);
    } else {
        // If t is 3000 units (50 ms) past next_tick, four polls run and leave next_tick at t +
        // 1000.
        int ticks = 0;
        do {
            lan_poll(context);
            next_tick += tick_units;
            ++ticks;
        } while (t >= next_tick && ticks < most_ticks_per_pump);
        if (t >= next_tick)
            next_tick = t + tick_units;  // the rest of the backlog is dropped
    }
    // The module's word is one of its fixed texts, never a peer's.
    if (const char* word = lan_take_message(context))
        set_status(std::string("LAN: ") + word);
}

bool lan_session::start(std::span<const uint8_t> packet)
{
    if (!context) {
        set_status("LAN is not open.");
        return false;
    }
    if (!lan_start(context, packet.data(), packet.size())) {
        set_status("Cannot start this LAN session.");
        return false;
    }
    return true;
}

void lan_session::set_status(const std::string& text)
{
    if (text != status && !text.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    status = text;
}

void lan_session::close()
{
    status.clear();
    if (context)
        lan_close(context);
    // The destructor calls `close` again; null keeps it from closing the context twice.
    context = nullptr;
}

bool lan_session::is_playing() const
{
    const int s = state();
    return s == lan_in_room || s == lan_playing;
}

int lan_session::state() const { return context ? lan_state(context) : lan_idle; }

std::vector<lan_roster_entry> lan_session::roster(bool peers) const
{
    if (!context)
        return {};
    lan_roster_entry entries[4];
    const int n = peers ? lan_relay_members(context, entries) : lan_members(context, entries);
    // A negative count gives an empty list.
    return std::vector<lan_roster_entry>(entries, entries + (n > 0 ? n : 0));
}
