/*
 * Feeds single datagrams to copies of contexts taken from a live LAN and checks that their tables
 * stay consistent. The first use of state() builds the world and snapshots its contexts once. Each
 * run of lan_fuzz_one then overwrites one shared work context with a snapshot, dispatches the
 * input, perhaps polls, checks, calls the reading functions and closes whatever sockets were
 * opened. lan_fuzz_seeds reads ids, rooms and generations from the same snapshots, so its
 * datagrams fit the contexts they are aimed at. Because the work context is shared, runs must not
 * overlap.
 */
#include "lan_fuzz_harness.h"

#include "lan_world.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace lan_test {

namespace {

struct fuzz_state {
    lan_world world;
    std::vector<lan_context*> templates;  // copies with their sockets closed
    lan_context* work;

    fuzz_state()
    {
        // The order here gives the first input byte its meaning: with eight templates, byte 9
        // picks index 1, world.room_guest. Reordering or adding entries makes a saved corpus hit
        // other contexts.
        for (lan_context* c : {world.room_host, world.room_guest, world.blob_host, world.blob_guest,
                               world.blob_guest2, world.step_host, world.step_guest, world.searcher}) {
            auto* t = static_cast<lan_context*>(std::malloc(sizeof(lan_context)));
            // A bytewise copy without a constructor, so lan_context has to stay trivially
            // copyable. A pointer into itself would still lead to the original in world.
            std::memcpy(t, c, sizeof *t);
            // The copied handles belong to the contexts in world. If they were kept, a run would
            // send on those sockets and close_new_sockets would close them.
            t->own_socket = t->discovery_socket = t->room_socket = lan_invalid_socket;
            templates.push_back(t);
        }
        work = static_cast<lan_context*>(std::malloc(sizeof(lan_context)));
    }
};

fuzz_state& state()
{
    static fuzz_state* s = new fuzz_state;  // kept for the whole run
    return *s;
}

lan_address pick_source(const lan_context* c, uint8_t choice)
{
    switch (choice % 5) {
    case 0: return c->host_address;
    // A slot is used only when the count covers it; otherwise the host's address stands in, so no
    // unfilled entry is read.
    case 1: return c->member_count > 1 ? c->members[1].address : c->host_address;
    case 2: return c->peer_count > 2 ? c->peers[2].address : c->host_address;
    case 3: return loopback(9);
    default: return lan_make_address(0x08080808, 4000);
    }
}

std::string check(const lan_context* c)
{
    // The counts are checked before the loops below use them as bounds, and the first broken rule
    // is the one reported.
    if (c->state < lan_idle || c->state > lan_playing) return "state out of range";
    if (c->member_count < 0 || c->member_count > lan_max_members) return "member count out of range";
    if (c->peer_count < 0 || c->peer_count > lan_max_members) return "peer count out of range";
    if (c->room_count < 0 || c->room_count > lan_max_rooms) return "room count out of range";
    if (c->settings_length > lan_max_settings) return "settings length out of range";
    int32_t sum = 0;
    for (int i = 0; i < c->member_count; ++i) {
        const lan_member& m = c->members[i];
        if (m.player_count < 1 || m.player_count > 4) return "member player count out of range";
        // Players are numbered without gaps in member order: counts of 2, 1 and 3 need first
        // players 0, 2 and 3.
        if (m.first_player != sum) return "first players not summed";
        sum += m.player_count;
        if (m.name[lan_name_size - 1] != 0) return "member name not terminated";
    }
    for (int i = 0; i < c->peer_count; ++i) {
        const lan_peer& p = c->peers[i];
        if (p.blob_length > lan_max_blob) return "blob length out of range";
        if (p.player_count < 1 || p.player_count > 4) return "peer player count out of range";
    }
    for (int i = 0; i < c->room_count; ++i)
        if (c->rooms[i].name[lan_name_size - 1] != 0) return "room name not terminated";
    // Lock-step only. Equal counters pass: everything confirmed has then been taken.
    if (c->state == lan_playing && c->config.mode == 0 &&
        lan_frame_before(c->next_confirmed_frame, c->frames_taken))
        return "more frames taken than confirmed";
    return {};
}

void close_new_sockets(lan_context* c)
{
    // A host reopens its room socket on its 30-tick turn; the copy must not
    // keep it.
    udp_close(c->own_socket);
    udp_close(c->discovery_socket);
    udp_close(c->room_socket);
}

}  // namespace

std::string lan_fuzz_one(const uint8_t* data, size_t size)
{
    // Exactly two bytes are enough: they dispatch an empty datagram.
    if (size < 2) return {};
    fuzz_state& s = state();
    const lan_context* t = s.templates[data[0] % s.templates.size()];
    lan_context* c = s.work;
    std::memcpy(c, t, sizeof *c);
    uint8_t how = data[1];
    // One byte drives three choices. For example 0x82, or 130, gives source case 0 (130 % 5),
    // socket id 1 (16 % 3) and, with its top bit set, a poll.
    lan_socket_id from = static_cast<lan_socket_id>((how >> 3) % 3);
    lan_dispatch(c, data + 2, size - 2, pick_source(c, how), from);
    std::string broke = check(c);
    // Polled only while the tables are sound, so that the first failure is the one returned.
    if (broke.empty() && (how & 0x80)) {
        lan_poll(c);
        broke = check(c);
    }
    // What the caller reads back must stay inside its tables too.
    lan_roster_entry entries[4];
    lan_room_entry rooms[8];
    uint8_t buffer[lan_max_blob];
    char name[lan_name_size];
    lan_members(c, entries);
    lan_relay_members(c, entries);
    lan_rooms(c, rooms);
    for (int i = 0; i < 4; ++i) lan_take_blob(c, i, buffer);
    // Drains the queue, so lan_take_inputs must return false at some point or the run hangs.
    while (lan_take_inputs(c, buffer)) {}
    lan_waiting_for(c, name);
    lan_take_start(c, buffer, nullptr, nullptr);
    close_new_sockets(c);
    return broke;
}

std::vector<std::vector<uint8_t>> lan_fuzz_seeds()
{
    fuzz_state& s = state();
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](size_t target, uint8_t how, std::vector<uint8_t> d) {
        // Puts the two control bytes that lan_fuzz_one strips in front. The datagram is taken by
        // value, so the caller's copy stays as it was.
        d.insert(d.begin(), {static_cast<uint8_t>(target), how});
        seeds.push_back(std::move(d));
    };
    // Twelve seeds per context, whatever its role, make 96 for the eight templates; lan_fuzz_test
    // requires more than 80.
    for (size_t ti = 0; ti < s.templates.size(); ++ti) {
        const lan_context* c = s.templates[ti];
        const lan_config& cfg = c->config;
        // Contexts without members, or with only one, get made-up ids so that every kind can still
        // be built.
        uint32_t first = c->member_count > 0 ? c->members[0].id : 0x1234;
        uint32_t other = c->member_count > 1 ? c->members[1].id : 0x5678;
        uint32_t room = c->room_id ? c->room_id : first;
        // Advertisement, on the discovery socket.
        auto d = header(cfg, lan_kind_advertisement, 0x4444, 0x4444);
        put_name(d, "ROOM");
        put_u8(d, 2);
        put_u8(d, 3);
        put_u8(d, 0);
        add(ti, 3 + (lan_from_discovery << 3), d);
        // Join, to a host.
        d = header(cfg, lan_kind_join, other, room);
        put_name(d, "JOINER");
        put_u8(d, 2);
        put_u8(d, 1);
        add(ti, 1, d);
        // Roster from the host.
        d = header(cfg, lan_kind_roster, first, room);
        put_u16(d, 5);
        put_u8(d, 2);
        // Two entries, matching the count just written. If the context is itself the first member,
        // the same id appears twice.
        for (uint32_t id : {first, c->own_id}) {
            put_u32(d, id);
            put_name(d, "M");
            put_u8(d, 1);
            put_u8(d, 2);
            put_u32(d, lan_loopback_ipv4);
            put_u16(d, 4000);
            put_u8(d, 1);
        }
        add(ti, 0, d);
        add(ti, 1, header(cfg, lan_kind_leave, other, room));
        add(ti, 0, header(cfg, lan_kind_leave, first, room));
        d = header(cfg, lan_kind_refusal, first, room);
        put_u8(d, 2);
        add(ti, 0, d);
        // Start, a new generation with settings.
        d = header(cfg, lan_kind_start, first, room);
        // The cast wraps 255 to 0, keeping the generation in its single byte.
        put_u8(d, static_cast<uint8_t>(c->generation + 1));
        put_u8(d, 2);
        put_u32(d, first);
        put_u8(d, 1);
        put_u32(d, c->own_id);
        put_u8(d, 2);
        put_u16(d, 3);
        put_u8(d, 1);
        put_u8(d, 0);
        put_u8(d, 2);
        add(ti, 0x80, d);
        // Inputs from a guest.
        d = header(cfg, lan_kind_inputs, other, room);
        put_u8(d, c->generation);
        put_u32(d, c->next_confirmed_frame);
        put_u32(d, c->next_confirmed_frame);
        put_u8(d, 2);
        for (int i = 0; i < 2 * 2 * 2; ++i) put_u8(d, static_cast<uint8_t>(i));
        put_u8(d, 1);
        put_u32(d, 3);
        put_u64(d, 0x1122334455667788ull);
        add(ti, 1, d);
        // Frames from the host.
        d = header(cfg, lan_kind_frames, first, room);
        put_u8(d, c->generation);
        put_u8(d, 1);
        put_u8(d, 1);
        put_u32(d, c->next_confirmed_frame);
        put_u8(d, 3);
        // The 3 is the count written just above and the 2 is lockstep_config's bytes per input, 24
        // bytes in all; change them together.
        for (int i = 0; i < 3 * 4 * 2; ++i) put_u8(d, static_cast<uint8_t>(i));
        add(ti, 0x80, d);
        // Blobs from the host and from another guest.
        for (uint32_t sender : {first, other}) {
            d = header(cfg, lan_kind_blob, sender, room);
            put_u8(d, c->generation);
            put_u8(d, 1);
            put_u16(d, 6);
            for (int i = 0; i < 6; ++i) put_u8(d, static_cast<uint8_t>(0xA0 + i));
            // The sender id and the source address change together: 0 selects the host's address,
            // 2 the third peer's if there is one.
            add(ti, sender == first ? 0 : 2, d);
        }
        add(ti, 3 + (lan_from_room << 3), header(cfg, lan_kind_search_probe, 0x4545, 0));
    }
    return seeds;
}

}  // namespace lan_test
