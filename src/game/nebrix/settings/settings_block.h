#pragma once

// Nebrix's settings block: 128 bytes of battery-backed RAM at 0x40FC80 that
// the game checks by a tag and a CRC and keeps twice (the checksum and data,
// then a mirror). Tools read and change its four settings and its 40-bit
// value here; every change is written back with a fresh checksum, a fresh
// mirror, and a copy in the cabinet's EEPROM. Also the module's switches,
// which tools flip on the board's running state. No part of the running
// program calls these.

#include <cstddef>
#include <cstdint>

class corvin;

namespace game::nbx {

inline constexpr uint32_t settings_block_address = 0x40FC80;
inline constexpr std::size_t settings_block_size = 128;

// The checksum the game keeps over the block's 58 data bytes (a CRC with
// polynomial 0x1021 in the top half of a 32-bit register), over any bytes.
uint16_t settings_checksum(const uint8_t* bytes, std::size_t length);

// The block in the board's RAM, or null when its tag or checksum is wrong.
uint8_t* find_settings_block(corvin& board);

// Setting 0..3: the value (stored byte minus its bias), or -1 when the index
// is out of range, the block is not valid or the stored value is not one
// the setting has.
int setting(corvin& board, int index);
bool set_setting(corvin& board, int index, int value);

// The 40-bit big-endian value at bytes 15..19; -1 without a valid block.
int64_t stored_value40(corvin& board);
// False without a valid block, for a value of 2^40 or more, or when the
// value is already stored (nothing is written then).
bool set_stored_value40(corvin& board, uint64_t value);

// Switches of the board's Nebrix state (nothing without one).
void set_fill_layer3(corvin& board, bool on);
void set_patches_off(corvin& board, bool on);
// Turning capture off also ends the briefing capture and empties the store.
void set_object_capture(corvin& board, bool on);

}  // namespace game::nbx
