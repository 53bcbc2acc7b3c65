#pragma once

// The LAN module: two to four computers on one local network find each
// other, gather in a room under one host and start a game together, then
// either share data blobs (mode 1) or play in input lock-step (mode 0).
//
// Plain functions over one context record. The caller drives it at 60 ticks
// a second: one `lan_poll` is one tick and every timer counts ticks, so a
// test drives the clock itself. Nothing blocks, nothing runs on another
// thread, and nothing here touches SDL.
//
// Every operation takes the context first and does nothing (or answers 0,
// false or none) when it is absent, unless its comment says otherwise.

#include "host/games/game_host/lan_config.h"

#include <cstddef>
#include <cstdint>

struct lan_context;

// An IPv4 endpoint in one number: the address with its first octet in the
// top byte (127.0.0.1 is 0x7F000001) in bits 0-31, the UDP port in bits
// 32-47. An address whose IPv4 part is 0 is absent: nothing is sent there.
using lan_address = uint64_t;

constexpr lan_address lan_make_address(uint32_t ipv4, uint16_t port)
{
    return static_cast<lan_address>(ipv4) | (static_cast<lan_address>(port) << 32);
}
constexpr uint32_t lan_address_ipv4(lan_address a) { return static_cast<uint32_t>(a); }
constexpr uint16_t lan_address_port(lan_address a) { return static_cast<uint16_t>(a >> 32); }

constexpr uint32_t lan_loopback_ipv4 = 0x7F000001;          // 127.0.0.1
constexpr uint32_t lan_limited_broadcast_ipv4 = 0xFFFFFFFF;  // 255.255.255.255

// The context's state (`lan_state`).
enum lan_state_id : int32_t {
    lan_idle = 0,
    lan_searching = 1,
    lan_joining = 2,
    lan_in_room = 3,  // host or guest
    lan_playing = 4,
};

// The fixed status words; a pending word is one of these very texts.
extern const char* const lan_word_no_network;    // "NO NETWORK"
extern const char* const lan_word_no_answer;     // "NO ANSWER"
extern const char* const lan_word_host_gone;     // "HOST GONE"
extern const char* const lan_word_room_full;     // "ROOM FULL"
extern const char* const lan_word_room_playing;  // "ROOM PLAYING"
extern const char* const lan_word_left_out;      // "LEFT OUT"
extern const char* const lan_word_out_of_step;   // "OUT OF STEP"

constexpr size_t lan_name_size = 11;  // ten characters and a NUL
constexpr size_t lan_max_settings = 256;
constexpr size_t lan_max_blob = 1024;

// A room found while searching, handed out by `lan_rooms` and back to
// `lan_join_room`.
struct lan_room_entry {
    uint32_t room_id = 0;  // the host's id; 0 for a room given by bare address
    char name[lan_name_size] = {};
    uint32_t member_count = 0;
    uint32_t player_count = 0;
    uint8_t playing = 0;
    uint32_t ipv4 = 0;  // the host's own socket
    uint16_t port = 0;
};

// One member of the room as `lan_members` and `lan_relay_members` hand it out.
struct lan_roster_entry {
    uint32_t id = 0;
    char name[lan_name_size] = {};
    int32_t player_count = 0;
    int32_t first_player = 0;
    uint8_t heard = 0;  // heard within the last 20 ticks
    uint8_t gone = 0;
    uint8_t is_self = 0;
    uint8_t status = 0;
};

// Opens a context (see the .cpp for the checks); none when the arguments
// are out of range or the own socket cannot be opened. `name` may be null.
lan_context* lan_open(const lan_config* config, const char* name, int local_players);
void lan_close(lan_context* ctx);
void lan_leave(lan_context* ctx);
int lan_create_room(lan_context* ctx);
void lan_find_rooms(lan_context* ctx);
bool lan_join_room(lan_context* ctx, const lan_room_entry* room);
void lan_poll(lan_context* ctx);
void lan_drain(lan_context* ctx);

int32_t lan_state(const lan_context* ctx);
bool lan_is_host(const lan_context* ctx);
// The pending status word, cleared by the call; "NO NETWORK" without a context.
const char* lan_take_message(lan_context* ctx);
// `out` holds room for 8 entries.
int lan_rooms(const lan_context* ctx, lan_room_entry* out);
// `out` holds room for 4 entries.
int lan_members(const lan_context* ctx, lan_roster_entry* out);
void lan_set_status(lan_context* ctx, uint8_t status);
uint16_t lan_local_port(const lan_context* ctx);
// The port a host's room takes: the config's room port, or the discovery
// port + 1 when that is 0.
uint16_t lan_room_port(const lan_config& config);
lan_room_entry lan_room_at(lan_address address);

// Where advertisements are broadcast: 255.255.255.255 unless changed. Tests
// point it at 127.255.255.255 so that nothing leaves the machine.
void lan_set_broadcast(lan_context* ctx, uint32_t ipv4);

// The start (both modes).
int lan_start(lan_context* ctx, const uint8_t* settings, size_t length);
// Each out pointer may be null; `settings` holds room for 256 bytes.
int lan_take_start(lan_context* ctx, uint8_t* settings, size_t* length, int32_t* first_player);

// Mode 1, shared blobs. `out` holds room for 1024 bytes and 4 entries.
void lan_send_blob(lan_context* ctx, const uint8_t* data, size_t length);
size_t lan_take_blob(const lan_context* ctx, int peer, uint8_t* out);
int lan_relay_members(const lan_context* ctx, lan_roster_entry* out);

// Mode 0, input lock-step. `inputs` holds local players x bytes per input;
// false when the input was refused (too far ahead of the frames taken).
bool lan_send_inputs(lan_context* ctx, const uint8_t* inputs);
// `out` holds 4 x bytes per input.
int lan_take_inputs(lan_context* ctx, uint8_t* out);
void lan_check_step(lan_context* ctx, uint32_t frame, uint64_t hash);
uint32_t lan_frames_taken(const lan_context* ctx);
// Both modes: the member the game waits for; `name` (11 bytes) may be null.
bool lan_waiting_for(const lan_context* ctx, char* name);

// What the context has seen of the network since it opened.
struct lan_counters {
    uint64_t received = 0;        // datagrams read from the sockets
    uint64_t foreign = 0;         // short header, other magic, version or protocol, or our own id
    uint64_t malformed = 0;       // a field past the end, a count or length out of range
    uint64_t refused = 0;         // a known id from an address it was not heard from, or no such member
    uint64_t sent = 0;            // datagrams handed to the network
    uint64_t sent_bytes = 0;      // their bytes (UDP payload)
    uint64_t dropped_by_loss = 0; // outgoing datagrams the loss test dropped
};
lan_counters lan_get_counters(const lan_context* ctx);

// Utilities.
// Keeps at most ten characters (stopping at a NUL), raises a-z, keeps A-Z,
// 0-9, '-' and '.', turns everything else into a space; `out` gets 11 bytes.
void lan_clean_name(const char* in, size_t in_size, char* out);
bool is_private_ipv4(uint32_t ipv4);  // 10/8, 172.16/12, 192.168/16
bool is_lan_ipv4(uint32_t ipv4);      // private or 127/8
// For a private address only: the host range of its subnet, with the prefix
// lengthened to at least 24 bits.
bool lan_subnet_range(uint32_t ipv4, uint32_t mask, uint32_t* first, uint32_t* last);
