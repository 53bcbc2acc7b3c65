#pragma once

// Skyrend keeps its operator settings in a 128-byte block at 0x40F800 in
// the backup RAM and a copy in the cabinet EEPROM. Layout (little-endian):
// the tag "KQ4BF0" at 0, a check word at 8 over bytes 10..67, a write counter
// at 10, a 48-bit value at 14, the seven machine settings at 23..29, the pair
// setting at 36 (switch) and 37 (choice), and at 68 a mirror of bytes 8..67.
// None of this is called by the running board or host: tools and tests use
// it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class corvin;

namespace game::skyrend {

inline constexpr uint32_t settings_address = 0x40F800;
inline constexpr std::size_t settings_size = 128;
using settings_bytes = std::array<uint8_t, settings_size>;

struct machine_setting {
    std::string_view name;
    uint32_t offset;  // byte in the block
    int values;       // stored values 0..values-1
    int first_shown;
    int step;
    uint32_t spare = 0;
};
inline constexpr int machine_setting_count = 7;
extern const std::array<machine_setting, machine_setting_count> machine_settings;

// The check word over the 58 bytes at offset 10. Its register starts from
// 0x000DEB00 (not the space game's 0xDEBDEB00).
uint16_t settings_checksum(const uint8_t* bytes);

// Tag and check word match.
bool settings_valid(const settings_bytes& block);

// The block at 0x40F800, and the cabinet EEPROM's copy (the standard I/O
// board's, else the advanced board's, else the board's own I/O window).
settings_bytes ram_block(const corvin& board);
settings_bytes eeprom_block(const corvin& board);

// The common tail of every write: refuses a write counter above 9999,
// counts the write, renews the check word and the mirror and stores the
// block in the RAM and the EEPROM.
bool write_back(corvin& board, settings_bytes block);

// Setting `index` of a valid block when its byte is in range; else -1.
int setting(const corvin& board, int index);
bool set_settings(corvin& board, const int values[machine_setting_count]);

bool value48_valid(uint64_t value);
int64_t stored_value48(const corvin& board);
bool set_stored_value48(corvin& board, uint64_t value);
uint64_t mark_value48(uint64_t value);

// -1 no valid block; -2 a switch or choice out of range; 0 off; else the
// choice (1 or 2).
int pair_setting(const corvin& board);
bool set_pair_setting(corvin& board, unsigned choice);

// The factory block from the program ROM at 0x3DAB4 with the difficulty at
// 0 and the write counter at 1; empty when the image lacks it.
std::vector<uint8_t> default_settings_block(const corvin& board);

}  // namespace game::skyrend
