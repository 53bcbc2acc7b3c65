/*
 * Answers reads and drawing calls that the game makes at known program addresses. The read rules
 * go by the program counter, and where one routine serves several callers also by the return
 * address on the stack, so the same word read from elsewhere keeps its value. Visibility tests are
 * only noted in the state, up to a limit, and never altered. The car functions read the car
 * records and the game's cell table directly, and stop the program on data that cannot be right.
 */
#include "game/kartova/hooks/read_hooks.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

// The largest value that is still positive when taken as a signed 32-bit number.
constexpr uint32_t unlimited_budget = 0x7FFFFFFF;

// Where the game reads its polygon budget: the scenery pass, and the
// object routine's two checks.
constexpr uint32_t budget_pc_scenery = 0xFF5E33;
constexpr uint32_t budget_pc_first = 0xFF848A;
constexpr uint32_t budget_pc_second = 0xFF84A2;
constexpr uint32_t scenery_caller = 0xFF846F;  // return address of the scenery pass

// Return addresses of the routines that draw objects with a detailed and a
// simple model.
constexpr std::array<uint32_t, 25> detail_callers{
    0xFFAB97, 0xFFB254, 0xFFB72C, 0xFFB81C, 0xFFB859, 0xFFC0A1, 0xFFC235, 0xFFC251, 0xFFCEC9,
    0xFFD19C, 0xFFD5D3, 0xFFD603, 0xFFD809, 0xFFD85A, 0xFFD9E8, 0xFFDA21, 0xFFDA67, 0xFFDB49,
    0xFFDB9A, 0xFFDBD5, 0xFFDDD4, 0xFFDDEB, 0xFFDE6E, 0xFFDEDC, 0xFFDF42,
};

// The game's two tables of course cells drawn this frame, one bit a cell.
constexpr uint32_t cells_table_a = 0x501AA0;
constexpr uint32_t cells_table_c = 0x501AC0;
constexpr uint32_t cells_table_bytes = 32;
constexpr uint32_t course_cells = 256;

// The visibility routine's call sites and the table each reads; the read
// itself is 15 bytes into the site.
struct visibility_site {
    uint32_t site;
    uint32_t table;
};
constexpr std::array<visibility_site, 11> visibility_sites{{
    {0xFFAAB5, cells_table_c},
    {0xFFB0DC, cells_table_c},
    {0xFFB66A, cells_table_c},
    {0xFFB75A, cells_table_c},
    {0xFFBF6C, cells_table_a},
    {0xFFC1A3, cells_table_a},
    {0xFFD0D3, cells_table_c},
    {0xFFD76B, cells_table_a},
    {0xFFD919, cells_table_a},
    {0xFFDAAB, cells_table_a},
    {0xFFDC3E, cells_table_c},
}};
constexpr uint32_t visibility_read_offset = 15;
constexpr int tested_record_register = 25;

constexpr uint32_t reference_flip_pc = 0xFE48DC;
constexpr uint32_t reference_flip_bit = 0x8000;

// Geometry words: the tyre wear, and the two distance tests that choose a
// simpler model (-1.0 never does).
constexpr uint32_t tyre_wear_pc = 0xFE907C;
constexpr uint32_t model_distance_pc_a = 0xFEFBF5;
constexpr uint32_t model_distance_pc_b = 0xFF0D3B;
constexpr uint32_t minus_one = 0xBF800000;

// Model descriptors live in the polygon ROM's window.
constexpr uint32_t descriptor_low = 0x200000, descriptor_high = 0x2FFFF8;
constexpr uint32_t rear_view_drawn = 2;
constexpr uint32_t rear_view_records = 9600;  // car records 0-15

// The main car routine and its caller when it draws the player's car.
constexpr uint32_t car_routine_pc = 0xFF8500;
constexpr uint32_t player_car_caller = 0xFEFB46;
constexpr uint8_t cockpit_view = 1;

constexpr int tracked_car_count = 8;
constexpr uint8_t scene_attract_race = 3;

bool tyre_wear_arcade()
{
    // Looked up once, at the first call, so a later change of the environment has no effect. Being
    // set is enough, even to an empty value.
    static const bool on = std::getenv("KV_TYRE_WEAR_ARCADE") != nullptr;
    return on;
}

bool reference_turn_on(const corvin& board) { return board.list_reference_on && !board.free_camera.on; }

bool in_descriptor_window(uint32_t d) { return d >= descriptor_low && d <= descriptor_high; }

// Picks the bit inside a word that the caller has already chosen: cell 37 is bit 5 of word 1.
bool cell_bit(uint32_t word, uint32_t cell) { return (word >> (cell % 32)) & 1; }

void note_visibility(corvin& board, gameplay_state& s, uint32_t pc, uint32_t address, uint32_t value)
{
    for (const visibility_site& v : visibility_sites) {
        // The site 0xFFAAB5, for example, reads its table at 0xFFAAC4.
        if (pc != v.site + visibility_read_offset)
            continue;
        if (address < v.table || address >= v.table + cells_table_bytes)
            return;
        const uint32_t record = board.cpu.m_regs[tested_record_register];
        const uint32_t cell = read16(board, record + car::course_cell);
        // The read counts only if it fetched the word that holds this record's own cell: cell 70
        // lies in word 2, so the address must be the table + 8. A cell of 256 or more has no bit
        // in the table.
        if (cell >= course_cells || address != v.table + 4 * (cell / 32))
            return;
        // Once the list is full, further tests are dropped, which bounds its growth.
        if (s.object_visibility.size() < max_visibility_reads)
            s.object_visibility.push_back({record, uint8_t(cell_bit(value, cell))});
        return;
    }
}

}  // namespace

uint32_t patch_read32(corvin& board, gameplay_state& s, uint32_t pc, uint32_t address, uint32_t value)
{
    if (address == polygon_budget_address) {
        // Without the arcade detail setting, the three budget reads are unlimited whoever called
        // the routine.
        if (!s.arcade_lod)
            return pc == budget_pc_scenery || pc == budget_pc_first || pc == budget_pc_second ? unlimited_budget
                                                                                              : value;
        // From here on the arcade detail setting is on: the scenery pass keeps the game's budget,
        // and only the object routine's checks can be lifted, for the longer draw distance or the
        // list reference.
        if (pc != budget_pc_first && pc != budget_pc_second)
            return value;
        if (!s.extended_draw_distance && !reference_turn_on(board))
            return value;
        // The object routine is shared, so its return address tells which object is being drawn.
        const uint32_t r = stack_word(board);
        if (std::find(detail_callers.begin(), detail_callers.end(), r) != detail_callers.end())
            return unlimited_budget;
        // Scenery is let through at the second check only, and only after this frame's
        // scenery-cell list has been noted.
        if (r == scenery_caller && pc == budget_pc_second && s.scenery_noted)
            return unlimited_budget;
        return value;
    }
    if (address >= cells_table_a && address <= patched_read32_range.high) {
        note_visibility(board, s, pc, address, value);
        return value;
    }
    // Inverts bit 15 of the value for this one instruction; the word in memory stays as it is.
    if (address == reference_flip_address && pc == reference_flip_pc && reference_turn_on(board))
        return value ^ reference_flip_bit;
    return value;
}

uint32_t patch_geometry_read(const gameplay_state& s, uint32_t pc, uint32_t value)
{
    if (pc == tyre_wear_pc)
        return s.no_tyre_wear && !tyre_wear_arcade() ? 0 : value;
    // Independent of the draw-distance option: only the arcade detail setting brings the game's
    // own distances back.
    if ((pc == model_distance_pc_a || pc == model_distance_pc_b) && !s.arcade_lod)
        return minus_one;
    return value;
}

void rear_view_remap(corvin& board, uint32_t tag, uint32_t& texture, uint32_t& polygon, uint32_t& size)
{
    // The subtraction is unsigned, so a tag below the first car record wraps to a huge number and
    // fails the same range test as one that is too high. The player's record is looked up last.
    if (read32(board, rear_view_address) != rear_view_drawn || tag - car_records > rear_view_records ||
        tag != player_record(board))
        return;
    const uint32_t d = read32(board, tag + car::model_descriptor);
    // The tag alone does not settle it: the polygon address must also be the first word of the
    // record's current model, so anything else drawn under the same tag is left alone.
    if (!in_descriptor_window(d) || polygon != read32(board, d))
        return;
    const uint32_t b = read32(board, tag + car::body_descriptor);
    // By now the object is known to be the player's car, so a body descriptor outside the window
    // means broken data and ends the program instead of being followed.
    if (!in_descriptor_window(b)) {
        std::fprintf(stderr, "KV rear view: invalid player body descriptor %08x\n", b);
        std::abort();
    }
    polygon = read32(board, b);
    texture = read32(board, b + 4);
    size = 0;
}

// The tag by itself would match wherever the record is used, so the program counter must also be
// at the start of the car routine and the stack must hold the player-car caller's return address.
// In the cockpit view no record qualifies.
bool is_player_reference_record(corvin& board, uint32_t tag)
{
    return read8(board, view_address) != cockpit_view && tag == player_record(board) &&
           board.cpu.PC() == car_routine_pc && stack_word(board) == player_car_caller;
}

// The tag only decides whether to answer: a record among the first eight cars, in one of the two
// race scenes, brings the whole list and not just that car. Other tags give an empty list.
std::vector<tracked_object> tracked_cars(corvin& board, uint32_t tag)
{
    std::vector<tracked_object> cars;
    const int slot = car_slot_of_record(tag);
    const uint8_t sc = board.scene_byte();
    if (slot < 1 || slot > tracked_car_count || (sc != scene_attract_race && sc != scene_race))
        return cars;
    for (int n = 0; n < tracked_car_count; ++n) {
        const uint32_t record = car_record(n);
        if (!(read32(board, record) & car::taking_part))
            continue;
        const uint32_t cell = read16(board, record + car::course_cell);
        // Keeps the table lookup below within its eight words.
        if (cell >= course_cells) {
            std::fprintf(stderr, "KV car visibility: invalid course cell %u for record %06x\n", cell, record);
            std::abort();
        }
        tracked_object car;
        car.record = record;
        car.position[0] = read_float(board, record + car::x);
        car.position[1] = read_float(board, record + car::y);
        car.position[2] = read_float(board, record + car::z);
        if (!std::isfinite(car.position[0]) || !std::isfinite(car.position[1]) || !std::isfinite(car.position[2])) {
            std::fprintf(stderr, "KV car visibility: non-finite position for record %06x\n", record);
            std::abort();
        }
        // A clear bit means hidden. Cell 100, for example, is bit 4 of word 3, read at the table +
        // 12.
        car.hidden = !cell_bit(read32(board, cells_table_c + 4 * (cell / 32)), cell);
        cars.push_back(car);
    }
    return cars;
}

}  // namespace game::kv
