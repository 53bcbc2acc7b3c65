#pragma once

// The builder's checked access to the program image and RAM (inside the
// builder only). Reads of what does not fit give 0 or nothing; writes that do
// not fit are skipped. Writes go through the framework's program writer.

#include "core/board/corvin.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/framework/byte_image.h"
#include "game/framework/program_image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace game::bk::detail {

// The image as far as it was loaded: `image_has` before any use of `image`.
inline const std::vector<uint8_t>& image(const gameplay_state& s) { return s.board.roms.maincpu; }
inline std::size_t image_size(const gameplay_state& s) { return rom_size(s.board); }
inline bool image_has(const gameplay_state& s, uint64_t offset, uint64_t length)
{
    return rom_holds(s.board, offset, length);
}
inline uint32_t r32(const gameplay_state& s, uint64_t a) { return rom_u32(s.board, a).value_or(0); }
inline uint8_t r8(const gameplay_state& s, uint64_t a) { return rom_u8(s.board, a).value_or(0); }

// Writes program bytes, noting first what each byte in the builder's
// window held before the builder touched it.
inline void wbytes(gameplay_state& s, uint64_t a, std::span<const uint8_t> bytes)
{
    const std::vector<uint8_t>& img = image(s);
    if (!image_has(s, a, bytes.size()))
        return;
    if (s.journal_taken.empty()) {
        s.journal_taken.assign(journal_end - journal_first, false);
        s.journal_bytes.assign(journal_end - journal_first, 0);
    }
    for (uint64_t i = 0; i < bytes.size(); ++i) {
        const uint64_t x = a + i;
        if (x < journal_first || x >= journal_end || s.journal_taken[x - journal_first])
            continue;
        s.journal_taken[x - journal_first] = true;
        s.journal_bytes[x - journal_first] = img[x];
    }
    game::write_program_bytes(s.board, a, bytes);
}

// Once the builder, the stance mode and the roster are all off, puts back
// every program byte they changed and forgets the journal.
void restore_program_when_idle(gameplay_state& s);
inline void w8(gameplay_state& s, uint64_t a, uint8_t v) { wbytes(s, a, std::span<const uint8_t>(&v, 1)); }
inline void w32(gameplay_state& s, uint64_t a, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    wbytes(s, a, b);
}
inline void fill(gameplay_state& s, uint64_t a, std::size_t n, uint8_t v)
{
    const std::vector<uint8_t> bytes(n, v);
    wbytes(s, a, bytes);
}

// A u32 in 0xNNxxxx: bits 16-23 are NN and bits 24-31 clear.
inline bool in_bank(uint32_t v, uint32_t nn) { return (v >> 16) == nn; }
inline bool part_pointer(uint32_t v) { return in_bank(v, 0x2D); }

inline uint32_t le32(const record_bytes& r, std::size_t at)
{
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24;
}

// RAM by main-CPU address.
inline std::size_t ram_length(const gameplay_state& s) { return s.board.ram_a.size(); }
inline uint8_t ram8(const gameplay_state& s, uint32_t a) { return ram_u8(s.board, a).value_or(0); }
inline uint32_t ram32(const gameplay_state& s, uint32_t a) { return ram_u32(s.board, a).value_or(0); }

// Per player: model record, character byte, select index, state byte, cursor.
inline uint32_t player_model_address(int p) { return 0x4006B0 + 0x1800 * uint32_t(p); }
inline uint32_t player_character_address(int p) { return 0x4006B4 + 0x1800 * uint32_t(p); }
inline uint32_t player_select_address(int p) { return 0x4006B5 + 0x1800 * uint32_t(p); }
inline uint8_t player_state(const gameplay_state& s, int p) { return ram8(s, player_state_byte(p)); }
inline bool playing_now(const gameplay_state& s, int p) { return (player_state(s, p) & 0x08) != 0; }

}  // namespace game::bk::detail
