// The settings blocks' check word against plain polynomial division over
// GF(2): the register's top half starts as the remainder of the initial
// value's top 16 bits, the bit stream that passes into it is the initial
// value's third byte followed by the data (its low byte is replaced by the
// first data byte before it moves), and the check word is
// (top16 * x^bits + stream) mod (x^16 + x^12 + x^5 + 1).

#include "game/framework/settings_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint16_t long_division(uint32_t initial, const std::vector<uint8_t>& data)
{
    std::vector<int> bits;  // highest power first
    for (int b = 15; b >= 0; --b)
        bits.push_back(int(initial >> (16 + b)) & 1);
    std::vector<uint8_t> stream{uint8_t(initial >> 8)};
    stream.insert(stream.end(), data.begin(), data.end());
    for (uint8_t byte : stream)
        for (int b = 7; b >= 0; --b)
            bits.push_back((byte >> b) & 1);
    bits.insert(bits.begin(), 16, 0);  // room for the divisor's top term
    const int poly[17] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (std::size_t i = 0; i + 16 < bits.size(); ++i)
        if (bits[i])
            for (int k = 0; k < 17; ++k)
                bits[i + std::size_t(k)] ^= poly[k];
    uint16_t r = 0;
    for (std::size_t i = bits.size() - 16; i < bits.size(); ++i)
        r = uint16_t(r << 1 | bits[i]);
    return r;
}

TEST(settings_block_checksum, matches_polynomial_division_for_both_games_initial_values)
{
    std::vector<uint8_t> data(58);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37 + 11);
    for (uint32_t initial : {0x000DEB00u, 0xDEBDEB00u, 0u}) {
        EXPECT_EQ(game::settings_block_checksum(initial, data.data(), data.size()), long_division(initial, data))
            << std::hex << initial;
        const std::vector<uint8_t> zeros(58, 0);
        EXPECT_EQ(game::settings_block_checksum(initial, zeros.data(), zeros.size()), long_division(initial, zeros));
    }
    // The initial value matters: the two games' blocks never check alike.
    EXPECT_NE(game::settings_block_checksum(0x000DEB00u, data.data(), 58),
              game::settings_block_checksum(0xDEBDEB00u, data.data(), 58));
}

}  // namespace
