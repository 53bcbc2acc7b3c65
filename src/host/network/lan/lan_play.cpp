// The start of a game and mode 1, shared blobs: every machine publishes a
// blob of up to 1024 bytes to every other machine directly and reads the
// latest blob of each. The host resends the start to each peer until a blob
// of the new generation comes back from it.
//
// A peer's address is first the host's word (the roster); this machine
// sends its blobs there only once it has heard that peer at that address.
// Until then it sends an empty blob at most every 10 ticks, which is enough
// for the peer to learn where this machine is and answer, so a host cannot
// steer a stream of blobs at an address of its choosing.

#include "host/network/lan/lan_internal.h"

#include <cstring>

namespace {

// Generation 0 is what a peer record holds before any blob of it arrived,
// so a wrapped generation skips it: a peer is never taken as having answered
// a start it has not seen.
uint8_t next_generation(uint8_t g) { return g == 255 ? 1 : static_cast<uint8_t>(g + 1); }

// A length of 0 is valid and carries only the generation and status. It serves as acknowledgement
// and as address probe, and lan_receive_blob keeps the last real blob when one arrives.
void send_blob_datagram(lan_context* ctx, lan_address to, const uint8_t* data, size_t length)
{
    lan_writer w;
    lan_begin(ctx, w, lan_kind_blob);
    w.u8(ctx->generation);
    w.u8(ctx->own_status);
    w.u16(static_cast<uint16_t>(length));
    if (length) w.raw(data, length);
    lan_send(ctx, ctx->own_socket, to, w);
}

// The caller must have checked the length against the buffer. The copy is skipped for 0, where
// settings may be null.
void keep_settings(lan_context* ctx, const uint8_t* settings, size_t length)
{
    if (length > 0) std::memcpy(ctx->settings, settings, length);
    ctx->settings_length = length;
}

}  // namespace

// Confirmed means that a blob of this game came from the address, heard that the member had been
// heard here before the start. An address known only from the roster counts as neither.
bool lan_peer_address_usable(const lan_peer& p)
{
    return lan_address_ipv4(p.address) != 0 && (p.address_confirmed || p.address_heard);
}

bool lan_peer_source_matches(const lan_peer& p, lan_address source)
{
    if (lan_address_port(p.address) != lan_address_port(source)) return false;
    uint32_t ipv4 = lan_address_ipv4(source);
    // A peer on this same machine may reach us through loopback while its
    // confirmed address is the machine's network address.
    return ipv4 == lan_address_ipv4(p.address) || (ipv4 >> 24) == 127;
}

// Mode 1 lists the peers as they stood at the start, so a resend names the same players although
// members may have joined or left since. Lock-step can use the member table, because there a
// member who leaves during play is only flagged and keeps its place.
void lan_send_start(lan_context* ctx, lan_address to)
{
    lan_writer w;
    lan_begin(ctx, w, lan_kind_start);
    w.u8(ctx->generation);
    if (ctx->config.mode == 1) {
        w.u8(static_cast<uint8_t>(ctx->peer_count));
        for (int i = 0; i < ctx->peer_count; ++i) {
            w.u32(ctx->peers[i].id);
            w.u8(static_cast<uint8_t>(ctx->peers[i].player_count));
        }
    } else {
        w.u8(static_cast<uint8_t>(ctx->member_count));
        for (int i = 0; i < ctx->member_count; ++i) {
            w.u32(ctx->members[i].id);
            w.u8(static_cast<uint8_t>(ctx->members[i].player_count));
        }
    }
    w.u16(static_cast<uint16_t>(ctx->settings_length));
    w.raw(ctx->settings, ctx->settings_length);
    lan_send(ctx, ctx->own_socket, to, w);
}

// Rebuilds the table from nothing, so no blob or confirmed address carries over from the last
// game. The order of the ids decides the player numbers, so machines given the same list agree on
// them: counts of 2, 1 and 1 give first players 0, 2 and 3.
void lan_build_peers(lan_context* ctx, int count, const uint32_t* ids, const uint8_t* player_counts)
{
    std::memset(ctx->peers, 0, sizeof ctx->peers);
    ctx->peer_count = count;
    ctx->own_first_player = 0;
    int32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        lan_peer& p = ctx->peers[i];
        p.id = ids[i];
        int pc = player_counts[i];
        p.player_count = pc >= 1 && pc <= 4 ? pc : 1;
        p.first_player = sum;
        sum += p.player_count;
        p.last_heard = ctx->tick;
        int m = lan_find_member(ctx, p.id);
        // A peer missing from the member table keeps address 0; lan_send_blob skips it until a
        // blob from it brings an address.
        if (m >= 0) {
            std::memcpy(p.name, ctx->members[m].name, lan_name_size);
            p.address = ctx->members[m].address;
            p.address_heard = ctx->members[m].heard_here;
            p.status = ctx->members[m].status;
        }
        if (p.id == ctx->own_id) {
            p.generation = ctx->generation;
            ctx->own_first_player = p.first_player;
        }
    }
    ctx->lagging_member = lan_no_member;
    ctx->start_pending = 1;
    ctx->state = lan_playing;
}

// The empty blob reaches the host with the new generation, and lan_receive_blob records that,
// which ends the resending of the start. Nothing goes out while the host's address is not usable,
// and the next repeat of the start tries again.
void lan_send_acknowledgement(lan_context* ctx)
{
    if (ctx->member_count < 1) return;
    int p = lan_find_peer(ctx, ctx->members[0].id);
    if (p >= 0 && lan_peer_address_usable(ctx->peers[p])) send_blob_datagram(ctx, ctx->peers[p].address, nullptr, 0);
}

// Only the first member can start a game; blob mode may start again while playing, lock-step may
// not. A refusal returns 0 and changes nothing. The generation is raised before the rest, because
// the peer table and the start datagrams are stamped with it.
int lan_start(lan_context* ctx, const uint8_t* settings, size_t length)
{
    if (!ctx || (ctx->state != lan_in_room && ctx->state != lan_playing)) return 0;
    if (!lan_self_is_first(ctx) || length > lan_max_settings || (length > 0 && !settings)) return 0;
    if (ctx->state == lan_playing && ctx->config.mode != 1) return 0;
    ctx->generation = next_generation(ctx->generation);
    keep_settings(ctx, settings, length);
    if (ctx->config.mode == 1) {
        uint32_t ids[lan_max_members];
        uint8_t counts[lan_max_members];
        for (int i = 0; i < ctx->member_count; ++i) {
            ids[i] = ctx->members[i].id;
            counts[i] = static_cast<uint8_t>(ctx->members[i].player_count);
        }
        lan_build_peers(ctx, ctx->member_count, ids, counts);
    } else {
        // A member counts as not having seen this start until its inputs arrive with the new
        // generation.
        for (int i = 0; i < ctx->member_count; ++i) ctx->members[i].generation = 0;
        lan_reset_frames(ctx);
    }
    // One send each is enough here, since lan_host_play_tick repeats the start to those who have
    // not answered.
    for (int i = 1; i < ctx->member_count; ++i)
        if (ctx->members[i].heard_here) lan_send_start(ctx, ctx->members[i].address);
    lan_send_advertisement(ctx, 0);
    return 1;
}

// Reports a start once. If the host starts again before the caller has asked, only the newer
// settings are seen. The settings buffer must have room for lan_max_settings bytes.
int lan_take_start(lan_context* ctx, uint8_t* settings, size_t* length, int32_t* first_player)
{
    if (!ctx || !ctx->start_pending || ctx->state != lan_playing) return 0;
    ctx->start_pending = 0;
    if (settings && ctx->settings_length) std::memcpy(settings, ctx->settings, ctx->settings_length);
    if (length) *length = ctx->settings_length;
    if (first_player) *first_player = ctx->own_first_player;
    return 1;
}

// The head is parsed first, so a repeat of the running start is known by its generation and cannot
// reset the game. A new one replaces the players and settings and then starts the mode's own
// tables.
void lan_take_start_datagram(lan_context* ctx, const uint8_t* bytes, size_t length)
{
    if (ctx->state != lan_in_room && ctx->state != lan_playing) return;
    uint8_t g = 0, n = 0;
    if (!lan_parse_start_head(bytes, length, &g, &n)) {
        ++ctx->counters.malformed;
        return;
    }
    if (ctx->state == lan_playing && g == ctx->generation) {
        // A repeat: the host has not had our blob of this generation yet.
        if (ctx->config.mode == 1) lan_send_acknowledgement(ctx);
        return;
    }
    lan_start_payload s;
    if (!lan_parse_start(bytes, length, &s)) {
        ++ctx->counters.malformed;
        return;
    }
    if (lan_find_member(ctx, ctx->own_id) < 0) return;
    if (ctx->config.mode == 0) {
        // Checked before anything is changed, so a bad list leaves the current members as they
        // were.
        for (int i = 0; i < s.count; ++i)
            if (s.player_counts[i] < 1 || s.player_counts[i] > 4) {
                ++ctx->counters.malformed;
                return;
            }
        // Built aside, because the names are looked up by id in the old table, whose order may
        // differ. The addresses are not carried over; the host's is put back after the copy.
        lan_member fresh[lan_max_members];
        std::memset(fresh, 0, sizeof fresh);
        for (int i = 0; i < s.count; ++i) {
            fresh[i].id = s.ids[i];
            fresh[i].player_count = s.player_counts[i];
            int old = lan_find_member(ctx, s.ids[i]);
            if (old >= 0) std::memcpy(fresh[i].name, ctx->members[old].name, lan_name_size);
        }
        std::memcpy(ctx->members, fresh, sizeof fresh);
        ctx->member_count = s.count;
        ctx->members[0].address = ctx->host_address;
        ctx->members[0].heard_here = 1;
        // Must come before lan_reset_frames, which copies this machine's first player from the
        // table.
        lan_sum_first_players(ctx);
        ctx->generation = g;
        keep_settings(ctx, s.settings, s.settings_length);
        lan_reset_frames(ctx);
        return;
    }
    bool listed = false;
    for (int i = 0; i < s.count; ++i) listed |= s.ids[i] == ctx->own_id;
    if (!listed) return;
    // Set before the peers are built, because lan_build_peers stamps this machine's record with it
    // and the acknowledgement sends it.
    ctx->generation = g;
    keep_settings(ctx, s.settings, s.settings_length);
    lan_build_peers(ctx, s.count, s.ids, s.player_counts);
    lan_send_acknowledgement(ctx);
}

// The blob is also kept in this machine's own peer record, so lan_take_blob returns it like any
// other. A null context, a wrong mode or state, or a blob that is too long is ignored silently.
void lan_send_blob(lan_context* ctx, const uint8_t* data, size_t length)
{
    if (!ctx || ctx->config.mode != 1 || ctx->state != lan_playing || length > lan_max_blob) return;
    if (length > 0 && !data) return;
    int own = lan_find_peer(ctx, ctx->own_id);
    if (own < 0) return;
    lan_peer& self = ctx->peers[own];
    if (length > 0) std::memcpy(self.blob, data, length);
    self.blob_length = length;
    self.status = ctx->own_status;
    for (int i = 0; i < ctx->peer_count; ++i) {
        lan_peer& p = ctx->peers[i];
        if (i == own || p.gone || lan_address_ipv4(p.address) == 0) continue;
        if (lan_peer_address_usable(p)) {
            send_blob_datagram(ctx, p.address, data, length);
        } else if (!p.probed || lan_ticks_since(ctx, p.probe_tick) >= lan_peer_probe_every) {
            p.probed = 1;
            // The separate probed flag lets the first probe go out at once; a probe_tick of 0
            // alone could not be told from a probe sent at tick 0.
            p.probe_tick = ctx->tick;
            send_blob_datagram(ctx, p.address, nullptr, 0);
        }
    }
}

void lan_receive_blob(lan_context* ctx, uint32_t sender, const uint8_t* bytes, size_t length, lan_address source)
{
    lan_blob_payload b;
    if (!lan_parse_blob(bytes, length, &b)) {
        ++ctx->counters.malformed;
        return;
    }
    int i = lan_find_peer(ctx, sender);
    if (i < 0 || ctx->state != lan_playing) {
        ++ctx->counters.refused;
        return;
    }
    lan_peer& p = ctx->peers[i];
    // Blobs of another generation are normal around a restart, so they are ignored without being
    // counted as refused.
    if (b.generation != ctx->generation || p.gone) return;
    if (p.address_confirmed && !lan_peer_source_matches(p, source)) {
        ++ctx->counters.refused;
        return;
    }
    // Until the first blob of this game the address is only a hint, so the blob's source replaces
    // it; from then on lan_peer_source_matches must agree.
    p.address = source;
    p.address_confirmed = 1;
    p.last_heard = ctx->tick;
    p.status = b.status;
    p.generation = b.generation;
    int m = lan_find_member(ctx, sender);
    if (m >= 0) ctx->members[m].status = b.status;
    // An empty blob must not wipe the data, since a probe or an acknowledgement can arrive after a
    // real blob.
    if (b.length > 0) {
        std::memcpy(p.blob, b.bytes, b.length);
        p.blob_length = b.length;
    }
}

// Reading consumes nothing: the same blob comes back until a newer one replaces it, and 0 means
// none has arrived. The index follows the order of lan_relay_members, and out must hold
// lan_max_blob bytes.
size_t lan_take_blob(const lan_context* ctx, int peer, uint8_t* out)
{
    if (!ctx || !out || ctx->config.mode != 1 || ctx->state != lan_playing || peer < 0 || peer >= ctx->peer_count)
        return 0;
    const lan_peer& p = ctx->peers[peer];
    size_t n = p.blob_length <= lan_max_blob ? static_cast<size_t>(p.blob_length) : 0;
    if (n) std::memcpy(out, p.blob, n);
    return n;
}

int lan_relay_members(const lan_context* ctx, lan_roster_entry* out)
{
    if (!ctx || ctx->config.mode != 1 || ctx->state != lan_playing) return 0;
    for (int i = 0; out && i < ctx->peer_count; ++i) {
        const lan_peer& p = ctx->peers[i];
        lan_roster_entry e{};
        e.id = p.id;
        std::memcpy(e.name, p.name, lan_name_size);
        e.player_count = p.player_count;
        e.first_player = p.first_player;
        e.gone = p.gone;
        e.is_self = p.id == ctx->own_id;
        if (e.is_self) {
            e.heard = 1;
            e.status = ctx->own_status;
        } else {
            e.heard = lan_ticks_since(ctx, p.last_heard) <= lan_heard_ticks;
            e.status = p.status;
        }
        out[i] = e;
    }
    return ctx->peer_count;
}

// Later blobs do not undo the flag, because lan_receive_blob drops them; lan_build_peers begins
// the next game with fresh records.
void lan_flag_silent_peers(lan_context* ctx)
{
    for (int i = 0; i < ctx->peer_count; ++i) {
        lan_peer& p = ctx->peers[i];
        if (p.id != ctx->own_id && !p.gone && lan_ticks_since(ctx, p.last_heard) > lan_silent_ticks) p.gone = 1;
    }
}

void lan_host_play_tick(lan_context* ctx)
{
    if (ctx->config.mode == 1) {
        lan_flag_silent_peers(ctx);
        for (int i = 0; i < ctx->peer_count; ++i) {
            const lan_peer& p = ctx->peers[i];
            if (p.id == ctx->own_id || p.gone || p.generation == ctx->generation) continue;
            if (lan_peer_address_usable(p)) lan_send_start(ctx, p.address);
        }
        return;
    }
    // Frames are collected before sending, so one that has just become complete goes out in the
    // same tick.
    lan_collect_frames(ctx);
    for (int i = 1; i < ctx->member_count; ++i) {
        const lan_member& m = ctx->members[i];
        if (m.gone || !m.heard_here) continue;
        if (m.generation == ctx->generation)
            lan_send_frames(ctx, i);
        else
            lan_send_start(ctx, m.address);
    }
}

// Used in mode 1 when the host has fallen silent. No vote is needed, because guests with the same
// roster order pick the same successor: with members A, B and C, the loss of A makes B the host
// and C follows B. The game goes on under the same generation.
void lan_host_handover(lan_context* ctx)
{
    int old = lan_find_peer(ctx, ctx->members[0].id);
    if (old >= 0) ctx->peers[old].gone = 1;
    lan_remove_first_member(ctx);
    if (ctx->member_count == 0) {
        lan_reset_idle(ctx, lan_word_host_gone);
        return;
    }
    // The successor gets a full silence period from now; old times could end its turn on the next
    // tick.
    for (int i = 0; i < ctx->member_count; ++i) ctx->members[i].last_heard = ctx->tick;
    lan_sum_first_players(ctx);
    if (ctx->members[0].id == ctx->own_id) {
        ++ctx->roster_version;
        ctx->roster_dirty = 1;
        // The peers are already in this game, so they are marked as having answered; otherwise
        // lan_host_play_tick would resend the start to those not heard from yet.
        for (int i = 0; i < ctx->peer_count; ++i) ctx->peers[i].generation = ctx->generation;
        // The members' roster addresses were the old host's view; keep the
        // ones this machine has heard blobs from, and tie the others to the
        // first address they speak from.
        ctx->members[0].address = 0;
        ctx->members[0].heard_here = 0;
        for (int i = 1; i < ctx->member_count; ++i) {
            lan_member& m = ctx->members[i];
            int p = lan_find_peer(ctx, m.id);
            if (p >= 0 && ctx->peers[p].address_confirmed) {
                m.address = ctx->peers[p].address;
                m.heard_here = 1;
            } else {
                m.heard_here = 0;
            }
        }
        // If opening fails, host_tick tries again at its next advertisement turn.
        if (ctx->room_socket == lan_invalid_socket) ctx->room_socket = udp_open(lan_room_port(ctx), true);
        lan_send_advertisement(ctx, 0);
        return;
    }
    lan_member& first = ctx->members[0];
    if (lan_address_ipv4(first.address) == 0) {
        lan_reset_idle(ctx, lan_word_host_gone);
        return;
    }
    int p = lan_find_peer(ctx, first.id);
    bool confirmed = p >= 0 && ctx->peers[p].address_confirmed;
    // An unconfirmed new host is only sent the small keep-alive join at the
    // roster's address; it is silent within 180 ticks if nobody is there.
    ctx->host_address = confirmed ? ctx->peers[p].address : first.address;
    first.address = ctx->host_address;
    first.heard_here = confirmed ? 1 : 0;
}
