// Building and sending the room's datagrams.

#include "host/network/lan/lan_internal.h"

uint16_t lan_room_port(const lan_config& config)
{
    return config.room_port ? config.room_port : static_cast<uint16_t>(config.discovery_port + 1);
}

uint16_t lan_room_port(const lan_context* ctx) { return lan_room_port(ctx->config); }

// Mode 1 has no inputs per frame, hence 0. The upper limit of 4 is the size of a player's cell in
// the frame rings.
int lan_input_width(const lan_context* ctx)
{
    if (ctx->config.mode != 0) return 0;
    int k = ctx->config.bytes_per_input;
    return k < 0 ? 0 : k > 4 ? 4 : k;
}

void lan_begin(const lan_context* ctx, lan_writer& w, uint8_t kind)
{
    w.count = 0;
    lan_write_header(w, ctx->config, kind, ctx->own_id, ctx->room_id);
}

// A datagram that overflowed its writer or has no address is dropped without a word, so callers
// don't check. Only a send that succeeds is counted as sent.
void lan_send(lan_context* ctx, lan_socket s, lan_address to, const lan_writer& w)
{
    if (lan_address_ipv4(to) == 0 || !w.fits()) return;
    if (ctx->config.loss_percent > 0) {
        // A fixed linear congruential generator, seeded with the id: a test
        // that sets a loss share sees the same drops for the same seed.
        ctx->loss_state = ctx->loss_state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the value is taken from
        // bit 16 up. With a loss share of 20, the remainders 0 to 19 are dropped.
        if (static_cast<int32_t>((ctx->loss_state >> 16) % 100) < ctx->config.loss_percent) {
            ++ctx->counters.dropped_by_loss;
            return;
        }
    }
    if (udp_send(s, to, w.bytes, w.count)) {
        ++ctx->counters.sent;
        ctx->counters.sent_bytes += w.count;
    }
}

// With an address the advertisement goes to that one place. With 0 it goes to the broadcast
// address and also to loopback, for a search running on this same machine.
void lan_send_advertisement(lan_context* ctx, lan_address to)
{
    lan_writer w;
    lan_begin(ctx, w, lan_kind_advertisement);
    w.name(ctx->own_name);
    int players = 0;
    for (int i = 0; i < ctx->member_count; ++i) players += ctx->members[i].player_count;
    w.u8(static_cast<uint8_t>(ctx->member_count));
    w.u8(static_cast<uint8_t>(players));
    // Only a lock-step game shuts its room; a blob game takes newcomers at
    // its next start.
    w.u8(ctx->state == lan_playing && ctx->config.mode == 0 ? 1 : 0);
    if (to) {
        lan_send(ctx, ctx->own_socket, to, w);
        return;
    }
    lan_send(ctx, ctx->own_socket, lan_make_address(ctx->broadcast_ipv4, ctx->config.discovery_port), w);
    lan_send(ctx, ctx->own_socket, lan_make_address(lan_loopback_ipv4, ctx->config.discovery_port), w);
}

// Sent from the discovery socket, so that a reply to the sender's port reaches the socket the
// search listens on.
void lan_send_probe(lan_context* ctx)
{
    lan_writer w;
    lan_begin(ctx, w, lan_kind_search_probe);
    lan_send(ctx, ctx->discovery_socket, lan_make_address(lan_loopback_ipv4, lan_room_port(ctx)), w);
}

void lan_send_join(lan_context* ctx)
{
    lan_writer w;
    lan_begin(ctx, w, lan_kind_join);
    w.name(ctx->own_name);
    w.u8(static_cast<uint8_t>(ctx->local_players));
    w.u8(ctx->own_status);
    lan_send(ctx, ctx->own_socket, ctx->host_address, w);
}

void lan_send_leave(lan_context* ctx, lan_address to)
{
    lan_writer w;
    lan_begin(ctx, w, lan_kind_leave);
    lan_send(ctx, ctx->own_socket, to, w);
}

// Entry 0 is the sending host: its address goes out as zeros, and its status comes from
// own_status, because lan_set_status does not touch the member record. For the others the stale
// flag passes on the host's own timing, which a guest cannot measure itself.
void lan_send_roster(lan_context* ctx, lan_address to)
{
    lan_writer w;
    lan_begin(ctx, w, lan_kind_roster);
    w.u16(ctx->roster_version);
    w.u8(static_cast<uint8_t>(ctx->member_count));
    for (int i = 0; i < ctx->member_count; ++i) {
        const lan_member& m = ctx->members[i];
        w.u32(m.id);
        w.name(m.name);
        w.u8(static_cast<uint8_t>(m.player_count));
        if (i == 0) {
            w.u8(m.gone ? lan_roster_gone : 0);
            w.u32(0);
            w.u16(0);
            w.u8(ctx->own_status);
        } else {
            uint8_t flags = m.gone ? lan_roster_gone : 0;
            if (lan_ticks_since(ctx, m.last_heard) > lan_heard_ticks) flags |= lan_roster_stale;
            w.u8(flags);
            w.u32(lan_address_ipv4(m.address));
            w.u16(lan_address_port(m.address));
            w.u8(m.status);
        }
    }
    lan_send(ctx, ctx->own_socket, to, w);
}

void lan_send_refusal(lan_context* ctx, lan_address to, uint8_t reason)
{
    lan_writer w;
    lan_begin(ctx, w, lan_kind_refusal);
    w.u8(reason);
    lan_send(ctx, ctx->own_socket, to, w);
}
