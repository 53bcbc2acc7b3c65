#include "crc_forge.h"

#include <zlib.h>

#include <array>

namespace test_support {

namespace {

const std::array<uint32_t, 256>& crc_table()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

// Four bytes processed by the CRC register equal four zero bytes processed
// from the register XOR those bytes; a zero step can be undone because each
// table entry has its own top byte. So: undo four zero steps from the wanted
// register, and the difference from the prefix's register is the bytes.
void force_crc(std::vector<uint8_t>& bytes, uint32_t crc)
{
    if (bytes.size() < 4)
        return;
    const std::array<uint32_t, 256>& table = crc_table();
    const std::size_t n = bytes.size() - 4;
    const uint32_t prefix = ~uint32_t(crc32(0, bytes.data(), uInt(n)));
    uint32_t reg = ~crc;
    for (int step = 0; step < 4; ++step) {
        uint32_t index = 0;
        while ((table[index] >> 24) != (reg >> 24))
            ++index;
        reg = ((reg ^ table[index]) << 8) | index;
    }
    const uint32_t tail = reg ^ prefix;
    for (int i = 0; i < 4; ++i)
        bytes[n + std::size_t(i)] = uint8_t(tail >> (8 * i));
}

}  // namespace test_support
