/*
 * Rewrites bytes of the loaded program image, each time only after the bytes found there pass a
 * test. The guarded four and the toggled byte are judged by their neighbours and their own present
 * value, the two ranges by a CRC-32. Only the CRC set keeps anything between calls:
 * prepare_crc_patches fills saved_rom_bytes in the state, and apply_rom_patches writes it back and
 * empties it, which lets the next prepare run.
 */
#include "game/brawlka/patches/rom_patches.h"

#include "core/board/corvin.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/patches/patch_digests.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/framework/program_image.h"

#include <zlib.h>

#include <array>

namespace game::bk {

namespace {

constexpr std::array<uint16_t, 4> guard_pattern{220, 200, 180, 160};
constexpr std::array<uint8_t, guarded_byte_count> guarded_defaults{75, 70, 65, 60};
constexpr uint32_t toggle_guard_word = 0x51F0F5F2;
constexpr uint8_t toggle_guard_byte = 0xFF;
constexpr int32_t guarded_divisor = 20;

// The words the table range takes when patched (then zeros to its end), and
// the byte the text range is filled with.
constexpr std::array<uint32_t, 3> table_range_words{0x20, 2, 14};
constexpr uint8_t text_fill = 0x20;

const std::vector<uint8_t>& image_of(const gameplay_state& state) { return state.board.roms.maincpu; }

// The guard of the four bytes: the pattern after them, and each of the four
// within its range.
bool guard_holds(const corvin& board)
{
    for (std::size_t i = 0; i < guard_pattern.size(); ++i)
        if (rom_u16(board, guard_pattern_address + 2 * i) != guard_pattern[i])
            return false;
    for (uint32_t i = 0; i < guarded_byte_count; ++i) {
        const std::optional<uint8_t> b = rom_u8(board, guarded_bytes_address + i);
        if (!b || *b < guarded_low || *b > guarded_high)
            return false;
    }
    return true;
}

}  // namespace

bool patch_if_crc(gameplay_state& state, uint64_t offset, uint32_t crc, std::span<const uint8_t> bytes)
{
    // The CRC below reads straight from the image's memory, so the range has to be known to lie
    // inside it first.
    if (!rom_holds(state.board, offset, bytes.size()))
        return false;
    const std::vector<uint8_t>& image = image_of(state);
    if (uint32_t(crc32(0, image.data() + offset, uInt(bytes.size()))) != crc)
        return false;
    return game::write_program_bytes(state.board, offset, bytes);
}

bool set_guarded_rom_bytes(gameplay_state& state, int32_t value)
{
    if (!guard_holds(state.board))
        return false;
    std::array<uint8_t, guarded_byte_count> next = guarded_defaults;
    // The division drops the remainder: values 500 to 5019 give bytes 25 to 250, which the guard
    // accepts again on the next call.
    if (value != 0)
        next.fill(uint8_t(value / guarded_divisor));
    return game::write_program_bytes(state.board, guarded_bytes_address, next);
}

bool toggle_program_byte(gameplay_state& state, bool on)
{
    if (rom_u32(state.board, toggled_byte_address + 1) != toggle_guard_word ||
        rom_u8(state.board, toggled_byte_address + 5) != toggle_guard_byte)
        return false;
    // The guard after this address has matched, so the image reaches past it and the plain index
    // stays in bounds.
    const uint8_t now = image_of(state)[toggled_byte_address];
    const uint8_t from = on ? toggled_off : toggled_on;
    if (now != from)
        return false;
    const uint8_t to = on ? toggled_on : toggled_off;
    return game::write_program_bytes(state.board, toggled_byte_address, std::span<const uint8_t>(&to, 1));
}

int prepare_crc_patches(gameplay_state& state)
{
    // A second save would record patched bytes as the earlier ones. Ranges are saved even when no
    // CRC matches, so after such a call too this answers 0 until apply_rom_patches has run.
    if (!state.saved_rom_bytes.empty())
        return 0;
    const std::vector<uint8_t>& image = image_of(state);
    for (const auto& [address, length] : {std::pair{table_range_address, table_range_length},
                                         std::pair{text_range_address, text_range_length}}) {
        if (rom_holds(state.board, address, length))
            state.saved_rom_bytes.push_back(
                {address, std::vector<uint8_t>(image.begin() + address, image.begin() + address + length)});
    }

    int patched = 0;
    std::array<uint8_t, table_range_length> table{};
    // Lowest byte first, so 0x20 is stored as 0x20, 0, 0, 0. The three words fill 12 of the 40
    // bytes and the rest stay zero.
    for (std::size_t i = 0; i < table_range_words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            table[4 * i + std::size_t(b)] = uint8_t(table_range_words[i] >> (8 * b));
    if (patch_if_crc(state, table_range_address, table_range_digest, table))
        ++patched;

    std::array<uint8_t, text_range_length> text{};
    text.fill(text_fill);
    if (patch_if_crc(state, text_range_address, text_range_digest, text))
        ++patched;
    return patched;
}

void apply_rom_patches(gameplay_state& state)
{
    // A range whose CRC did not match was saved too, and simply gets its own bytes again.
    for (const rom_patch& p : state.saved_rom_bytes)
        game::write_program_bytes(state.board, p.offset, p.bytes);
    state.saved_rom_bytes.clear();
}

}  // namespace game::bk
