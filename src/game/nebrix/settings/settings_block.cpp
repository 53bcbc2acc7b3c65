/*
 * Reads and changes a checksummed block in the board's RAM. Each reader and writer of the block
 * asks find_settings_block for it and gets a pointer only when tag and checksum hold. The writers
 * then change bytes in place and call write_back, which must come last because it derives the
 * checksum, mirror and EEPROM image from the bytes as they stand. The switches at the end act on
 * the board's running state instead.
 */
#include "game/nebrix/settings/settings_block.h"

#include "core/board/corvin.h"
#include "core/io_board/io_board.h"
#include "game/nebrix/hooks/gameplay_state.h"

#include <array>
#include <cstring>

namespace game::nbx {

namespace {

constexpr std::size_t checksum_offset = 8;
constexpr std::size_t data_offset = 10;
constexpr std::size_t data_length = 58;
constexpr std::size_t mirror_offset = 68;
constexpr std::size_t value40_offset = 15;
// Without an I/O board the board's own window keeps the EEPROM image here.
constexpr std::size_t window_image_start = 256;

struct setting_slot {
    std::size_t offset;
    int bias;
    int count;
};
// The first three settings store 1..5 for the values 0..4; the last stores 0 or 1 unchanged.
constexpr std::array<setting_slot, 4> settings{{{29, 1, 5}, {30, 1, 5}, {31, 1, 5}, {14, 0, 2}}};

void write_back(corvin& board, uint8_t* block)
{
    const uint16_t sum = settings_checksum(block + data_offset, data_length);
    // The checksum is kept low byte first, unlike the EEPROM words below, which take the high byte
    // first: the tag's "KQ" becomes 0x4B51.
    block[checksum_offset] = uint8_t(sum);
    block[checksum_offset + 1] = uint8_t(sum >> 8);
    // Copies the 60 bytes 8..67 to 68..127. Source and target meet but don't overlap, as memcpy
    // requires, and the new checksum must already be in place.
    std::memcpy(block + mirror_offset, block + checksum_offset, settings_block_size - mirror_offset);

    eeprom_93c46::cells* words = board.io ? &board.io->eeprom : board.io2 ? &board.io2->eeprom : nullptr;
    if (words) {
        for (std::size_t i = 0; i < words->size() && 2 * i + 1 < settings_block_size; ++i)
            (*words)[i] = uint16_t(block[2 * i] << 8 | block[2 * i + 1]);
    } else {
        std::memcpy(board.io_window.data() + window_image_start, block, settings_block_size);
    }
}

}  // namespace

uint16_t settings_checksum(const uint8_t* bytes, std::size_t length)
{
    // The upper 16 bits hold the CRC and the lower 16 feed data into it. Each byte enters at bits
    // 0-7 and reaches the CRC half only after 16 shifts.
    uint32_t r = 0xDEBDEB00u;
    auto shift8 = [&r] {
        for (int k = 0; k < 8; ++k)
            r = (r << 1) ^ (r & 0x80000000u ? 0x10210000u : 0u);
    };
    for (std::size_t i = 0; i < length; ++i) {
        r = (r & 0xFFFFFF00u) | bytes[i];
        shift8();
    }
    // Pushes the last byte from bits 8-15 into the CRC half; without this it would not count in
    // the result.
    shift8();
    return uint16_t(r >> 16);
}

uint8_t* find_settings_block(corvin& board)
{
    const std::size_t offset = settings_block_address - 0x400000;
    if (board.ram_a.size() < offset + settings_block_size)
        return nullptr;
    uint8_t* block = board.ram_a.data() + offset;
    if (std::memcmp(block, "KQ4B", 4) != 0)
        return nullptr;
    const uint16_t stored = uint16_t(block[checksum_offset] | block[checksum_offset + 1] << 8);
    return settings_checksum(block + data_offset, data_length) == stored ? block : nullptr;
}

int setting(corvin& board, int index)
{
    if (index < 0 || index >= int(settings.size()))
        return -1;
    const uint8_t* block = find_settings_block(board);
    if (!block)
        return -1;
    const setting_slot& s = settings[std::size_t(index)];
    // For setting 0 a stored 3 reads as 2, while a stored 0 gives -1 and fails the range test.
    const int value = int(block[s.offset]) - s.bias;
    return value >= 0 && value < s.count ? value : -1;
}

bool set_setting(corvin& board, int index, int value)
{
    if (index < 0 || index >= int(settings.size()))
        return false;
    const setting_slot& s = settings[std::size_t(index)];
    if (value < 0 || value >= s.count)
        return false;
    uint8_t* block = find_settings_block(board);
    if (!block)
        return false;
    block[s.offset] = uint8_t(value + s.bias);
    write_back(board, block);
    return true;
}

int64_t stored_value40(corvin& board)
{
    const uint8_t* block = find_settings_block(board);
    if (!block)
        return -1;
    // Byte 15 is the most significant. The result stays below 2^40, so it can't be confused with
    // the -1 for an invalid block.
    int64_t v = 0;
    for (int k = 0; k < 5; ++k)
        v = v << 8 | block[value40_offset + std::size_t(k)];
    return v;
}

bool set_stored_value40(corvin& board, uint64_t value)
{
    if (value >= (uint64_t(1) << 40))
        return false;
    uint8_t* block = find_settings_block(board);
    if (!block || stored_value40(board) == int64_t(value))
        return false;
    for (int k = 0; k < 5; ++k)
        block[value40_offset + std::size_t(k)] = uint8_t(value >> (8 * (4 - k)));
    write_back(board, block);
    return true;
}

void set_fill_layer3(corvin& board, bool on)
{
    if (const auto s = state_of(board))
        s->fill_layer3 = on;
}

void set_patches_off(corvin& board, bool on)
{
    if (const auto s = state_of(board))
        s->patches_off = on;
}

void set_object_capture(corvin& board, bool on)
{
    const auto s = state_of(board);
    if (!s)
        return;
    s->object_capture = on;
    // Turning capture on leaves the scene flag and the store as they are.
    if (!on) {
        s->capture_scene = false;
        s->capture_store = capture_store_t{};
    }
}

}  // namespace game::nbx
