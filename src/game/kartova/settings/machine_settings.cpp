/*
 * Reads and changes single fields of the 64-word settings image, wherever the board holds it.
 * settings_image picks the storage and checks the signature; reads go through read_checked, and
 * writes through write_image, which edits a copy and stores it only when it differs. Storing
 * recomputes the CRC, so a setter only has to place its own bytes. Arguments are range-checked
 * before the image is touched.
 */
#include "game/kartova/settings/machine_settings.h"

#include "core/board/corvin.h"
#include "core/io_board/io_board.h"

#include <cstdio>
#include <type_traits>

namespace game::kv {

namespace {

static_assert(std::is_same_v<eeprom_93c46::cells, eeprom_settings>);

// "DRVK", two letters a word, the first letter of each pair in the high byte.
constexpr uint16_t signature_first = uint16_t('D') << 8 | 'R';
constexpr uint16_t signature_second = uint16_t('V') << 8 | 'K';

// Word 4 lies outside the checked words 5 to 63, so writing the CRC there does not change the CRC.
constexpr int crc_word = 4;
constexpr int first_checked_word = 5;
constexpr int monitor_word = 5;  // low byte
constexpr int link_word = 6;     // high byte
constexpr int coin_word = 8;     // words 8 to 10
constexpr int country_word = 13; // low byte

// The board's own copy of the image: I/O window bytes 256 to 383, one word
// per big-endian byte pair.
constexpr std::size_t window_image_start = 256;

// Byte 2k is the high byte of word k: byte 34 is the top half of word 17, byte 35 its bottom half.
int image_byte(const eeprom_settings& w, int byte)
{
    const uint16_t word = w[std::size_t(byte / 2)];
    return byte % 2 == 0 ? word >> 8 : word & 0xFF;
}

// Replaces one half of the word and keeps the other, since two settings can share a word, as bytes
// 34 and 35 do.
void set_image_byte(eeprom_settings& w, int byte, int value)
{
    uint16_t& word = w[std::size_t(byte / 2)];
    if (byte % 2 == 0)
        word = uint16_t((value & 0xFF) << 8 | (word & 0xFF));
    else
        word = uint16_t((word & 0xFF00) | (value & 0xFF));
}

// The image where the board keeps it: worked on in place on an I/O board,
// through a decoded copy of the I/O window otherwise.
class settings_image {
public:
    explicit settings_image(corvin& board) : m_board(board)
    {
        // The order decides which image counts when both boards are present: io first, then io2,
        // and the window only when there is neither.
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

    bool valid() const { return (*m_words)[0] == signature_first && (*m_words)[1] == signature_second; }
    const eeprom_settings& words() const { return *m_words; }

    // Copies next over the image, then puts the fresh CRC in word 4 with its bytes swapped: a CRC
    // of 0x1234 is stored as 0x3412. The CRC word that came with next is overwritten.
    void store(const eeprom_settings& next)
    {
        eeprom_settings& w = *m_words;
        w = next;
        const uint16_t crc = eeprom_crc(w);
        w[crc_word] = uint16_t(crc << 8 | crc >> 8);
        // In window mode the change has so far reached only m_copy; without this write-back the
        // board would not see it.
        if (m_words == &m_copy) {
            for (std::size_t k = 0; k < w.size(); ++k) {
                m_board.io_window[window_image_start + 2 * k] = uint8_t(w[k] >> 8);
                m_board.io_window[window_image_start + 2 * k + 1] = uint8_t(w[k]);
            }
        }
    }

private:
    corvin& m_board;
    eeprom_settings m_copy{};
    // May point at this object's own m_copy, so a copied settings_image would keep pointing into
    // the object it was copied from.
    eeprom_settings* m_words = nullptr;
};

// A byte of a valid image, or -1; a value above `highest` is reported by
// `complain` and reads as -1 too.
template <class Complain>
int read_checked(corvin& board, int byte, int highest, Complain&& complain)
{
    settings_image image(board);
    if (!image.valid())
        return -1;
    const int value = image_byte(image.words(), byte);
    if (value > highest) {
        complain(value);
        return -1;
    }
    return value;
}

// Applies `change` to a copy of a valid image; stores the copy with a fresh
// checksum when it differs. `change` returns false when it cannot be made.
template <class Change>
bool write_image(corvin& board, Change&& change)
{
    settings_image image(board);
    if (!image.valid())
        return false;
    eeprom_settings next = image.words();
    if (!change(next) || next == image.words())
        return false;
    image.store(next);
    return true;
}

bool setting_index_ok(int index)
{
    if (index >= 0 && index < int(machine_setting.size()))
        return true;
    std::fprintf(stderr, "KV: invalid machine setting %zu\n", std::size_t(index));
    return false;
}

// The role goes in the high byte and the low byte stays: role 2 turns 0x0134 into 0x0234.
bool set_link_byte(corvin& board, int role)
{
    return write_image(board, [role](eeprom_settings& w) {
        w[link_word] = uint16_t(role << 8 | (w[link_word] & 0xFF));
        return true;
    });
}

}  // namespace

// Each byte is XORed into the high half, then eight shifts follow, with the polynomial applied
// whenever a 1 leaves bit 15. Passing an earlier result as crc continues a running sum, which
// eeprom_crc relies on. The ASCII digits 123456789 give 0x31C3 from a start of 0.
uint16_t crc16_xmodem(const uint8_t* bytes, std::size_t count, uint16_t crc)
{
    for (std::size_t i = 0; i < count; ++i) {
        crc = uint16_t(crc ^ bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint16_t eeprom_crc(const eeprom_settings& image)
{
    uint16_t crc = 0;
    for (std::size_t k = first_checked_word; k < image.size(); ++k) {
        const uint8_t pair[2] = {uint8_t(image[k] >> 8), uint8_t(image[k])};
        crc = crc16_xmodem(pair, 2, crc);
    }
    return crc;
}

int read_machine_setting(corvin& board, int index)
{
    if (!setting_index_ok(index))
        return -1;
    const machine_setting_info& s = machine_setting[std::size_t(index)];
    return read_checked(board, s.byte, s.count - 1, [&](int value) {
        std::fprintf(stderr, "KV: invalid machine setting at EEPROM byte %02x: %d\n", s.byte, value);
    });
}

bool write_machine_setting(corvin& board, int index, int value)
{
    if (!setting_index_ok(index))
        return false;
    const machine_setting_info& s = machine_setting[std::size_t(index)];
    if (value < 0 || value >= s.count) {
        std::fprintf(stderr, "KV: invalid value %d for machine setting %zu\n", value, std::size_t(index));
        return false;
    }
    return write_image(board, [&](eeprom_settings& w) {
        set_image_byte(w, s.byte, value);
        return true;
    });
}

bool set_link_player(corvin& board, int player)
{
    if (player != 1 && player != 2) {
        std::fprintf(stderr, "KV: link player must be 1 (master) or 2 (slave)\n");
        return false;
    }
    return set_link_byte(board, player);
}

bool set_link_mode3(corvin& board) { return set_link_byte(board, 3); }

bool clear_link_mode(corvin& board)
{
    return write_image(board, [](eeprom_settings& w) {
        // A word below 0x100 has a zero high byte, so there is no role to clear.
        if (w[link_word] < 0x100)
            return false;
        w[link_word] &= 0xFF;
        return true;
    });
}

int read_monitor_type(corvin& board)
{
    return read_checked(board, 2 * monitor_word + 1, 1, [](int type) {
        std::fprintf(stderr, "KV: invalid EEPROM monitor type %d; expected 4:3 or 16:9\n", type);
    });
}

bool write_monitor_type(corvin& board, int type)
{
    if (type < 0 || type > 1) {
        std::fprintf(stderr, "KV: invalid monitor type %d; expected 0 (4:3) or 1 (16:9)\n", type);
        return false;
    }
    return write_image(board, [type](eeprom_settings& w) {
        w[monitor_word] = uint16_t(type | (w[monitor_word] & 0xFF00));
        return true;
    });
}

int read_coin_setting(corvin& board)
{
    return read_checked(board, 2 * coin_word, coin_setting_last,
                        [](int setting) { std::fprintf(stderr, "KV: invalid EEPROM coin setting %d\n", setting); });
}

bool write_coin_setting(corvin& board, int setting)
{
    if (setting < 0 || setting > coin_setting_last) {
        std::fprintf(stderr, "KV: invalid coin setting %d; expected 0 through %d\n", setting, coin_setting_last);
        return false;
    }
    // The image holds the setting number together with its four table bytes, so they are written
    // in one step. Setting 3 takes the row 12 bytes into the table.
    return write_image(board, [&](eeprom_settings& w) {
        const std::vector<uint8_t>& program = board.roms.maincpu;
        const std::size_t at = coinage_table_offset + 4 * std::size_t(setting);
        if (program.size() < at + 4) {
            std::fprintf(stderr, "KV: coinage table is missing from the program ROM\n");
            return false;
        }
        const uint8_t* e = program.data() + at;
        // The row is not stored in order: e[0] shares word 8 with the setting number, e[2] and
        // e[3] fill word 9, and e[1] goes to the high byte of word 10, whose low byte is kept.
        w[coin_word] = uint16_t(setting << 8 | e[0]);
        w[coin_word + 1] = uint16_t(e[2] << 8 | e[3]);
        w[coin_word + 2] = uint16_t(e[1] << 8 | (w[coin_word + 2] & 0xFF));
        return true;
    });
}

int read_language(corvin& board)
{
    const int country = read_checked(board, 2 * country_word + 1, 2, [](int value) {
        std::fprintf(stderr, "KV: invalid EEPROM country %d; expected Japan, U.S. or Export\n", value);
    });
    // -1 and 0 pass through unchanged; countries 1 and 2 both read as 1.
    return country <= 0 ? country : 1;
}

bool write_language(corvin& board, int language)
{
    if (language < 0 || language > 1) {
        std::fprintf(stderr, "KV: invalid language %d; expected 0 (Japanese) or 1 (English)\n", language);
        return false;
    }
    return write_image(board, [language](eeprom_settings& w) {
        // A country byte above 2 matches neither language, so it is replaced whichever language is
        // asked for.
        const int country = w[country_word] & 0xFF;
        // A U.S. cabinet already speaks English: it stays U.S.
        if (country <= 2 && int(country != 0) == language)
            return false;
        // Japanese is country 0 (Japan), English country 2 (Export).
        w[country_word] = uint16_t(2 * language | (w[country_word] & 0xFF00));
        return true;
    });
}

}  // namespace game::kv
