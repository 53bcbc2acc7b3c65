#pragma once

// Where Brawlka keeps what its hooks read and write, and how they reach it.
// Game memory is little-endian and often unaligned. Every access is tested
// against the memory that holds it: the 64 KiB RAM at 0x400000, work RAM at
// 0x500000, or the program image (indexed by main-CPU address, reaching past
// 16 MiB through the bank window, as long as it was loaded). What does not fit is absent: a read gives
// nothing and a write is skipped, so odd data in the game can never make a
// hook reach past the board's memories.

#include <cstddef>
#include <cstdint>
#include <optional>

class corvin;

namespace game::bk {

inline constexpr uint32_t ram_base = 0x400000;
inline constexpr uint32_t work_ram_base = 0x500000;

// The players' blocks in RAM, 128 bytes apart: the state byte (bit 3 in
// play; bits 4 and 7 tell the select screen's steps) and the select
// cursor (0 to 8, 0 the leftmost place).
inline constexpr uint32_t player_state_address = 0x407483;
inline constexpr uint32_t player_cursor_address = 0x40749C;
inline constexpr uint32_t player_block_stride = 0x80;
inline constexpr uint8_t player_in_play = 0x08;
inline constexpr uint8_t player_flag_bit = 0x10;

// Game flags; bit 0 of the third is the bit a tool may hold set.
inline constexpr uint32_t game_flag_a = 0x40E007;
inline constexpr uint32_t game_flag_b = 0x40E008;
inline constexpr uint32_t game_flag_forced = 0x40E009;

// The fight: the address of player 1's record (player 2's lies 0x1800
// further), and in each record, counted back from that address, the energy
// (i16) and the state word (bit 27: the round is decided).
inline constexpr uint32_t player_record_pointer = 0x50130C;
inline constexpr uint32_t player_record_stride = 0x1800;
inline constexpr uint32_t lowest_player_record = 0x400080;
inline constexpr uint32_t energy_back = 46;
inline constexpr uint32_t fight_state_back = 128;
inline constexpr uint32_t round_decided = 0x08000000;
inline constexpr uint32_t full_energy_address = 0x501186;  // i16
inline constexpr uint32_t round_clock_address = 0x501285;  // i16

// The RAM at 0x400000 as the board holds it: its length in bytes.
std::size_t ram_size(const corvin& board);

// RAM and work RAM by main-CPU address.
std::optional<uint8_t> ram_u8(const corvin& board, uint32_t address);
std::optional<uint16_t> ram_u16(const corvin& board, uint32_t address);
std::optional<int16_t> ram_i16(const corvin& board, uint32_t address);
std::optional<uint32_t> ram_u32(const corvin& board, uint32_t address);
std::optional<float> ram_float(const corvin& board, uint32_t address);
bool put_ram_u8(corvin& board, uint32_t address, uint8_t value);
bool put_ram_u16(corvin& board, uint32_t address, uint16_t value);

// The program image by main-CPU address, as far as it was loaded: the
// padding the board adds up to the memory map's reach is not the game's.
// `rom_view` is for code that reads many values in a row: it looks the
// loaded length up once, when it is made, and tests each read against it in
// line. It stays valid while the image keeps its storage (program writes
// change bytes, never the image's length).
struct rom_view {
    explicit rom_view(const corvin& board);

    bool holds(uint64_t address, uint64_t length) const { return address <= size && length <= size - address; }
    std::optional<uint8_t> u8(uint64_t address) const
    {
        if (!holds(address, 1))
            return std::nullopt;
        return bytes[address];
    }
    std::optional<uint16_t> u16(uint64_t address) const
    {
        if (!holds(address, 2))
            return std::nullopt;
        return uint16_t(bytes[address] | bytes[address + 1] << 8);
    }
    std::optional<uint32_t> u32(uint64_t address) const
    {
        if (!holds(address, 4))
            return std::nullopt;
        const uint8_t* p = bytes + address;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    const uint8_t* bytes;
    std::size_t size;
};

std::size_t rom_size(const corvin& board);
bool rom_holds(const corvin& board, uint64_t address, uint64_t length);
std::optional<uint8_t> rom_u8(const corvin& board, uint64_t address);
std::optional<uint16_t> rom_u16(const corvin& board, uint64_t address);
std::optional<uint32_t> rom_u32(const corvin& board, uint64_t address);

// A player's (0 or 1) state byte and select cursor.
inline uint32_t player_state_byte(int player) { return player_state_address + player_block_stride * uint32_t(player); }
inline uint32_t player_cursor_byte(int player) { return player_cursor_address + player_block_stride * uint32_t(player); }

}  // namespace game::bk
