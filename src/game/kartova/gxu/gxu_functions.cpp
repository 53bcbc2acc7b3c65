#include "game/kartova/gxu/gxu_functions.h"

#include "core/board/corvin.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace game::kv {

namespace {

// The table header: the words after the base that hold the offsets of the
// cell lists and of the polygon table.
constexpr uint64_t cell_lists_word = 16;
constexpr uint64_t polygon_table_word = 32;
// A polygon record: four corners {x, y, z}, its centre {x, y, z}, an
// attribute word.
constexpr uint64_t polygon_words = 16;
constexpr uint64_t centre_word = 12;
constexpr uint64_t attribute_word = 15;
constexpr int corners = 4;

// A data word; past the end of the data, 0.
uint32_t data_word(const corvin& board, uint64_t index)
{
    const std::vector<uint32_t>& d = board.gxu_collision_data;
    return index < d.size() ? d[index] : 0;
}

float data_float(const corvin& board, uint64_t index) { return std::bit_cast<float>(data_word(board, index)); }

uint64_t polygon_record(const gxu_hle_state& s, uint32_t polygon)
{
    return uint64_t(data_word(*s.board, uint64_t(s.table_base) + polygon_table_word)) + polygon_words * polygon;
}

struct point3 {
    float x, y, z;
};

point3 data_point(const corvin& board, uint64_t index)
{
    return {data_float(board, index), data_float(board, index + 1), data_float(board, index + 2)};
}

}  // namespace

void gxu_hle_state::gxu_set_base() { table_base = board->gxu_pop_u32(); }

void gxu_hle_state::gxu_set_sphere()
{
    for (float& v : sphere)
        v = board->gxu_pop_float();
}

void gxu_hle_state::gxu_corner_words()
{
    const uint64_t record = polygon_record(*this, board->gxu_pop_u32());
    for (uint64_t i = 0; i < 3 * corners; ++i)
        board->gxu_push_u32(data_word(*board, record + i));
}

void gxu_hle_state::gxu_centre_words()
{
    const uint64_t record = polygon_record(*this, board->gxu_pop_u32());
    for (uint64_t i = 0; i < 3; ++i)
        board->gxu_push_u32(data_word(*board, record + centre_word + i));
}

void gxu_hle_state::gxu_sphere_distance()
{
    const float x = board->gxu_pop_float();
    const float y = board->gxu_pop_float();
    const float z = board->gxu_pop_float();
    const float dx = x - sphere[0], dy = y - sphere[1], dz = z - sphere[2];
    board->gxu_push_float(std::sqrt(dx * dx + dy * dy + dz * dz) - sphere[3]);
}

void gxu_hle_state::gxu_polygon_attribute()
{
    const uint32_t polygon = board->gxu_pop_u32() & 0xFFFF;
    board->gxu_push_u32(data_word(*board, polygon_record(*this, polygon) + attribute_word));
}

void gxu_hle_state::gxu_set_matrix()
{
    for (uint32_t& w : matrix)
        w = board->gxu_pop_u32();
}

void gxu_hle_state::gxu_no_hit()
{
    for (int i = 0; i < 3; ++i)
        board->gxu_pop_float();
    board->gxu_push_float(-1.0f);
}

// The height of the course under (x, z) in cell c: each polygon listed for
// the cell is four triangles fanned from its centre; of the triangles that
// hold the point, the one whose height lies nearest the current height y
// wins. The answer goes to the first three words of the shared RAM.
void gxu_hle_state::gxu_ground_height()
{
    const float y = board->gxu_pop_float();
    const uint32_t cell = board->gxu_pop_u32();
    const float x = board->gxu_pop_float();
    const float z = board->gxu_pop_float();

    const std::vector<uint32_t>& d = board->gxu_collision_data;
    const uint64_t list = uint64_t(data_word(*board, uint64_t(table_base) + cell_lists_word)) + cell;
    const uint32_t count = data_word(*board, list);
    bool hit = false;
    float best = 0.0f, height = 0.0f;
    uint32_t found = 0;
    for (uint32_t e = 0; e < count; ++e) {
        const uint64_t entry = list + 1 + e;
        const uint32_t polygon = data_word(*board, entry);
        const uint64_t record = polygon_record(*this, polygon);
        const point3 c = data_point(*board, record + centre_word);
        const float dx = x - c.x, dz = z - c.z;
        for (int k = 0; k < corners; ++k) {
            const point3 a = data_point(*board, record + 3 * uint64_t(k));
            const point3 b = data_point(*board, record + 3 * uint64_t((k + 1) % corners));
            const float px = a.x - c.x, pz = a.z - c.z;
            const float qx = b.x - c.x, qz = b.z - c.z;
            const float det = px * qz - qx * pz;
            const float u = (qz * dx - qx * dz) / det;
            const float v = (px * dz - pz * dx) / det;
            if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f))
                continue;
            const float h = c.y + u * (a.y - c.y) + v * (b.y - c.y);
            const float distance = (y - h) * (y - h);
            if (!hit || distance < best) {
                hit = true;
                best = distance;
                height = h;
                found = e + polygon;
            }
        }
        // Entries past the end of the data all name polygon 0: after the
        // first of them the rest can only repeat its triangles, which never
        // win a second time.
        if (entry >= d.size())
            break;
    }
    board->gxu_ram[0] = 0;
    board->gxu_ram[1] = std::bit_cast<uint32_t>(height);
    board->gxu_ram[2] = found;
}

void gxu_hle_state::gxu_set_circle()
{
    for (float& v : circle)
        v = board->gxu_pop_float();
}

void gxu_hle_state::gxu_circle_distance()
{
    const float x = board->gxu_pop_float();
    const float z = board->gxu_pop_float();
    const float dx = x - circle[0], dz = z - circle[1];
    board->gxu_push_float(std::sqrt(dx * dx + dz * dz) - circle[2]);
}

void gxu_hle_state::gxu_offset_by_angle()
{
    const uint32_t angle = board->gxu_pop_u32();
    const float r = board->gxu_pop_float();
    const float x = board->gxu_pop_float();
    const float z = board->gxu_pop_float();
    const float s = r * gxu_sin(angle);
    const float c = r * gxu_cos(angle);
    board->gxu_push_float(s);
    board->gxu_push_float(c);
    board->gxu_push_float(x + s);
    board->gxu_push_float(z + c);
}

const gxu_function_entry* gxu_function(uint32_t number)
{
    for (const gxu_function_entry& e : gxu_functions)
        if (e.number == number)
            return &e;
    return nullptr;
}

uint32_t gxu_argument_count(uint32_t number)
{
    const gxu_function_entry* e = gxu_function(number);
    return e ? e->arguments : 0xFFFFFFFF;
}

int gxu_call(gxu_hle_state& state, uint32_t number)
{
    const gxu_function_entry* e = gxu_function(number);
    if (!e)
        return 0;
    (state.*(e->handler))();
    return 1;
}

namespace {

gxu_op_table<gxu_function_dispatch> make_function_op_table()
{
    gxu_op_table<gxu_function_dispatch> t = gxu_make_op_table<gxu_function_dispatch>({});
    for (const gxu_function_entry& e : gxu_functions) {
        // The functions only fill op numbers the board leaves free.
        if (t[e.number].function || t[e.number].replacement)
            throw std::logic_error("op number taken");
        t[e.number] = {nullptr, e.arguments, e.handler};
    }
    return t;
}

}  // namespace

const gxu_op_table<gxu_function_dispatch>& gxu_function_op_table()
{
    static const gxu_op_table<gxu_function_dispatch> table = make_function_op_table();
    return table;
}

void run_gxu_functions(gxu_function_dispatch& dispatch)
{
    gxu_dispatch(*dispatch.board, dispatch, gxu_function_op_table());
}

}  // namespace game::kv
