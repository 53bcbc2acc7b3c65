/*
 * Reads and writes single bytes of the settings EEPROM. The reading functions build an image from
 * the board and answer from its words, while both writing functions hand a small edit to
 * change_image, which applies it to a copy and stores that copy only when it differs. The table
 * machine_settings gives the place and range of a setting for both directions.
 */
#include "game/brawlka/tools/machine_settings.h"

#include "core/board/corvin.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/framework/settings_eeprom.h"

#include <algorithm>

namespace game::bk {

namespace {

constexpr int pair_high_word = 8, pair_low_word = 10;

bool runs_brawlka(const corvin& board) { return board.roms.key == game_key; }

// The high byte of a word comes first: word 24 high is byte 48, word 24 low is byte 49.
int byte_index(int word, bool high) { return 2 * word + (high ? 0 : 1); }

// Applies `change` to a copy of a formatted image of a board that runs the
// game, and stores it with a renewed check when it differs.
template <class Change>
bool change_image(corvin& board, Change&& change)
{
    if (!runs_brawlka(board))
        return false;
    game::settings_eeprom image(board);
    if (!image.valid())
        return false;
    game::eeprom_words next = image.words();
    change(next);
    if (next == image.words())
        return false;
    image.store(next, first_checked_word);
    return true;
}

}  // namespace

int read_eeprom_pair(corvin& board)
{
    if (!runs_brawlka(board))
        return -1;
    const game::settings_eeprom image(board);
    if (!image.valid())
        return -1;
    // With 0x12 in byte 16 and 0x34 in byte 20 the answer is 0x1234.
    return game::eeprom_byte(image.words(), byte_index(pair_high_word, true)) << 8 |
           game::eeprom_byte(image.words(), byte_index(pair_low_word, true));
}

bool write_eeprom_pair(corvin& board, int value)
{
    return change_image(board, [value](game::eeprom_words& w) {
        // Only the low 16 bits of the value are kept: 0x12345 is stored as 0x23 and 0x45 and reads
        // back as 0x2345.
        game::set_eeprom_byte(w, byte_index(pair_high_word, true), (value >> 8) & 0xFF);
        game::set_eeprom_byte(w, byte_index(pair_low_word, true), value & 0xFF);
    });
}

int read_machine_setting(corvin& board, int index)
{
    if (index < 0 || index >= int(machine_settings.size()) || !runs_brawlka(board))
        return -1;
    const game::settings_eeprom image(board);
    if (!image.valid())
        return -1;
    const machine_setting& s = machine_settings[std::size_t(index)];
    // The clamp touches the answer alone: a stored 9 in setting 0 reads as 5 and stays 9 in the
    // EEPROM.
    return std::clamp(game::eeprom_byte(image.words(), byte_index(s.word, s.high)), s.lowest, s.highest);
}

bool write_machine_setting(corvin& board, int index, int value)
{
    if (index < 0 || index >= int(machine_settings.size()))
        return false;
    const machine_setting& s = machine_settings[std::size_t(index)];
    return change_image(board, [&](game::eeprom_words& w) {
        // Clamping comes before the comparison in change_image, so writing 9 to setting 0 when it
        // already holds 5 stores nothing and answers false.
        game::set_eeprom_byte(w, byte_index(s.word, s.high), std::clamp(value, s.lowest, s.highest));
    });
}

}  // namespace game::bk
