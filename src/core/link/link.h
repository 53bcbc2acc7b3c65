#pragma once

// The link board of linked cabinets: 4 KB of link RAM that the main CPU
// fills with its own record, plus an enable and a status register. Once a
// frame the link delivers every cabinet's record to every other cabinet:
// either by itself through a transport to one peer (two cabinets), or as
// one member of a group that a `linked_pair` or the network play code
// exchanges at the same point of the frame.
//
// Layout of the link RAM, and of every 4 KB frame exchanged:
//   0        status written by the link: 1 exchanged, 5 waiting (the previous
//            exchange did not happen), 255 failed
//   1        mode written by the game: 0 relay (watches only), 1 master, 2 slave
//   2        cabinet number (1-based; 0 for a relay), written by the link
//   3        number of cabinets in the exchange, written by the link
//   4        non-zero when the game has put its record in bytes 16-467
//   5        cleared by every exchange
//   6-15     bytes slaves and relays take over from the master
//   16-467   this cabinet's 452-byte record
//   468 + 452 x i   record of cabinet i + 1 (i = 0-3), filled by the exchange

#include "core/board/corvin.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

class corvin::link {
public:
    static constexpr std::size_t ram_size = 4096;
    using frame = std::array<uint8_t, ram_size>;

    static constexpr std::size_t status_byte = 0;
    static constexpr std::size_t mode_byte = 1;
    static constexpr std::size_t cabinet_byte = 2;
    static constexpr std::size_t count_byte = 3;
    static constexpr std::size_t record_flag_byte = 4;
    static constexpr std::size_t cleared_byte = 5;
    static constexpr std::size_t master_bytes_first = 6;
    static constexpr std::size_t master_bytes_count = 10;
    static constexpr std::size_t record_offset = 16;
    static constexpr std::size_t record_size = 452;
    static constexpr std::size_t records_offset = 468;
    static constexpr int max_cabinets = 4;

    static constexpr uint8_t status_exchanged = 1;
    static constexpr uint8_t status_waiting = 5;
    static constexpr uint8_t status_failed = 255;
    static constexpr uint8_t mode_relay = 0;
    static constexpr uint8_t mode_master = 1;
    static constexpr uint8_t mode_slave = 2;

    // Moves one frame between two cabinets for the self-driven step: own page
    // (read only), peer page (written). False: the link failed. An empty
    // transport counts as a failed one.
    std::function<bool(const uint8_t* own, uint8_t* peer)> transport;
    frame link_ram{};
    bool enabled = false;
    bool request = false;    // written and read back by the main CPU
    bool exchanged = false;  // an exchange completed since the enable register was written
    bool offline = false;    // the link failed; reported until re-enabled
    uint64_t exchanges = 0;  // exchanges completed since the enable register was written

    // The self-driven exchange with one peer through `transport`, at the
    // vertical blank of a board whose link is not stepped by its owner.
    void step();

    // The group exchange of cabinet `cabinet` (1-4) with `frames`, one per
    // cabinet, master first. Throws std::invalid_argument on a bad group.
    void exchange(int cabinet, std::span<const frame> frames);

    // The exchange of a board that only watches (a relay): 1 to 4 frames.
    // Throws std::invalid_argument on a bad count.
    void relay(std::span<const frame> frames);

    // Board reset: RAM, flags and counter cleared.
    void clear();

    uint8_t mode() const { return link_ram[mode_byte]; }

    // The failed state the game sees as status 255 until it writes the
    // enable register again.
    void go_offline();

private:
    // False when no exchange may run: the link is disabled, or offline (which
    // reports the failure again).
    bool ready_to_exchange();
    void copy_record(const frame& from, int place);
    void copy_master_bytes(const frame& from);
    void finish_exchange(uint8_t cabinet, uint8_t count);
};
