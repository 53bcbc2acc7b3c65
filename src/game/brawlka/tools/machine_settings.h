#pragma once

// Brawlka's machine settings in the cabinet's EEPROM (the framework's
// settings image: "DRVK" in words 0-1, the check word 4 a CRC-16 over words
// 8 to 63). Every operation first checks that the board runs Brawlka and
// that the game has formatted the image; otherwise it answers -1 or false
// and writes nothing. A write that leaves the image as it was writes
// nothing and answers false.

#include <array>
#include <cstddef>
#include <cstdint>

class corvin;

namespace game::bk {

// The words the check covers.
inline constexpr std::size_t first_checked_word = 8;

// One setting: its word, high or low byte, and its range.
struct machine_setting {
    int word;
    bool high;
    int lowest;
    int highest;
};

inline constexpr std::array<machine_setting, 6> machine_settings{{
    {24, true, 2, 5},
    {24, false, 2, 5},
    {16, true, 0, 3},
    {29, true, 0, 1},
    {27, false, 0, 1},
    {13, false, 0, 1},
}};

// The pair kept in the high bytes of words 8 and 10, as one value (word 8's
// byte high).
int read_eeprom_pair(corvin& board);
bool write_eeprom_pair(corvin& board, int value);

// Setting `index` (0..5), clamped to its range; -1 for another index.
int read_machine_setting(corvin& board, int index);
// Writes the value clamped to the setting's range.
bool write_machine_setting(corvin& board, int index, int value);

}  // namespace game::bk
