#pragma once

// The datagram parser and dispatcher under fuzzing. The first input byte
// picks a context of a gathered LAN (see lan_world.h) in the state it had,
// the second where the datagram comes from, on which socket and whether a
// tick follows; the rest is the datagram. Each input starts from a fresh
// copy of that context whose sockets are closed, so nothing is sent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lan_test {

// Runs one input. Empty when every check held, else what broke.
std::string lan_fuzz_one(const uint8_t* data, size_t size);
// Well-formed datagrams of every kind for every context, with the two
// leading bytes: the fuzzer's starting corpus.
std::vector<std::vector<uint8_t>> lan_fuzz_seeds();

}  // namespace lan_test
