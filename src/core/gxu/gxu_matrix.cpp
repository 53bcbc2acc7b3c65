// The high-level geometry library's matrix unit: one current 4 x 3 transform
// M (rows r0, r1, r2 and the translation T), a 32-deep stack, 21 numbered
// slots, and the RAM cursor that feeds transforms from the library RAM.
// Points are row vectors: (x, y, z) goes to x r0 + y r1 + z r2 + T. Every
// operation pops its inputs and pushes its results in the order given.

#include "core/gxu/gxu_hle.h"

#include <bit>
#include <cmath>
#include <utility>

namespace {

using transform = corvin::gxu_transform;

constexpr uint32_t ram_index_mask = corvin::gxu_ram_words - 1;
constexpr uint32_t slot_stride = 16;       // RAM words per slot in ops 0x54 and 0x55
constexpr uint32_t slots_in_ram = 16;      // slots 0-15 go to and from RAM
constexpr uint32_t flattened_slots = 16;   // op 0x5F works on slots 0-15
constexpr uint16_t cursor_bias = 0x8000;   // op 0x56 stores n - 0x8000
constexpr uint16_t cursor_bias_next = 0x7FFF;

constexpr transform identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

struct vec3 {
    float x, y, z;
};

vec3 row(const transform& m, int r) { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }

void set_row(transform& m, int r, vec3 v)
{
    m[3 * r] = v.x;
    m[3 * r + 1] = v.y;
    m[3 * r + 2] = v.z;
}

// e0 r0 + e1 r1 + e2 r2 with the rows of m, summed left to right.
vec3 combine(const transform& m, float e0, float e1, float e2)
{
    return {e0 * m[0] + e1 * m[3] + e2 * m[6], e0 * m[1] + e1 * m[4] + e2 * m[7], e0 * m[2] + e1 * m[5] + e2 * m[8]};
}

vec3 add(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The product P x M: every row of P (and its translation, plus T) taken
// through M's rows, so a point goes through P first and then through M.
transform product(const transform& p, const transform& m)
{
    transform out;
    for (int r = 0; r < 3; ++r)
        set_row(out, r, combine(m, p[3 * r], p[3 * r + 1], p[3 * r + 2]));
    set_row(out, 3, add(combine(m, p[9], p[10], p[11]), row(m, 3)));
    return out;
}

// T + x r0 + y r1 + z r2, added in that order.
void move_translation(transform& m, float x, float y, float z)
{
    vec3 t = row(m, 3);
    for (int i = 0; i < 3; ++i) {
        float v = (&t.x)[i];
        v = v + x * m[i];
        v = v + y * m[3 + i];
        v = v + z * m[6 + i];
        (&t.x)[i] = v;
    }
    set_row(m, 3, t);
}

// Cosine and sine of a rotation angle, exact at the quarter turns.
struct turn {
    float c, s;
};
turn turn_of(uint32_t angle) { return {gxu_cos(angle), gxu_sin(angle)}; }

// Rows a and b of m become c a - s b and s a + c b, both from the old rows.
void rotate_rows(transform& m, int a, int b, float c, float s)
{
    const vec3 ra = row(m, a);
    const vec3 rb = row(m, b);
    set_row(m, a, {c * ra.x - s * rb.x, c * ra.y - s * rb.y, c * ra.z - s * rb.z});
    set_row(m, b, {s * ra.x + c * rb.x, s * ra.y + c * rb.y, s * ra.z + c * rb.z});
}

}  // namespace

// ---------------------------------------------------------------------------
// Current transform and stack
// ---------------------------------------------------------------------------

void corvin::gxu_push_matrix()
{
    if (gxu_stack_depth < gxu_stack_size)
        gxu_matrix_stack[size_t(gxu_stack_depth++)] = gxu_matrix;
}

void corvin::gxu_pop_matrix()
{
    if (gxu_stack_depth > 0)
        gxu_matrix = gxu_matrix_stack[size_t(--gxu_stack_depth)];
}

void corvin::gxu_load_matrix()
{
    for (float& e : gxu_matrix)
        e = gxu_pop_float();
}

void corvin::gxu_clear_matrix_stack() { gxu_stack_depth = 0; }

void corvin::gxu_multiply_matrix()
{
    transform p;
    for (float& e : p)
        e = gxu_pop_float();
    gxu_matrix = product(p, gxu_matrix);
}

void corvin::gxu_load_identity() { gxu_matrix = identity; }

void corvin::gxu_read_matrix()
{
    for (float e : gxu_matrix)
        gxu_push_float(e);
}

void corvin::gxu_translate()
{
    const float x = gxu_pop_float();
    const float y = gxu_pop_float();
    const float z = gxu_pop_float();
    move_translation(gxu_matrix, x, y, z);
}

void corvin::gxu_scale()
{
    const float s[3] = {gxu_pop_float(), gxu_pop_float(), gxu_pop_float()};
    for (int i = 0; i < 9; ++i)
        gxu_matrix[size_t(i)] = s[i / 3] * gxu_matrix[size_t(i)];
}

void corvin::gxu_rotate_x()
{
    const turn t = turn_of(gxu_pop_u32());
    rotate_rows(gxu_matrix, 1, 2, t.c, t.s);
}

void corvin::gxu_rotate_y()
{
    // r0' = c r0 + s r2, r2' = c r2 - s r0: the pair (r2, r0) turned by s.
    const turn t = turn_of(gxu_pop_u32());
    rotate_rows(gxu_matrix, 2, 0, t.c, t.s);
}

void corvin::gxu_rotate_z()
{
    const turn t = turn_of(gxu_pop_u32());
    rotate_rows(gxu_matrix, 0, 1, t.c, t.s);
}

void corvin::gxu_transform_point()
{
    const float x = gxu_pop_float();
    const float y = gxu_pop_float();
    const float z = gxu_pop_float();
    const transform& m = gxu_matrix;
    for (int i = 0; i < 3; ++i)
        gxu_push_float(x * m[size_t(i)] + y * m[size_t(3 + i)] + z * m[size_t(6 + i)] + m[size_t(9 + i)]);
}

void corvin::gxu_clear_rotation()
{
    for (int i = 0; i < 9; ++i)
        gxu_matrix[size_t(i)] = identity[size_t(i)];
}

void corvin::gxu_read_translation()
{
    for (int i = 9; i < 12; ++i)
        gxu_push_float(gxu_matrix[size_t(i)]);
}

void corvin::gxu_transpose()
{
    std::swap(gxu_matrix[1], gxu_matrix[3]);
    std::swap(gxu_matrix[2], gxu_matrix[6]);
    std::swap(gxu_matrix[5], gxu_matrix[7]);
}

void corvin::gxu_push_identity()
{
    gxu_push_matrix();
    gxu_matrix = identity;
}

void corvin::gxu_heading()
{
    const float x = gxu_pop_float();
    gxu_pop_u32();  // the height plays no part in a heading
    const float z = gxu_pop_float();
    const float h = std::sqrt(x * x + z * z);
    if (h == 0.0f)
        return;  // no direction: the turn by c = 1, s = 0 leaves M as it is
    // The rotation of op 0x15 with the direction's own cosine and sine.
    rotate_rows(gxu_matrix, 2, 0, z / h, x / h);
}

void corvin::gxu_orient()
{
    const float x = gxu_pop_float();
    const float y = gxu_pop_float();
    const float z = gxu_pop_float();
    const float length = std::sqrt(y * y + x * x + z * z);
    if (length == 0.0f)
        return;  // R is the identity: M keeps its values
    const float q = x * x + z * z;
    const float h = std::sqrt(q);
    const float u = -y * z;
    const float v = q;
    const float w = -x * y;
    const float k = std::sqrt(u * u + v * v + w * w);
    // Straight up (x = z = 0) divides by zero in R1 and R2; the NaNs stand.
    const transform r{-z / length, y / length, x / length, u / k, v / k, w / k, x / h, 0.0f, z / h, 0, 0, 0};
    transform m = gxu_matrix;
    for (int i = 0; i < 3; ++i)
        set_row(m, i, combine(gxu_matrix, r[size_t(3 * i)], r[size_t(3 * i + 1)], r[size_t(3 * i + 2)]));
    gxu_matrix = m;  // T unchanged
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

void corvin::gxu_store_slot()
{
    const uint32_t n = gxu_pop_u32();
    if (n < gxu_slot_count)
        gxu_slots[n] = gxu_matrix;
}

void corvin::gxu_load_slot()
{
    const uint32_t n = gxu_pop_u32();
    if (n < gxu_slot_count)
        gxu_matrix = gxu_slots[n];
}

void corvin::gxu_multiply_slot()
{
    const uint32_t a = gxu_pop_u32();
    const uint32_t b = gxu_pop_u32();
    if (a < gxu_slot_count && b < gxu_slot_count)
        gxu_slots[b] = product(gxu_slots[a], gxu_matrix);  // a = b replaces the slot by its product
}

void corvin::gxu_read_slot()
{
    const uint32_t n = gxu_pop_u32();
    for (int i = 0; i < 12; ++i)
        gxu_push_float(n < gxu_slot_count ? gxu_slots[n][size_t(i)] : 0.0f);
}

void corvin::gxu_flatten_slots()
{
    // Each row and the translation keep only their outer elements: the
    // middle one counts as 0, and the multiplication by 0 is still done, so
    // infinities and NaNs in r1 come through as the hardware gives them.
    const transform& m = gxu_matrix;
    for (uint32_t k = 0; k < flattened_slots; ++k) {
        transform& s = gxu_slots[k];
        transform out;
        for (int r = 0; r < 4; ++r)
            set_row(out, r, combine(m, s[size_t(3 * r)], 0.0f, s[size_t(3 * r + 2)]));
        set_row(out, 3, add(row(out, 3), row(m, 3)));
        s = out;
    }
}

// ---------------------------------------------------------------------------
// Library RAM and its cursor. Every index is taken modulo the RAM's 32,768
// words, so a start word from the game that runs past the end wraps instead
// of leaving the RAM.
// ---------------------------------------------------------------------------

void corvin::gxu_save_slots()
{
    const uint32_t n = gxu_pop_u32();
    for (uint32_t k = 0; k < slots_in_ram; ++k)
        for (uint32_t j = 0; j < 12; ++j)
            gxu_ram[(n + slot_stride * k + j) & ram_index_mask] = std::bit_cast<uint32_t>(gxu_slots[k][j]);
}

void corvin::gxu_restore_slots()
{
    const uint32_t n = gxu_pop_u32();
    for (uint32_t k = 0; k < slots_in_ram; ++k)
        for (uint32_t j = 0; j < 12; ++j)
            gxu_slots[k][j] = std::bit_cast<float>(gxu_ram[(n + slot_stride * k + j) & ram_index_mask]);
}

void corvin::gxu_load_matrix_ram()
{
    const uint32_t n = gxu_pop_u32();
    for (uint32_t i = 0; i < 12; ++i)
        gxu_matrix[i] = std::bit_cast<float>(gxu_ram[(n + i) & ram_index_mask]);
}

void corvin::gxu_set_cursor() { gxu_cursor = uint16_t(gxu_pop_u32() - cursor_bias); }

void corvin::gxu_set_cursor_next() { gxu_cursor = uint16_t(gxu_pop_u32() - cursor_bias_next); }

uint16_t corvin::gxu_ram_next_u16()
{
    const uint16_t v = uint16_t(gxu_ram[gxu_cursor & ram_index_mask]);
    ++gxu_cursor;
    return v;
}

float corvin::gxu_ram_next_word()
{
    const float v = std::bit_cast<float>(gxu_ram[gxu_cursor & ram_index_mask]);
    ++gxu_cursor;
    return v;
}

void corvin::gxu_translate_ram()
{
    const float x = gxu_ram_next_word();
    const float y = gxu_ram_next_word();
    const float z = gxu_ram_next_word();
    move_translation(gxu_matrix, x, y, z);
}

void corvin::gxu_translate_forward()
{
    uint32_t p[8];
    for (uint32_t& w : p)
        w = gxu_pop_u32();
    move_translation(gxu_matrix, std::bit_cast<float>(p[0]), std::bit_cast<float>(p[1]), std::bit_cast<float>(p[2]));
    ++gxu_forward_count;
    for (int i = 2; i < 8; ++i)
        gxu_push_u32(p[i]);
}
