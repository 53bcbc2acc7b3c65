/*
 * Reads and rewrites the 64-word settings image wherever the board keeps it. The constructor
 * settles the place once and leaves m_words pointing at it, so the other methods need not know
 * which case applies. With no I/O board they work on a copy decoded at construction, which does
 * not follow later changes to the window.
 */
#include "game/framework/settings_eeprom.h"

#include "core/board/corvin.h"
#include "core/io_board/io_board.h"

#include <type_traits>

namespace game {

namespace {

// The constructor points m_words straight at an I/O board's cells, which needs the two types to be
// the same.
static_assert(std::is_same_v<eeprom_93c46::cells, eeprom_words>);

// "DRVK", two letters a word, the first letter of each pair in the high byte.
constexpr uint16_t signature_first = uint16_t('D') << 8 | 'R';
constexpr uint16_t signature_second = uint16_t('V') << 8 | 'K';

constexpr std::size_t window_image_start = 256;

}  // namespace

uint16_t crc16_xmodem(const uint8_t* bytes, std::size_t count, uint16_t crc)
{
    for (std::size_t i = 0; i < count; ++i) {
        crc = uint16_t(crc ^ bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint16_t eeprom_crc(const eeprom_words& words, std::size_t first_word)
{
    uint16_t crc = 0;
    // A first word of 64 or more feeds nothing and gives 0.
    for (std::size_t k = first_word; k < words.size(); ++k) {
        const uint8_t pair[2] = {uint8_t(words[k] >> 8), uint8_t(words[k])};
        crc = crc16_xmodem(pair, 2, crc);
    }
    return crc;
}

int eeprom_byte(const eeprom_words& words, int byte)
{
    const uint16_t word = words[std::size_t(byte / 2)];
    return byte % 2 == 0 ? word >> 8 : word & 0xFF;
}

void set_eeprom_byte(eeprom_words& words, int byte, int value)
{
    uint16_t& word = words[std::size_t(byte / 2)];
    if (byte % 2 == 0)
        word = uint16_t((value & 0xFF) << 8 | (word & 0xFF));
    else
        word = uint16_t((word & 0xFF00) | (value & 0xFF));
}

settings_eeprom::settings_eeprom(corvin& board) : m_board(board)
{
    if (board.io) {
        m_words = &board.io->eeprom;
    } else if (board.io2) {
        m_words = &board.io2->eeprom;
    } else {
        for (std::size_t k = 0; k < m_copy.size(); ++k)
            m_copy[k] = uint16_t(board.io_window[window_image_start + 2 * k] << 8 |
                                 board.io_window[window_image_start + 2 * k + 1]);
        m_words = &m_copy;
    }
}

bool settings_eeprom::valid() const
{
    return (*m_words)[0] == signature_first && (*m_words)[1] == signature_second;
}

// The first checked word should lie above word 4; otherwise the CRC would cover the old check word
// that the next step overwrites.
void settings_eeprom::store(const eeprom_words& next, std::size_t first_checked_word)
{
    eeprom_words& w = *m_words;
    w = next;
    const uint16_t crc = eeprom_crc(w, first_checked_word);
    // The bytes are swapped: a CRC of 0x1234 is stored as 0x3412.
    w[check_word] = uint16_t(crc << 8 | crc >> 8);
    // Only the decoded copy needs writing back; on an I/O board the assignment above already
    // changed the real cells.
    if (m_words == &m_copy) {
        for (std::size_t k = 0; k < w.size(); ++k) {
            m_board.io_window[window_image_start + 2 * k] = uint8_t(w[k] >> 8);
            m_board.io_window[window_image_start + 2 * k + 1] = uint8_t(w[k]);
        }
    }
}

}  // namespace game
