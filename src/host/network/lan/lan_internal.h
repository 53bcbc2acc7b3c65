#pragma once

// What the module's own files share: timing constants, sending, member and
// peer look-ups, and the entry points from the dispatcher into the start,
// blob and lock-step code.

#include "host/network/lan/lan_context.h"
#include "host/network/lan/lan_wire.h"

// Timers, in ticks of 1/60 s.
constexpr uint32_t lan_heard_ticks = 20;         // "heard" in rosters and waiting
constexpr uint32_t lan_silent_ticks = 180;       // a member or peer is gone after this
constexpr uint32_t lan_join_timeout_ticks = 300;
constexpr uint32_t lan_join_every = 10;          // joins while joining, and guests' keep-alive
constexpr uint32_t lan_advert_every = 30;        // host: advertisement, roster, room socket retry
constexpr uint32_t lan_probe_every = 60;         // searcher: search probe
constexpr uint32_t lan_room_forget_ticks = 180;  // a found room unheard this long disappears
constexpr uint32_t lan_probe_window = 60;        // host: probe answers are counted per window
constexpr uint32_t lan_probe_answers = 16;
constexpr uint32_t lan_peer_probe_every = 10;    // empty blobs to a peer address not heard yet
constexpr uint32_t lan_combined_window = 32;     // frames ahead of the confirmed one that are stored

// Which of the context's sockets a datagram came in on.
enum lan_socket_id { lan_from_own, lan_from_discovery, lan_from_room };

inline uint32_t lan_ticks_since(const lan_context* ctx, uint32_t then) { return ctx->tick - then; }
// Frame numbers compared across wrap-around.
inline bool lan_frame_before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

uint16_t lan_room_port(const lan_context* ctx);
int lan_input_width(const lan_context* ctx);  // bytes per input in mode 0, 0 in mode 1

// Sending: every datagram passes the loss test; nothing goes to an absent
// address or past 1400 bytes.
void lan_begin(const lan_context* ctx, lan_writer& w, uint8_t kind);
void lan_send(lan_context* ctx, lan_socket s, lan_address to, const lan_writer& w);
void lan_send_advertisement(lan_context* ctx, lan_address to);  // to == 0: broadcast and loopback
void lan_send_probe(lan_context* ctx);
void lan_send_join(lan_context* ctx);
void lan_send_leave(lan_context* ctx, lan_address to);
void lan_send_roster(lan_context* ctx, lan_address to);
void lan_send_refusal(lan_context* ctx, lan_address to, uint8_t reason);

int lan_find_member(const lan_context* ctx, uint32_t id);
int lan_find_peer(const lan_context* ctx, uint32_t id);
bool lan_self_is_first(const lan_context* ctx);
void lan_sum_first_players(lan_context* ctx);
void lan_remove_member(lan_context* ctx, int index);
void lan_remove_first_member(lan_context* ctx);
void lan_reset_idle(lan_context* ctx, const char* word);
void lan_post_word(lan_context* ctx, const char* word);

void lan_dispatch(lan_context* ctx, const uint8_t* bytes, size_t length, lan_address source, lan_socket_id from);
void lan_host_handover(lan_context* ctx);

// Start and mode 1.
void lan_send_start(lan_context* ctx, lan_address to);
void lan_take_start_datagram(lan_context* ctx, const uint8_t* bytes, size_t length);
void lan_build_peers(lan_context* ctx, int count, const uint32_t* ids, const uint8_t* player_counts);
void lan_receive_blob(lan_context* ctx, uint32_t sender, const uint8_t* bytes, size_t length, lan_address source);
void lan_send_acknowledgement(lan_context* ctx);
bool lan_peer_address_usable(const lan_peer& p);
// The source matches a peer's address: same port, and the same IPv4 unless
// the source is this machine's loopback.
bool lan_peer_source_matches(const lan_peer& p, lan_address source);
void lan_flag_silent_peers(lan_context* ctx);
void lan_host_play_tick(lan_context* ctx);

// Mode 0.
void lan_reset_frames(lan_context* ctx);
void lan_host_take_inputs(lan_context* ctx, int member, const uint8_t* bytes, size_t length);
void lan_guest_take_frames(lan_context* ctx, const uint8_t* bytes, size_t length);
void lan_send_inputs_datagram(lan_context* ctx);
void lan_collect_frames(lan_context* ctx);
void lan_send_frames(lan_context* ctx, int member);
