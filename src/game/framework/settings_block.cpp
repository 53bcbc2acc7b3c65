#include "game/framework/settings_block.h"

#include "game/framework/settings_eeprom.h"

namespace game {

uint16_t settings_block_checksum(uint32_t initial, const uint8_t* bytes, std::size_t count)
{
    // The register's top half is the CRC-16: each group of eight shifts is
    // the XMODEM step on a zero byte, and the byte that rises out of the
    // register's second byte meanwhile lands in its low bits (it never
    // reaches the top, so the polynomial never sees it). That byte is the
    // initial value's second byte first, then each block byte in turn.
    const uint8_t zero = 0;
    auto step = [&](uint16_t top, uint8_t byte) { return uint16_t(crc16_xmodem(&zero, 1, top) ^ byte); };
    uint16_t top = step(uint16_t(initial >> 16), uint8_t(initial >> 8));
    for (std::size_t i = 0; i < count; ++i)
        top = step(top, bytes[i]);
    return top;
}

}  // namespace game
