// The high-level geometry library's matrix unit: worked cases on one known
// transform, random transforms and command streams against glm (column
// vectors, so the board's row-vector matrix is glm's transpose), the stack,
// the slots, and the RAM and its cursor.

#include "board_fixture.h"
#include "core/gxu/gxu_hle.h"
#include "gxu_test_support.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

namespace {

using namespace board_test;
using namespace gxu_test;
using transform = corvin::gxu_transform;

// Rows (1,2,3), (4,5,6), (7,8,9), translation (10,11,12).
constexpr transform known{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The transform is set straight into the board's state, without a command, so a test starts from m
// with nothing yet read from the input queue.
std::unique_ptr<corvin> board_with(const transform& m)
{
    auto b = make_board();
    b->gxu_matrix = m;
    return b;
}

// The board's transform as glm's 4 x 4 matrix acting on column vectors:
// columns r0, r1, r2 and T.
glm::mat4 to_glm(const transform& m)
{
    // Starting from the identity fills the bottom row with 0, 0, 0, 1, which the loops below never
    // write. Element 3 * c + r goes to column c, row r, so T, elements 9 to 11, becomes the fourth
    // column. A product g * to_glm(p) then applies p first and g second to a point.
    glm::mat4 g(1.0f);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            g[c][r] = m[size_t(3 * c + r)];
    return g;
}

// The inverse of to_glm for affine matrices. The bottom row is dropped without a check, which
// loses nothing as long as it is still 0, 0, 0, 1, as it stays under products, translations,
// scales and turns.
transform from_glm(const glm::mat4& g)
{
    transform m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            m[size_t(3 * c + r)] = g[c][r];
    return m;
}

// The tolerance is relative to the largest element of want, but the scale never falls below 1, so
// small transforms are compared with an absolute tolerance. With a largest element of 50 and a
// tolerance of 1e-5, each element may be off by 5e-4.
void expect_near(const transform& got, const transform& want, float tolerance)
{
    float scale = 1.0f;
    for (float v : want)
        scale = std::max(scale, std::fabs(v));
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance * scale) << "element " << i;
}

// Gives the twelve elements as raw float bit patterns in storage order, rows first and T last.
// That is the order in which the library takes a matrix as operands and hands one back.
std::vector<uint32_t> words_of(const transform& m)
{
    std::vector<uint32_t> w;
    for (float v : m)
        w.push_back(bits(v));
    return w;
}

// ---------------------------------------------------------------------------
// Worked cases on the known transform
// ---------------------------------------------------------------------------

struct matrix_case {
    const char* name;
    void (corvin::*op)();
    // Operand words in the order the operation takes them. Floats travel as their bit patterns,
    // while angles are plain integers.
    std::vector<uint32_t> input;
    // An empty optional means that the operation must leave the known transform as it was.
    std::optional<transform> matrix;  // the transform afterwards
    // The words the operation must hand back, in order. An empty list asserts that it outputs
    // nothing.
    std::vector<uint32_t> output;
};

class gxu_matrix_known : public ::testing::TestWithParam<matrix_case> {};

// Runs one operation on the known transform and compares for exact equality, not within a
// tolerance, so new cases need operands whose results come out the same in float. The two checks
// on the input queue show that the operation took exactly its own number of words: leftovers would
// be read as part of the next command, and too few would set the underflow flag.
TEST_P(gxu_matrix_known, gives_the_exact_result)
{
    const matrix_case& c = GetParam();
    auto board = board_with(known);
    EXPECT_EQ(run_op(*board, c.op, c.input), c.output);
    EXPECT_EQ(board->gxu_matrix, c.matrix.value_or(known));
    EXPECT_TRUE(board->gxu_input.words.empty());
    EXPECT_FALSE(board->gxu_input.underflow);
}

// The expected values follow from combining rows. Translating by (100, 1000, 10000) gives T.x = 10
// + 100 * 1 + 1000 * 4 + 10000 * 7 = 74110. The point (2, 3, 5) gives x = 10 + 2 * 1 + 3 * 4 + 5 *
// 7 = 59. Turns use 0x10000 units for a full circle, so 0x4000 about x puts minus the third row in
// the second and the old second row in the third. The heading (3, 99, 4) ignores its y: the length
// of (3, 4) is 5, hence the factors 0.6 and 0.8.
INSTANTIATE_TEST_SUITE_P(
    cases, gxu_matrix_known,
    ::testing::Values(
        matrix_case{"translate_moves_t_along_the_rows", &corvin::gxu_translate, floats({100, 1000, 10000}),
                    transform{1, 2, 3, 4, 5, 6, 7, 8, 9, 74110, 85211, 96312}, {}},
        matrix_case{"transform_point", &corvin::gxu_transform_point, floats({2, 3, 5}), std::nullopt,
                    floats({59, 70, 81})},
        matrix_case{"multiply_applies_p_in_the_transforms_own_frame", &corvin::gxu_multiply_matrix,
                    floats({0.5f, 0.25f, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29}),
                    transform{15.5f, 18.25f, 21, 72, 87, 102, 182, 223, 264, 324, 396, 468}, {}},
        matrix_case{"scale_scales_the_rows_not_t", &corvin::gxu_scale, floats({2, -1, 0.5f}),
                    transform{2, 4, 6, -4, -5, -6, 3.5f, 4, 4.5f, 10, 11, 12}, {}},
        matrix_case{"rotate_x_quarter", &corvin::gxu_rotate_x, {0x4000},
                    transform{1, 2, 3, -7, -8, -9, 4, 5, 6, 10, 11, 12}, {}},
        matrix_case{"rotate_x_half_negates_both_rows", &corvin::gxu_rotate_x, {0x8000},
                    transform{1, 2, 3, -4, -5, -6, -7, -8, -9, 10, 11, 12}, {}},
        matrix_case{"rotate_x_uses_the_low_16_bits", &corvin::gxu_rotate_x, {0x14000},
                    transform{1, 2, 3, -7, -8, -9, 4, 5, 6, 10, 11, 12}, {}},
        matrix_case{"rotate_x_negative_half", &corvin::gxu_rotate_x, {0xFFFF8000},
                    transform{1, 2, 3, -4, -5, -6, -7, -8, -9, 10, 11, 12}, {}},
        matrix_case{"rotate_y_quarter", &corvin::gxu_rotate_y, {0x4000},
                    transform{7, 8, 9, 4, 5, 6, -1, -2, -3, 10, 11, 12}, {}},
        matrix_case{"rotate_z_quarter", &corvin::gxu_rotate_z, {0x4000},
                    transform{-4, -5, -6, 1, 2, 3, 7, 8, 9, 10, 11, 12}, {}},
        matrix_case{"rotate_z_three_quarters", &corvin::gxu_rotate_z, {0xC000},
                    transform{4, 5, 6, -1, -2, -3, 7, 8, 9, 10, 11, 12}, {}},
        matrix_case{"rotate_by_0_leaves_m", &corvin::gxu_rotate_y, {0x10000}, std::nullopt, {}},
        matrix_case{"read_matrix", &corvin::gxu_read_matrix, {}, std::nullopt, words_of(known)},
        matrix_case{"read_translation", &corvin::gxu_read_translation, {}, std::nullopt, floats({10, 11, 12})},
        matrix_case{"clear_rotation_keeps_t", &corvin::gxu_clear_rotation, {},
                    transform{1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 11, 12}, {}},
        matrix_case{"load_identity", &corvin::gxu_load_identity, {}, transform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {}},
        matrix_case{"load_matrix", &corvin::gxu_load_matrix, words_of({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2}),
                    transform{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2}, {}},
        matrix_case{"transpose_keeps_t", &corvin::gxu_transpose, {}, transform{1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 11, 12},
                    {}},
        matrix_case{"forward_moves_t_and_hands_back_six_words", &corvin::gxu_translate_forward,
                    {bits(1), bits(0), bits(-1), 4, 5, 6, 7, 8},
                    transform{1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6}, {bits(-1), 4, 5, 6, 7, 8}},
        matrix_case{"heading_turns_by_the_directions_angle", &corvin::gxu_heading, floats({3, 99, 4}),
                    transform{0.8f * 1 + 0.6f * 7, 0.8f * 2 + 0.6f * 8, 0.8f * 3 + 0.6f * 9, 4, 5, 6,
                              0.8f * 7 - 0.6f * 1, 0.8f * 8 - 0.6f * 2, 0.8f * 9 - 0.6f * 3, 10, 11, 12},
                    {}},
        matrix_case{"heading_without_direction_keeps_m", &corvin::gxu_heading, floats({0, 5, 0}), std::nullopt, {}},
        matrix_case{"orient_at_zero_keeps_m", &corvin::gxu_orient, floats({0, 0, 0}), std::nullopt, {}},
        matrix_case{"orient_along_x", &corvin::gxu_orient, floats({1, 0, 0}),
                    transform{7, 8, 9, 4, 5, 6, 1, 2, 3, 10, 11, 12}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A direction along y has no x or z part, so the length that the turn divides by is 0. The NaNs
// are the expected result here, and a guard that kept the matrix, as for the zero direction, would
// fail this test.
TEST(gxu_matrix, orient_straight_up_divides_by_zero_into_nans)
{
    auto board = board_with(known);
    run_op(*board, &corvin::gxu_orient, floats({0, 1, 0}));
    const transform& m = board->gxu_matrix;
    // Elements 3 to 8 are the second and third rows. Element 9, checked after the loop, shows that
    // the translation is not drawn into the NaNs.
    for (int i = 3; i < 9; ++i)
        EXPECT_TRUE(std::isnan(m[size_t(i)])) << i;
    EXPECT_EQ(m[9], 10.0f);
}

// An operation that runs out of input goes on with zeros and sets the underflow flag. What a zero
// means depends on the operand: a matrix element of 0, a turn by angle 0 that changes nothing, or
// slot number 0.
TEST(gxu_matrix, missing_words_read_as_zero)
{
    auto board = board_with(known);
    run_op(*board, &corvin::gxu_load_matrix, floats({1, 2, 3}));
    EXPECT_EQ(board->gxu_matrix, (transform{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(board->gxu_input.underflow);
    board->gxu_matrix = known;
    run_op(*board, &corvin::gxu_rotate_z, {});
    EXPECT_EQ(board->gxu_matrix, known);
    run_op(*board, &corvin::gxu_store_slot, {});
    EXPECT_EQ(board->gxu_slots[0], known);
}

// ---------------------------------------------------------------------------
// Against glm
// ---------------------------------------------------------------------------

transform random_transform(std::mt19937& rng)
{
    // The elements are independent, so the rows are in general neither of unit length nor at right
    // angles. Shortcuts that hold only for pure rotations would show up as differences.
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    transform m;
    for (float& v : m)
        v = d(rng);
    return m;
}

// A 16-bit angle in radians, and the glm rotation that matches the board's
// turn of the rows (the board turns the frame, glm the point: opposite signs).
float radians_of(uint32_t a) { return float(int16_t(uint16_t(a)) * (2.0 * M_PI / 65536.0)); }

// Each operation is checked alone against its glm counterpart. The board's matrix is put back to m
// before each operation that needs it, because most of them replace it and errors would otherwise
// carry over.
TEST(gxu_matrix_glm, single_operations_on_random_transforms)
{
    // The fixed seed makes the generator's sequence the same on each run, so a failing iteration
    // can be reproduced.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    for (int i = 0; i < 100; ++i) {
        const transform m = random_transform(rng);
        const glm::mat4 g = to_glm(m);
        auto board = board_with(m);
        corvin& b = *board;

        const transform p = random_transform(rng);
        run_op(b, &corvin::gxu_multiply_matrix, words_of(p));
        expect_near(b.gxu_matrix, from_glm(g * to_glm(p)), 1e-5f);

        b.gxu_matrix = m;
        const float x = d(rng), y = d(rng), z = d(rng);
        run_op(b, &corvin::gxu_translate, floats({x, y, z}));
        expect_near(b.gxu_matrix, from_glm(glm::translate(g, glm::vec3(x, y, z))), 1e-5f);

        b.gxu_matrix = m;
        run_op(b, &corvin::gxu_scale, floats({x, y, z}));
        expect_near(b.gxu_matrix, from_glm(glm::scale(g, glm::vec3(x, y, z))), 1e-5f);

        const uint32_t a = rng() & 0xFFFF;
        const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // The order must match axes above, since one index k picks both the operation and the glm
        // axis.
        void (corvin::*rotations[3])() = {&corvin::gxu_rotate_x, &corvin::gxu_rotate_y, &corvin::gxu_rotate_z};
        for (int k = 0; k < 3; ++k) {
            b.gxu_matrix = m;
            run_op(b, rotations[k], {a});
            // The minus sign follows from the opposite senses of turning. For 0x4000 about x the
            // board sets the second row to minus the third; glm at +90 degrees would give plus the
            // third row in that column, and at -90 degrees it agrees.
            expect_near(b.gxu_matrix, from_glm(glm::rotate(g, -radians_of(a), axes[k])), 1e-5f);
        }

        b.gxu_matrix = m;
        const std::vector<uint32_t> out = run_op(b, &corvin::gxu_transform_point, floats({x, y, z}));
        // With w = 1 the translation column is added once. Matrix elements lie within 2 and
        // coordinates within 3, so no result exceeds 3 * 3 * 2 + 2 = 20 in size, which is the
        // factor in the tolerance below.
        const glm::vec4 want = g * glm::vec4(x, y, z, 1.0f);
        ASSERT_EQ(out.size(), 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(as_float(out[size_t(k)]), want[k], 1e-5f * 20);

        // The matrix still holds m here, because transforming a point does not change it. The
        // first operand names the slot that supplies p and the second the slot that receives the
        // product, so slot 3 must come out unchanged.
        b.gxu_slots[3] = p;
        run_op(b, &corvin::gxu_multiply_slot, {3, 7});
        expect_near(b.gxu_slots[7], from_glm(g * to_glm(p)), 1e-5f);
        EXPECT_EQ(b.gxu_slots[3], p);
    }
}

// Errors build up over a run, so this test catches what single operations cannot, such as a
// command that takes one word too many and shifts all that follow.
TEST(gxu_matrix_glm, a_random_command_stream_through_the_port_matches_a_glm_model)
{
    // Pushes, pops, products, translations, scales and turns sent as
    // commands; the model keeps glm matrices and a stack of its own.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.5f, 1.5f);
    for (int run = 0; run < 20; ++run) {
        dispatched_board t;
        corvin& b = *t.board;
        // The model starts at the identity with an empty stack, so the comparison also depends on
        // a fresh board starting that way.
        glm::mat4 model(1.0f);
        std::vector<glm::mat4> stack;
        for (int step = 0; step < 30; ++step) {
            const int kind = int(rng() % 8);
            // These are drawn on every step, even when the chosen command uses none of them.
            const float x = d(rng), y = d(rng), z = d(rng);
            const uint32_t a = rng() & 0xFFFF;
            switch (kind) {
            case 0:
                // The push saves the current matrix and leaves it in place. The limit of 32
                // mirrors the board's stack, though 30 steps cannot fill it.
                send(b, command(0x05));
                if (stack.size() < 32)
                    stack.push_back(model);
                break;
            case 1:
                send(b, command(0x06));
                // A pop on an empty stack is still sent, and both sides must ignore it.
                if (!stack.empty()) {
                    model = stack.back();
                    stack.pop_back();
                }
                break;
            case 2: {
                const transform p = random_transform(rng);
                send(b, command(0x09));
                for (uint32_t w : words_of(p))
                    send(b, w);
                // The new matrix goes on the right, because the board applies each operation in
                // the current transform's own frame. The translate, scale and rotate functions of
                // glm multiply on the same side.
                model = model * to_glm(p);
                break;
            }
            case 3:
                send(b, {command(0x12), bits(x), bits(y), bits(z)});
                model = glm::translate(model, glm::vec3(x, y, z));
                break;
            case 4:
                send(b, {command(0x13), bits(x), bits(y), bits(z)});
                model = glm::scale(model, glm::vec3(x, y, z));
                break;
            default: {
                // Kinds 5, 6 and 7 become axes 0, 1 and 2, and so commands 0x14, 0x15 and 0x16 for
                // x, y and z.
                const int axis = kind - 5;
                send(b, {command(0x14 + uint32_t(axis)), a});
                glm::vec3 v(0.0f);
                v[axis] = 1.0f;
                model = glm::rotate(model, -radians_of(a), v);
                break;
            }
            }
        }
        // The result is read back through the port as well: this command queues the twelve
        // elements, and the loop takes them in storage order. The tolerance is ten times that of
        // the single operations because up to 30 steps add their rounding.
        send(b, command(0x11));
        transform got;
        for (float& v : got)
            v = as_float(receive(b));
        expect_near(got, from_glm(model), 1e-4f);
        EXPECT_EQ(b.gxu_stack_depth, int32_t(stack.size()));
        EXPECT_TRUE(b.gxu_unhandled_ops.empty());
    }
}

// ---------------------------------------------------------------------------
// Stack and slots
// ---------------------------------------------------------------------------

TEST(gxu_matrix_stack, holds_32_and_ignores_a_push_when_full_and_a_pop_when_empty)
{
    auto board = board_with(known);
    corvin& b = *board;
    // Each push stores its own number in element 0, so an entry tells which push wrote it. The
    // numbers run from 0 to 32, and the last one meets a full stack.
    for (int i = 0; i < 33; ++i) {
        b.gxu_matrix[0] = float(i);
        b.gxu_push_matrix();
    }
    EXPECT_EQ(b.gxu_stack_depth, 32);
    EXPECT_EQ(b.gxu_matrix_stack[31][0], 31.0f);  // the 33rd push stored nothing
    b.gxu_pop_matrix();
    EXPECT_EQ(b.gxu_matrix[0], 31.0f);
    b.gxu_clear_matrix_stack();
    EXPECT_EQ(b.gxu_stack_depth, 0);
    b.gxu_matrix = known;
    b.gxu_pop_matrix();
    EXPECT_EQ(b.gxu_matrix, known);
    EXPECT_EQ(b.gxu_matrix_stack[5][0], 5.0f);  // clearing keeps the entries

    // Setting the depth directly makes the stack full without 32 pushes.
    b.gxu_stack_depth = 32;
    b.gxu_push_identity();  // full: nothing pushed, the identity all the same
    EXPECT_EQ(b.gxu_stack_depth, 32);
    EXPECT_EQ(b.gxu_matrix, (transform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
}

// There are 21 slots, 0 to 20. An operation given a higher number must still take its operands
// and, when it reads, still hand back twelve words, so that the command stream stays in step.
TEST(gxu_matrix_slots, numbers_above_20_are_ignored_and_read_as_zeros)
{
    auto board = board_with(known);
    corvin& b = *board;
    run_op(b, &corvin::gxu_store_slot, {20});
    EXPECT_EQ(b.gxu_slots[20], known);
    run_op(b, &corvin::gxu_store_slot, {21});
    run_op(b, &corvin::gxu_load_identity, {});
    run_op(b, &corvin::gxu_load_slot, {21});
    EXPECT_EQ(b.gxu_matrix[1], 0.0f);
    run_op(b, &corvin::gxu_load_slot, {20});
    EXPECT_EQ(b.gxu_matrix, known);
    EXPECT_EQ(run_op(b, &corvin::gxu_read_slot, {20}), words_of(known));
    EXPECT_EQ(run_op(b, &corvin::gxu_read_slot, {0xFFFFFFFF}), std::vector<uint32_t>(12, 0));
    const transform before = b.gxu_slots[4];
    // The first call has a valid source and a destination out of range, the second the reverse.
    // Neither may change slot 4.
    run_op(b, &corvin::gxu_multiply_slot, {4, 21});
    run_op(b, &corvin::gxu_multiply_slot, {21, 4});
    EXPECT_EQ(b.gxu_slots[4], before);
    EXPECT_TRUE(b.gxu_input.words.empty());
}

// Source and destination are the same slot, so the product must be complete before it is stored.
// The second element is 0.5 * 2 + 0.25 * 5 + 2 * 8 = 18.25; if the first result, 15.5, had already
// replaced the 0.5, it would come out as 48.25.
TEST(gxu_matrix_slots, a_slot_multiplied_into_itself_takes_its_product)
{
    auto board = board_with(known);
    corvin& b = *board;
    b.gxu_slots[2] = {0.5f, 0.25f, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
    run_op(b, &corvin::gxu_multiply_slot, {2, 2});
    EXPECT_EQ(b.gxu_slots[2], (transform{15.5f, 18.25f, 21, 72, 87, 102, 182, 223, 264, 324, 396, 468}));
}

TEST(gxu_matrix_slots, flattening_counts_each_middle_element_as_zero)
{
    auto board = board_with(known);
    corvin& b = *board;
    for (int k = 0; k < 21; ++k)
        for (int j = 0; j < 12; ++j)
            b.gxu_slots[size_t(k)][size_t(j)] = float(j + 1);
    run_op(b, &corvin::gxu_flatten_slots, {});
    // The slot's rows are (1, 2, 3), (4, 5, 6), (7, 8, 9) and (10, 11, 12), and the middle element
    // of each counts as 0. The first element is 1 * 1 + 0 * 4 + 3 * 7 = 22, and in the last row T
    // is added: 10 * 1 + 0 * 4 + 12 * 7 + 10 = 104.
    const transform flat{22, 26, 30, 46, 56, 66, 70, 86, 102, 104, 127, 150};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(b.gxu_slots[size_t(k)], flat) << k;
    EXPECT_EQ(b.gxu_slots[16][0], 1.0f);  // slots 16-20 untouched
    // The product by zero is carried out: an infinite middle row spoils it.
    b.gxu_matrix[4] = INFINITY;
    // Element 1 of each row takes its middle term from gxu_matrix[4], and 0 times infinity is NaN.
    // Leaving the term out as an optimization would give a finite number here.
    run_op(b, &corvin::gxu_flatten_slots, {});
    EXPECT_TRUE(std::isnan(b.gxu_slots[0][1]));
}

// ---------------------------------------------------------------------------
// Library RAM and the cursor
// ---------------------------------------------------------------------------

TEST(gxu_matrix_ram, slots_go_to_ram_sixteen_words_apart_and_come_back)
{
    auto board = make_board();
    corvin& b = *board;
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 12; ++j)
            b.gxu_slots[size_t(k)][size_t(j)] = float(100 * k + j);
    run_op(b, &corvin::gxu_save_slots, {0x100});
    EXPECT_EQ(b.gxu_ram[0x100 + 16 * 3 + 5], bits(305.0f));
    EXPECT_EQ(b.gxu_ram[0x100 + 12], 0u);  // words 12-15 of each stride untouched
    // All 21 slots are cleared, so what is found afterwards can only have come from RAM. Slot 16
    // stays 0 because only slots 0 to 15 are saved and restored.
    for (auto& s : b.gxu_slots)
        s.fill(0.0f);
    run_op(b, &corvin::gxu_restore_slots, {0x100});
    EXPECT_EQ(b.gxu_slots[15][11], 1511.0f);
    EXPECT_EQ(b.gxu_slots[16][0], 0.0f);
}

TEST(gxu_matrix_ram, a_start_word_near_or_past_the_end_wraps_inside_the_ram)
{
    auto board = make_board();
    corvin& b = *board;
    for (int k = 0; k < 16; ++k)
        b.gxu_slots[size_t(k)].fill(float(k + 1));
    // Slot 0 starts eight words before the end of the 0x8000-word RAM: its words 0 to 7 fill
    // 0x7FF8 to 0x7FFF, and words 8 to 11 land at 0 to 3. The wrap therefore has to be applied to
    // each word, not just to the start.
    run_op(b, &corvin::gxu_save_slots, {0x7FF8});
    EXPECT_EQ(b.gxu_ram[0x7FF8], bits(1.0f));
    EXPECT_EQ(b.gxu_ram[0x7FFF], bits(1.0f));
    EXPECT_EQ(b.gxu_ram[0x0003], bits(1.0f));   // slot 0's last word wrapped
    EXPECT_EQ(b.gxu_ram[0x0008], bits(2.0f));   // slot 1 starts at 0x8008 & 0x7FFF
    // Only the low 15 bits count, so this start word means 0x7FF0, which the save before it did
    // not write.
    run_op(b, &corvin::gxu_save_slots, {0xFFFFFFF0});
    EXPECT_EQ(b.gxu_ram[0x7FF0], bits(1.0f));
    for (uint32_t i = 0; i < 12; ++i)
        b.gxu_ram[(0x7FFA + i) & 0x7FFF] = bits(float(i));
    // Six words come from the end of the RAM, 0x7FFA to 0x7FFF, and the other six from its
    // beginning.
    run_op(b, &corvin::gxu_load_matrix_ram, {0x7FFA});
    EXPECT_EQ(b.gxu_matrix, (transform{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    run_op(b, &corvin::gxu_restore_slots, {0x12345678});  // stays inside too
    EXPECT_TRUE(b.gxu_input.words.empty());
}

// The stored cursor has bit 15 set on top of the word index, and reads use only the low 15 bits:
// 0x0123 is kept as 0x8123 and reads word 0x0123. Each read moves the cursor one word on, also
// when it returns just the low 16 bits of that word. A missing operand counts as 0, which leaves
// the bare bias.
TEST(gxu_matrix_ram, cursor_ops_store_a_biased_cursor_and_reach_the_next_words)
{
    auto board = make_board();
    corvin& b = *board;
    b.gxu_ram[0x0123] = 0xABCD5555;
    b.gxu_ram[0x0124] = bits(2.5f);
    run_op(b, &corvin::gxu_set_cursor, {0x0123});
    EXPECT_EQ(b.gxu_cursor, 0x8123);
    EXPECT_EQ(b.gxu_ram_next_u16(), 0x5555);
    EXPECT_EQ(b.gxu_ram_next_word(), 2.5f);
    EXPECT_EQ(b.gxu_cursor, 0x8125);
    run_op(b, &corvin::gxu_set_cursor_next, {0x0123});
    EXPECT_EQ(b.gxu_cursor, 0x8124);
    EXPECT_EQ(b.gxu_ram_next_word(), 2.5f);
    run_op(b, &corvin::gxu_set_cursor, {});
    EXPECT_EQ(b.gxu_cursor, 0x8000);
    run_op(b, &corvin::gxu_set_cursor_next, {});
    EXPECT_EQ(b.gxu_cursor, 0x8001);
}

TEST(gxu_matrix_ram, translate_from_ram_reads_three_words_at_the_cursor_and_wraps)
{
    auto board = board_with(known);
    corvin& b = *board;
    b.gxu_ram[0x7FFF] = bits(100.0f);
    b.gxu_ram[0] = bits(1000.0f);
    b.gxu_ram[1] = bits(10000.0f);
    // The cursor is 16 bits wide and has no bias of its own after wrapping. It reads word 0x7FFF,
    // becomes 0x0000, reads words 0 and 1 and ends at 0x0002. The values match the plain translate
    // case, so the same T is expected.
    b.gxu_cursor = 0xFFFF;
    run_op(b, &corvin::gxu_translate_ram, {});
    EXPECT_EQ(b.gxu_cursor, 0x0002);
    EXPECT_EQ(b.gxu_matrix, (transform{1, 2, 3, 4, 5, 6, 7, 8, 9, 74110, 85211, 96312}));
}

// The count goes up on each call, even when the move is zero and leaves the matrix as it was.
TEST(gxu_matrix_ram, forward_translations_are_counted)
{
    auto board = board_with(known);
    corvin& b = *board;
    run_op(b, &corvin::gxu_translate_forward, std::vector<uint32_t>(8, 0));
    run_op(b, &corvin::gxu_translate_forward, std::vector<uint32_t>(8, 0));
    EXPECT_EQ(b.gxu_forward_count, 2u);
}

}  // namespace
