/*
 * Applies the fight cheats: holding the round clock, refilling energy, cutting energy to one
 * point, and releasing the forced game flag. Each report first finds both players' records through
 * the game's pointer, and changes nothing in the fight until both can be read. Values are read
 * once at the start and the decisions rest on that snapshot. The clock hold is remembered in the
 * gameplay state between reports, so it can start on one and end on a later one.
 */
#include "game/brawlka/patches/cheats.h"

#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/state/gameplay_state.h"

#include <array>
#include <cstdio>
#include <optional>

namespace game::bk {

namespace {

constexpr uint8_t forced_bit = 0x01;
// 0xE00A bytes, just enough to hold offset 0xE009.
constexpr uint32_t forced_flag_ram_length = (game_flag_forced - ram_base) + 1;

// The two players' records, when the game has placed them.
struct players {
    // Filled in even when the records are not valid, so the report can print what the pointer
    // held.
    uint32_t first = 0;
    bool valid = false;
    std::array<int16_t, 2> energy{};
    std::array<uint32_t, 2> state{};
};

players find_players(const corvin& board)
{
    players p;
    p.first = ram_u32(board, player_record_pointer).value_or(0);
    // The fields lie before the record's address, the farthest 128 bytes back, so 0x400080 is the
    // lowest address whose state word still starts inside RAM. An unreadable pointer counts as 0
    // and stops here too.
    if (p.first < lowest_player_record)
        return p;
    for (int k = 0; k < 2; ++k) {
        const uint32_t record = p.first + player_record_stride * uint32_t(k);
        const std::optional<int16_t> energy = ram_i16(board, record - energy_back);
        const std::optional<uint32_t> word = ram_u32(board, record - fight_state_back);
        if (!energy || !word)
            return p;
        p.energy[std::size_t(k)] = *energy;
        p.state[std::size_t(k)] = *word;
    }
    p.valid = true;
    return p;
}

// The hold starts only when the clock reads exactly its start value in an undecided round, so
// switching the cheat on in mid-round waits for the next such reading. It ends when the clock runs
// out, the round is decided, or the clock rises above the start value.
void hold_clock(gameplay_state& state, const players& p)
{
    corvin& board = state.board;
    const int16_t c = ram_i16(board, round_clock_address).value_or(0);
    const bool decided = ((p.state[0] | p.state[1]) & round_decided) != 0;
    if (c == round_clock_start && !decided) {
        state.clock_hold = 1;
    } else if (state.clock_hold) {
        if (c <= 0 || decided) {
            state.clock_hold = 0;
            // Only ever shortens the clock of a decided round; a lower value stays.
            if (decided && c > decided_clock)
                put_ram_u16(board, round_clock_address, uint16_t(decided_clock));
        } else if (c > round_clock_start) {
            state.clock_hold = 0;
        }
    }
    // While held, a clock that has ticked to one below the start is put back to the start.
    if (state.clock_hold && c < round_clock_start)
        put_ram_u16(board, round_clock_address, uint16_t(round_clock_start));
}

void set_energy(gameplay_state& state, const players& p, uint32_t mask, uint8_t one_hit)
{
    const int16_t full = ram_i16(state.board, full_energy_address).value_or(0);
    // A full energy outside this range is not taken as a real maximum, and neither player is
    // changed.
    if (full <= 0 || full > most_full_energy)
        return;
    for (int k = 0; k < 2; ++k) {
        const uint32_t energy_address = p.first + player_record_stride * uint32_t(k) - energy_back;
        // Refilling wins over one-hit: with mask 1 and one_hit set, player 1 is filled and player
        // 2 drops from, say, 80 to 1. Energy of 1 or less is left alone, so a beaten player is not
        // brought back.
        if (mask & (1u << k))
            put_ram_u16(state.board, energy_address, uint16_t(full));
        else if (one_hit != 0 && p.energy[std::size_t(k)] > 1)
            put_ram_u16(state.board, energy_address, 1);
    }
}

}  // namespace

void set_force_e009_bit(gameplay_state& state, uint32_t value)
{
    const uint8_t old = state.force_e009_bit;
    state.force_e009_bit = uint8_t(value);
    corvin& board = state.board;
    // With an old value of 0 nothing was being held, so the game's own bit must not be touched.
    if (ram_size(board) < forced_flag_ram_length || uint8_t(value) == 1 || old == 0)
        return;
    // Released: the bit as the game would have it.
    const uint8_t flags = ram_u8(board, game_flag_forced).value_or(0);
    // The bit is set when flag a is above 2 or flag b is not zero. With a = 2, b = 0 and flags
    // 0x05, 0x04 is written.
    bool set;
    if (ram_u8(board, game_flag_a).value_or(0) > 2)
        set = true;
    else
        set = ram_u8(board, game_flag_b).value_or(0) != 0;
    put_ram_u8(board, game_flag_forced, uint8_t(set ? flags | forced_bit : flags & ~forced_bit));
}

void cheats_report(gameplay_state& state, uint32_t mask, uint32_t one_hit, uint32_t clock)
{
    const corvin& board = state.board;
    const players p = find_players(board);
    const int full = ram_i16(board, full_energy_address).value_or(0);
    const int c = ram_i16(board, round_clock_address).value_or(0);
    if (!p.valid) {
        // The counter lets each of the two messages out once: 1 after the not-placed one, 2 after
        // the placed one, which may also come first.
        if (state.cheat_reports == 0) {
            std::fprintf(stderr, "cheats: players at %06x%s, energy %d %d of %d, clock %d\n", p.first,
                         " (not set yet)", 0, 0, full, c);
            state.cheat_reports = 1;
        }
        return;
    }
    if (state.cheat_reports < 2) {
        std::fprintf(stderr, "cheats: players at %06x%s, energy %d %d of %d, clock %d\n", p.first, "", p.energy[0],
                     p.energy[1], full, c);
        state.cheat_reports = 2;
    }
    // Switching the clock cheat off forgets the hold, so switching it on again needs a fresh start
    // reading.
    if (uint8_t(clock) != 0)
        hold_clock(state, p);
    else
        state.clock_hold = 0;
    if (mask != 0 || uint8_t(one_hit) == 1)
        set_energy(state, p, mask, uint8_t(one_hit));
}

}  // namespace game::bk
