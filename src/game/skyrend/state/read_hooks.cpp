/*
 * Replaces the values of certain game reads, chosen by the program counter that makes them. The
 * geometry rule swaps one word and touches nothing else. The 16-bit hook matches program counter,
 * cheat flag and address, then checks that the aircraft is the current player's; on its hit-table
 * and magazine paths it also writes to the board. Reads that do not match get their own value
 * back. A separate lookup hands out a bank's stored camera while it is recent.
 */
#include "game/skyrend/state/read_hooks.h"

#include "core/board/corvin.h"
#include "game/framework/bus.h"
#include "game/framework/data_fault.h"

#include <algorithm>
#include <array>

namespace game::skyrend {

namespace {

// Where the game reads the player's damage and the magazine.
constexpr uint32_t damage_x_pc = 0x1FB9C;
constexpr uint32_t damage_y_pc = 0x1FBA1;
constexpr uint32_t hit_table_pc = 0x1F142;
constexpr uint32_t magazine_pc = 0x1FD6F;
constexpr uint32_t hit_table_first = 0x502B00;
constexpr uint32_t hit_table_last = 0x522AFE;
constexpr uint32_t magazine_table = 0x1FEB18;  // a pointer per aircraft type

// Aircraft record fields.
constexpr uint32_t hit_index_field = 0x4C;
constexpr uint32_t flags_field = 0x50;
constexpr uint32_t type_field = 0x54;
constexpr uint32_t magazine_field = 0xEA;
constexpr uint32_t state_field = 0xF8;
constexpr uint32_t damage_x_field = 0xB8;
constexpr uint32_t damage_y_field = 0xBC;

// The routines of being hit and going down that the cheat turns back into
// the two routines of flying on.
constexpr std::array<uint32_t, 4> hit_states_a{0x2A9B5, 0x2A9F7, 0x2AA38, 0x2AB62};
constexpr uint32_t flying_state_a = 0x2A90A;
constexpr std::array<uint32_t, 5> hit_states_b{0x2C211, 0x2C24F, 0x2C285, 0x2C2C2, 0x2C382};
constexpr uint32_t flying_state_b = 0x2C1A4;

uint32_t reg(const corvin& board, int n) { return board.cpu.m_regs[n]; }

// Both tests are needed: the record must be one of the two player records and also the one the
// game now points to, so the cheats leave other aircraft alone.
bool is_current_player(corvin& board, uint32_t record)
{
    return (record == player_records[0] || record == player_records[1]) &&
           record == game::read32(board, current_player_address);
}

uint16_t hit_table_read(corvin& board, uint32_t record, uint32_t address, uint16_t value)
{
    // Entries are two bytes each, so index 3 is at 0x502B06. A read of another aircraft's entry
    // passes through unchanged.
    const uint32_t entry = hit_table_first + 2 * uint32_t(game::read16(board, record + hit_index_field));
    if (address != entry)
        return value;
    // The entry is cleared in memory as well as in the returned value, so a later read does not
    // find the same hit.
    board.write16(entry, 0);
    const uint32_t state = game::read32(board, record + state_field);
    uint32_t flying;
    if (std::find(hit_states_a.begin(), hit_states_a.end(), state) != hit_states_a.end())
        flying = flying_state_a;
    else if (std::find(hit_states_b.begin(), hit_states_b.end(), state) != hit_states_b.end())
        flying = flying_state_b;
    else
        return 0;
    board.write32(record + state_field, flying);
    // Along with the routine, flag bit 13 and the fields below are reset, so the record does not
    // keep them from the hit state.
    board.write32(record + flags_field, game::read32(board, record + flags_field) & ~(1u << 13));
    for (uint32_t k = 0x70; k <= 0x74; ++k)
        board.write8(record + k, 0);
    board.write16(record + 0xF6, 0);
    board.write8(record + 0x9A, 0);
    board.write8(record + 0x9B, 0);
    return 0;
}

uint16_t magazine_read(corvin& board, fault_log& faults, uint32_t record, uint32_t address, uint16_t value)
{
    const uint8_t type = game::read8(board, record + type_field);
    const uint32_t entry = game::read32(board, magazine_table + 4 * uint32_t(type));
    // Read as signed, so bytes from 0x80 up turn negative and are refused together with 0; 1 to
    // 127 are usable.
    const int8_t size = int8_t(game::read8(board, entry + 2));
    if (size <= 0) {
        // Thrown and caught on the spot to give the fault log a data_fault, while the read itself
        // carries on with the game's own value.
        try {
            game::fail("Skyrend: invalid missile magazine size %u at %08x", unsigned(uint8_t(size)), entry);
        } catch (const data_fault& f) {
            faults.note(f, "the magazine is not refilled");
        }
        return value;
    }
    // The refill goes into memory and into this read alike, so both show the full size at once.
    board.write8(address, uint8_t(size));
    return uint16_t(size);
}

}  // namespace

uint32_t geometry_word_rule(bool patch_off, uint32_t pc, uint32_t value)
{
    return !patch_off && pc == far_clip_read_pc ? far_clip_value : value;
}

uint32_t patch_geometry_read(const gameplay_state& s, uint32_t pc, uint32_t value)
{
    return geometry_word_rule(s.geometry_patch_off != 0, pc, value);
}

uint16_t missile_magazine_read16(corvin& board, gameplay_state& s, fault_log& faults, uint32_t pc,
                                 uint32_t address, uint16_t value)
{
    const bool no_damage = (s.cheats & cheat_no_damage) != 0;
    const bool missiles = (s.cheats & cheat_missiles) != 0;
    // The damage the game is about to add comes out of the read it adds to.
    if (pc == damage_x_pc || pc == damage_y_pc) {
        const uint32_t r0 = reg(board, 0);
        const bool x = pc == damage_x_pc;
        // The register holds the amount about to be added, so taking it off first cancels the sum:
        // 100 with 20 to come reads as 80, and the game arrives at 100 again. The 16-bit wrap
        // keeps this true when the amount exceeds the value.
        if (no_damage && address == r0 + (x ? damage_x_field : damage_y_field) && is_current_player(board, r0))
            return uint16_t(value - uint16_t(reg(board, x ? 15 : 17)));
        return value;
    }
    const uint32_t r24 = reg(board, 24);
    const bool hit = no_damage && pc == hit_table_pc && address >= hit_table_first && address <= hit_table_last;
    const bool magazine = !hit && missiles && pc == magazine_pc && address == r24 + magazine_field;
    // The player test reads board memory, so it runs only after a program counter and address have
    // matched.
    if ((!hit && !magazine) || !is_current_player(board, r24))
        return value;
    return hit ? hit_table_read(board, r24, address, value) : magazine_read(board, faults, r24, address, value);
}

std::optional<camera_matrix> recent_bank_camera(const corvin& board, const gameplay_state& s, int bank)
{
    if (bank < 0 || bank > 1)
        return std::nullopt;
    const bank_camera_record& c = s.bank_cameras[std::size_t(bank)];
    // A camera up to two frames old is accepted: stored at frame 100, it serves through 102. The
    // difference is unsigned, so a stored frame ahead of the board's count becomes huge and is
    // refused.
    if (board.frame_count - c.frame > 2 || !c.valid)
        return std::nullopt;
    return c.matrix;
}

}  // namespace game::skyrend
