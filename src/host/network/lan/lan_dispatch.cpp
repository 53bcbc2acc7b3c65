// Taking one datagram: which socket and state may take which kind, who may
// send it, and what it changes. Nothing of a datagram is applied until the
// whole of what its handler reads has been checked.
//
// A member is tied to the address it was first heard from: a datagram that
// carries a known member's id from any other address is refused, so nobody
// can speak for a member, take its place or make it leave by knowing its id.

#include "host/network/lan/lan_internal.h"

#include <cstring>

namespace {

void found_room(lan_context* ctx, const lan_header& h, const uint8_t* bytes, size_t length, lan_address source)
{
    if (h.room_id == 0) return;
    lan_advert_payload a;
    if (!lan_parse_advert(bytes, length, &a)) {
        ++ctx->counters.malformed;
        return;
    }
    int slot = -1;
    for (int i = 0; i < ctx->room_count; ++i)
        if (ctx->rooms[i].room_id == h.room_id) slot = i;
    if (slot < 0) {
        if (ctx->room_count >= lan_max_rooms) return;
        slot = ctx->room_count++;
    }
    lan_room_entry& e = ctx->rooms[slot];
    e.room_id = h.room_id;
    std::memcpy(e.name, a.name, lan_name_size);
    e.member_count = a.member_count;
    e.player_count = a.player_count;
    e.playing = a.playing;
    e.ipv4 = lan_address_ipv4(source);
    e.port = lan_address_port(source);
    ctx->room_heard[slot] = ctx->tick;
}

void answer_probe(lan_context* ctx, lan_address source)
{
    if (!is_lan_ipv4(lan_address_ipv4(source))) return;
    if (ctx->probe_window_answers == 0 || lan_ticks_since(ctx, ctx->probe_window_start) >= lan_probe_window) {
        ctx->probe_window_start = ctx->tick;
        ctx->probe_window_answers = 0;
    }
    if (ctx->probe_window_answers >= lan_probe_answers) return;
    ++ctx->probe_window_answers;
    lan_send_advertisement(ctx, source);
}

int total_players(const lan_context* ctx)
{
    int players = 0;
    for (int i = 0; i < ctx->member_count; ++i) players += ctx->members[i].player_count;
    return players;
}

// A known member's datagram is taken only from the address it was first
// heard from. A member whose address this machine has not heard yet (one a
// roster named, after a hand-over) is tied to the first address it speaks
// from.
bool member_source_ok(lan_context* ctx, lan_member& m, lan_address source)
{
    if (m.heard_here) return m.address == source;
    m.address = source;
    m.heard_here = 1;
    int p = lan_find_peer(ctx, m.id);
    if (p >= 0 && !ctx->peers[p].address_confirmed) {
        ctx->peers[p].address = source;
        ctx->peers[p].address_heard = 1;
    }
    return true;
}

void host_join(lan_context* ctx, const lan_header& h, const uint8_t* bytes, size_t length, lan_address source)
{
    lan_join_payload j;
    if (!lan_parse_join(bytes, length, &j)) {
        ++ctx->counters.malformed;
        return;
    }
    int known = lan_find_member(ctx, h.sender);
    if (known >= 0) {
        lan_member& m = ctx->members[known];
        if (!member_source_ok(ctx, m, source)) {
            ++ctx->counters.refused;
            return;
        }
        m.last_heard = ctx->tick;
        m.status = j.status;
        ctx->roster_dirty = 1;
        return;
    }
    bool lockstep = ctx->config.mode == 0;
    if (ctx->state == lan_playing && lockstep) {
        lan_send_refusal(ctx, source, lan_refused_playing);
        return;
    }
    uint32_t max = ctx->config.max_players ? ctx->config.max_players : 4;
    if (ctx->member_count >= static_cast<int>(max) || ctx->member_count >= lan_max_members ||
        (lockstep && total_players(ctx) + j.player_count > 4)) {
        lan_send_refusal(ctx, source, lan_refused_full);
        return;
    }
    lan_member& m = ctx->members[ctx->member_count++];
    std::memset(&m, 0, sizeof m);
    m.id = h.sender;
    std::memcpy(m.name, j.name, lan_name_size);
    m.player_count = j.player_count;
    m.address = source;
    m.heard_here = 1;
    m.status = j.status;
    m.last_heard = ctx->tick;
    lan_sum_first_players(ctx);
    ++ctx->roster_version;
    ctx->roster_dirty = 1;
}

// Whether the payload a handler will read is whole and in range. Checked
// before a datagram refreshes anything, so a void datagram changes nothing,
// not even when its sender was last heard.
bool host_payload_ok(const lan_context* ctx, const lan_header& h, int member, const uint8_t* bytes, size_t length)
{
    if (h.kind == lan_kind_inputs && ctx->config.mode == 0) {
        lan_inputs_payload in;
        return lan_parse_inputs(bytes, length, ctx->members[member].player_count, lan_input_width(ctx), &in);
    }
    if (h.kind == lan_kind_blob && ctx->config.mode == 1) {
        lan_blob_payload b;
        return lan_parse_blob(bytes, length, &b);
    }
    return true;
}

bool guest_payload_ok(const lan_context* ctx, const lan_header& h, const uint8_t* bytes, size_t length)
{
    switch (h.kind) {
    case lan_kind_roster: {
        lan_roster_payload r;
        return lan_parse_roster(bytes, length, &r);
    }
    case lan_kind_start: {
        uint8_t g = 0, n = 0;
        if (!lan_parse_start_head(bytes, length, &g, &n)) return false;
        if (ctx->state == lan_playing && g == ctx->generation) return true;  // a repeat reads no further
        lan_start_payload s;
        if (!lan_parse_start(bytes, length, &s)) return false;
        if (ctx->config.mode == 0)
            for (int i = 0; i < s.count; ++i)
                if (s.player_counts[i] < 1 || s.player_counts[i] > 4) return false;
        return true;
    }
    case lan_kind_frames: {
        if (ctx->config.mode != 0) return true;
        lan_frames_payload f;
        return lan_parse_frames(bytes, length, lan_input_width(ctx), &f);
    }
    case lan_kind_blob: {
        lan_blob_payload b;
        return lan_parse_blob(bytes, length, &b);
    }
    default:
        return true;
    }
}

void host_dispatch(lan_context* ctx, const lan_header& h, const uint8_t* bytes, size_t length, lan_address source)
{
    if (h.room_id != ctx->room_id && !(h.kind == lan_kind_join && h.room_id == 0)) {
        ++ctx->counters.refused;
        return;
    }
    if (h.kind == lan_kind_join) {
        host_join(ctx, h, bytes, length, source);
        return;
    }
    int index = lan_find_member(ctx, h.sender);
    if (index < 1) {
        ++ctx->counters.refused;
        return;
    }
    lan_member& m = ctx->members[index];
    if (!member_source_ok(ctx, m, source)) {
        ++ctx->counters.refused;
        return;
    }
    if (!host_payload_ok(ctx, h, index, bytes, length)) {
        ++ctx->counters.malformed;
        return;
    }
    m.last_heard = ctx->tick;
    switch (h.kind) {
    case lan_kind_leave:
        lan_remove_member(ctx, index);
        break;
    case lan_kind_inputs:
        if (ctx->config.mode == 0) lan_host_take_inputs(ctx, index, bytes, length);
        break;
    case lan_kind_blob:
        if (ctx->config.mode == 1) lan_receive_blob(ctx, h.sender, bytes, length, source);
        break;
    default:
        break;
    }
}

void guest_roster(lan_context* ctx, const uint8_t* bytes, size_t length)
{
    lan_roster_payload r;
    if (!lan_parse_roster(bytes, length, &r)) {
        ++ctx->counters.malformed;
        return;
    }
    bool listed = false;
    for (int i = 0; i < r.count; ++i) listed |= r.entries[i].id == ctx->own_id;
    bool blobs = ctx->config.mode == 1;
    bool lockstep_playing = ctx->state == lan_playing && !blobs;
    if (!listed) {
        if (ctx->state == lan_in_room || (ctx->state == lan_playing && blobs))
            lan_reset_idle(ctx, blobs ? lan_word_left_out : nullptr);
        return;
    }
    if (lockstep_playing) {
        for (int i = 0; i < r.count; ++i) {
            int m = lan_find_member(ctx, r.entries[i].id);
            if (m < 0) continue;
            ctx->members[m].gone = r.entries[i].flags & lan_roster_gone ? 1 : 0;
            ctx->members[m].stale = r.entries[i].flags & lan_roster_stale ? 1 : 0;
        }
        return;
    }
    lan_member fresh[lan_max_members];
    std::memset(fresh, 0, sizeof fresh);
    for (int i = 0; i < r.count; ++i) {
        const lan_roster_wire_entry& e = r.entries[i];
        lan_member& m = fresh[i];
        m.id = e.id;
        std::memcpy(m.name, e.name, lan_name_size);
        m.player_count = e.player_count;
        m.address = lan_make_address(e.ipv4, e.port);
        m.gone = e.flags & lan_roster_gone ? 1 : 0;
        m.stale = e.flags & lan_roster_stale ? 1 : 0;
        m.status = e.status;
        int old = lan_find_member(ctx, e.id);
        m.last_heard = old >= 0 ? ctx->members[old].last_heard : ctx->tick;
        // A roster's addresses are the host's word only; this machine has
        // heard none of them but the host's own.
        m.heard_here = 0;
    }
    std::memcpy(ctx->members, fresh, sizeof fresh);
    ctx->member_count = r.count;
    ctx->members[0].address = ctx->host_address;
    ctx->members[0].heard_here = 1;
    ctx->members[0].last_heard = ctx->tick;
    lan_sum_first_players(ctx);
    if (ctx->state == lan_joining) ctx->state = lan_in_room;
    if (ctx->state == lan_playing && blobs) {
        for (int i = 0; i < ctx->peer_count; ++i) {
            lan_peer& p = ctx->peers[i];
            if (p.address_confirmed) continue;
            int m = lan_find_member(ctx, p.id);
            if (m < 0) continue;
            p.address = ctx->members[m].address;
            p.address_heard = ctx->members[m].heard_here;
        }
    }
}

void guest_host_leave(lan_context* ctx)
{
    if (ctx->config.mode == 1 && ctx->member_count > 0)
        // The next tick finds the host silent and hands the room over.
        ctx->members[0].last_heard = ctx->tick - (lan_silent_ticks + 1);
    else
        lan_reset_idle(ctx, lan_word_host_gone);
}

// Mode 1, in a room or playing: a blob or a leave straight from another
// guest. Its peer record says where that guest was heard.
void guest_from_peer(lan_context* ctx, const lan_header& h, const uint8_t* bytes, size_t length, lan_address source)
{
    if (h.kind == lan_kind_blob) {
        lan_receive_blob(ctx, h.sender, bytes, length, source);
        return;
    }
    if (h.kind != lan_kind_leave) {
        ++ctx->counters.refused;
        return;
    }
    int p = lan_find_peer(ctx, h.sender);
    // Only from the address its blobs come from: a leave from anywhere else
    // could be anyone's.
    if (p < 0 || !ctx->peers[p].address_confirmed || !lan_peer_source_matches(ctx->peers[p], source)) {
        ++ctx->counters.refused;
        return;
    }
    ctx->peers[p].gone = 1;
}

void guest_dispatch(lan_context* ctx, const lan_header& h, const uint8_t* bytes, size_t length, lan_address source)
{
    // A room joined by bare address learns its id from the host's first word.
    uint32_t room = ctx->room_id;
    if (ctx->state == lan_joining && room == 0 && source == ctx->host_address) room = h.room_id;
    if (h.room_id != room || room == 0) {
        ++ctx->counters.refused;
        return;
    }
    bool in_room = ctx->state == lan_in_room || ctx->state == lan_playing;
    bool blobs = ctx->config.mode == 1;
    bool from_first = ctx->member_count > 0 && h.sender == ctx->members[0].id;
    if (in_room && ctx->member_count > 0 && !from_first) {
        if (blobs)
            guest_from_peer(ctx, h, bytes, length, source);
        else
            ++ctx->counters.refused;
        return;
    }
    // The host's blobs come from where it really is; its other datagrams
    // are taken from there too, and the host address follows.
    bool follow = false;
    if (in_room && blobs && from_first) {
        int p = lan_find_peer(ctx, h.sender);
        follow = p >= 0 && ctx->peers[p].address_confirmed && ctx->peers[p].address == source;
    }
    if (!follow && source != ctx->host_address) {
        ++ctx->counters.refused;
        return;
    }
    if (!guest_payload_ok(ctx, h, bytes, length)) {
        ++ctx->counters.malformed;
        return;
    }
    ctx->room_id = room;
    if (follow) {
        ctx->host_address = source;
        ctx->members[0].address = source;
    }
    if (ctx->member_count > 0) ctx->members[0].last_heard = ctx->tick;
    switch (h.kind) {
    case lan_kind_roster:
        guest_roster(ctx, bytes, length);
        break;
    case lan_kind_leave:
        guest_host_leave(ctx);
        break;
    case lan_kind_refusal:
        if (ctx->state == lan_joining) {
            uint8_t reason = 0;
            lan_parse_refusal(bytes, length, &reason);
            lan_reset_idle(ctx, reason == lan_refused_playing ? lan_word_room_playing : lan_word_room_full);
        }
        break;
    case lan_kind_start:
        lan_take_start_datagram(ctx, bytes, length);
        break;
    case lan_kind_frames:
        if (!blobs) lan_guest_take_frames(ctx, bytes, length);
        break;
    case lan_kind_blob:
        if (blobs && in_room) lan_receive_blob(ctx, h.sender, bytes, length, source);
        break;
    default:
        break;
    }
}

}  // namespace

void lan_dispatch(lan_context* ctx, const uint8_t* bytes, size_t length, lan_address source, lan_socket_id from)
{
    lan_header h;
    if (!lan_read_header(bytes, length, ctx->config, &h) || h.sender == ctx->own_id) {
        ++ctx->counters.foreign;
        return;
    }
    if (h.kind == lan_kind_advertisement) {
        if (from == lan_from_discovery && ctx->state == lan_searching) found_room(ctx, h, bytes, length, source);
        return;
    }
    if (h.kind == lan_kind_search_probe) {
        if (from == lan_from_room && lan_is_host(ctx)) answer_probe(ctx, source);
        return;
    }
    if (from != lan_from_own || ctx->state < lan_joining || ctx->state > lan_playing) return;
    if (h.kind < lan_kind_advertisement || h.kind > lan_kind_search_probe) {
        ++ctx->counters.malformed;
        return;
    }
    if (h.sender == 0) {
        ++ctx->counters.refused;
        return;
    }
    if (ctx->state != lan_joining && lan_self_is_first(ctx))
        host_dispatch(ctx, h, bytes, length, source);
    else
        guest_dispatch(ctx, h, bytes, length, source);
}
