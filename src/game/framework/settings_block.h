#pragma once

// The check word of the settings blocks that the flight and space games keep
// in backup RAM: a CRC with the polynomial 0x1021 run in the top half of a
// 32-bit register. Each game starts the register from its own value (the
// games differ there on purpose), feeds each byte into the register's low
// byte before eight shifts, and ends with eight more shifts that feed
// nothing; the check word is the register's top half. It is the EEPROM's
// CRC-16 (settings_eeprom.h) fed one byte late, and computed by it.

#include <cstddef>
#include <cstdint>

namespace game {

uint16_t settings_block_checksum(uint32_t initial, const uint8_t* bytes, std::size_t count);

}  // namespace game
