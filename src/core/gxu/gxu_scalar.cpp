// The high-level geometry library's scalar, angle and vector operations.
// Arithmetic is single precision unless a step says double; every operation
// pops its inputs and pushes its results in the order given, and a missing
// input word reads as 0.

#include "core/gxu/gxu_hle.h"

#include <bit>
#include <cmath>

namespace {

constexpr double radians_per_unit = 9.587379924285257e-05;  // 2 pi / 65,536
constexpr double normal_floor = 0.001;  // shorter cross products give a zero normal

int16_t signed_angle(uint32_t angle) { return int16_t(uint16_t(angle)); }

}  // namespace

// ---------------------------------------------------------------------------
// Two-operand arithmetic and the accumulator
// ---------------------------------------------------------------------------

void corvin::gxu_add()
{
    const float a = gxu_pop_float();
    const float b = gxu_pop_float();
    gxu_push_float(a + b);
}

void corvin::gxu_subtract()
{
    const float a = gxu_pop_float();
    const float b = gxu_pop_float();
    gxu_push_float(a - b);
}

void corvin::gxu_multiply()
{
    const float a = gxu_pop_float();
    const float b = gxu_pop_float();
    gxu_push_float(a * b);
}

void corvin::gxu_divide()
{
    const float a = gxu_pop_float();
    const float b = gxu_pop_float();
    // The divisor test is an equality with zero (either sign); a NaN divisor
    // goes on to the reciprocal. The reciprocal is taken first, then the
    // product, as the hardware does: the result can differ from a / b in
    // the last place.
    if (b == 0.0f) {
        gxu_push_u32(0);
        return;
    }
    const float reciprocal = 1.0f / b;
    gxu_push_float(reciprocal * a);
}

void corvin::gxu_square_root() { gxu_push_float(std::sqrt(gxu_pop_float())); }

void corvin::gxu_acc_load() { gxu_acc = gxu_pop_float(); }

void corvin::gxu_acc_read() { gxu_push_float(gxu_acc); }

void corvin::gxu_acc_add() { gxu_acc = gxu_acc + gxu_pop_float(); }

void corvin::gxu_acc_subtract() { gxu_acc = gxu_acc - gxu_pop_float(); }

void corvin::gxu_acc_multiply() { gxu_acc = gxu_pop_float() * gxu_acc; }

void corvin::gxu_acc_divide() { gxu_acc = gxu_acc / gxu_pop_float(); }

void corvin::gxu_acc_load_int() { gxu_acc = float(int32_t(gxu_pop_u32())); }

void corvin::gxu_acc_read_int() { gxu_push_u32(gxu_truncate(gxu_acc)); }

void corvin::gxu_int_to_float() { gxu_push_float(float(int32_t(gxu_pop_u32()))); }

void corvin::gxu_float_to_int() { gxu_push_u32(gxu_truncate(gxu_pop_float())); }

void corvin::gxu_offset_pair()
{
    const float a = gxu_pop_float();
    const float b = gxu_pop_float();
    const float c = gxu_pop_float();
    gxu_push_float(a + c);
    gxu_push_float(b + c);
}

// ---------------------------------------------------------------------------
// Angles
// ---------------------------------------------------------------------------

void corvin::gxu_vector_angle()
{
    const float x = gxu_pop_float();
    const float y = gxu_pop_float();
    gxu_push_u32(gxu_angle16(y, x));
}

void corvin::gxu_point_angle()
{
    const float x1 = gxu_pop_float();
    const float y1 = gxu_pop_float();
    const float x2 = gxu_pop_float();
    const float y2 = gxu_pop_float();
    gxu_push_u32(gxu_angle16(y1 - y2, x1 - x2));
}

void corvin::gxu_sine() { gxu_push_float(gxu_sin(gxu_pop_u32())); }

void corvin::gxu_cosine() { gxu_push_float(gxu_cos(gxu_pop_u32())); }

// The scaled forms multiply even where the factor is an exact 0, so a
// negative x gives -0.0 there.
void corvin::gxu_times_sine()
{
    const int16_t a = signed_angle(gxu_pop_u32());
    const float x = gxu_pop_float();
    float r;
    if ((a & 0x7FFF) == 0)
        r = 0.0f * x;
    else if (a == 0x4000)
        r = x;
    else if (a == -0x4000)
        r = -x;
    else
        r = float(std::sin(a * radians_per_unit)) * x;
    gxu_push_float(r);
}

void corvin::gxu_times_cosine()
{
    const int16_t a = signed_angle(gxu_pop_u32());
    const float x = gxu_pop_float();
    float r;
    if ((a & 0x7FFF) == 0x4000)
        r = 0.0f * x;
    else if (a == -0x8000)
        r = -x;
    else if (a == 0)
        r = x;
    else
        r = float(std::cos(a * radians_per_unit)) * x;
    gxu_push_float(r);
}

// ---------------------------------------------------------------------------
// Words consumed or filled
// ---------------------------------------------------------------------------

void corvin::gxu_nop() {}

void corvin::gxu_discard_four()
{
    for (int i = 0; i < 4; ++i)
        gxu_pop_u32();
}

void corvin::gxu_discard_one() { gxu_pop_u32(); }

void corvin::gxu_six_zeros()
{
    for (int i = 0; i < 3; ++i)
        gxu_pop_u32();
    for (int i = 0; i < 6; ++i)
        gxu_push_u32(0);
}

void corvin::gxu_four_zeros()
{
    for (int i = 0; i < 6; ++i)
        gxu_pop_u32();
    for (int i = 0; i < 4; ++i)
        gxu_push_u32(0);
}

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

void corvin::gxu_vector_polar()
{
    const float x = gxu_pop_float();
    const float y = gxu_pop_float();
    const float z = gxu_pop_float();
    gxu_push_float(std::sqrt(x * x + y * y + z * z));
    gxu_push_u32(gxu_angle16(z, x));
    const float h = std::sqrt(x * x + z * z);
    gxu_push_u32(gxu_angle16(y, h));
}

void corvin::gxu_normalize()
{
    const float x = gxu_pop_float();
    const float y = gxu_pop_float();
    const float z = gxu_pop_float();
    // s / sqrt(s) is the length again, by a different rounding path than
    // sqrt(s) itself; a zero vector gives 0 / 0 and NaNs, as on the board.
    const float s = x * x + y * y + z * z;
    const float length = std::sqrt(s);
    const float d = s / length;
    gxu_push_float(x / d);
    gxu_push_float(y / d);
    gxu_push_float(z / d);
}

void corvin::gxu_triangle_normal()
{
    float p[9];
    for (float& v : p)
        v = gxu_pop_float();
    // A = P0 - P1, B = P2 - P1, n = A x B.
    const float ax = p[0] - p[3], ay = p[1] - p[4], az = p[2] - p[5];
    const float bx = p[6] - p[3], by = p[7] - p[4], bz = p[8] - p[5];
    const float nx = ay * bz - by * az;
    const float ny = az * bx - bz * ax;
    const float nz = by * ax - ay * bx;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float k = double(length) < normal_floor ? 0.0f : 1.0f / length;
    gxu_push_float(nx * k);
    gxu_push_float(ny * k);
    gxu_push_float(nz * k);
}

void corvin::gxu_spline_point()
{
    float p[12];
    for (float& v : p)
        v = gxu_pop_float();
    const float t = gxu_pop_float();
    // Catmull-Rom weights between P1 and P2, in the hardware's order.
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float w0 = 0.5f * ((t2 + t2 - t3) - t);
    const float w1 = 0.5f * ((3.0f * t3 - 5.0f * t2) + 2.0f);
    const float w2 = 0.5f * ((4.0f * t2 - 3.0f * t3) + t);
    const float w3 = 0.5f * (t3 - t2);
    for (int i = 0; i < 3; ++i)
        gxu_push_float(((w0 * p[i] + w1 * p[3 + i]) + w2 * p[6 + i]) + w3 * p[9 + i]);
}
