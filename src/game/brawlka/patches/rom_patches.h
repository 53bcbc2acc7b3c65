#pragma once

// Changes to Brawlka's program image that tools switch on and off: a patch
// of four bytes guarded by the bytes around them, one byte toggled between
// two values, and a set of two ranges patched only when their CRC-32 shows
// the supported ROM set, with the earlier bytes kept to be written back.
// Each checks that the image (as far as it was loaded) holds what it
// expects and otherwise quietly changes nothing and answers false (or 0).
// Every write goes through the framework's program writer, so native code
// made from the old bytes is dropped.

#include <cstdint>
#include <span>

namespace game::bk {

class gameplay_state;

// The guarded bytes: four at 0xFCC9F6 (each 25..250), followed by the eight
// bytes of the u16 values 220, 200, 180, 160.
inline constexpr uint32_t guarded_bytes_address = 0xFCC9F6;
inline constexpr uint32_t guard_pattern_address = 0xFCC9FA;
inline constexpr uint8_t guarded_low = 25, guarded_high = 250;
// The toggled byte at 0xFE2190 (0xD2 off, 0xF2 on), guarded by the u32
// 0x51F0F5F2 and the byte 0xFF after it.
inline constexpr uint32_t toggled_byte_address = 0xFE2190;
inline constexpr uint8_t toggled_off = 0xD2, toggled_on = 0xF2;
// The CRC-checked ranges.
inline constexpr uint32_t table_range_address = 0x13C01C2, table_range_length = 40;
inline constexpr uint32_t text_range_address = 0xFD080F, text_range_length = 9;

// Copies `bytes` over the image at `offset` when they fit and the CRC-32 of
// the image bytes there (as many as `bytes` holds) equals `crc`.
bool patch_if_crc(gameplay_state& state, uint64_t offset, uint32_t crc, std::span<const uint8_t> bytes);

// value != 0: the four guarded bytes all become value / 20 (its low byte);
// value 0: they become the supported set's 75, 70, 65, 60. False, writing
// nothing, when the guard does not hold: the pattern after them, and each of
// the four bytes as they are now within 25..250 (so a value whose twentieth
// falls outside that range leaves bytes the guard refuses from then on).
bool set_guarded_rom_bytes(gameplay_state& state, int32_t value);

// The toggled byte to its on or off value; true only when it changed.
bool toggle_program_byte(gameplay_state& state, bool on);

// Saves both ranges and patches those whose CRC-32 matches: the count of
// ranges patched (0 to 2). Does nothing (0) while an earlier set is saved.
int prepare_crc_patches(gameplay_state& state);

// Writes the saved ranges back and forgets them.
void apply_rom_patches(gameplay_state& state);

}  // namespace game::bk
