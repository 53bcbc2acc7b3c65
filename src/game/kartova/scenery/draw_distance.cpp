/*
 * Adds to the frame the scenery, cars and trackside objects that the game itself leaves out. It
 * works in two steps tied to fixed instructions of the game: when the game writes its cell count,
 * the listed cells and those around the camera are noted in the state, and when its scenery is
 * done, the missing objects are built from RAM and ROM. `scenery_noted` links the steps, so a note
 * serves one drawing at most. Invalid data raises a fault that is logged and leaves that frame
 * without any additions.
 */
#include "game/kartova/scenery/draw_distance.h"

#include "core/board/corvin.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace game::kv {

namespace {

// The game's scenery pass writes the cell count at this instruction, the
// camera cell in R21; it writes the list record after its scenery at the
// second, from the routine that returns to the third, the anchor cell in R22.
constexpr uint32_t scenery_count_pc = 0xFF7DC5;
constexpr uint32_t scenery_done_pc = 0xFF8500;
constexpr uint32_t scenery_done_return = 0xFF846F;
constexpr int camera_cell_register = 21;
constexpr int anchor_cell_register = 22;

constexpr uint32_t scenery_table_address = 0x501948;  // ROM address of 256 words: each cell's records
constexpr uint32_t polygon_count_address = 0x5011A0;
constexpr uint32_t trackside_base_address = 0x501358;
constexpr uint32_t trackside_end_address = 0x501368;
constexpr uint32_t arcade_trackside_start = 0x407900;
constexpr uint32_t animated_switch_address = 0x501A35;

constexpr uint32_t scenery_record_size = 12;
// In bytes: 0xC000 is 4096 records of 12 bytes.
constexpr uint32_t longest_scenery_walk = 0xC000;
constexpr uint32_t camera_reach = 2;
constexpr uint32_t car_distant_model = 168;
constexpr uint32_t cow_models = 0xFD9503;

constexpr uint8_t scene_between_games = 3;

const char* const skipped = "the far scenery and cars are left out for this frame";

// The format has to take the cell first and the record second.
uint32_t cell_field(corvin& board, uint32_t record, const char* format)
{
    const uint32_t c = read16(board, record + car::course_cell);
    if (c >= course_cell_count)
        fail(format, c, record);
    return c;
}

bool camera_cell(const gameplay_state& s, uint32_t c) { return (s.camera_cells[c / 32] >> (c % 32)) & 1; }

// The game draws the objects of cell c itself.
bool game_draws_cell(corvin& board, uint32_t c)
{
    // One bit per cell, 32 cells to a word: cell 70 is bit 6 of the word at offset 8.
    return (read32_unhooked(board, drawn_cells_table + 4 * (c / 32)) >> (c % 32)) & 1;
}

bool taking_part(corvin& board, uint32_t record) { return read32(board, record) & car::taking_part; }

struct frame_walk {
    corvin& board;
    gameplay_state& s;
    std::vector<game::extra_object>& out;

    // With the extended distance every cell counts; without it, only the cells around the camera.
    bool wanted(uint32_t c) const { return s.extended_draw_distance || camera_cell(s, c); }

    // Walks the scenery records of cell c; `add` is called for each record's
    // (polygon, texture, polygon count).
    template <class F>
    void walk_cell(uint32_t table, uint32_t c, F&& add)
    {
        const uint32_t first = read_scenery_rom32(board, table + 4 * c, 4);
        // Both values stand for a cell without scenery.
        if (first == 0 || first == 0xFFFFFFFF)
            return;
        for (uint32_t off = 0;; off += scenery_record_size) {
            if (off >= longest_scenery_walk)
                fail("KV draw distance: unterminated scenery cell %d", int(c));
            // Checks the range of the whole 12-byte record but returns only its first word, the
            // polygon, where zero ends the list.
            const uint32_t polygon = read_scenery_rom32(board, first + off, scenery_record_size);
            if (polygon == 0)
                return;
            if (polygon >= polygon_rom_words(board))
                fail("KV draw distance: invalid scenery polygon %08x in cell %d", polygon, int(c));
            add(polygon, read_scenery_rom32(board, first + off + 4, 4), read_scenery_rom32(board, first + off + 8, 4));
        }
    }

    void scenery()
    {
        const uint32_t table = read32(board, scenery_table_address);
        // Checks the whole table at once, so a bad table address fails before any cell is walked.
        read_scenery_rom32(board, table, 4 * course_cell_count);
        // The game's own values: the read hooks change the budget only for the
        // game's code.
        uint32_t count = read32_unhooked(board, polygon_count_address);
        const uint32_t budget = read32_unhooked(board, polygon_budget_address);
        std::array<uint8_t, course_cell_count> drawn{};
        const uint32_t listed = std::min<uint32_t>(board.work_ram[scenery_count_address - 0x500000], max_scenery_cells);
        for (uint32_t i = 0; i < listed; ++i) {
            // Repeats the budget rule to find which listed cells get drawn. The first cell always
            // counts; with a budget of 3000, a count of 2900 and a first cell of 200 polygons, the
            // count reaches 3100 and the remaining cells stay unmarked, so the loop below can add
            // them.
            if (i != 0 && s.arcade_lod && count > budget)
                continue;
            const uint32_t c = board.work_ram[scenery_list_address - 0x500000 + i];
            drawn[c] = 1;
            walk_cell(table, c, [&](uint32_t, uint32_t, uint32_t polygons) { count += polygons; });
        }

        // The register holds the anchor cell only at the instruction that `draw_distance_objects`
        // checks for, so this pass cannot run at another moment.
        const uint32_t a = board.cpu.m_regs[anchor_cell_register];
        if (a >= course_cell_count)
            fail("KV draw distance: invalid anchor cell %d", int(a));
        for (uint32_t c : cells_by_distance(a)) {
            if (drawn[c] || !wanted(c))
                continue;
            // These objects get only a texture and a polygon; unlike those from `posed_object`,
            // they are given no matrix and no record tag.
            walk_cell(table, c, [&](uint32_t polygon, uint32_t texture, uint32_t) {
                game::extra_object o;
                o.texture = texture;
                o.polygon = polygon;
                out.push_back(o);
            });
        }
    }

    // Orders all cells from the anchor outwards. Squared whole-number distances are enough for
    // comparing, and the stable sort keeps equally distant cells in order of their number, so the
    // result is the same each time.
    static std::array<uint32_t, course_cell_count> cells_by_distance(uint32_t a)
    {
        std::array<uint32_t, course_cell_count> order;
        std::iota(order.begin(), order.end(), 0u);
        const auto distance = [a](uint32_t c) {
            const int dr = int(c / course_columns) - int(a / course_columns);
            const int dc = int(c % course_columns) - int(a % course_columns);
            return dr * dr + dc * dc;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t x, uint32_t y) { return distance(x) < distance(y); });
        return order;
    }

    void cars()
    {
        const uint8_t scene = board.scene_byte();
        if (scene != scene_between_games && scene != scene_race)
            return;
        const uint8_t raced = read8(board, raced_cars_address);
        // A count outside 1 to 40 falls back to 16, which keeps the loop inside the car records.
        const int m = raced >= 1 && raced <= car_count ? raced : 16;
        const uint32_t player = player_record(board);
        for (int n = 0; n < m; ++n) {
            const uint32_t r = car_record(n);
            if (!taking_part(board, r) || r == player)
                continue;
            const uint32_t c = cell_field(board, r, "KV draw distance: invalid car cell %u for record %06x");
            // A car in a cell the game draws is already on screen and would otherwise appear
            // twice.
            if (!wanted(c) || game_draws_cell(board, c))
                continue;
            const descriptor d = read_descriptor(board, read32(board, r + car_distant_model));
            if (d.polygon == 0 || d.polygon >= polygon_rom_words(board))
                fail("KV draw distance: invalid car polygon %08x for record %06x", d.polygon, r);
            // The two angles are added as plain integers and cut to 16 bits, so a sum past a full
            // turn wraps as an angle should.
            const int16_t yaw = int16_t(read16(board, r + 78) + read16(board, r + 110));
            const pose p = record_pose(board, r, yaw, int16_t(read16(board, r + 76)), int16_t(read16(board, r + 80)),
                                       read_float(board, r + 82));
            out.push_back(posed_object(d, p, r, 0));
        }
    }

    void trackside()
    {
        const uint32_t end = read32(board, trackside_end_address);
        if (end == 0)
            return;
        const uint32_t start = trackside_records_start(board);
        // The span has to be a whole number of records, or the loop would step past `end` without
        // meeting it and read a partial record.
        if (end < start || end - start > trackside_span || (end - start) % trackside_record_size != 0)
            fail("KV draw distance: invalid scenery records end %06x", end);
        for (uint32_t t = start; t < end; t += trackside_record_size) {
            if (!taking_part(board, t))
                continue;
            const uint32_t kind = read32(board, t + record_kind);
            // The cell is checked only after this choice, so a bad cell in a record of another
            // kind does not spoil the frame.
            const bool listed = kind == kind_lifted || kind == kind_two_part ||
                                (s.extended_draw_distance && (kind == kind_cows || kind == kind_tilted));
            if (!listed)
                continue;
            const uint32_t c = read16(board, t + car::course_cell);
            if (c >= course_cell_count)
                fail("KV draw distance: invalid trackside object cell %u", c);
            // With the extended distance, each listed record is added whatever its cell. Otherwise
            // its cell must be near the camera and not drawn by the game.
            if (!s.extended_draw_distance && !(camera_cell(s, c) && !game_draws_cell(board, c)))
                continue;
            trackside_object(t, kind);
        }
    }

    int16_t angle(uint32_t record, uint32_t offset) { return int16_t(read16(board, record + offset)); }

    void trackside_object(uint32_t t, uint32_t kind)
    {
        if (kind == kind_lifted) {
            const pose p = record_pose(board, t, angle(t, 44), angle(t, 42), angle(t, 46), read_float(board, t + 94),
                                       bus_float(board, t + 103));
            out.push_back(posed_object(read_descriptor(board, read32(board, t + 76)), p, t, 0));
        } else if (kind == kind_tilted) {
            const pose p = record_pose(board, t, 0, angle(t, 46), 0);
            out.push_back(posed_object(read_descriptor(board, read32(board, t + 24)), p, t, 0));
        } else if (kind == kind_two_part) {
            const pose p1 = record_pose(board, t, angle(t, 44), 0, 0);
            pose p2 = record_pose(board, t, angle(t, 44), 0, angle(t, 46));
            const float g = read_float(board, t + 76);
            // The second part is shifted along the axes of the first, so its own extra turn about
            // z does not affect where it sits.
            p2.t = p2.t + p1.ey * g - p1.ez * 0.2f;
            out.push_back(posed_object(read_descriptor(board, read32(board, t + 68)), p1, t, 1));
            out.push_back(posed_object(read_descriptor(board, read32(board, t + 24)), p2, t, 2));
        } else {
            cows(t);
        }
    }

    // Places up to three cows from one record, sharing one model. A single cow stands at the
    // record's position, while two or three stand 2 units away from it.
    void cows(uint32_t t)
    {
        const int n = read8(board, t + 90);
        if (n > 3)
            fail("KV draw distance: invalid cow count %d for record %06x", n, t);
        if (n == 0)
            return;
        const uint16_t facing = read16(board, t + 44);
        // Adding 0x8000 is half a turn, so the cows face opposite to the record's angle.
        const pose base = record_pose(board, t, int16_t(facing + 0x8000), angle(t, 42), 0);
        const uint32_t model = read_scenery_rom32(board, cow_models + 4 * (read16(board, t + 74) & 15), 4);
        const descriptor d = read_descriptor(board, model);
        constexpr std::array<uint16_t, 3> spread{0xD556, 0x2AAA, 0x8000};
        for (int i = 0; i < n; ++i) {
            pose p = base;
            if (n != 1) {
                // The spreads lie a third of a turn apart: for facing 0 the cows stand 60 degrees
                // to either side and the third at 180 degrees. The cast wraps the negated sum into
                // the signed range.
                const float b = radians(int16_t(-(facing + spread[std::size_t(i)])));
                p.t = p.t + glm::vec3(2.0f * std::sin(b), 0.0f, 2.0f * std::cos(b));
            }
            // Only the last cow is scaled. The byte less one wraps at zero, so 0 gives 255 and
            // full size, 331.5 / 331.5, while 1 gives the smallest, 76.5 / 331.5 or about 0.23.
            if (i == n - 1)
                scale_axes(p, (float(uint8_t(read8(board, t + 91) - 1)) + 76.5f) / 331.5f);
            out.push_back(posed_object(d, p, t, uint32_t(i)));
        }
    }

    void animated()
    {
        const bool switched_on = read8(board, animated_switch_address) != 0;
        // Goes through the visibility results gathered before the latest scenery note and draws
        // only the records that were found not visible.
        for (const visibility_read& v : s.previous_object_visibility) {
            if (v.visible)
                continue;
            const uint32_t kind = read32(board, v.record + record_kind);
            if (!animated_kind(kind))
                continue;
            const uint32_t c = read16(board, v.record + car::course_cell);
            if (c >= course_cell_count)
                fail("KV draw distance: invalid animated scenery cell %u", c);
            if (!wanted(c) || (switched_animated_kind(kind) && !switched_on))
                continue;
            std::vector<game::extra_object> parts = animated_record_parts(board, v.record);
            out.insert(out.end(), parts.begin(), parts.end());
        }
    }
};

}  // namespace

void note_scenery_cells(corvin& board, gameplay_state& s, uint16_t mask, fault_log& log)
{
    // The count is in the low byte of the 16-bit write, so a write to the high byte alone is
    // ignored, as is one from any other instruction.
    if (!(mask & 0x00FF) || board.cpu.PC() != scenery_count_pc)
        return;
    // The results gathered so far become the previous ones, and the cleared list collects for the
    // next note.
    std::swap(s.object_visibility, s.previous_object_visibility);
    s.object_visibility.clear();
    // Withdrawn first and set again only once all checks have passed, so a fault midway cannot
    // leave half-filled cells in use.
    s.scenery_noted = 0;
    try {
        const uint32_t n = board.work_ram[scenery_count_address - 0x500000];
        if (n > max_scenery_cells)
            fail("KV draw distance: invalid scenery count %d", int(n));
        s.scenery_cells.fill(0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t c = board.work_ram[scenery_list_address - 0x500000 + i];
            if (s.scenery_cells[c])
                fail("KV draw distance: duplicate scenery cell %d", int(c));
            s.scenery_cells[c] = 1;
        }
        const uint32_t k = board.cpu.m_regs[camera_cell_register];
        if (k >= course_cell_count)
            fail("KV draw distance: invalid camera cell %u", k);
        s.camera_cells.fill(0);
        for (uint32_t c = 0; c < course_cell_count; ++c) {
            const int dr = int(c / course_columns) - int(k / course_columns);
            const int dc = int(c % course_columns) - int(k % course_columns);
            // Takes a square of 5 by 5 cells. Rows and columns are compared separately, so at the
            // map's edge the square is cut off and does not run on into the neighbouring row.
            if (std::abs(dr) <= int(camera_reach) && std::abs(dc) <= int(camera_reach))
                s.camera_cells[c / 32] |= 1u << (c % 32);
        }
        s.scenery_noted = 1;
    } catch (const data_fault& fault) {
        log.note(fault, skipped);
    }
}

std::vector<game::extra_object> draw_distance_objects(corvin& board, gameplay_state& s, uint32_t& /*index*/,
                                                      fault_log& log)
{
    std::vector<game::extra_object> out;
    // A reference turn draws the nearby cells even without the extended distance, but not while
    // the free camera is on.
    const bool reference_turn = board.list_reference_on && !board.free_camera.on;
    if (!(s.extended_draw_distance || reference_turn) || !s.scenery_noted)
        return out;
    // The routine has several callers, so the return address on the stack has to match as well as
    // the instruction.
    if (board.cpu.PC() != scenery_done_pc || stack_word(board) != scenery_done_return)
        return out;
    // Used up before drawing starts, so a repeated call adds nothing until the next note, even
    // after a fault.
    s.scenery_noted = 0;
    frame_walk walk{board, s, out};
    try {
        walk.scenery();
        walk.cars();
        walk.trackside();
        walk.animated();
    } catch (const data_fault& fault) {
        log.note(fault, skipped);
        // Drops the objects added before the fault too, so a frame gets either all additions or
        // none.
        out.clear();
    }
    s.previous_object_visibility.clear();
    return out;
}

uint32_t read_scenery_rom32(corvin& board, uint32_t address, uint32_t length)
{
    const uint64_t end = uint64_t(address) + length;
    // Allows a range that ends by 0x400000 or lies wholly within 0xF80000 to 0xFFFFFF. Four bytes
    // at 0x3FFFFC pass and twelve do not; the 64-bit sum keeps a high address from wrapping back
    // into range.
    if (end > 0x1000000 || (end > 0x400000 && address < 0xF80000))
        fail("KV draw distance: invalid scenery ROM address %08x", address);
    return bus32(board, address);
}

float read_scenery_rom_float(corvin& board, uint32_t address)
{
    return std::bit_cast<float>(read_scenery_rom32(board, address, 4));
}

descriptor read_descriptor(corvin& board, uint32_t address)
{
    const uint32_t polygon = read_scenery_rom32(board, address, scenery_record_size);
    return {polygon, bus32(board, address + 4)};
}

uint32_t trackside_records_start(corvin& board)
{
    // With the extended program the records begin one record after the base address held in RAM.
    return has_extended_program(board) ? read32(board, trackside_base_address) + trackside_record_size
                                       : arcade_trackside_start;
}

namespace {

pose checked(const pose& p, uint32_t record)
{
    if (!p.finite())
        fail("KV draw distance: non-finite pose for record %06x", record);
    return p;
}

glm::vec3 position(corvin& board, uint32_t record)
{
    return {read_float(board, record + car::x), read_float(board, record + car::y),
            read_float(board, record + car::z)};
}

}  // namespace

// Turns about y, then x, then z; the order matters, as each turn builds on the one before. `lift`
// raises the position along the world's y, while `offset` moves it along the pose's own y axis
// after turning.
pose record_pose(corvin& board, uint32_t r, int16_t a0, int16_t a1, int16_t a2, float lift, float offset)
{
    pose p;
    turn_y(p, a0);
    turn_x(p, a1);
    turn_z(p, a2);
    const glm::vec3 at = position(board, r);
    p.t = glm::vec3(at.x, at.y + lift, at.z) + p.ey * offset;
    return checked(p, r);
}

pose record_yaw_pose(corvin& board, uint32_t record)
{
    pose p;
    turn_y(p, int16_t(read16(board, record + 44)));
    p.t = position(board, record);
    return checked(p, record);
}

// Takes only the angle from the record; the position is three floats at a fixed ROM address.
pose rom_point_pose(corvin& board, uint32_t record, uint32_t at)
{
    pose p;
    turn_y(p, int16_t(read16(board, record + 44)));
    p.t = {read_scenery_rom_float(board, at), read_scenery_rom_float(board, at + 4),
           read_scenery_rom_float(board, at + 8)};
    return checked(p, record);
}

game::extra_object posed_object(const descriptor& d, const pose& p, uint32_t record, uint32_t part)
{
    game::extra_object o;
    o.texture = d.texture;
    o.polygon = d.polygon;
    o.tag = record;
    o.matrix = p.matrix();
    o.has_matrix = 1;
    o.key = uint64_t(record) << 2 | part;
    return o;
}

void add_animated_part(corvin& board, std::vector<game::extra_object>& out, const pose& p, uint32_t address,
                       uint32_t record, uint32_t part)
{
    const descriptor d = read_descriptor(board, address);
    if (d.polygon >= polygon_rom_words(board))
        fail("KV draw distance: invalid polygon %08x for animated record %06x", d.polygon, record);
    // Checked again here because the parts are moved, turned and scaled after their starting pose
    // passed its own check.
    out.push_back(posed_object(d, checked(p, record), record, part));
}

}  // namespace game::kv
