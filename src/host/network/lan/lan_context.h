#pragma once

// The LAN context record and the tables inside it. One allocation at open,
// none after: every table is fixed in size. Callers outside the module hold
// only a pointer; tests and the fuzz harness read and set fields directly.

#include "host/network/lan/lan.h"
#include "host/network/lan/udp_socket.h"

#include <cstdint>

constexpr int lan_max_members = 4;
constexpr int lan_max_rooms = 8;
constexpr int lan_ring_size = 64;
constexpr uint8_t lan_no_member = 0xFF;

struct lan_member {
    uint32_t id;
    char name[lan_name_size];
    int32_t player_count;
    int32_t first_player;
    lan_address address;  // where its datagrams come from; 0 for the host's own record on the host
    uint32_t last_heard;
    uint8_t gone;
    uint8_t stale;   // guests: the host reported it unheard for more than 20 ticks
    uint8_t status;
    // 1 once this machine took a datagram of it at `address`. An address a
    // roster handed out is only used once this is set, so that a roster
    // cannot point this machine's traffic anywhere it likes.
    uint8_t heard_here;
    // Mode 0.
    uint32_t acked_frame;
    uint8_t generation;
    uint8_t hash_pending;
    uint32_t hash_frame;
    uint64_t hash;
};

struct lan_peer {
    uint32_t id;
    char name[lan_name_size];
    int32_t player_count;
    int32_t first_player;
    lan_address address;
    uint8_t address_confirmed;  // a blob of it was taken from `address`
    uint8_t address_heard;      // `address` was where this machine heard the member (not a roster's word)
    uint32_t last_heard;
    uint8_t gone;
    uint8_t status;
    uint8_t generation;
    uint32_t probe_tick;  // last empty blob sent to an address not heard yet
    uint8_t probed;
    uint64_t blob_length;
    uint8_t blob[lan_max_blob];
};

struct lan_frame_slot {
    uint32_t frame;
    uint8_t used;
    uint8_t complete;
    uint8_t arrived;  // bit p: player p's input is in
    uint8_t inputs[4][4];
};

struct lan_step_hash {
    uint64_t hash;
    uint32_t frame;
    uint8_t valid;
};

struct lan_context {
    lan_config config;
    lan_socket own_socket;
    lan_socket discovery_socket;
    lan_socket room_socket;
    uint32_t own_id;
    uint32_t loss_state;
    char own_name[lan_name_size];
    int32_t local_players;
    int32_t state;
    uint32_t tick;
    const char* pending_word;
    uint32_t room_id;

    lan_member members[lan_max_members];
    int32_t member_count;
    uint16_t roster_version;
    uint8_t roster_dirty;

    lan_address host_address;
    uint32_t join_start;
    uint32_t search_start;
    uint32_t probe_window_start;
    uint32_t probe_window_answers;

    lan_room_entry rooms[lan_max_rooms];
    uint32_t room_heard[lan_max_rooms];
    int32_t room_count;

    // The start record.
    uint8_t generation;
    uint8_t settings[lan_max_settings];
    uint64_t settings_length;
    uint8_t start_pending;
    int32_t own_first_player;

    // Mode 0: input lock-step.
    uint32_t frames_taken;
    uint32_t next_local_frame;
    uint32_t next_confirmed_frame;
    lan_frame_slot local_ring[lan_ring_size];
    lan_frame_slot combined_ring[lan_ring_size];
    lan_step_hash step_hashes[lan_ring_size];
    uint8_t own_hash_pending;
    uint32_t own_hash_frame;
    uint64_t own_hash;
    uint8_t out_of_step;
    uint8_t lagging_member;

    uint8_t own_status;

    // Mode 1: shared blobs.
    lan_peer peers[lan_max_members];
    int32_t peer_count;

    // Not part of the protocol: where advertisements are broadcast, and what
    // the context has seen.
    uint32_t broadcast_ipv4;
    lan_counters counters;
};
