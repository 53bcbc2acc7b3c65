#pragma once

// Several LAN contexts in one process on 127.0.0.1, driven tick by tick.
// Each test program picks its own free ports, so test programs running in
// parallel never share a discovery or room port, and advertisements are
// broadcast to 127.255.255.255 so that nothing leaves the machine.

#include "host/network/lan/lan_context.h"
#include "host/network/lan/lan_internal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lan_test {

// A free UDP port held for as long as the returned socket stays open: bound
// without address reuse (so no other socket has it), then switched to reuse,
// so that sockets opened with reuse may share it while others cannot take it.
lan_socket hold_free_port(uint16_t* port);

// The racing host's configuration on this process's own ports.
lan_config blob_config(uint16_t discovery_port, uint16_t room_port);
// Input lock-step: two bytes per input.
lan_config lockstep_config(uint16_t discovery_port, uint16_t room_port, int input_delay);

lan_address loopback(uint16_t port);
lan_address own_address(const lan_context* ctx);  // 127.0.0.1 at its own socket

class lan_net {
public:
    lan_net();
    ~lan_net();
    lan_net(const lan_net&) = delete;
    lan_net& operator=(const lan_net&) = delete;

    // Held by the net until it closes, so that test programs running in
    // parallel never meet on a port.
    uint16_t reserve_port();
    uint16_t discovery_port = 0;
    uint16_t room_port = 0;

    // Opened contexts broadcast to 127.255.255.255 and are closed with the net.
    lan_context* open(const lan_config& config, const char* name, int players = 1);
    lan_context* open_blob(const char* name, int players = 1);
    lan_context* open_lockstep(const char* name, int players, int input_delay);
    // Closes one context early.
    void close(lan_context* ctx);
    // Polls every open context once per tick (the ones in `paused` are left
    // alone, as if that machine had stopped).
    void tick(int n = 1);
    std::vector<lan_context*> paused;

    // The host creates a room; each guest joins it by bare address and the
    // net ticks until all are in the room.
    void gather(lan_context* host, const std::vector<lan_context*>& guests);

private:
    std::vector<lan_socket> m_holders;
    std::vector<lan_context*> m_open;
};

// A test's own socket for crafted datagrams.
class raw_socket {
public:
    raw_socket();
    ~raw_socket();
    void send(lan_address to, const std::vector<uint8_t>& bytes) const;
    lan_address address() const;
    // Every datagram waiting, in order.
    std::vector<std::vector<uint8_t>> receive_all() const;

private:
    lan_socket m_socket;
};

// Datagram builders for crafted input.
std::vector<uint8_t> header(const lan_config& config, uint8_t kind, uint32_t sender, uint32_t room_id);
void put_u8(std::vector<uint8_t>& d, uint8_t v);
void put_u16(std::vector<uint8_t>& d, uint16_t v);
void put_u32(std::vector<uint8_t>& d, uint32_t v);
void put_u64(std::vector<uint8_t>& d, uint64_t v);
void put_name(std::vector<uint8_t>& d, const char* name);

// Hands a datagram straight to the dispatcher, as if read on `from`.
void deliver(lan_context* ctx, const std::vector<uint8_t>& bytes, lan_address source, lan_socket_id from = lan_from_own);

std::string name_of(const char* name11);

}  // namespace lan_test
