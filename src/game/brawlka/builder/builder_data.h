#pragma once

// The game's constants the builder works from (inside the builder only).

#include <array>
#include <cstdint>
#include <string_view>

namespace game::bk::detail {

// The cast: every model record with the name of its character (two records
// per character, one for QUESSA, three extras that are no fighters).
struct cast_name {
    uint32_t record;
    std::string_view name;
};
inline constexpr std::array<cast_name, 26> cast_names{{
    {0xFD2F45, "HOSK"},   {0xFD46CD, "HOSK"},   {0xFD30BB, "DORAN"},  {0xFD49B9, "DORAN"},  {0xFD3231, "NYMRO"},
    {0xFD454F, "NYMRO"},  {0xFD33AF, "ULVEN"},  {0xFD4843, "ULVEN"},  {0xFD3525, "BRANN"},  {0xFD4B2F, "BRANN"},
    {0xFD369B, "QUESSA"}, {0xFD3811, "MILVA"},  {0xFD43D9, "MILVA"},  {0xFD3987, "TOVA"},   {0xFD40E5, "TOVA"},
    {0xFD3B05, "OSTOR"},  {0xFD4263, "OSTOR"},  {0xFD3C7B, "OSTO"},   {0xFD4CA5, "OSTO"},   {0xFD3DF9, "ZHARIM"},
    {0xFD4E23, "ZHARIM"}, {0xFD3F6F, "RENKO"},  {0xFD4F99, "RENKO"},  {0xFD510F, "KORVEL"}, {0xFD5285, "SCORE"},
    {0xFD53FB, "MAVRE"},
}};

// The extra characters by kind 1..7 (index 0 unused): the record for
// RENKO's first record and the one for every other.
struct extra_pair {
    uint32_t first;
    uint32_t second;
};
inline constexpr std::array<extra_pair, 8> extra_records{{
    {0, 0},
    {0xFD33AF, 0xFD4843},  // ULVEN
    {0xFD3C7B, 0xFD4CA5},  // OSTO
    {0xFD3DF9, 0xFD4E23},  // ZHARIM
    {0xFD510F, 0xFD510F},  // KORVEL
    {0xFD5285, 0xFD5285},  // SCORE
    {0xFD53FB, 0xFD53FB},  // MAVRE
    {0xFD369B, 0xFD369B},  // QUESSA
}};

inline constexpr uint32_t quessa_record = 0xFD369B;

// Game tables in the program image.
inline constexpr uint32_t character_table = 0xFD2E8F;  // 26 u32 records
inline constexpr uint32_t select_table = 0xFD2F1B;     // 18 character indices
inline constexpr uint32_t fighter_table = 0xFDB820;    // 12 u32 pointers
inline constexpr uint32_t fighter_default = 0xFDB844;  // entry 9
inline constexpr uint32_t moves_list = 0xFF5F6F;       // 10 u32 moves tables
inline constexpr uint32_t strand_table_game = 0xFDA917;
inline constexpr uint32_t attach_table = 0xFD2B33;
inline constexpr uint32_t preset_record = 0xFD278B;
inline constexpr uint32_t fighter_byte = 0xFD0524;

// The builder's scratch area and what lies in it.
inline constexpr uint32_t scratch_first = 0xF80000;
inline constexpr uint32_t scratch_end = 0xFC0000;
inline constexpr uint32_t strand_table_built = 0xF80800;
inline constexpr uint32_t fighter_index_per_id = 0xF80A00;
inline constexpr uint32_t moves_number_per_id = 0xF80B00;
inline constexpr uint32_t fighter_entry_per_id = 0xF80C00;
inline constexpr uint32_t made_moves = 0xF81000;     // + 0x300 per record position
inline constexpr uint32_t made_entries = 0xF88000;   // + 0x160 per record position
inline constexpr uint32_t special_per_id = 0xF90000; // + 256 per special slot

// Places in the game's program that treat one fighter specially: the code
// address, the fighter index, a moves-table slot (flag 0) or fighter-table
// entry (flag 1).
struct special_slot {
    uint32_t code;
    uint32_t fighter;
    uint32_t position;
    uint8_t flag;
};
inline constexpr std::array<special_slot, 6> special_slots{{
    {0xFE9D24, 0x0B, 0x94, 0},
    {0xFE9DA3, 2, 0x82, 0},
    {0xFE9E6B, 2, 0x9E, 0},
    {0xFEA423, 2, 0x7F, 0},
    {0xFE9255, 8, 0x81, 0},
    {0xFE94F3, 8, 0x22, 1},
}};

}  // namespace game::bk::detail
