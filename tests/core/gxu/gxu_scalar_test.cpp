// The high-level geometry library's scalar, angle and vector operations:
// worked cases, and random inputs against double-precision references
// written in other forms than the library's own.

#include "board_fixture.h"
#include "core/gxu/gxu_hle.h"
#include "gxu_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace board_test;
using namespace gxu_test;

// The quiet NaN pattern has two uses: as an input word it feeds a NaN to an operation, and as an
// expected word it stands for a NaN of whatever payload, so a case cannot demand one particular
// NaN encoding.
constexpr uint32_t nan_bits = 0x7FC00000;
const float nan_value = std::numeric_limits<float>::quiet_NaN();

// One row of the tables below: the words queued for the operation, in order, and the complete list
// of words it must push back. The name becomes the suffix of the generated test name, so it must
// be unique within its suite and hold only letters, digits and underscores.
struct scalar_case {
    const char* name;
    // Pointer to a member function of the board that takes no arguments, since operands and
    // results travel as queued words.
    void (corvin::*op)();
    std::vector<uint32_t> input;
    std::vector<uint32_t> output;  // nan_bits matches any NaN
};

// The fixture is empty: the three instantiations below all feed the one TEST_P body, so a new case
// needs only a table row.
class gxu_scalar : public ::testing::TestWithParam<scalar_case> {};

// Each case gets a fresh board, so no queue or accumulator contents can carry over from another
// case.
TEST_P(gxu_scalar, pushes_exactly_these_words)
{
    const scalar_case& c = GetParam();
    auto board = make_board();
    const std::vector<uint32_t> out = run_op(*board, c.op, c.input);
    // This must be an ASSERT: the loop indexes the expected list by the output's size and would
    // run past its end if the sizes differed.
    ASSERT_EQ(out.size(), c.output.size());
    for (size_t i = 0; i < out.size(); ++i) {
        // A NaN is tested with isnan; every other word is compared as raw bits. That makes the
        // tables exact to the last bit and lets them tell -0 (0x80000000) from +0, which a float
        // comparison would treat as equal.
        if (c.output[i] == nan_bits)
            EXPECT_TRUE(std::isnan(as_float(out[i]))) << "word " << i;
        else
            EXPECT_EQ(out[i], c.output[i]) << "word " << i << ": " << as_float(out[i]);
    }
    // The operation must also leave nothing queued. four_zeros, for example, is given six words
    // and pushes four, and the case fails if input words remain.
    EXPECT_TRUE(board->gxu_input.words.empty());
}

// Small enough that the angle of (-1, tiny) lies about 0.00001 unit short of a half turn,
// 32767.99999, which must truncate to 0x7FFF. Pi minus 1e-9 rounds to pi in single precision, so
// an angle computed in float would land on the half turn instead.
const float tiny = 1e-9f;

// Division yields +0 for a zero divisor of either sign, but a NaN divisor is not taken for zero
// and propagates. Conversion to int gives 0x80000000 for NaN and for values out of range on both
// sides. 2147483520 is 2^31 - 128, the largest float below 2^31, so it is the last one that still
// converts normally, to 0x7FFFFF80. In offset_pair the third word is added to each of the first
// two: 2 + 5 = 7 and 3 + 5 = 8.
INSTANTIATE_TEST_SUITE_P(
    arithmetic, gxu_scalar,
    ::testing::Values(
        scalar_case{"add", &corvin::gxu_add, floats({2, 3}), floats({5})},
        scalar_case{"subtract", &corvin::gxu_subtract, floats({2, 3}), floats({-1})},
        scalar_case{"multiply", &corvin::gxu_multiply, floats({2, -3}), floats({-6})},
        scalar_case{"divide_by_reciprocal_first", &corvin::gxu_divide, floats({1, 3}), {0x3EAAAAAB}},
        scalar_case{"divide_by_zero_gives_0", &corvin::gxu_divide, floats({5, 0}), {0}},
        scalar_case{"divide_by_minus_zero_gives_0", &corvin::gxu_divide, floats({5, -0.0f}), {0}},
        scalar_case{"divide_by_nan_goes_on", &corvin::gxu_divide, {bits(5), nan_bits}, {nan_bits}},
        scalar_case{"divide_with_nothing_queued", &corvin::gxu_divide, {}, {0}},
        scalar_case{"square_root", &corvin::gxu_square_root, floats({2}), {bits(std::sqrt(2.0f))}},
        scalar_case{"square_root_of_negative", &corvin::gxu_square_root, floats({-4}), {nan_bits}},
        scalar_case{"offset_pair", &corvin::gxu_offset_pair, floats({2, 3, 5}), floats({7, 8})},
        scalar_case{"float_to_int_truncates", &corvin::gxu_float_to_int, floats({-2.5f}), {0xFFFFFFFE}},
        scalar_case{"float_to_int_too_large", &corvin::gxu_float_to_int, floats({3e10f}), {0x80000000}},
        scalar_case{"float_to_int_too_small", &corvin::gxu_float_to_int, floats({-3e10f}), {0x80000000}},
        scalar_case{"float_to_int_2_pow_31", &corvin::gxu_float_to_int, floats({2147483648.0f}), {0x80000000}},
        scalar_case{"float_to_int_largest_below", &corvin::gxu_float_to_int, floats({2147483520.0f}), {0x7FFFFF80}},
        scalar_case{"float_to_int_minus_2_pow_31", &corvin::gxu_float_to_int, floats({-2147483648.0f}),
                    {0x80000000}},
        scalar_case{"float_to_int_nan", &corvin::gxu_float_to_int, {nan_bits}, {0x80000000}},
        scalar_case{"int_to_float", &corvin::gxu_int_to_float, {0x40000000}, {0x4E800000}},
        scalar_case{"int_to_float_signed", &corvin::gxu_int_to_float, {0xFFFFFFFF}, floats({-1})},
        scalar_case{"six_zeros", &corvin::gxu_six_zeros, {1, 2, 3}, std::vector<uint32_t>(6, 0)},
        scalar_case{"four_zeros", &corvin::gxu_four_zeros, {1, 2, 3, 4, 5, 6}, std::vector<uint32_t>(4, 0)},
        scalar_case{"discard_four", &corvin::gxu_discard_four, {1, 2, 3, 4}, {}},
        scalar_case{"discard_one", &corvin::gxu_discard_one, {1}, {}},
        scalar_case{"nop", &corvin::gxu_nop, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A full turn is 0x10000 units, and results are signed 16-bit values extended to 32 bits. For (2,
// 3) the angle is 56.31 degrees, or 10250.9 units, which truncates to 0x280A; (-1, 0) gives 32768,
// which wraps to 0xFFFF8000. The point angle is that of the first point minus the second: (2, 3) -
// (5, 7) = (-3, -4). Missing words act as zeros. The scaled operations take the angle first, then
// the factor; -3 times the cosine of 0x4000 is -0 only if that cosine is exactly +0.
INSTANTIATE_TEST_SUITE_P(
    angles, gxu_scalar,
    ::testing::Values(
        scalar_case{"vector_angle", &corvin::gxu_vector_angle, floats({2, 3}), {0x0000280A}},
        scalar_case{"vector_angle_up", &corvin::gxu_vector_angle, floats({0, 1}), {0x00004000}},
        scalar_case{"vector_angle_down", &corvin::gxu_vector_angle, floats({0, -1}), {0xFFFFC000}},
        scalar_case{"vector_angle_back", &corvin::gxu_vector_angle, floats({-1, 0}), {0xFFFF8000}},
        scalar_case{"vector_angle_zero", &corvin::gxu_vector_angle, floats({0, 0}), {0}},
        scalar_case{"vector_angle_just_below_half", &corvin::gxu_vector_angle, floats({-1, tiny}), {0x00007FFF}},
        scalar_case{"vector_angle_just_past_half", &corvin::gxu_vector_angle, floats({-1, -tiny}), {0xFFFF8001}},
        scalar_case{"vector_angle_third_quadrant", &corvin::gxu_vector_angle, floats({-2, -3}), {0xFFFFA80B}},
        scalar_case{"vector_angle_one_word", &corvin::gxu_vector_angle, floats({2}), {0}},
        scalar_case{"vector_angle_one_negative_word", &corvin::gxu_vector_angle, floats({-2}), {0xFFFF8000}},
        scalar_case{"vector_angle_nan", &corvin::gxu_vector_angle, {nan_bits, bits(1)}, {0}},
        scalar_case{"point_angle", &corvin::gxu_point_angle, floats({2, 3, 5, 7}), {0xFFFFA5C9}},
        scalar_case{"point_angle_level", &corvin::gxu_point_angle, floats({2, 3, 5, 3}), {0xFFFF8000}},
        scalar_case{"point_angle_two_words", &corvin::gxu_point_angle, floats({2, 3}), {0x0000280A}},
        scalar_case{"sine_of_nothing", &corvin::gxu_sine, {}, floats({0})},
        scalar_case{"cosine_of_nothing", &corvin::gxu_cosine, {}, floats({1})},
        scalar_case{"sine_three_quarters", &corvin::gxu_sine, {0xC000}, floats({-1})},
        scalar_case{"cosine_uses_low_16_bits", &corvin::gxu_cosine, {0x12000}, {bits(float(std::sqrt(0.5)))}},
        scalar_case{"times_cosine_quarter_keeps_the_sign_of_zero", &corvin::gxu_times_cosine, {0x4000, bits(-3)},
                    {0x80000000}},
        scalar_case{"times_cosine_half", &corvin::gxu_times_cosine, {0x8000, bits(2)}, floats({-2})},
        scalar_case{"times_cosine_zero", &corvin::gxu_times_cosine, {0, bits(2)}, floats({2})},
        scalar_case{"times_sine_three_quarters", &corvin::gxu_times_sine, {0xC000, bits(-3)}, floats({3})},
        scalar_case{"times_sine_half_keeps_the_sign_of_zero", &corvin::gxu_times_sine, {0x8000, bits(-3)},
                    {0x80000000}},
        scalar_case{"times_sine_quarter", &corvin::gxu_times_sine, {0x4000, bits(-3)}, floats({-3})},
        scalar_case{"times_sine_of_infinity_at_zero", &corvin::gxu_times_sine, {0, bits(INFINITY)}, {nan_bits}},
        scalar_case{"times_sine_eighth", &corvin::gxu_times_sine, {0x12000, bits(2)},
                    {bits(float(std::sqrt(0.5)) * 2.0f)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Polar pushes the length, then the angle of z against x, then the elevation of y above the x-z
// plane: for (2, 3, 5) these are sqrt(38), 12415 and 5301 units. Normalizing a zero vector gives
// NaNs, whereas a triangle without area gives zeros. The spline takes four points of three words
// each and then t; for x at t = 0.25 it is 0.5 * (14 + 3.75 + 0.5 - 0.046875) = 9.1015625.
INSTANTIATE_TEST_SUITE_P(
    vectors, gxu_scalar,
    ::testing::Values(
        scalar_case{"polar", &corvin::gxu_vector_polar, floats({2, 3, 5}), {0x40C542E1, 0x0000307F, 0x000014B5}},
        scalar_case{"normalize", &corvin::gxu_normalize, floats({3, 4, 12}),
                    floats({3.0f / 13.0f, 4.0f / 13.0f, 12.0f / 13.0f})},
        scalar_case{"normalize_zero_gives_nans", &corvin::gxu_normalize, floats({0, 0, 0}),
                    {nan_bits, nan_bits, nan_bits}},
        scalar_case{"normal_of_a_point_triangle_is_zero", &corvin::gxu_triangle_normal,
                    floats({1, 2, 3, 1, 2, 3, 1, 2, 3}), {0, 0, 0}},
        scalar_case{"spline_quarter", &corvin::gxu_spline_point,
                    floats({2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 0.25f}),
                    floats({9.1015625f, 12.90625f, 15.265625f})},
        scalar_case{"spline_at_0_is_p1", &corvin::gxu_spline_point,
                    floats({2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 0}), floats({7, 11, 13})},
        scalar_case{"spline_at_1_is_p2", &corvin::gxu_spline_point,
                    floats({2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 1}), floats({17, 19, 23})}),
    [](const auto& info) { return std::string(info.param.name); });

// With P1 as the shared corner, P0 - P1 = (-5, -8, -8) and P2 - P1 = (10, 8, 10). Their cross
// product is (-16, -30, 40), of length about 52.5, which gives the three values expected here.
// Swapping the two edges would flip every sign.
TEST(gxu_scalar_normal, follows_the_right_hand_rule_and_has_unit_length)
{
    auto board = make_board();
    const std::vector<uint32_t> out =
        run_op(*board, &corvin::gxu_triangle_normal, floats({2, 3, 5, 7, 11, 13, 17, 19, 23}));
    // Stops the test before the indexing below if fewer than three words came back.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(as_float(out[0]), -0.3047757f, 1e-6f);
    EXPECT_NEAR(as_float(out[1]), -0.5714545f, 1e-6f);
    EXPECT_NEAR(as_float(out[2]), 0.7619393f, 1e-6f);
}

// Pins the cutoff from both sides. P1 is the origin in both calls, so the edges are P0 and P2
// themselves and the products are 0.03 * 0.03 and 0.1 * 0.011.
TEST(gxu_scalar_normal, a_cross_product_shorter_than_a_thousandth_gives_zero)
{
    auto board = make_board();
    // A x B = (0, 0, 0.0009) and (0, 0, 0.0011).
    EXPECT_EQ(run_op(*board, &corvin::gxu_triangle_normal, floats({0.03f, 0, 0, 0, 0, 0, 0, 0.03f, 0})),
              (std::vector<uint32_t>{0, 0, 0}));
    const auto out = run_op(*board, &corvin::gxu_triangle_normal, floats({0.1f, 0, 0, 0, 0, 0, 0, 0.011f, 0}));
    EXPECT_FLOAT_EQ(as_float(out[2]), 1.0f);
}

// The accumulator lives in the board and must survive from one run_op call to the next, so the
// order of the calls matters: 6 + 4 = 10, 10 - 1 = 9, 9 * -2 = -18, -18 / 4 = -4.5.
TEST(gxu_scalar_acc, loads_computes_and_reads_back)
{
    auto board = make_board();
    corvin& b = *board;
    run_op(b, &corvin::gxu_acc_load, floats({6}));
    run_op(b, &corvin::gxu_acc_add, floats({4}));
    run_op(b, &corvin::gxu_acc_subtract, floats({1}));
    run_op(b, &corvin::gxu_acc_multiply, floats({-2}));
    run_op(b, &corvin::gxu_acc_divide, floats({4}));
    EXPECT_EQ(run_op(b, &corvin::gxu_acc_read, {}), floats({-4.5f}));
    // Reading does not clear the accumulator, so this second read still sees -4.5; conversion
    // truncates toward zero to -4, not down to -5.
    EXPECT_EQ(run_op(b, &corvin::gxu_acc_read_int, {}), (std::vector<uint32_t>{0xFFFFFFFC}));
    run_op(b, &corvin::gxu_acc_divide, floats({0}));  // no test for zero
    EXPECT_EQ(b.gxu_acc, -INFINITY);
    // An infinite accumulator converts to the same 0x80000000 as any other value out of range.
    EXPECT_EQ(run_op(b, &corvin::gxu_acc_read_int, {}), (std::vector<uint32_t>{0x80000000}));
    // The word is taken as a signed integer: 0xFFFFFFF9 is -7.
    run_op(b, &corvin::gxu_acc_load_int, {0xFFFFFFF9});
    EXPECT_EQ(b.gxu_acc, -7.0f);
}

// ---------------------------------------------------------------------------
// Random inputs against double-precision references
// ---------------------------------------------------------------------------

TEST(gxu_scalar_reference, angles_truncate_the_exact_direction)
{
    // The exact angle from long double arithmetic, in units; the library's
    // must be its truncation toward zero, cut to 16 bits.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    auto board = make_board();
    for (int i = 0; i < 2000; ++i) {
        const float x = d(rng), y = d(rng);
        // The long double casts select the long double overload of atan2; 32768 / pi turns radians
        // into units.
        const long double exact = std::atan2((long double)y, (long double)x) * 32768.0L / 3.14159265358979323846264L;
        const uint32_t got = run_op(*board, &corvin::gxu_vector_angle, floats({x, y}))[0];
        const int32_t g = int32_t(got);
        // Checks the sign extension: a negative angle returned as a bare 16-bit value, such as
        // 0xA80B, would read as 43019 and fail.
        ASSERT_TRUE(g >= -32768 && g <= 32767) << got;
        const long double t = std::trunc(exact);
        // Exactly on a unit the truncation may fall either way by one
        // rounding; allow it only there.
        const bool near_unit = std::fabs(exact - std::round(exact)) < 1e-9L;
        // Narrowing to 16 bits and widening again wraps a truncated +32768 to -32768, the form in
        // which the library returns a half turn.
        const int32_t want = int32_t(int16_t(uint16_t(int32_t(t))));
        if (!near_unit) {
            ASSERT_EQ(g, want) << x << ", " << y;
        }
    }
}

TEST(gxu_scalar_reference, scaled_sine_and_cosine_are_one_rounding_from_the_product)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(-50.0f, 50.0f);
    auto board = make_board();
    for (int i = 0; i < 500; ++i) {
        const uint32_t a = rng() & 0xFFFF;
        const float x = d(rng);
        // The signed cast maps the angle into -pi up to just below pi: 0xC000 becomes -16384, or
        // -pi/2.
        const double radians = int16_t(a) * 2.0 * M_PI / 65536.0;
        const float s = as_float(run_op(*board, &corvin::gxu_times_sine, {a, bits(x)})[0]);
        const float c = as_float(run_op(*board, &corvin::gxu_times_cosine, {a, bits(x)})[0]);
        // The tolerance is absolute and sized for the largest factor, 50, so it comes to 2e-5
        // whatever x is.
        EXPECT_NEAR(s, std::sin(radians) * x, 4e-7 * 50);
        EXPECT_NEAR(c, std::cos(radians) * x, 4e-7 * 50);
    }
}

TEST(gxu_scalar_reference, vectors_match_double_formulas)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-20.0f, 20.0f);
    auto board = make_board();
    corvin& b = *board;
    for (int i = 0; i < 300; ++i) {
        // One set of twelve numbers serves every check in the pass: the first three as a vector,
        // the first nine as a triangle, and all twelve as the spline's control points.
        float p[12];
        for (float& v : p)
            v = d(rng);
        const double x = p[0], y = p[1], z = p[2];
        const double len = std::sqrt(x * x + y * y + z * z);

        const auto n = run_op(b, &corvin::gxu_normalize, floats({p[0], p[1], p[2]}));
        EXPECT_NEAR(as_float(n[0]), x / len, 1e-6);
        EXPECT_NEAR(as_float(n[1]), y / len, 1e-6);
        EXPECT_NEAR(as_float(n[2]), z / len, 1e-6);

        const auto polar = run_op(b, &corvin::gxu_vector_polar, floats({p[0], p[1], p[2]}));
        // The bound scales with the length, so long and short vectors are held to the same
        // relative accuracy.
        EXPECT_NEAR(as_float(polar[0]), len, len * 1e-6);
        const double yaw = std::atan2(z, x) * 32768.0 / M_PI;
        const double pitch = std::atan2(y, std::sqrt(x * x + z * z)) * 32768.0 / M_PI;
        // Truncation can drop almost a whole unit from the untruncated reference; the extra 0.01
        // leaves room for rounding.
        EXPECT_NEAR(double(int32_t(polar[1])), yaw, 1.01);
        EXPECT_NEAR(double(int32_t(polar[2])), pitch, 1.01);

        // Normal of the triangle P0 P1 P2: (P0 - P1) x (P2 - P1), unit length.
        const double ax = p[0] - p[3], ay = p[1] - p[4], az = p[2] - p[5];
        const double bx = p[6] - p[3], by = p[7] - p[4], bz = p[8] - p[5];
        const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
        const double cl = std::sqrt(cx * cx + cy * cy + cz * cz);
        const auto tn = run_op(b, &corvin::gxu_triangle_normal, floats({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]}));
        // Looser than the 1e-6 used for normalize, because subtracting points and then products
        // can cancel leading digits and magnify the rounding error.
        EXPECT_NEAR(as_float(tn[0]), cx / cl, 1e-4);
        EXPECT_NEAR(as_float(tn[1]), cy / cl, 1e-4);
        EXPECT_NEAR(as_float(tn[2]), cz / cl, 1e-4);

        // Catmull-Rom in its textbook form:
        // 0.5 (2 P1 + (P2 - P0) t + (2 P0 - 5 P1 + 4 P2 - P3) t^2 + (3 P1 - P0 - 3 P2 + P3) t^3)
        const float t = std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
        std::vector<uint32_t> in = floats({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]});
        in.push_back(bits(t));
        const auto sp = run_op(b, &corvin::gxu_spline_point, in);
        for (int k = 0; k < 3; ++k) {
            // Component k of successive points lies three words apart, so each pass checks one
            // coordinate of the result.
            const double p0 = p[k], p1 = p[3 + k], p2 = p[6 + k], p3 = p[9 + k], tt = t;
            const double want = 0.5 * (2 * p1 + (p2 - p0) * tt + (2 * p0 - 5 * p1 + 4 * p2 - p3) * tt * tt +
                                       (3 * p1 - p0 - 3 * p2 + p3) * tt * tt * tt);
            EXPECT_NEAR(as_float(sp[size_t(k)]), want, 1e-4) << "t " << t;
        }
    }
}

}  // namespace
