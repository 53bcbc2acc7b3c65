// The scenery camera captured from the display list, and the credits camera
// fitted from the points the game transforms itself.

#include "scenery_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace sky_test;
using game::skyrend::camera_matrix;
using game::skyrend::point_pair;

// Each test puts a matrix in the display list, sets the registers the hook looks at and calls
// extra_objects as if the game had just written a list word. The result is read from
// bank_cameras[1], because the cursor 0x610080 lies in the second 64 KB bank.
struct scenery_camera : ::testing::Test {
    std::unique_ptr<corvin> board = make_board(scenery_program());
    static constexpr uint32_t word = 101;  // the odd half of the matrix's last write
    // The byte offset is 2 * 101 - 46 = 156, so the twelve floats fill bytes 156 to 203 of the
    // bank. Word 101 is bytes 202 and 203, the upper half of the last float, and the matrix is
    // whole only once it is written.
    static constexpr uint32_t matrix_at = 0x610000 + 2 * word - 46;

    void SetUp() override
    {
        set_pc(*board, 0x2FFAE);
        set_reg(*board, 14, 0x610080);
        set_reg(*board, 21, node_for(*board, 1));  // record 1 at (100, 10, -50)
        board->frame_count = 40;
    }
    void put_matrix(const camera_matrix& m)
    {
        for (uint32_t i = 0; i < 12; ++i)
            put_list_float(*board, matrix_at + 4 * i, m[i]);
    }
    // Takes the word by value because extra_objects wants a reference it may change, which a
    // constexpr word cannot give.
    std::vector<game::extra_object> write(uint32_t w)
    {
        return board->gameplay.extra_objects(w);
    }
    const game::skyrend::bank_camera_record& camera() { return state(*board).bank_cameras[1]; }
};

TEST_F(scenery_camera, a_quarter_turn_is_kept_relative_to_the_record)
{
    // Columns (0, 0, -1), (0, 1, 0), (1, 0, 0): det 1; translation (1, 2, 3).
    put_matrix({0, 0, -1, 0, 1, 0, 1, 0, 0, 1, 2, 3});
    EXPECT_TRUE(write(word).empty());
    ASSERT_TRUE(camera().valid);
    EXPECT_EQ(camera().frame, 40u);
    // t - R p with p = (100, 10, -50): R p = (-50, 10, -100).
    const camera_matrix expected{0, 0, -1, 0, 1, 0, 1, 0, 0, 51, -8, 103};
    EXPECT_EQ(camera().matrix, expected);
    EXPECT_EQ(board->gameplay.bank_camera(1), std::optional<camera_matrix>(expected));
}

TEST_F(scenery_camera, even_words_and_other_pcs_do_nothing)
{
    put_matrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    // Word 100 is the lower half of the last float, so the matrix is not yet complete here.
    write(word - 1);
    // From here the word is the right one and the matrix is a good one; only the PC differs.
    set_pc(*board, 0x2FFB0);
    write(word);
    EXPECT_FALSE(camera().valid);
    // A frame of 0 instead of 40 shows that neither call got as far as a capture: a rejected zero
    // rotation still stamps the frame, as the next test checks.
    EXPECT_EQ(camera().frame, 0u);
}

TEST_F(scenery_camera, a_zero_rotation_leaves_the_camera_invalid_quietly)
{
    // Set beforehand so that the test sees the flag being cleared, not just left at its initial
    // false.
    state(*board).bank_cameras[1].valid = true;
    put_matrix({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3});
    testing::internal::CaptureStderr();
    write(word);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(camera().valid);
    EXPECT_EQ(camera().frame, 40u);
}

TEST_F(scenery_camera, bad_rotations_and_cursors_are_reported_and_skipped)
{
    // The first case has a column of length 2. The second has a cursor in bank index 2, beyond the
    // two banks used here. In the third, 2 * 21 - 46 = -4 would start the matrix before its bank.
    // The messages give the word in hex: 101 is 0065 and 21 is 0015.
    const struct {
        uint32_t cursor, word;
        camera_matrix m;
        const char* message;
    } cases[] = {
        {0x610080, word, {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "Skyrend interpolation: invalid scenery camera rotation for record 0025001c"},
        {0x620000, word, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "Skyrend interpolation: invalid camera matrix cursor 00620000/0065"},
        {0x610080, 21, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "Skyrend interpolation: invalid camera matrix cursor 00610080/0015"},
    };
    for (const auto& c : cases) {
        board = make_board(scenery_program());
        // The new board has neither the registers nor the node, so SetUp must run again. The
        // case's cursor comes after it, since SetUp writes register 14 too.
        SetUp();
        set_reg(*board, 14, c.cursor);
        put_matrix(c.m);
        testing::internal::CaptureStderr();
        write(c.word);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_FALSE(camera().valid);
    }
}

// Model points in one plane of model y, written by a camera with a unit
// rotation and the translation (1, 2, 3).
std::vector<point_pair> unit_pairs(const std::vector<std::array<float, 3>>& model)
{
    std::vector<point_pair> pairs;
    for (const auto& m : model)
        pairs.push_back({{m[0], m[1], m[2]}, {m[0] + 1, m[1] + 2, m[2] + 3}});
    return pairs;
}

TEST(credits_camera, fit_of_a_known_camera)
{
    const camera_matrix unit{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    // All points of a case share one y, so the fit rests on how x and z spread. For (0, 0), (1,
    // 1), (2, 2) the squares about the mean sum to 2 for x and 2 for z, and the products to 2: 2 *
    // 2 - 2 * 2 = 0, so no single camera fits.
    const struct {
        std::vector<std::array<float, 3>> model;
        std::optional<camera_matrix> camera;
    } cases[] = {
        {{{0, 5, 0}, {4, 5, 0}}, std::nullopt},                               // two pairs
        {{{0, 5, 0}, {4, 5, 0}, {0, 5, 8}}, unit},                            // three, not on one line
        {{{-3, 7, 2}, {4, 7, 0}, {0, 7, 8}, {9, 7, -6}, {1, 7, 1}}, unit},    // more, y = 7
        {{{2, 5, 3}, {2, 5, 3}, {2, 5, 3}}, std::nullopt},                    // one x and one z
        {{{0, 5, 0}, {1, 5, 1}, {2, 5, 2}}, std::nullopt},                    // on one line
    };
    // The comparison is exact, unlike the 1e-5 allowed for the turned camera below, whose points
    // are rounded from double to float.
    for (const auto& c : cases)
        EXPECT_EQ(game::skyrend::fit_credits_camera(unit_pairs(c.model)), c.camera) << c.model.size();
}

TEST(credits_camera, a_turned_camera_and_one_that_is_no_rotation)
{
    // A turn of 30 degrees about y: A = (c, 0, -s), B = (s, 0, c), Y = B x A = (0, 1, 0).
    const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
    std::vector<point_pair> pairs;
    for (auto [x, z] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {0.0, 10.0}, {5.0, -4.0}}) {
        const double y = 2.0;
        // The point (10, 2, 0) becomes about (12.66, 1, 1): 8.66 + 4, 2 - 1 and -5 + 6.
        pairs.push_back({{float(x), float(y), float(z)},
                         {float(c * x + s * z + 4), float(y - 1), float(-s * x + c * z + 6)}});
    }
    const std::optional<camera_matrix> m = game::skyrend::fit_credits_camera(pairs);
    ASSERT_TRUE(m);
    // Column order is A, Y, B, then the translation. With y = 2 throughout, the points only show
    // the constant part (4, 1, 6); taking off 2 * Y leaves (4, -1, 6).
    const double expected[12] = {c, 0, -s, 0, 1, 0, s, 0, c, 4, -1, 6};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR((*m)[std::size_t(i)], expected[i], 1e-5) << i;

    // Scaled by 2: the columns are not unit vectors.
    for (point_pair& p : pairs)
        for (float& v : p.list)
            v *= 2.0f;
    EXPECT_FALSE(game::skyrend::fit_credits_camera(pairs));
}

TEST(credits_camera, collected_from_the_games_writes_within_one_frame)
{
    auto board = make_board();
    set_pc(*board, 0x26D8);
    set_reg(*board, 31, 0x40FF00);  // the stack: called from 0x3AFA0
    board->write32(0x40FF00, 0x3AFA0);
    set_reg(*board, 11, 0x600040);
    board->frame_count = 12;
    const float model[3][3] = {{0, 5, 0}, {4, 5, 0}, {0, 5, 8}};
    for (int n = 0; n < 3; ++n) {
        // Successive points start 4 bytes apart but take 12, so each overwrites part of the one
        // before. The hook has to take its copy in the call for that word. For n = 0 the floats
        // fill bytes 52 to 63, and word 31 is the upper half of the last.
        uint32_t word = 31 + 2 * uint32_t(n);
        const uint32_t m = 0x500100 + 32 * uint32_t(n);
        set_reg(*board, 24, m);
        for (uint32_t k = 0; k < 3; ++k) {
            put_float(*board, m + 8 + 4 * k, model[n][k]);
            put_list_float(*board, 0x600000 + 2 * word - 10 + 4 * k, model[n][k] + float(k + 1));
        }
        EXPECT_TRUE(board->gameplay.extra_objects(word).empty());
        // The camera appears with the third pair, the fewest that can fix it.
        EXPECT_EQ(state(*board).bank_cameras[0].valid, n == 2) << n;
    }
    EXPECT_EQ(state(*board).bank_cameras[0].matrix, (camera_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}));
    EXPECT_EQ(state(*board).credits_points[0].points.size(), 3u);
    // A new frame starts a new list; another caller adds nothing.
    board->frame_count = 13;
    // Word 41 places the point at bytes 72 to 83, past what the loop wrote, so only the count is
    // checked: 1 for the new frame, not 4.
    uint32_t word = 41;
    board->gameplay.extra_objects(word);
    EXPECT_EQ(state(*board).credits_points[0].points.size(), 1u);
    board->write32(0x40FF00, 0x3AFA4);
    board->gameplay.extra_objects(word);
    EXPECT_EQ(state(*board).credits_points[0].points.size(), 1u);
}

}  // namespace
