#pragma once

// Kartova's operator settings in the serial EEPROM of the I/O board: 64
// words the game formats on its first boot and checks on every boot. The
// codec finds the image (the standard I/O board's EEPROM, else the advanced
// board's, else the board's own copy in its I/O window), reads one field with
// range checks and writes one field so that the game still accepts the
// image: the "DRVK" signature stays, the CRC word is brought up to date.
//
// Reads answer the value or -1; writes answer true only when they changed
// the image. Until the game has formatted the image (no signature) every
// read is -1 and every write false, without a message. Called by the racing
// host between board frames.

#include <array>
#include <cstddef>
#include <cstdint>

class corvin;

namespace game::kv {

using eeprom_settings = std::array<uint16_t, 64>;

// The four machine settings by index: the image byte (byte 2k is the high
// byte of word k) and how many values it takes, with the host's labels.
struct machine_setting_info {
    int byte;
    int count;
    const char* label;
    std::array<const char*, 8> values;
};
inline constexpr std::array<machine_setting_info, 4> machine_setting{{
    {34, 8, "Car color", {"Red", "Blue", "Yellow", "Green", "Black", "Pink", "Sky blue", "Orange"}},
    {35, 2, "Race type", {"Normal", "Grand Prix"}},
    {33, 4, "Course select", {"Majority vote", "Beginner", "Medium", "Expert"}},
    {32, 4, "Difficulty", {"Easy", "Normal", "Hard", "Hardest"}},
}};

inline constexpr int coin_setting_last = 26;
// The game's coinage table in the program image: four bytes per setting.
inline constexpr std::size_t coinage_table_offset = 0xFC6924;

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
uint16_t crc16_xmodem(const uint8_t* bytes, std::size_t count, uint16_t crc = 0);
// The image's checksum: CRC-16/XMODEM over words 5 to 63, high byte first.
uint16_t eeprom_crc(const eeprom_settings& image);

int read_machine_setting(corvin& board, int index);
bool write_machine_setting(corvin& board, int index, int value);
// Link role: 1 master, 2 slave; 3 the host's third role; 0 not linked.
bool set_link_player(corvin& board, int player);
bool set_link_mode3(corvin& board);
bool clear_link_mode(corvin& board);
// Monitor type: 0 = 4:3, 1 = 16:9.
int read_monitor_type(corvin& board);
bool write_monitor_type(corvin& board, int type);
int read_coin_setting(corvin& board);
bool write_coin_setting(corvin& board, int setting);
// Language: 0 Japanese (country Japan), 1 English (U.S. or Export).
int read_language(corvin& board);
bool write_language(corvin& board, int language);

}  // namespace game::kv
