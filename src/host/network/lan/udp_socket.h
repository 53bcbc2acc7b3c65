#pragma once

// The LAN module's socket layer: non-blocking IPv4 UDP sockets on POSIX.
// This file and its .cpp are the only ones a Windows build replaces.

#include <cstddef>
#include <cstdint>

using lan_socket = int;
constexpr lan_socket lan_invalid_socket = -1;

// The largest datagram the module sends or takes.
constexpr size_t lan_max_datagram = 1400;

// Starts the socket service once per process (nothing to do on POSIX).
bool wsa_start();

// A UDP socket with broadcast allowed (and address reuse when asked), bound
// to every interface at `port` (0: any free port), non-blocking. The
// invalid value on any failure.
lan_socket udp_open(uint16_t port, bool reuse);
// True only when the whole datagram was handed over. Nothing is sent to an
// address whose IPv4 part is 0.
bool udp_send(lan_socket s, uint64_t address, const uint8_t* bytes, size_t length);
// Reads the next waiting datagram into `buffer` (1400 bytes): its length and
// source, or 0 when nothing is waiting, on an error, or for a closed socket.
// Datagrams longer than 1400 bytes, empty ones and reset notices are
// skipped and reading goes on.
size_t udp_receive(lan_socket s, uint8_t* buffer, uint64_t* source);
void udp_close(lan_socket s);
uint16_t udp_local_port(lan_socket s);
