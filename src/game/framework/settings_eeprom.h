#pragma once

// The games' machine settings in the cabinet's serial EEPROM: 64 words that
// a game formats on its first boot ("DRVK" in words 0 and 1) and checks on
// every boot against a CRC-16 in word 4. The image lives in the standard I/O
// board when one is fitted, else in the advanced one, else in the board's own
// I/O window (bytes 256-383, each word high byte first). A game's settings
// code reads and changes the image through `settings_eeprom`, which finds it
// and, on a change, renews the check word over the words that game checks.

#include <array>
#include <cstddef>
#include <cstdint>

class corvin;

namespace game {

using eeprom_words = std::array<uint16_t, 64>;

// CRC-16/XMODEM: polynomial 0x1021, initial value `crc` (0 for a fresh
// check), no reflection, no final XOR.
uint16_t crc16_xmodem(const uint8_t* bytes, std::size_t count, uint16_t crc = 0);

// The check over words first_word..63, each fed high byte first.
uint16_t eeprom_crc(const eeprom_words& words, std::size_t first_word);

// Byte `byte` of the image: byte 2k is the high byte of word k.
int eeprom_byte(const eeprom_words& words, int byte);
void set_eeprom_byte(eeprom_words& words, int byte, int value);

// The image as the board holds it: worked on in place on an I/O board,
// through a decoded copy of the I/O window otherwise.
class settings_eeprom {
public:
    static constexpr std::size_t check_word = 4;

    explicit settings_eeprom(corvin& board);

    // The game has formatted the image: words 0 and 1 spell "DRVK".
    bool valid() const;
    const eeprom_words& words() const { return *m_words; }

    // Replaces the image with `next`, with word 4 the check over words
    // first_checked_word..63 (low byte of the CRC first), and writes the I/O
    // window back when that is where the image lives.
    void store(const eeprom_words& next, std::size_t first_checked_word);

private:
    corvin& m_board;
    eeprom_words m_copy{};
    eeprom_words* m_words = nullptr;
};

}  // namespace game
