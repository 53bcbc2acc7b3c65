#pragma once

// The datagram format: a 15-byte header, then a payload by kind; every
// integer little-endian. The builder never writes past 1400 bytes but keeps
// counting, so an overlong datagram is known and never sent. The parsers
// read a whole payload into a record before anything is applied, and fail
// on any field past the end or any count or length out of range.

#include "host/network/lan/lan.h"
#include "host/network/lan/udp_socket.h"

#include <cstddef>
#include <cstdint>

constexpr size_t lan_header_size = 15;
constexpr uint8_t lan_layout_version = 2;
constexpr size_t lan_wire_name = 10;  // names on the wire: ten bytes, NUL-padded
constexpr size_t lan_roster_entry_size = 23;
constexpr uint32_t lan_max_wire_frames = 16;

enum lan_kind : uint8_t {
    lan_kind_advertisement = 1,
    lan_kind_join = 2,
    lan_kind_roster = 3,
    lan_kind_leave = 4,
    lan_kind_refusal = 5,
    lan_kind_start = 6,
    lan_kind_inputs = 7,
    lan_kind_frames = 8,
    lan_kind_blob = 9,
    lan_kind_search_probe = 10,
};

enum lan_refusal_reason : uint8_t {
    lan_refused_full = 1,
    lan_refused_playing = 2,
};

struct lan_writer {
    uint8_t bytes[lan_max_datagram];
    size_t count = 0;  // may pass 1400: then the datagram is not sent

    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void raw(const uint8_t* p, size_t n);
    void zeros(size_t n);
    void name(const char* name);  // ten bytes, NUL-padded
    bool fits() const { return count <= lan_max_datagram; }
};

struct lan_reader {
    const uint8_t* p;
    size_t size;
    size_t pos = 0;
    bool ok = true;  // false once a read went past the end

    lan_reader(const uint8_t* bytes, size_t length) : p(bytes), size(length) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    // A pointer to the next n bytes, or null (and ok = false) past the end.
    const uint8_t* take(size_t n);
    size_t left() const { return pos <= size ? size - pos : 0; }
};

struct lan_header {
    uint8_t kind;
    uint32_t sender;
    uint32_t room_id;
};

void lan_write_header(lan_writer& w, const lan_config& config, uint8_t kind, uint32_t sender, uint32_t room_id);
// False unless the 15 bytes are there, the magic and protocol match the
// config and the layout version is 2.
bool lan_read_header(const uint8_t* bytes, size_t length, const lan_config& config, lan_header* out);

struct lan_advert_payload {
    char name[lan_name_size];  // cleaned
    uint8_t member_count;
    uint8_t player_count;
    uint8_t playing;
};
struct lan_join_payload {
    char name[lan_name_size];  // cleaned
    uint8_t player_count;      // 1..4
    uint8_t status;
};
struct lan_roster_wire_entry {
    uint32_t id;
    char name[lan_name_size];  // cleaned
    uint8_t player_count;
    uint8_t flags;  // bit 0 gone, bit 1 stale
    uint32_t ipv4;
    uint16_t port;
    uint8_t status;
};
constexpr uint8_t lan_roster_gone = 1;
constexpr uint8_t lan_roster_stale = 2;
struct lan_roster_payload {
    uint16_t version;
    uint8_t count;  // 1..4
    lan_roster_wire_entry entries[4];
};
struct lan_start_payload {
    uint8_t generation;
    uint8_t count;  // 1..4
    uint32_t ids[4];
    uint8_t player_counts[4];
    uint16_t settings_length;  // <= 256
    const uint8_t* settings;
};
struct lan_inputs_payload {
    uint8_t generation;
    uint32_t acked_frame;
    uint32_t first_frame;
    uint8_t frame_count;  // <= 16
    const uint8_t* inputs;  // frame_count x players x bytes per input
    uint8_t hash_pending;
    uint32_t hash_frame;
    uint64_t hash;
};
struct lan_frames_payload {
    uint8_t generation;
    uint8_t flags;  // bit 0: out of step
    uint8_t lagging;
    uint32_t first_frame;
    uint8_t frame_count;  // <= 16
    const uint8_t* inputs;  // frame_count x 4 x bytes per input
};
constexpr uint8_t lan_frames_out_of_step = 1;
struct lan_blob_payload {
    uint8_t generation;
    uint8_t status;
    uint16_t length;  // <= 1024
    const uint8_t* bytes;
};

// Each parser reads the payload after the header. Trailing bytes after a
// complete payload are left alone.
bool lan_parse_advert(const uint8_t* bytes, size_t length, lan_advert_payload* out);
bool lan_parse_join(const uint8_t* bytes, size_t length, lan_join_payload* out);
// Counts outside 1..4, player counts outside 1..4 and ids of 0 or twice are
// refused as well.
bool lan_parse_roster(const uint8_t* bytes, size_t length, lan_roster_payload* out);
// A missing reason byte reads as 0.
void lan_parse_refusal(const uint8_t* bytes, size_t length, uint8_t* reason);
// Reads only the generation and count (enough to know a repeated start).
bool lan_parse_start_head(const uint8_t* bytes, size_t length, uint8_t* generation, uint8_t* count);
// Lists with a count outside 1..4, an id of 0 or an id twice are refused.
bool lan_parse_start(const uint8_t* bytes, size_t length, lan_start_payload* out);
bool lan_parse_inputs(const uint8_t* bytes, size_t length, int players, int bytes_per_input, lan_inputs_payload* out);
bool lan_parse_frames(const uint8_t* bytes, size_t length, int bytes_per_input, lan_frames_payload* out);
bool lan_parse_blob(const uint8_t* bytes, size_t length, lan_blob_payload* out);
