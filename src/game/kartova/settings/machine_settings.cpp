#include "game/kartova/settings/machine_settings.h"

#include "core/board/corvin.h"
#include "game/framework/settings_eeprom.h"

#include <cstdio>

namespace game::kv {

namespace {

constexpr int first_checked_word = 5;
constexpr int monitor_word = 5;  // low byte
constexpr int link_word = 6;     // high byte
constexpr int coin_word = 8;     // words 8 to 10
constexpr int country_word = 13; // low byte

// A byte of a valid image, or -1; a value above `highest` is reported by
// `complain` and reads as -1 too.
template <class Complain>
int read_checked(corvin& board, int byte, int highest, Complain&& complain)
{
    game::settings_eeprom image(board);
    if (!image.valid())
        return -1;
    const int value = game::eeprom_byte(image.words(), byte);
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
    game::settings_eeprom image(board);
    if (!image.valid())
        return false;
    eeprom_settings next = image.words();
    if (!change(next) || next == image.words())
        return false;
    image.store(next, first_checked_word);
    return true;
}

bool setting_index_ok(int index)
{
    if (index >= 0 && index < int(machine_setting.size()))
        return true;
    std::fprintf(stderr, "KV: invalid machine setting %zu\n", std::size_t(index));
    return false;
}

bool set_link_byte(corvin& board, int role)
{
    return write_image(board, [role](eeprom_settings& w) {
        w[link_word] = uint16_t(role << 8 | (w[link_word] & 0xFF));
        return true;
    });
}

}  // namespace

uint16_t eeprom_crc(const eeprom_settings& image) { return game::eeprom_crc(image, first_checked_word); }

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
        game::set_eeprom_byte(w, s.byte, value);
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
    return write_image(board, [&](eeprom_settings& w) {
        const std::vector<uint8_t>& program = board.roms.maincpu;
        const std::size_t at = coinage_table_offset + 4 * std::size_t(setting);
        if (program.size() < at + 4) {
            std::fprintf(stderr, "KV: coinage table is missing from the program ROM\n");
            return false;
        }
        const uint8_t* e = program.data() + at;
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
    return country <= 0 ? country : 1;
}

bool write_language(corvin& board, int language)
{
    if (language < 0 || language > 1) {
        std::fprintf(stderr, "KV: invalid language %d; expected 0 (Japanese) or 1 (English)\n", language);
        return false;
    }
    return write_image(board, [language](eeprom_settings& w) {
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
