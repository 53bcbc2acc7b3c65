/*
 * Answers a display-list write with the extra objects to draw there. path_objects reads the CPU's
 * program counter and hands the write to the matching builder: replacement model, ground cells,
 * object grid or side repeats; other writes may carry placed objects while capturing. The builders
 * here read the game's registers and memory at that moment and make their records through
 * plain_object and ground_record. The state holds what must last between writes, such as the
 * pending replacement, the last side-repeat index and the bounds cache.
 */
#include "game/nebrix/hooks/extra_objects.h"

#include "core/board/corvin.h"
#include "game/framework/object_pose.h"
#include "game/nebrix/hooks/ground_cells.h"
#include "game/nebrix/hooks/memory.h"
#include "game/nebrix/hooks/placement.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace game::nbx {

namespace {

constexpr uint32_t pc_replacement = 0xC18C1;
constexpr uint32_t pc_ground_second = 0xEADAE;
constexpr uint32_t pc_object_grid = 0xD5525;
constexpr uint32_t pc_side_repeat = 0xC191B;
constexpr uint32_t pc_ground_first = 0xEB1EB;
constexpr uint32_t side_repeat_caller = 0xC57D6;

// The object grid's table: rows of four 8-byte entries (texture, polygon).
constexpr uint32_t grid_first = 0x269516, grid_last = 0x269B15;
constexpr uint32_t grid_rows_end = 0x269AEE, grid_table_end = 0x269B16;
constexpr float grid_cell = 2048.0f;

std::vector<game::extra_object> replacement(corvin& board, gameplay_state& s, uint32_t& index)
{
    // r11 locates the word to replace: 0x64 gives k = 16, so the write at index 17 is the one, and
    // index moves back to 16. Other writes leave the replacement pending.
    const uint32_t k = ((reg(board, 11) - 0x44) >> 1) & 0x7FFF;
    if (index != k + 1)
        return s.object_capture ? placed_objects(board, s, widened_columns(board), index) : std::vector<game::extra_object>{};
    s.replacement_pending = false;
    index = k;
    return {plain_object(0x53777, peek32(board, 0x23C022))};
}

std::vector<game::extra_object> object_grid(corvin& board, gameplay_state& s)
{
    const uint32_t r1 = reg(board, 1);
    if (!s.object_capture || reg(board, 3) != 1 || reg(board, 4) != 1 || r1 < grid_first || r1 > grid_last)
        return {};
    // The negated <= makes a NaN fail as well. The end test needs one whole row after the current
    // entry and keeps r1 at or below grid_rows_end, without which the subtraction below would
    // wrap.
    if (!(peek_float(board, reg(board, 25) + 0x7424) <= -511.0f) || r1 + 0x28 > grid_table_end)
        return {};
    std::vector<game::extra_object> records;
    // From the table's first entry this is 0x5D8 / 32 + 1 = 47 rows. Each row lies 2048 farther
    // along negative x, so row 2, entry 3 stands at (-4096, 6144).
    const uint32_t rows = (grid_rows_end - r1) / 32 + 1;
    for (uint32_t r = 1; r <= rows; ++r) {
        const uint32_t row = r1 + 8 + 32 * (r - 1);
        for (int c = 3; c >= 0; --c) {
            const uint32_t entry = row + 8 * uint32_t(c);
            records.push_back(ground_record(peek32(board, entry), peek32(board, entry + 4), 0, 0,
                                            -grid_cell * float(r), grid_cell * float(c)));
        }
    }
    s.grid_records += records.size();
    return records;
}

std::vector<game::extra_object> side_repeats(corvin& board, gameplay_state& s, int side_columns, uint32_t index)
{
    // The game writes each segment as two words; the second one is the
    // same segment.
    if (s.side_repeat_index >= 0 && index == uint32_t(s.side_repeat_index) + 1)
        return {};
    s.side_repeat_index = int32_t(index);
    // Unsigned, so r3 above 0x78 wraps to a huge value and is rejected too; only 0x65 to 0x78
    // pass. The parity of u picks the direction in which the copies are laid out.
    const uint32_t u = 0x78 - reg(board, 3);
    if (u > 0x13)
        return {};
    const int n = side_repeat_count(side_columns);
    const float step = u % 2 ? 45.0f : -45.0f;
    std::vector<game::extra_object> records;
    for (int i = 1; i <= n; ++i) {
        game::extra_object o = plain_object(reg(board, 1), reg(board, 2));
        o.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(i) * step, 0, 0};
        o.has_matrix = 1;
        records.push_back(o);
    }
    return records;
}

}  // namespace

game::extra_object plain_object(uint32_t texture, uint32_t polygon)
{
    game::extra_object o;
    o.texture = texture;
    o.polygon = polygon;
    o.brightness = 1.0f;
    return o;
}

int side_repeat_count(int side_columns)
{
    if (side_columns <= 0)
        return 0;
    // Works out to side_columns * 270 / 248 of extra width in steps of 45, rounded up: 64 columns
    // give 69.7 / 45 = 1.55, so 2 copies.
    return int(std::ceil(((double(side_columns) + 248.0) * 270.0 / 248.0 - 270.0) / 45.0));
}

// The last three matrix values are the position: a yaw of 0x4000, a quarter turn, carries (2048,
// 0) to (0, 2048). Height stays 0, and a caller that needs one sets it afterwards.
game::extra_object ground_record(uint32_t texture, uint32_t polygon, uint16_t heading, uint16_t yaw, float x, float z)
{
    game::extra_object o = plain_object(texture, polygon);
    const float turn = float(int32_t(heading) - int32_t(yaw)) * game::angle_unit;
    const float a = float(yaw) * game::angle_unit;
    const float c = std::cos(turn), s = std::sin(turn);
    const float ca = std::cos(a), sa = std::sin(a);
    o.matrix = {c, 0, -s, 0, 1, 0, s, 0, c, ca * x - sa * z, 0, sa * x + ca * z};
    o.has_matrix = 1;
    return o;
}

model_bounds polygon_bounds(corvin& board, gameplay_state& s, uint32_t polygon)
{
    const uint32_t key = polygon & 0xFFFFFF;
    if (auto found = s.bounds_cache.find(key); found != s.bounds_cache.end())
        return found->second;

    const bool in_ram = polygon & 0x800000;
    const uint32_t* words = in_ram ? board.polygon_ram.data()
                                   : reinterpret_cast<const uint32_t*>(board.roms.polygons.data());
    const std::size_t length = in_ram ? board.polygon_ram.size() : board.roms.polygons.size() / 4;
    const std::size_t offset = polygon & 0x7FFFFF;
    model_bounds b;
    // Testing offset first keeps length - offset from wrapping.
    if (offset <= length && length - offset >= 6) {
        std::vector<std::array<float, 3>> points;
        auto point = [&](std::size_t at) {
            points.push_back({std::bit_cast<float>(words[at]), std::bit_cast<float>(words[at + 1]),
                              std::bit_cast<float>(words[at + 2])});
        };
        point(offset);
        point(offset + 3);
        std::size_t at = offset + 6;
        // Two points open the model, then records of 10 words add two each, until one has the low
        // two bits of its first word clear or would run past the end.
        while (at < length && (words[at] & 3) != 0 && length - at >= 10) {
            point(at + 4);
            point(at + 7);
            at += 10;
        }
        std::array<float, 3> low = points[0], high = points[0];
        float radius = 0.0f;
        for (const auto& p : points) {
            for (int k = 0; k < 3; ++k) {
                low[std::size_t(k)] = std::min(low[std::size_t(k)], p[std::size_t(k)]);
                high[std::size_t(k)] = std::max(high[std::size_t(k)], p[std::size_t(k)]);
            }
            // Measured from the model's origin, not from the box's centre.
            radius = std::max(radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            b.centre[k] = (low[k] + high[k]) * 0.5f;
            b.half[k] = (high[k] - low[k]) * 0.5f;
        }
        b.radius = radius;
    }
    s.bounds_cache.emplace(key, b);
    return b;
}

std::vector<game::extra_object> path_objects(corvin& board, gameplay_state& s, game::fault_log&, uint32_t& index)
{
    const int w = widened_columns(board);
    if (s.patches_off && !s.object_capture && w == 0)
        return {};
    const uint32_t pc = board.cpu.PC();
    if (s.replacement_pending && pc == pc_replacement)
        return replacement(board, s, index);
    if (pc == pc_ground_second)
        return ground_cells(board, s, w, false);
    if (pc == pc_object_grid)
        return object_grid(board, s);
    // The word r31 points at must be the expected caller; with another caller, or a view that is
    // not widened, the write falls through to the placed objects.
    if (pc == pc_side_repeat && w > 0 && peek32(board, reg(board, 31)) == side_repeat_caller)
        return side_repeats(board, s, w, index);
    if (pc == pc_ground_first)
        return ground_cells(board, s, w, true);
    if (s.object_capture)
        return placed_objects(board, s, w, index);
    return {};
}

}  // namespace game::nbx
