#include "game/nebrix/hooks/ground_cells.h"

#include "core/board/corvin.h"
#include "game/nebrix/hooks/extra_objects.h"
#include "game/nebrix/hooks/memory.h"
#include "game/nebrix/hooks/rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <set>

namespace game::nbx {

namespace {

constexpr int reach = 18;  // the farthest cell offset the widening adds
constexpr int headings = 32;
constexpr uint32_t slot_table = 0x99BE0;

// The ground grids the second pass draws from: 2-byte offsets, each relative
// to its own entry, to a record of kind 0 (or 3 with an angle after it), then
// the texture and polygon words.
constexpr uint32_t fine_grid = 0xB0962, coarse_grid = 0xB40AE;
constexpr int fine_cells = 32, coarse_cells = 16;
constexpr float fine_size = 2048.0f, coarse_size = 4096.0f;

double wrapped(double a)
{
    return std::remainder(a, 2.0 * std::numbers::pi);
}

double distance(int32_t x, int32_t y) { return std::hypot(double(x), double(y)); }

// Which cells of the reach square a widening takes: those within the
// reach's circle, or (the second list of object capture) the square's
// corners beyond it.
enum class reach_part { circle, corners };

// The added cells of one band, nearest first: every cell of the reach not
// yet taken, from the band's nearest own distance outward (the gaps in its
// ring and what lies beyond it), whose direction lies within the band's
// cone.
std::vector<std::pair<int32_t, int32_t>> band_widening(const band_lists& lists, int band, int heading, int extension,
                                                       const std::vector<band_cell>& own,
                                                       const std::set<int32_t>& taken, reach_part part)
{
    double low = INFINITY;
    for (const band_cell& c : own)
        low = std::min(low, distance(c.x, c.y));
    // The band's direction: the mean of its cells' directions over the
    // headings the wider view spans, and how far they spread from it.
    std::vector<double> directions;
    double sx = 0.0, sy = 0.0;
    for (int k = -extension; k <= extension; ++k) {
        for (const band_cell& c : lists(band, (heading + k + headings) % headings)) {
            if (distance(c.x, c.y) < 2.0)
                continue;
            const double a = std::atan2(double(c.y), double(c.x));
            directions.push_back(a);
            sx += std::cos(a);
            sy += std::sin(a);
        }
    }
    if (directions.empty())
        return {};
    const double mean = std::atan2(sy, sx);
    double spread = 0.0;
    for (double a : directions)
        spread = std::max(spread, std::fabs(wrapped(a - mean)));

    std::vector<std::pair<int32_t, int32_t>> added;
    for (int32_t y = -reach; y <= reach; ++y) {
        for (int32_t x = -reach; x <= reach; ++x) {
            const double r = distance(x, y);
            if ((part == reach_part::circle) != (r <= reach) || r < low || taken.count(cell_key(x, y)))
                continue;
            const double limit = std::asin(std::min(0.7 / r, 1.0)) + spread;
            if (std::fabs(wrapped(std::atan2(double(y), double(x)) - mean)) <= limit)
                added.emplace_back(x, y);
        }
    }
    std::stable_sort(added.begin(), added.end(), [](const auto& a, const auto& b) {
        return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
    });
    return added;
}

// The game's group of the band's own cell nearest to (x, y).
int32_t nearest_group(const std::vector<band_cell>& own, int32_t x, int32_t y)
{
    int32_t best = INT32_MAX, group = 0;
    for (const band_cell& c : own) {
        const int32_t d = (c.x - x) * (c.x - x) + (c.y - y) * (c.y - y);
        if (d < best) {
            best = d;
            group = c.group;
        }
    }
    return group;
}

// A band list: a count of groups, then per group a count and that many
// (x, y) pairs of signed bytes.
std::vector<band_cell> read_band_list(corvin& board, uint32_t address)
{
    std::vector<band_cell> cells;
    const uint32_t groups = peek8(board, address);
    uint32_t at = address + 1;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t count = peek8(board, at++);
        for (uint32_t i = 0; i < count; ++i, at += 2)
            cells.push_back({int8_t(peek8(board, at)), int8_t(peek8(board, at + 1)), int32_t(g)});
    }
    return cells;
}

int32_t shifted(uint32_t value, uint32_t shift) { return int32_t(value) >> (shift & 31); }

// A ground grid's cell (kind 0, or kind 3 with its angle); nothing outside
// the grid or for other kinds.
std::optional<cell_entry> grid_cell(corvin& board, uint32_t grid, int cells, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= cells || y >= cells)
        return std::nullopt;
    const uint32_t entry = grid + 2 * uint32_t(cells * y + x);
    const uint32_t record = entry + peek16(board, entry);
    cell_entry e;
    switch (peek16(board, record)) {
    case 0:
        e.texture = peek32(board, record + 2);
        e.polygon = peek32(board, record + 6);
        return e;
    case 3:
        e.angle = peek16(board, record + 2);
        e.texture = peek32(board, record + 4);
        e.polygon = peek32(board, record + 8);
        return e;
    default:
        return std::nullopt;
    }
}

game::extra_object bounded(corvin& board, gameplay_state& s, game::extra_object o)
{
    const model_bounds b = polygon_bounds(board, s, o.polygon);
    o.box = {b.centre[0], b.centre[1], b.centre[2], b.half[0], b.half[1], b.half[2]};
    o.has_box = 1;
    return o;
}

std::vector<game::extra_object> first_pass(corvin& board, gameplay_state& s, const path_group& g, int slot)
{
    // Once per slot and frame: the routine runs again for the same slot
    // while the game draws it.
    if (board.frame_count != s.first_pass_frame || slot < s.first_pass_slot)
        s.first_pass_mask = 0;
    s.first_pass_frame = board.frame_count;
    s.first_pass_slot = slot;
    const uint32_t bit = 1u << slot;
    if (s.first_pass_mask & bit)
        return {};
    if (!table_cell(board, shifted(reg(board, 0), reg(board, 6)), shifted(reg(board, 1), reg(board, 6))))
        return {};
    s.first_pass_mask |= bit;

    const int32_t bx = int32_t(reg(board, 13)), by = int32_t(reg(board, 14));
    std::vector<game::extra_object> records;
    auto walk = [&](const std::vector<ground_item>& items) {
        for (const ground_item& item : items) {
            const int drawn_in = item.coarse || item.band == 0 ? item.band : 1;
            if (drawn_in != slot)
                continue;
            if (auto r = cell_record(board, s, bx + item.dx, by + item.dy))
                records.push_back(*r);
        }
    };
    walk(g.items);
    if (s.object_capture && slot == 3)
        walk(g.capture_items);
    return records;
}

std::vector<game::extra_object> second_pass(corvin& board, gameplay_state& s, const path_group& g, int slot)
{
    if (board.frame_count != s.second_pass_frame)
        s.second_pass_emitted = 0;
    s.second_pass_frame = board.frame_count;

    const uint32_t shift = reg(board, 6);
    const int32_t cx = shifted(reg(board, 0), shift), cy = shifted(reg(board, 1), shift);
    const float camera_x = float(int64_t(cx) << (shift & 31)), camera_z = float(int64_t(cy) << (shift & 31));
    const int32_t r13 = int32_t(reg(board, 13)), r14 = int32_t(reg(board, 14));
    const int32_t base_x = slot < 2 ? r13 >> 1 : r13, base_y = slot < 2 ? r14 >> 1 : r14;

    // How far the game has drawn its own groups of this band: the added
    // cells up to that group go with them.
    int32_t group_limit = INT32_MAX;
    const auto& map = g.game_groups[std::size_t(slot)];
    if (auto found = map.find(cell_key(r13 - cx, r14 - cy)); found != map.end())
        group_limit = found->second;

    std::vector<game::extra_object> records;
    auto fine = [&](int32_t x, int32_t y, float px, float pz) {
        if (auto e = grid_cell(board, fine_grid, fine_cells, x, y))
            records.push_back(bounded(board, s, ground_record(e->texture, e->polygon, e->angle, 0, px, pz)));
    };
    std::size_t i = std::size_t(std::max(s.second_pass_emitted, 0));
    for (; i < g.items.size(); ++i) {
        const ground_item& item = g.items[i];
        if (slot < 3 && (item.band > slot || (item.band == slot && item.group > group_limit)))
            break;
        if (!item.coarse) {
            const int32_t x = item.dx + 2 * base_x, y = item.dy + 2 * base_y;
            fine(x, y, float(x) * fine_size - camera_x, float(y) * fine_size - camera_z);
            continue;
        }
        const int32_t x = item.dx + base_x, y = item.dy + base_y;
        const float px = float(x) * coarse_size - camera_x, pz = float(y) * coarse_size - camera_z;
        if (s.patches_off) {
            if (auto e = grid_cell(board, coarse_grid, coarse_cells, x, y))
                records.push_back(bounded(board, s, ground_record(e->texture, e->polygon, e->angle, 0, px, pz)));
            continue;
        }
        // The game's coarse tiles are hidden with the patches on: the cell
        // is drawn as its four fine cells.
        if (x < 0 || y < 0 || x >= coarse_cells || y >= coarse_cells)
            continue;
        for (int32_t a = 0; a < 2; ++a)
            for (int32_t b = 0; b < 2; ++b)
                fine(2 * x + a, 2 * y + b, px - 1024.0f + fine_size * float(a), pz - 1024.0f + fine_size * float(b));
        ++s.subdivisions;
    }
    s.second_pass_emitted = int32_t(i);
    return records;
}

}  // namespace

path_group widen_bands(const band_lists& lists, int heading, int extension, bool capture)
{
    path_group g;
    std::array<std::vector<band_cell>, 4> own;
    // The game's cells: the fine bands (0, 1) and the coarse bands (2, 3)
    // each form one set, against which added cells are tested; each set
    // grows by the cells its bands add.
    std::array<std::set<int32_t>, 2> taken;
    for (int b = 0; b < 4; ++b) {
        own[std::size_t(b)] = lists(b, heading);
        for (const band_cell& c : own[std::size_t(b)]) {
            g.game_groups[std::size_t(b)].emplace(cell_key(c.x, c.y), c.group);
            taken[std::size_t(b / 2)].insert(cell_key(c.x, c.y));
        }
    }
    // The fine cells drawn: the game's and, once the fine bands are
    // widened, theirs.
    const std::set<int32_t>& fine_drawn = taken[0];
    auto add = [&](std::vector<ground_item>& items, int b, int32_t x, int32_t y, int32_t group) {
        if (b < 2) {
            items.push_back({uint8_t(b), uint8_t(group), false, int8_t(x), int8_t(y)});
            return;
        }
        // A coarse cell some of whose fine cells are drawn already adds only
        // its other fine cells.
        bool partly_drawn = false;
        for (int32_t k = 0; k < 4; ++k)
            partly_drawn |= fine_drawn.count(cell_key(2 * x + (k & 1), 2 * y + (k >> 1))) != 0;
        if (!partly_drawn) {
            items.push_back({uint8_t(b), uint8_t(group), true, int8_t(x), int8_t(y)});
            return;
        }
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t fx = 2 * x + (k & 1), fy = 2 * y + (k >> 1);
            if (!fine_drawn.count(cell_key(fx, fy)))
                items.push_back({uint8_t(b), uint8_t(group), false, int8_t(fx), int8_t(fy)});
        }
    };
    // Each band adds the cells of its cone from its own ring outward. A cell
    // two bands of a set would both take goes to the outer band, whose ring
    // it continues: the outer band of each set is widened first.
    for (int b : {1, 0, 3, 2}) {
        const std::vector<band_cell>& cells = own[std::size_t(b)];
        if (cells.empty())
            continue;
        std::set<int32_t>& set = taken[std::size_t(b / 2)];
        for (const auto& [x, y] : band_widening(lists, b, heading, extension, cells, set, reach_part::circle)) {
            set.insert(cell_key(x, y));
            add(g.items, b, x, y, nearest_group(cells, x, y));
        }
    }
    std::stable_sort(g.items.begin(), g.items.end(), [](const ground_item& a, const ground_item& b) {
        return a.band != b.band ? a.band < b.band : a.group < b.group;
    });
    // Object capture repeats objects far beyond the widened view's ring:
    // the last band also reaches the square's corners beyond the circle.
    if (capture && !own[3].empty())
        for (const auto& [x, y] : band_widening(lists, 3, heading, extension, own[3], taken[1], reach_part::corners))
            add(g.capture_items, 3, x, y, nearest_group(own[3], x, y));
    return g;
}

std::optional<cell_entry> table_cell(corvin& board, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= int32_t(reg(board, 8)) || y >= int32_t(reg(board, 9)))
        return std::nullopt;
    const uint32_t entry = reg(board, 10) + 2 * ((uint32_t(y) << (reg(board, 7) & 31)) + uint32_t(x));
    const uint32_t record = entry + peek16(board, entry);
    const uint32_t kind = peek16(board, record);
    cell_entry e;
    uint32_t at = record + 2;
    switch (kind) {
    case 0:
        break;
    case 1:
        e.angle = peek16(board, at);
        at += 2;
        break;
    case 2:
        e.height = int16_t(peek16(board, at));
        at += 2;
        break;
    case 3:
        e.height = int16_t(peek16(board, at));
        e.angle = peek16(board, at + 2);
        at += 4;
        break;
    case 4:
        e.height = int16_t(peek16(board, reg(board, 25) + 0x7730));
        break;
    default:
        return std::nullopt;
    }
    e.texture = peek32(board, at);
    e.polygon = peek32(board, at + 4);
    return e;
}

std::optional<game::extra_object> cell_record(corvin& board, gameplay_state& s, int32_t x, int32_t y)
{
    const uint32_t shift = reg(board, 6) & 31;
    const int32_t cx = shifted(reg(board, 0), shift), cy = shifted(reg(board, 1), shift);
    const std::optional<cell_entry> e = table_cell(board, x, y), c = table_cell(board, cx, cy);
    if (!e || !c)
        return std::nullopt;
    game::extra_object o = ground_record(e->texture, e->polygon, e->angle, c->angle,
                                         float(int64_t(x - cx) << shift), float(int64_t(y - cy) << shift));
    o.matrix[10] = float(e->height - c->height);
    return bounded(board, s, o);
}

std::vector<game::extra_object> ground_cells(corvin& board, gameplay_state& s, int side_columns, bool first)
{
    const uint32_t offset = reg(board, 28) - slot_table;
    if (offset > 255)
        return {};
    const int slot = int(offset >> 6);
    const int heading = peek16(board, reg(board, 20) + 26) & 31;
    const int extension = (side_columns > 0 ? extra_view_steps(side_columns) : 0) + (s.object_capture ? 1 : 0);
    if (extension < 1)
        return {};

    const uint32_t r18 = reg(board, 18);
    const uint64_t key = uint64_t(r18 - 4 * uint32_t(slot) - 4) << 16 | uint64_t(heading) << 8 |
                         uint64_t(extension) * 2 | uint64_t(s.object_capture);
    auto found = s.path_groups.find(key);
    if (found == s.path_groups.end()) {
        band_lists lists = [&](int band, int h) {
            const uint32_t b = uint32_t(band), hh = uint32_t(h);
            const uint32_t list = first ? peek32(board, peek32(board, r18 - 4 - 4 * uint32_t(slot) + 4 * b) + 4 * hh)
                                        : peek32(board, peek32(board, r18 - 4) - 128 * uint32_t(slot) + 128 * b + 4 * hh);
            return read_band_list(board, list);
        };
        found = s.path_groups.emplace(key, widen_bands(lists, heading, extension, s.object_capture)).first;
    }
    return first ? first_pass(board, s, found->second, slot) : second_pass(board, s, found->second, slot);
}

}  // namespace game::nbx
