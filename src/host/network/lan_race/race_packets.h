#pragma once

// The two packets of a linked race over the LAN, as bytes.
//
// The start packet "CVLS" is the settings blob of the LAN module's start:
// it ties every computer to one game (the fingerprint of its ROM images and
// build), one start (the generation) and the host's shared race settings.
//
// The announce packet "CVLB" is the shared blob each computer publishes
// every frame: its role, the host's pause phase, who it counts as live and
// the parts of its board's link page that the other boards take.
//
// Both parsers read the whole packet into a record and check every field
// before the caller applies anything; the bytes come from the network.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t lan_start_header_size = 13;
inline constexpr size_t lan_start_max_size = 256;
inline constexpr size_t lan_start_max_settings = lan_start_max_size - lan_start_header_size;

// The start packet: "CVLS", fingerprint, generation, settings length n (one
// byte), n settings bytes. Empty when the settings do not fit in 256 bytes.
std::vector<uint8_t> build_lan_start(uint32_t fingerprint, uint32_t generation, std::span<const uint8_t> settings);

struct lan_start_fields {
    uint32_t fingerprint = 0;  // 0 when the packet is shorter than 8 bytes
    uint32_t generation = 0;
    uint32_t settings_size = 0;  // the length byte; 0 when shorter than 13 bytes
    std::vector<uint8_t> settings;
};

// True when the packet is at least 13 bytes, begins with "CVLS", names
// `own_fingerprint` and its length byte equals the bytes that follow. The
// fields read so far are filled in either way (for the refusal's log line).
bool parse_lan_start(std::span<const uint8_t> packet, uint32_t own_fingerprint, lan_start_fields& out);

inline constexpr size_t lan_announce_size = 490;
inline constexpr uint8_t lan_announce_version = 3;
inline constexpr size_t lan_announce_master_bytes = 10;  // link page bytes 6..15
inline constexpr size_t lan_announce_record_bytes = 452;  // link page bytes 16..467

struct lan_announce {
    uint8_t cabinet = 0;    // the sender, 1..4
    uint8_t data_flag = 0;  // link page byte 4
    uint8_t phase = 0;      // 0 running, 1 paused, 2..4 counting down
    uint32_t generation = 0;
    uint32_t sequence = 0;
    uint32_t phase_counter = 0;
    uint8_t live_mask = 0;  // bit i: cabinet i + 1 is live
    uint32_t board_frame = 0;  // the board link's exchange counter, low 32 bits
    std::array<uint8_t, lan_announce_master_bytes> master{};
    std::array<uint8_t, lan_announce_record_bytes> record{};
};

std::array<uint8_t, lan_announce_size> build_lan_announce(const lan_announce& a);

// Why an announce was not taken.
enum class lan_announce_fault {
    none,
    size,        // not exactly 490 bytes
    magic,       // not "CVLB"
    version,     // not 3
    cabinet,     // not the cabinet expected from this peer
    phase,       // above 4
    live_mask,   // above 15, or without cabinet 1
    padding,     // bytes 21..23 not zero
    generation,  // another start's
    sequence,    // not newer than the last one taken (a repeat or an old one)
};

// Reads an announce expected from cabinet `cabinet` of start `generation`;
// `last_sequence` is compared only when `have_last` (signed difference
// above 0). `out` is written only when the answer is `none`.
lan_announce_fault parse_lan_announce(std::span<const uint8_t> bytes, int cabinet, uint32_t generation,
                                      bool have_last, uint32_t last_sequence, lan_announce& out);

const char* lan_announce_fault_name(lan_announce_fault fault);
