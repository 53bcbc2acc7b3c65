// The room's life: opening a context, searching, hosting, joining, leaving,
// one tick of timers, and what the caller reads back.

#include "host/network/lan/lan_internal.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace {

// A machine's id names it to every other member, and a datagram's sender id
// is the only thing that ties it to a member besides its address, so the id
// must not be guessable from the time or the port: it comes from the
// system's random source.
uint32_t random_id()
{
    for (;;) {
        uint32_t v = 0;
        // The non-blocking flag makes the call fail at once when the system's source is not ready,
        // and the standard library's device is used instead. An id of 0 is drawn again, since
        // lan_leave uses 0 for no member.
        if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
            std::random_device rd;
            v = static_cast<uint32_t>(rd());
        }
        if (v != 0) return v;
    }
}

void forget_rooms(lan_context* ctx) { ctx->room_count = 0; }

void close_discovery(lan_context* ctx)
{
    udp_close(ctx->discovery_socket);
    ctx->discovery_socket = lan_invalid_socket;
    forget_rooms(ctx);
}

// Does nothing when the socket is open, so host_tick can call it again and again to make up for a
// failed open.
void open_room_socket(lan_context* ctx)
{
    if (ctx->room_socket == lan_invalid_socket) ctx->room_socket = udp_open(lan_room_port(ctx), true);
}

void drain_socket(lan_context* ctx, lan_socket_id which)
{
    uint8_t buffer[lan_max_datagram];
    // A bound on one pass, so that a flood cannot hold the caller's thread;
    // what is left waits for the next tick.
    for (int n = 0; n < 4096; ++n) {
        // Looked up anew for each datagram, because handling one may close a socket, as
        // lan_reset_idle does with the room socket, and a handle kept from before the loop would
        // be stale.
        lan_socket s = which == lan_from_own ? ctx->own_socket
                     : which == lan_from_discovery ? ctx->discovery_socket
                                                   : ctx->room_socket;
        if (s == lan_invalid_socket) return;
        lan_address source = 0;
        size_t length = udp_receive(s, buffer, &source);
        if (length == 0) return;
        ++ctx->counters.received;
        lan_dispatch(ctx, buffer, length, source, which);
    }
}

void receive_all(lan_context* ctx)
{
    drain_socket(ctx, lan_from_own);
    drain_socket(ctx, lan_from_discovery);
    drain_socket(ctx, lan_from_room);
}

// Silent members are dealt with first, so the roster and the play step see the current list.
// During lock-step they are only flagged, because their player cells must stay where they are;
// otherwise they are removed.
void host_tick(lan_context* ctx)
{
    bool lockstep_playing = ctx->state == lan_playing && ctx->config.mode == 0;
    for (int i = 1; i < ctx->member_count;) {
        lan_member& m = ctx->members[i];
        if (!m.gone && lan_ticks_since(ctx, m.last_heard) > lan_silent_ticks) {
            if (lockstep_playing) {
                m.gone = 1;
                ctx->roster_dirty = 1;
            } else {
                lan_remove_member(ctx, i);
                // Removal moves the next member to this index, so the index must not advance.
                continue;
            }
        }
        ++i;
    }
    bool turn = ctx->tick % lan_advert_every == 0;
    if (turn) {
        open_room_socket(ctx);
        lan_send_advertisement(ctx, 0);
    }
    // The roster also goes out on each advertisement turn when nothing has changed, which makes up
    // for one that was lost.
    if (ctx->roster_dirty || turn) {
        for (int i = 1; i < ctx->member_count; ++i) {
            const lan_member& m = ctx->members[i];
            if (!m.gone && m.heard_here) lan_send_roster(ctx, m.address);
        }
        ctx->roster_dirty = 0;
    }
    if (ctx->state == lan_playing) lan_host_play_tick(ctx);
}

void guest_tick(lan_context* ctx)
{
    // Checked first, and it ends the tick, because what follows is meant for a host that is still
    // there. Blob mode passes the room on, since the machines exchange blobs directly; lock-step
    // cannot go on without the host that completes the frames.
    if (ctx->member_count > 0 && lan_ticks_since(ctx, ctx->members[0].last_heard) > lan_silent_ticks) {
        if (ctx->config.mode == 1)
            lan_host_handover(ctx);
        else
            lan_reset_idle(ctx, lan_word_host_gone);
        return;
    }
    bool blobs = ctx->config.mode == 1;
    if (ctx->state == lan_in_room || (ctx->state == lan_playing && blobs)) {
        // In blob mode the join is repeated during play to keep in touch with the host; in
        // lock-step the inputs datagram sent each tick takes its place.
        if (ctx->tick % lan_join_every == 0) lan_send_join(ctx);
    }
    if (ctx->state == lan_playing) {
        if (blobs)
            lan_flag_silent_peers(ctx);
        else
            lan_send_inputs_datagram(ctx);
    }
}

}  // namespace

// --- members -------------------------------------------------------------

int lan_find_member(const lan_context* ctx, uint32_t id)
{
    for (int i = 0; i < ctx->member_count; ++i)
        if (ctx->members[i].id == id) return i;
    return -1;
}

int lan_find_peer(const lan_context* ctx, uint32_t id)
{
    for (int i = 0; i < ctx->peer_count; ++i)
        if (ctx->peers[i].id == id) return i;
    return -1;
}

// The host is simply member 0 and no role is stored, so removing the first member is enough to
// pass the role on.
bool lan_self_is_first(const lan_context* ctx)
{
    return ctx->member_count > 0 && ctx->members[0].id == ctx->own_id;
}

// Must follow each change of the members' order or counts: counts of 1, 2 and 1 give first players
// 0, 1 and 3.
void lan_sum_first_players(lan_context* ctx)
{
    int32_t sum = 0;
    for (int i = 0; i < ctx->member_count; ++i) {
        ctx->members[i].first_player = sum;
        sum += ctx->members[i].player_count;
    }
}

void lan_remove_first_member(lan_context* ctx)
{
    if (ctx->member_count <= 0) return;
    std::memmove(&ctx->members[0], &ctx->members[1], sizeof(lan_member) * (ctx->member_count - 1));
    --ctx->member_count;
    std::memset(&ctx->members[ctx->member_count], 0, sizeof(lan_member));
}

// Index 0 is refused, so the host is not removed this way. During lock-step play the member is
// only flagged, since closing the gap would shift the players after it; lan_collect_frames then
// fills its cells with zeros.
void lan_remove_member(lan_context* ctx, int index)
{
    if (index < 1 || index >= ctx->member_count) return;
    lan_member& m = ctx->members[index];
    if (ctx->state == lan_playing && ctx->config.mode == 0) {
        m.gone = 1;
        ctx->roster_dirty = 1;
        return;
    }
    if (ctx->config.mode == 1) {
        int p = lan_find_peer(ctx, m.id);
        // The peer record stays in its place, only flagged, so the other peers keep their indexes
        // and player numbers for the rest of the game.
        if (p >= 0) ctx->peers[p].gone = 1;
    }
    std::memmove(&ctx->members[index], &ctx->members[index + 1],
                 sizeof(lan_member) * (ctx->member_count - index - 1));
    --ctx->member_count;
    std::memset(&ctx->members[ctx->member_count], 0, sizeof(lan_member));
    lan_sum_first_players(ctx);
    ++ctx->roster_version;
    ctx->roster_dirty = 1;
}

// There is room for one word, so a newer one replaces a word not yet read. Only the pointer is
// kept, so the text must outlive the context.
void lan_post_word(lan_context* ctx, const char* word)
{
    if (word) ctx->pending_word = word;
}

// Tells nobody: lan_leave must send its datagrams before this clears the counts. The own socket
// stays open for the next room.
void lan_reset_idle(lan_context* ctx, const char* word)
{
    udp_close(ctx->room_socket);
    ctx->room_socket = lan_invalid_socket;
    ctx->state = lan_idle;
    ctx->room_id = 0;
    ctx->member_count = 0;
    ctx->peer_count = 0;
    ctx->lagging_member = lan_no_member;
    lan_post_word(ctx, word);
}

// --- the interface ----------------------------------------------------------

lan_context* lan_open(const lan_config* config, const char* name, int local_players)
{
    // The settings are checked before anything is allocated. Input width and delay matter only in
    // mode 0, so mode 1 may leave them at any value.
    if (!config || local_players < 1 || local_players > 4) return nullptr;
    if (config->max_players > 4 || config->mode < 0 || config->mode > 1) return nullptr;
    if (config->mode == 0 && (config->bytes_per_input < 1 || config->bytes_per_input > 4 ||
                              config->input_delay < 1 || config->input_delay > 8))
        return nullptr;
    if (!wsa_start()) return nullptr;
    auto* ctx = static_cast<lan_context*>(std::calloc(1, sizeof(lan_context)));
    if (!ctx) return nullptr;
    ctx->config = *config;
    // The zeroed memory serves as the start value for most fields, but the sockets need their own
    // invalid mark.
    ctx->discovery_socket = lan_invalid_socket;
    ctx->room_socket = lan_invalid_socket;
    ctx->own_socket = udp_open(0, false);
    if (ctx->own_socket == lan_invalid_socket) {
        std::free(ctx);
        return nullptr;
    }
    ctx->own_id = random_id();
    ctx->loss_state = ctx->own_id;
    lan_clean_name(name, name ? std::strlen(name) : 0, ctx->own_name);
    ctx->local_players = local_players;
    ctx->state = lan_idle;
    ctx->lagging_member = lan_no_member;
    ctx->broadcast_ipv4 = lan_limited_broadcast_ipv4;
    return ctx;
}

void lan_close(lan_context* ctx)
{
    if (!ctx) return;
    // Comes before the sockets are closed, because the farewell goes out through the own socket.
    lan_leave(ctx);
    udp_close(ctx->discovery_socket);
    udp_close(ctx->own_socket);
    std::free(ctx);
}

// Creating, finding and joining a room call this first, so each begins from the idle state. UDP
// confirms nothing, so a farewell is sent in three rounds. A host tells its members, a guest tells
// the host, and in a blob game the peers are told as well.
void lan_leave(lan_context* ctx)
{
    if (!ctx) return;
    bool room = ctx->state == lan_in_room || ctx->state == lan_playing;
    if (room && lan_self_is_first(ctx)) {
        for (int round = 0; round < 3; ++round)
            for (int i = 1; i < ctx->member_count; ++i)
                if (ctx->members[i].heard_here) lan_send_leave(ctx, ctx->members[i].address);
    } else if (ctx->state == lan_joining || room) {
        for (int round = 0; round < 3; ++round) lan_send_leave(ctx, ctx->host_address);
    }
    if (ctx->state == lan_playing && ctx->config.mode == 1) {
        uint32_t first = ctx->member_count > 0 ? ctx->members[0].id : 0;
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < ctx->peer_count; ++i) {
                const lan_peer& p = ctx->peers[i];
                if (p.id == ctx->own_id || p.gone || p.id == first || !lan_peer_address_usable(p)) continue;
                lan_send_leave(ctx, p.address);
            }
    }
    if (ctx->state == lan_searching) close_discovery(ctx);
    lan_reset_idle(ctx, nullptr);
}

int lan_create_room(lan_context* ctx)
{
    if (!ctx) return 0;
    lan_leave(ctx);
    close_discovery(ctx);
    lan_member& self = ctx->members[0];
    // lan_reset_idle only sets the counts to 0, so this entry may still hold an earlier room's
    // data.
    std::memset(&self, 0, sizeof self);
    self.id = ctx->own_id;
    std::memcpy(self.name, ctx->own_name, lan_name_size);
    self.player_count = ctx->local_players;
    self.last_heard = ctx->tick;
    ctx->room_id = ctx->own_id;
    ctx->member_count = 1;
    ++ctx->roster_version;
    ctx->state = lan_in_room;
    open_room_socket(ctx);
    lan_send_advertisement(ctx, 0);
    return 1;
}

// If the discovery socket cannot be opened, the context stays idle and the reason waits in
// lan_take_message.
void lan_find_rooms(lan_context* ctx)
{
    if (!ctx) return;
    lan_leave(ctx);
    if (ctx->discovery_socket == lan_invalid_socket) {
        ctx->discovery_socket = udp_open(ctx->config.discovery_port, true);
        if (ctx->discovery_socket == lan_invalid_socket) {
            lan_post_word(ctx, lan_word_no_network);
            return;
        }
    }
    forget_rooms(ctx);
    ctx->state = lan_searching;
    ctx->search_start = ctx->tick;
    lan_send_probe(ctx);
}

// True means that the request was made, not that the host agreed. lan_poll repeats the join and
// gives up with a word when no answer comes in time.
bool lan_join_room(lan_context* ctx, const lan_room_entry* room)
{
    if (!ctx || !room || room->ipv4 == 0 || room->port == 0) return false;
    lan_room_entry entry = *room;  // the caller may hand in our own found-rooms table
    lan_leave(ctx);
    close_discovery(ctx);
    ctx->room_id = entry.room_id;
    ctx->member_count = 0;
    ctx->host_address = lan_make_address(entry.ipv4, entry.port);
    ctx->state = lan_joining;
    ctx->join_start = ctx->tick;
    lan_send_join(ctx);
    return true;
}

// Reads what has arrived without moving the tick, so no timer advances and it can be called
// between polls.
void lan_drain(lan_context* ctx)
{
    if (ctx) receive_all(ctx);
}

// The tick is counted, then datagrams are read, then the timers run, so a peer whose blob has just
// arrived is not judged silent on an old time.
void lan_poll(lan_context* ctx)
{
    if (!ctx) return;
    ++ctx->tick;
    receive_all(ctx);
    switch (ctx->state) {
    case lan_searching: {
        if (lan_ticks_since(ctx, ctx->search_start) % lan_probe_every == 0) lan_send_probe(ctx);
        for (int i = 0; i < ctx->room_count;) {
            if (lan_ticks_since(ctx, ctx->room_heard[i]) > lan_room_forget_ticks) {
                // The last room fills the gap and the index stays, so the moved entry is checked
                // too. Both arrays must move together, and the order of the rooms can change.
                --ctx->room_count;
                ctx->rooms[i] = ctx->rooms[ctx->room_count];
                ctx->room_heard[i] = ctx->room_heard[ctx->room_count];
            } else {
                ++i;
            }
        }
        break;
    }
    case lan_joining:
        if (lan_ticks_since(ctx, ctx->join_start) > lan_join_timeout_ticks)
            lan_reset_idle(ctx, lan_word_no_answer);
        else if (lan_ticks_since(ctx, ctx->join_start) % lan_join_every == 0)
            lan_send_join(ctx);
        break;
    case lan_in_room:
    case lan_playing:
        if (lan_self_is_first(ctx))
            host_tick(ctx);
        else
            guest_tick(ctx);
        break;
    default:
        break;
    }
}

int32_t lan_state(const lan_context* ctx) { return ctx ? ctx->state : lan_idle; }

bool lan_is_host(const lan_context* ctx)
{
    return ctx && (ctx->state == lan_in_room || ctx->state == lan_playing) && lan_self_is_first(ctx);
}

// Each word is handed out once; null means that nothing is waiting.
const char* lan_take_message(lan_context* ctx)
{
    if (!ctx) return lan_word_no_network;
    const char* word = ctx->pending_word;
    ctx->pending_word = nullptr;
    return word;
}

int lan_rooms(const lan_context* ctx, lan_room_entry* out)
{
    if (!ctx || ctx->state != lan_searching) return 0;
    if (out)
        for (int i = 0; i < ctx->room_count; ++i) out[i] = ctx->rooms[i];
    return ctx->room_count;
}

int lan_members(const lan_context* ctx, lan_roster_entry* out)
{
    // The comparison relies on the order of the state values, with joining lowest and playing
    // highest of those that have members.
    if (!ctx || ctx->state < lan_joining || ctx->state > lan_playing) return 0;
    bool host = lan_self_is_first(ctx);
    for (int i = 0; out && i < ctx->member_count; ++i) {
        const lan_member& m = ctx->members[i];
        lan_roster_entry e{};
        e.id = m.id;
        std::memcpy(e.name, m.name, lan_name_size);
        e.player_count = m.player_count;
        e.first_player = m.first_player;
        e.gone = m.gone;
        e.is_self = m.id == ctx->own_id;
        if (e.is_self) {
            e.heard = 1;
            e.status = ctx->own_status;
        } else {
            // The host times its members itself and a guest times its host. For the other members
            // a guest relies on the stale mark.
            e.heard = host || i == 0 ? lan_ticks_since(ctx, m.last_heard) <= lan_heard_ticks : !m.stale;
            e.status = m.status;
        }
        out[i] = e;
    }
    return ctx->member_count;
}

void lan_set_status(lan_context* ctx, uint8_t status)
{
    if (ctx) ctx->own_status = status;
}

uint16_t lan_local_port(const lan_context* ctx) { return ctx ? udp_local_port(ctx->own_socket) : 0; }

// Makes an entry from an address alone that lan_join_room can take without a search; the room id
// stays 0.
lan_room_entry lan_room_at(lan_address address)
{
    lan_room_entry e{};
    e.ipv4 = lan_address_ipv4(address);
    e.port = lan_address_port(address);
    return e;
}

void lan_set_broadcast(lan_context* ctx, uint32_t ipv4)
{
    if (ctx) ctx->broadcast_ipv4 = ipv4;
}

lan_counters lan_get_counters(const lan_context* ctx) { return ctx ? ctx->counters : lan_counters{}; }
