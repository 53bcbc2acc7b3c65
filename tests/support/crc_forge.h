#pragma once

// File contents with a chosen CRC-32, for tests and benchmarks of ROM sets
// whose tables name CRC-32 values but no data.

#include <cstdint>
#include <vector>

namespace test_support {

// Changes the last four bytes (there must be four) so that the CRC-32 of
// the whole is `crc`.
void force_crc(std::vector<uint8_t>& bytes, uint32_t crc);

}  // namespace test_support
