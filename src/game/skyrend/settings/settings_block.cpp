/*
 * Reads, checks and rewrites the settings block that the board keeps in RAM and EEPROM. The
 * setters change a validated copy and hand it to write_back, which renews the counter, then the
 * check word, then the mirror, and stores the result in both places. That order is needed because
 * the check word covers the counter and the mirror includes the check word. The machine settings
 * and the 48-bit value need a valid RAM block, while the pair setting can fall back on the EEPROM.
 * The factory block is built from the program image and only returned, not stored.
 */
#include "game/skyrend/settings/settings_block.h"

#include "core/board/corvin.h"
#include "core/io_board/io_board.h"
#include "game/framework/program_image.h"
#include "game/framework/settings_block.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace game::skyrend {

// The third column bounds the stored byte: 17 for the expert game time allows 0 to 16. Callers
// address rows by index, and default_settings_block relies on row 0 being the difficulty.
const std::array<machine_setting, machine_setting_count> machine_settings{{
    {"Game difficulty", 23, 8, 1, 1},
    {"Expert mode game time", 29, 17, 60, 15},
    {"Dog fight mode life", 25, 13, 16, 4},
    {"Expert mode life", 26, 13, 16, 4},
    {"Dog fight mode life (VS)", 27, 13, 16, 4},
    {"Expert mode life (VS)", 28, 13, 16, 4},
    {"Advertise sound", 24, 2, 0, 1},
}};

namespace {

constexpr uint32_t checksum_initial = 0x000DEB00;
constexpr std::size_t checksum_at = 8;
constexpr std::size_t counter_at = 10;
constexpr std::size_t data_bytes = 58;
constexpr std::size_t mirror_at = 68;
// The check word's 2 bytes plus the 58 data bytes, so the mirror runs from 68 to 127 and ends with
// the block.
constexpr std::size_t mirrored = 60;
constexpr std::size_t value48_at = 14;
constexpr std::size_t pair_switch_at = 36;
constexpr std::size_t pair_choice_at = 37;
constexpr uint32_t counter_limit = 9999;
constexpr std::string_view tag = "KQ4BF0";
constexpr uint32_t default_block_address = 0x3DAB4;
constexpr std::size_t default_block_bytes = 68;
constexpr std::size_t io_eeprom_at = 256;  // the board's own I/O window

uint32_t get32(const settings_bytes& b, std::size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

const eeprom_93c46::cells* io_eeprom(const corvin& board)
{
    if (board.io)
        return &board.io->eeprom;
    if (board.io2)
        return &board.io2->eeprom;
    return nullptr;
}

// Goes through the const lookup so that reads and writes pick the same EEPROM.
eeprom_93c46::cells* io_eeprom(corvin& board) { return const_cast<eeprom_93c46::cells*>(io_eeprom(std::as_const(board))); }

// The first valid block: the RAM's, else the EEPROM's.
std::optional<settings_bytes> first_valid(const corvin& board)
{
    for (const settings_bytes& b : {ram_block(board), eeprom_block(board)})
        if (settings_valid(b))
            return b;
    return std::nullopt;
}

std::optional<settings_bytes> valid_ram_block(const corvin& board)
{
    const settings_bytes b = ram_block(board);
    if (!settings_valid(b))
        return std::nullopt;
    return b;
}

// Byte 14 is the lowest: bytes 05 00 01 00 00 00 give 0x10005.
uint64_t value48_of(const settings_bytes& b)
{
    uint64_t v = 0;
    for (std::size_t k = 0; k < 6; ++k)
        v |= uint64_t(b[value48_at + k]) << (8 * k);
    return v;
}

}  // namespace

uint16_t settings_checksum(const uint8_t* bytes)
{
    return game::settings_block_checksum(checksum_initial, bytes, data_bytes);
}

// Bytes 6 and 7 and the mirror take no part in this test, so a damaged mirror alone does not make
// a block invalid.
bool settings_valid(const settings_bytes& block)
{
    if (std::memcmp(block.data(), tag.data(), tag.size()) != 0)
        return false;
    const uint16_t stored = uint16_t(block[checksum_at] | block[checksum_at + 1] << 8);
    return stored == settings_checksum(block.data() + counter_at);
}

settings_bytes ram_block(const corvin& board)
{
    settings_bytes b{};
    const std::size_t at = settings_address - 0x400000;
    // When the RAM is too short, the block stays all zero and then fails the tag test, so callers
    // need no separate error path.
    if (board.ram_a.size() >= at + settings_size)
        std::copy_n(board.ram_a.begin() + std::ptrdiff_t(at), settings_size, b.begin());
    return b;
}

settings_bytes eeprom_block(const corvin& board)
{
    settings_bytes b{};
    if (const eeprom_93c46::cells* words = io_eeprom(board)) {
        for (std::size_t i = 0; i < settings_size / 2; ++i) {
            // Each EEPROM word carries the lower-addressed byte in its low half: 0x514B unpacks to
            // "KQ", the start of the tag.
            b[2 * i] = uint8_t((*words)[i]);
            b[2 * i + 1] = uint8_t((*words)[i] >> 8);
        }
    } else {
        // The window holds each word high byte first.
        for (std::size_t i = 0; i < settings_size / 2; ++i) {
            b[2 * i + 1] = board.io_window[io_eeprom_at + 2 * i];
            b[2 * i] = board.io_window[io_eeprom_at + 2 * i + 1];
        }
    }
    return b;
}

bool write_back(corvin& board, settings_bytes block)
{
    const uint32_t counter = get32(block, counter_at);
    // A counter of 9999 still passes and is stored as 10000, which the next call refuses. Nothing
    // has been stored yet when this returns.
    if (counter > counter_limit)
        return false;
    const uint32_t next = counter + 1;
    for (std::size_t k = 0; k < 4; ++k)
        block[counter_at + k] = uint8_t(next >> (8 * k));
    const uint16_t check = settings_checksum(block.data() + counter_at);
    block[checksum_at] = uint8_t(check);
    block[checksum_at + 1] = uint8_t(check >> 8);
    std::copy_n(block.begin() + checksum_at, mirrored, block.begin() + mirror_at);

    const std::size_t at = settings_address - 0x400000;
    if (board.ram_a.size() >= at + settings_size)
        std::copy(block.begin(), block.end(), board.ram_a.begin() + std::ptrdiff_t(at));
    if (eeprom_93c46::cells* words = io_eeprom(board)) {
        for (std::size_t i = 0; i < settings_size / 2; ++i)
            (*words)[i] = uint16_t(block[2 * i] | block[2 * i + 1] << 8);
    } else {
        for (std::size_t i = 0; i < settings_size / 2; ++i) {
            board.io_window[io_eeprom_at + 2 * i] = block[2 * i + 1];
            board.io_window[io_eeprom_at + 2 * i + 1] = block[2 * i];
        }
    }
    return true;
}

int setting(const corvin& board, int index)
{
    if (index < 0 || index >= machine_setting_count)
        return -1;
    const std::optional<settings_bytes> b = valid_ram_block(board);
    if (!b)
        return -1;
    const machine_setting& m = machine_settings[std::size_t(index)];
    const uint8_t v = (*b)[m.offset];
    // An out-of-range byte gives the same -1 as a bad index or an invalid block.
    return v < m.values ? v : -1;
}

bool set_settings(corvin& board, const int values[machine_setting_count])
{
    // All values are checked before the block is touched, so one bad entry leaves the stored
    // settings as they were. The seven then go out in a single write that raises the counter by
    // one.
    for (int i = 0; i < machine_setting_count; ++i)
        if (values[i] < 0 || values[i] >= machine_settings[std::size_t(i)].values)
            return false;
    std::optional<settings_bytes> b = valid_ram_block(board);
    if (!b)
        return false;
    for (int i = 0; i < machine_setting_count; ++i)
        (*b)[machine_settings[std::size_t(i)].offset] = uint8_t(values[i]);
    return write_back(board, *b);
}

// The low byte may be 0 to 25 and bytes 2, 3 and 4 must be non-zero; bytes 1 and 5 are free. For
// example, 0x0101010019 is valid.
bool value48_valid(uint64_t value)
{
    return value < (uint64_t(1) << 48) && (value & 0xFF) <= 25 && ((value >> 16) & 0xFF) != 0 &&
           ((value >> 24) & 0xFF) != 0 && ((value >> 32) & 0xFF) != 0;
}

int64_t stored_value48(const corvin& board)
{
    const std::optional<settings_bytes> b = valid_ram_block(board);
    if (!b)
        return -1;
    const uint64_t v = value48_of(*b);
    // A 48-bit value always fits in the positive range of int64_t, so -1 cannot be mistaken for
    // one.
    return value48_valid(v) ? int64_t(v) : -1;
}

bool set_stored_value48(corvin& board, uint64_t value)
{
    if (!value48_valid(value))
        return false;
    std::optional<settings_bytes> b = valid_ram_block(board);
    // An unchanged value also returns false, which saves a counter step; false therefore does not
    // always mean an error.
    if (!b || value48_of(*b) == value)
        return false;
    for (std::size_t k = 0; k < 6; ++k)
        (*b)[value48_at + k] = uint8_t(value >> (8 * k));
    return write_back(board, *b);
}

// Sets the low byte to 25 and bit 15 to 1, clears bit 14 and keeps the rest: 0x0101014005 becomes
// 0x0101018019. A value that passed value48_valid still passes it afterwards.
uint64_t mark_value48(uint64_t value) { return ((value & ~uint64_t(0xFF)) | 0x19 | 0x8000) & ~uint64_t(0x4000); }

int pair_setting(const corvin& board)
{
    const std::optional<settings_bytes> b = first_valid(board);
    if (!b)
        return -1;
    const uint8_t on = (*b)[pair_switch_at];
    const uint8_t choice = (*b)[pair_choice_at];
    if (on >= 2)
        return -2;
    // With the switch at 0 the choice byte is not judged, so a stray choice there still reads as
    // off.
    if (on == 0)
        return 0;
    return choice == 1 || choice == 2 ? choice : -2;
}

// Returns false without writing when the block already holds the request. Turning the setting off
// leaves the choice byte alone. If only the EEPROM block is valid, it is the one edited, and
// write_back stores it over the RAM's as well.
bool set_pair_setting(corvin& board, unsigned choice)
{
    if (choice > 2)
        return false;
    std::optional<settings_bytes> b = first_valid(board);
    if (!b)
        return false;
    uint8_t& on = (*b)[pair_switch_at];
    uint8_t& chosen = (*b)[pair_choice_at];
    if (choice == 0) {
        if (on == 0)
            return false;
        on = 0;
    } else {
        if (on == 1 && chosen == choice)
            return false;
        on = 1;
        chosen = uint8_t(choice);
    }
    return write_back(board, *b);
}

std::vector<uint8_t> default_settings_block(const corvin& board)
{
    // The image as loaded: the board's padding past it is not the game's.
    const std::vector<uint8_t>& image = board.roms.maincpu;
    // The size test must come first, since the comparison reads the image at that address.
    if (game::loaded_program_size(board) < default_block_address + default_block_bytes ||
        std::memcmp(image.data() + default_block_address, tag.data(), tag.size()) != 0)
        return {};
    std::vector<uint8_t> block(settings_size, 0);
    std::copy_n(image.begin() + default_block_address, default_block_bytes, block.begin());
    // The edits have to precede the check word, which covers both bytes.
    block[machine_settings[0].offset] = 0;
    block[counter_at] = 1;
    const uint16_t check = settings_checksum(block.data() + counter_at);
    block[checksum_at] = uint8_t(check);
    block[checksum_at + 1] = uint8_t(check >> 8);
    std::copy_n(block.begin() + checksum_at, mirrored, block.begin() + mirror_at);
    return block;
}

}  // namespace game::skyrend
