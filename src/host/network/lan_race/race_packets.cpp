/*
 * Packs and unpacks both packets byte by byte at fixed offsets, so neither the computer's byte
 * order nor struct padding reaches the network. Each builder and its parser must agree on the
 * offsets. On refusal `parse_lan_start` leaves the fields it has read, while `parse_lan_announce`
 * writes its result only after the last check.
 */
#include "host/network/lan_race/race_packets.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t start_magic[4] = {'C', 'V', 'L', 'S'};
constexpr uint8_t announce_magic[4] = {'C', 'V', 'L', 'B'};

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::vector<uint8_t> build_lan_start(uint32_t fingerprint, uint32_t generation, std::span<const uint8_t> settings)
{
    // The limit is 256 - 13 = 243 bytes, which also lets the size fit the single length byte at
    // offset 12.
    if (settings.size() > lan_start_max_settings)
        return {};
    std::vector<uint8_t> p(lan_start_header_size + settings.size());
    std::memcpy(p.data(), start_magic, 4);
    put32(p.data() + 4, fingerprint);
    put32(p.data() + 8, generation);
    p[12] = uint8_t(settings.size());
    std::copy(settings.begin(), settings.end(), p.begin() + lan_start_header_size);
    return p;
}

bool parse_lan_start(std::span<const uint8_t> packet, uint32_t own_fingerprint, lan_start_fields& out)
{
    out = {};
    if (packet.size() >= 8)
        out.fingerprint = get32(packet.data() + 4);
    if (packet.size() < lan_start_header_size)
        return false;
    out.generation = get32(packet.data() + 8);
    out.settings_size = packet[12];
    // The size is at least 13 here, so the subtraction cannot wrap. A 20-byte packet needs a
    // length byte of 7.
    if (std::memcmp(packet.data(), start_magic, 4) != 0 || out.fingerprint != own_fingerprint ||
        out.settings_size != packet.size() - lan_start_header_size)
        return false;
    out.settings.assign(packet.begin() + lan_start_header_size, packet.end());
    return true;
}

std::array<uint8_t, lan_announce_size> build_lan_announce(const lan_announce& a)
{
    // Zeroed so that bytes 21..23, which are not set below, pass the parser's padding check.
    std::array<uint8_t, lan_announce_size> p{};
    std::memcpy(p.data(), announce_magic, 4);
    p[4] = lan_announce_version;
    p[5] = a.cabinet;
    p[6] = a.data_flag;
    p[7] = a.phase;
    put32(p.data() + 8, a.generation);
    put32(p.data() + 12, a.sequence);
    put32(p.data() + 16, a.phase_counter);
    p[20] = a.live_mask;
    put32(p.data() + 24, a.board_frame);
    std::copy(a.master.begin(), a.master.end(), p.begin() + 28);
    // The record fills bytes 38..489, right after the master bytes at 28..37 and up to the
    // packet's end.
    std::copy(a.record.begin(), a.record.end(), p.begin() + 38);
    return p;
}

lan_announce_fault parse_lan_announce(std::span<const uint8_t> bytes, int cabinet, uint32_t generation,
                                      bool have_last, uint32_t last_sequence, lan_announce& out)
{
    using f = lan_announce_fault;
    // Comes first because the fixed offsets read below are valid only in a packet of full size.
    if (bytes.size() != lan_announce_size)
        return f::size;
    const uint8_t* p = bytes.data();
    if (std::memcmp(p, announce_magic, 4) != 0)
        return f::magic;
    if (p[4] != lan_announce_version)
        return f::version;
    if (cabinet < 1 || cabinet > 4 || p[5] != cabinet)
        return f::cabinet;
    if (p[7] > 4)
        return f::phase;
    // Mask 5 (cabinets 1 and 3) passes; mask 6 lacks bit 0 and is refused.
    if (p[20] > 15 || (p[20] & 1) == 0)
        return f::live_mask;
    if (p[21] || p[22] || p[23])
        return f::padding;
    if (get32(p + 8) != generation)
        return f::generation;
    const uint32_t sequence = get32(p + 12);
    // The signed difference lets the counter wrap: after 0xFFFFFFFF, sequence 1 is 2 ahead and is
    // taken, while an equal one gives 0 and is refused.
    if (have_last && int32_t(sequence - last_sequence) <= 0)
        return f::sequence;

    lan_announce a;
    a.cabinet = p[5];
    a.data_flag = p[6];
    a.phase = p[7];
    a.generation = get32(p + 8);
    a.sequence = sequence;
    a.phase_counter = get32(p + 16);
    a.live_mask = p[20];
    a.board_frame = get32(p + 24);
    std::copy_n(p + 28, lan_announce_master_bytes, a.master.begin());
    std::copy_n(p + 38, lan_announce_record_bytes, a.record.begin());
    out = a;
    return f::none;
}

const char* lan_announce_fault_name(lan_announce_fault fault)
{
    switch (fault) {
    case lan_announce_fault::none: return "none";
    case lan_announce_fault::size: return "size";
    case lan_announce_fault::magic: return "magic";
    case lan_announce_fault::version: return "version";
    case lan_announce_fault::cabinet: return "cabinet";
    case lan_announce_fault::phase: return "phase";
    case lan_announce_fault::live_mask: return "live mask";
    case lan_announce_fault::padding: return "padding";
    case lan_announce_fault::generation: return "generation";
    case lan_announce_fault::sequence: return "sequence";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}
