/*
 * Finds the scenery records that one pass over a display-list bank left out and returns them as
 * extra objects. Writes from two program counters note the records drawn, keyed by bank, and the
 * write at the pass end compares those notes with the scene's grid tables. The first write from
 * scenery_pc_b also saves its list word and record, because the added objects are placed relative
 * to that record and at that list position. The pass end clears the notes, so the next pass over
 * the bank starts empty.
 */
#include "core/board/corvin.h"
#include "game/framework/bus.h"
#include "game/framework/data_fault.h"
#include "game/skyrend/scenery/interpolation.h"
#include "game/skyrend/scenery/rom_guard.h"

#include <cmath>

namespace game::skyrend {

namespace {

// The game's scenery writers and the end of its scenery pass.
constexpr uint32_t scenery_pc_a = 0x2FE99;
constexpr uint32_t scenery_pc_b = 0x2FF79;  // the writer of the pass's reference record
constexpr uint32_t pass_end_pc = 0x2FDF4;

// Scenery nodes in work RAM, each 6 bytes past its record pointer.
constexpr uint32_t node_first = 0x40C106;
constexpr uint32_t node_last = 0x40F000;

// The scene's grid tables, from the scene record in register 25.
constexpr uint32_t grid_pointers_field = 0x734C;
constexpr uint32_t grid_counts_field = 0x7350;
constexpr uint32_t type_table_field = 0x7354;
constexpr int grid_cells = 256;

// A record holds three position floats at bytes 0, 4 and 8 and its type word at byte 16.
constexpr uint32_t record_bytes = 28;
constexpr uint32_t record_type = 16;
constexpr uint32_t model_descriptors = 0x271484;  // 16 bytes per model number
constexpr uint32_t highest_type = 255;

// The range check must come before bank_of, whose result indexes a two-element array: 0x612340
// gives bank 1, while an address past the lists would give an index of 2 or more.
uint32_t scenery_cursor(corvin& board)
{
    const uint32_t cursor = board.cpu.m_regs[14];
    if (!in_lists(cursor))
        game::fail("Skyrend draw distance: invalid scenery display-list cursor %08x", cursor);
    return cursor;
}

std::vector<game::extra_object> top_up(corvin& board, const scenery_bank& bank)
{
    const uint32_t scene = board.cpu.m_regs[25];
    // Both stored pointers aim at entry 128 of their tables. Going back 128 four-byte pointers
    // (512 bytes) and 128 one-byte counts (128 bytes) gives entry 0, so k can run from 0 to 255.
    const uint32_t pointers = game::read_u32(board, scene + grid_pointers_field) - 512;
    const uint32_t counts = game::read_u32(board, scene + grid_counts_field) - 128;
    const uint32_t types = game::read_u32(board, scene + type_table_field);
    check_scenery_rom_range(pointers, 4 * grid_cells);
    check_scenery_rom_range(counts, grid_cells);
    float q[3];
    for (uint32_t j = 0; j < 3; ++j)
        q[j] = scenery_rom_float(board, bank.reference_record + 4 * j);

    std::vector<game::extra_object> objects;
    for (uint32_t k = 0; k < grid_cells; ++k) {
        const uint32_t n = game::read8(board, counts + k);
        // An empty cell is skipped before its pointer is read, so that pointer may hold anything.
        if (n == 0)
            continue;
        const uint32_t base = check_scenery_rom_address(board, pointers + 4 * k);
        check_scenery_rom_range(base, n * record_bytes);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t r = base + record_bytes * i;
            // Both sides use the record's ROM address: the pass inserts it as read from the node,
            // and here it is rebuilt from the cell's base.
            if (bank.drawn_records.count(r))
                continue;
            const uint32_t type = check_scenery_rom_address(board, r + record_type);
            if (type > highest_type)
                game::fail("Skyrend draw distance: invalid scenery type %08x", type);
            const uint32_t header = check_scenery_rom_address(board, types + 16 * type + 4);
            check_scenery_rom_range(header, 4);
            const uint32_t model = game::read_u16(board, header + 2);
            // The model number is a full 16 bits, and a large one lands past the ROM's end, hence
            // the check below. Model 2 gives 0x2714A4.
            const uint32_t descriptor = model_descriptors + 16 * model;
            check_scenery_rom_range(descriptor, 12);
            float d[3];
            for (uint32_t j = 0; j < 3; ++j)
                d[j] = scenery_rom_float(board, r + 4 * j) - q[j];
            if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2]))
                game::fail("Skyrend draw distance: non-finite scenery position %08x", r);

            game::extra_object o;
            o.texture = check_scenery_rom_address(board, descriptor);
            o.polygon = check_scenery_rom_address(board, descriptor + 4);
            o.size = check_scenery_rom_address(board, descriptor + 8);
            o.tag = r;
            // Placed relative to the list's matrix where the game drew the
            // reference record.
            o.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, d[0], d[1], d[2]};
            o.has_matrix = 1;
            o.brightness = 1.0f;
            o.key = r;
            objects.push_back(o);
        }
    }
    return objects;
}

}  // namespace

std::vector<game::extra_object> draw_distance_scenery(corvin& board, gameplay_state& s, uint32_t& list_word)
{
    if (list_word & 1)
        return {};
    const uint32_t pc = board.cpu.PC();
    if (pc == scenery_pc_a || pc == scenery_pc_b) {
        scenery_bank& bank = s.scenery_banks[std::size_t(bank_of(scenery_cursor(board)))];
        // The switch is sampled once per pass and held until the bank is cleared. If it took
        // effect halfway, the records drawn earlier would be missing from the notes and would be
        // added a second time.
        if (!bank.seen) {
            bank.seen = 1;
            bank.enabled = s.draw_distance_on;
        }
        if (!bank.enabled)
            return {};
        const uint32_t node = board.cpu.m_regs[21];
        if (node < node_first || node > node_last)
            game::fail("Skyrend draw distance: invalid scenery node %08x", node);
        const uint32_t record = game::read_u32(board, node - 6);
        check_scenery_rom_range(record, record_bytes);
        bank.drawn_records.insert(record);
        // Only the first scenery_pc_b write of a pass arms the bank; later ones just add their
        // record.
        if (pc == scenery_pc_b && !bank.armed) {
            bank.armed = 1;
            bank.saved_list_word = list_word;
            bank.reference_record = record;
        }
        return {};
    }
    if (pc != pass_end_pc)
        return {};
    scenery_bank& bank = s.scenery_banks[std::size_t(bank_of(scenery_cursor(board)))];
    // Without a reference record there is no position to measure from, so the pass adds nothing.
    if (!bank.armed || !bank.enabled) {
        if (bank.armed)
            list_word = bank.saved_list_word;
        bank.clear();
        return {};
    }
    const uint32_t written = list_word;
    list_word = bank.saved_list_word;
    std::vector<game::extra_object> objects;
    try {
        objects = top_up(board, bank);
    } catch (const data_fault&) {
        // The caller shares this word and goes on after the fault, so the value it passed in is
        // put back before rethrowing.
        list_word = written;
        bank.clear();
        throw;
    }
    bank.clear();
    return objects;
}

}  // namespace game::skyrend
