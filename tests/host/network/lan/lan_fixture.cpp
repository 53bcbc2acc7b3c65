/*
 * Runs a small LAN inside one test process. lan_net reserves the ports, opens contexts on them and
 * moves them on in rounds: tick calls lan_poll on each open context that is not paused. It owns
 * what it opens, and gather builds a room on top of tick. For input that no real context would
 * send, header and the put_ functions build a datagram byte by byte, which then goes out through a
 * raw_socket or straight into lan_dispatch through deliver.
 */
#include "lan_fixture.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>

namespace lan_test {

lan_socket hold_free_port(uint16_t* port)
{
    // Port 0 lets the system choose a free port, which is read back below.
    lan_socket s = udp_open(0, false);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    *port = udp_local_port(s);
    return s;
}

lan_config blob_config(uint16_t discovery_port, uint16_t room_port)
{
    lan_config c;
    c.magic = {'C', 'V', 'K', 'V'};
    c.protocol = 3;
    c.discovery_port = discovery_port;
    c.mode = 1;
    c.room_port = room_port;
    c.max_players = 4;
    return c;
}

lan_config lockstep_config(uint16_t discovery_port, uint16_t room_port, int input_delay)
{
    // Starting from the blob configuration keeps magic, protocol, ports and player limit the same
    // for both modes.
    lan_config c = blob_config(discovery_port, room_port);
    c.mode = 0;
    c.bytes_per_input = 2;
    c.input_delay = input_delay;
    return c;
}

lan_address loopback(uint16_t port) { return lan_make_address(lan_loopback_ipv4, port); }
lan_address own_address(const lan_context* ctx) { return loopback(lan_local_port(ctx)); }

lan_net::lan_net()
{
    // In the body: the holders' vector must exist before the first port.
    discovery_port = reserve_port();
    room_port = reserve_port();
}

lan_net::~lan_net()
{
    // Contexts go before the holders, so the ports stay reserved while a context may still be
    // using them.
    for (lan_context* c : m_open) lan_close(c);
    for (lan_socket s : m_holders) udp_close(s);
}

uint16_t lan_net::reserve_port()
{
    uint16_t port = 0;
    // Earlier holders are still bound here, so each call yields a different port.
    m_holders.push_back(hold_free_port(&port));
    return port;
}

lan_context* lan_net::open(const lan_config& config, const char* name, int players)
{
    lan_context* c = lan_open(&config, name, players);
    // A null result is passed on to the caller but not recorded, so tick and the destructor never
    // meet it.
    if (c) {
        lan_set_broadcast(c, 0x7FFFFFFF);
        m_open.push_back(c);
    }
    return c;
}

lan_context* lan_net::open_blob(const char* name, int players)
{
    return open(blob_config(discovery_port, room_port), name, players);
}

lan_context* lan_net::open_lockstep(const char* name, int players, int input_delay)
{
    return open(lockstep_config(discovery_port, room_port, input_delay), name, players);
}

void lan_net::close(lan_context* ctx)
{
    // Taken off the list first, or tick and the destructor would use a closed context.
    m_open.erase(std::remove(m_open.begin(), m_open.end(), ctx), m_open.end());
    lan_close(ctx);
}

void lan_net::tick(int n)
{
    // A round finishes before the next begins, so what a later context sends to an earlier one is
    // polled for in the next round at the soonest.
    for (int i = 0; i < n; ++i)
        for (lan_context* c : m_open)
            if (std::find(paused.begin(), paused.end(), c) == paused.end()) lan_poll(c);
}

// The tick count is fixed: two per guest and two at the end, so three guests take eight.
void lan_net::gather(lan_context* host, const std::vector<lan_context*>& guests)
{
    lan_create_room(host);
    for (lan_context* g : guests) {
        lan_room_entry e = lan_room_at(own_address(host));
        lan_join_room(g, &e);
        tick(2);
    }
    tick(2);
}

raw_socket::raw_socket() : m_socket(udp_open(0, false)) {}
raw_socket::~raw_socket() { udp_close(m_socket); }

void raw_socket::send(lan_address to, const std::vector<uint8_t>& bytes) const
{
    udp_send(m_socket, to, bytes.data(), bytes.size());
}

lan_address raw_socket::address() const { return loopback(udp_local_port(m_socket)); }

std::vector<std::vector<uint8_t>> raw_socket::receive_all() const
{
    std::vector<std::vector<uint8_t>> out;
    uint8_t buffer[lan_max_datagram];
    for (;;) {
        lan_address source = 0;
        size_t n = udp_receive(m_socket, buffer, &source);
        // Zero can mean an empty queue because udp_receive skips empty and overlong datagrams
        // itself.
        if (n == 0) break;
        out.emplace_back(buffer, buffer + n);
    }
    return out;
}

std::vector<uint8_t> header(const lan_config& config, uint8_t kind, uint32_t sender, uint32_t room_id)
{
    std::vector<uint8_t> d(config.magic.begin(), config.magic.end());
    put_u8(d, lan_layout_version);
    put_u8(d, config.protocol);
    put_u8(d, kind);
    put_u32(d, sender);
    put_u32(d, room_id);
    return d;
}

void put_u8(std::vector<uint8_t>& d, uint8_t v) { d.push_back(v); }
void put_u16(std::vector<uint8_t>& d, uint16_t v)
{
    // Low byte first: 4000, which is 0x0FA0, becomes A0 0F. The wider versions split into halves
    // in the same order.
    put_u8(d, static_cast<uint8_t>(v));
    put_u8(d, static_cast<uint8_t>(v >> 8));
}
void put_u32(std::vector<uint8_t>& d, uint32_t v)
{
    put_u16(d, static_cast<uint16_t>(v));
    put_u16(d, static_cast<uint16_t>(v >> 16));
}
void put_u64(std::vector<uint8_t>& d, uint64_t v)
{
    put_u32(d, static_cast<uint32_t>(v));
    put_u32(d, static_cast<uint32_t>(v >> 32));
}
void put_name(std::vector<uint8_t>& d, const char* name)
{
    // Always ten bytes with no terminator: "ROOM" gets six zeros, and a longer name is cut.
    for (size_t i = 0; i < 10; ++i) d.push_back(i < std::strlen(name) ? static_cast<uint8_t>(name[i]) : 0);
}

void deliver(lan_context* ctx, const std::vector<uint8_t>& bytes, lan_address source, lan_socket_id from)
{
    lan_dispatch(ctx, bytes.data(), bytes.size(), source, from);
}

std::string name_of(const char* name11) { return std::string(name11, strnlen(name11, lan_name_size)); }

}  // namespace lan_test
