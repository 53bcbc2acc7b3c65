// The horizon widened and the ground squares' edges moved out on widened
// pictures, through the board's object_effects_for hook.

#include "sky_board.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace sky_test;

// Gives each test a board widened by 40 columns. The effects depend on which memory the polygon
// data points into as well as on the ids, so rom() and ram() supply the two possible bases.
struct widened : ::testing::Test {
    std::unique_ptr<corvin> board = make_board();
    const float* rom() { return reinterpret_cast<const float*>(board->roms.polygons.data()); }
    const float* ram() { return reinterpret_cast<const float*>(board->polygon_ram.data()); }

    void SetUp() override { wide(40); }
    void wide(int columns)
    {
        board->wide_frame = columns > 0;
        board->side_columns = columns;
        board->scale = 1;
    }
    // A view without rotation whose eye stands at p.
    void eye(float x, float y, float z, float proj = 0.0f)
    {
        // The first nine numbers are the rotation, here the identity, and the last three the
        // translation, which is the eye position negated.
        board->view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, -x, -y, -z};
        board->view.proj_x = proj;
        board->view.proj_y = -proj;
    }
    game::object_effects effects(uint32_t texture, uint32_t polygon, uint32_t size, const float* data)
    {
        return board->gameplay.object_effects_for(0, texture, polygon, size, data);
    }
    static std::array<float, 3> moved(const game::object_effects& e, float x, float y, float z)
    {
        // adjust_vertex changes its arguments in place; they are this function's own copies, so
        // the caller gets the new position as the result.
        e.adjust_vertex(x, y, z);
        return {x, y, z};
    }
};

// Each triple is texture, polygon and size, in the order effects() takes them. The horizon is
// recognised with data in polygon RAM, the grounds with data in the polygon ROM.
constexpr uint32_t horizon[3] = {0x5B471, 0xA7, 10};
constexpr uint32_t ground_a[3] = {0x46A75, 0xC6E0F, 8};
constexpr uint32_t ground_c[3] = {0x46AAB, 0xC7CA2, 20};

bool is_default(const game::object_effects& e)
{
    return e.flags == std::array<uint8_t, 2>{0, 1} && e.value == -1 && !e.adjust_vertex && !e.adjust_vector;
}

TEST_F(widened, without_side_columns_everything_keeps_the_defaults)
{
    // Undoes the 40 columns set by SetUp, so ids that would otherwise be recognised must come back
    // without any adjustment.
    wide(0);
    eye(0, 10, 0);
    EXPECT_TRUE(is_default(effects(horizon[0], horizon[1], horizon[2], ram())));
    EXPECT_TRUE(is_default(effects(ground_a[0], ground_a[1], ground_a[2], rom())));
}

TEST_F(widened, horizon_x_scale_with_40_columns)
{
    const game::object_effects e = effects(horizon[0], horizon[1], horizon[2], ram());
    ASSERT_TRUE(e.adjust_vertex);
    const std::array<float, 3> v = moved(e, 100.0f, 7.0f, -3.0f);
    // 288 is 248 plus the 40 side columns, and the diagonal to 192 is about 346.13. Divided by 248
    // this gives 1.3957, so x = 100 becomes about 139.57 while y and z stay as they are.
    EXPECT_FLOAT_EQ(v[0], float(100.0 * std::hypot(288.0, 192.0) / 248.0));
    EXPECT_NEAR(v[0] / 100.0f, 1.3957f, 1e-4);
    EXPECT_EQ(v[1], 7.0f);
    EXPECT_EQ(v[2], -3.0f);
}

TEST_F(widened, the_same_words_from_the_other_memory_or_other_words_keep_the_defaults)
{
    eye(0, 10, 0);
    // Each line changes a single thing from a triple that is recognised: the memory, the size by
    // one, or the texture by one.
    EXPECT_TRUE(is_default(effects(horizon[0], horizon[1], horizon[2], rom())));
    EXPECT_TRUE(is_default(effects(ground_a[0], ground_a[1], ground_a[2], ram())));
    EXPECT_TRUE(is_default(effects(ground_a[0], ground_a[1], 9, rom())));
    EXPECT_TRUE(is_default(effects(0x46A76, ground_a[1], ground_a[2], rom())));
}

TEST_F(widened, a_camera_at_ground_height_moves_only_edges_it_lies_beyond)
{
    eye(100, -2, 50);  // inside ground A, at its height: J = 0
    game::object_effects e = effects(ground_a[0], ground_a[1], ground_a[2], rom());
    ASSERT_TRUE(e.adjust_vertex);
    EXPECT_EQ(moved(e, 12800, -2, 23040), (std::array<float, 3>{12800, -2, 23040}));
    EXPECT_EQ(moved(e, -5120, -2, -3072), (std::array<float, 3>{-5120, -2, -3072}));
    // With no height above the ground an edge goes only as far as the eye. 20000 lies past x =
    // 12800 and -4000 past z = -3072, so those two edges move to the eye; the opposite edges
    // already lie beyond it and stay.
    eye(20000, -2, -4000);  // beyond x1 and z0
    e = effects(ground_a[0], ground_a[1], ground_a[2], rom());
    EXPECT_EQ(moved(e, 12800, -2, -3072), (std::array<float, 3>{20000, -2, -4000}));
    EXPECT_EQ(moved(e, -5120, -2, 23040), (std::array<float, 3>{-5120, -2, 23040}));
}

TEST_F(widened, edges_move_out_by_the_views_extent)
{
    board->scale = 2;
    eye(100, 8, 50, 300.0f);  // 10 above ground A
    const game::object_effects e = effects(ground_a[0], ground_a[1], ground_a[2], rom());
    const double l = std::hypot(300.0, std::hypot(288.0, 192.0));
    // The reach is height times 8 times the scale times l. With l about 458.05 this is 10 * 8 * 2
    // * 458.05, roughly 73288, measured from the eye and not from the old edge.
    const double j = 10.0 * 8.0 * 2.0 * l;
    const std::array<float, 3> edge = moved(e, 12800.0f, -2.0f, 23040.0f);
    EXPECT_FLOAT_EQ(edge[0], float(100 + j));
    EXPECT_FLOAT_EQ(edge[2], float(50 + j));
    // Only coordinates exactly on an edge move: half a unit inside, 12799.5 is left alone.
    EXPECT_EQ(moved(e, 12799.5f, -2.0f, 100.0f), (std::array<float, 3>{12799.5f, -2.0f, 100.0f}));
    // The vertex has y = 0 instead of the ground's -2 and still moves, so x and z alone decide.
    const std::array<float, 3> low = moved(e, -5120.0f, 0.0f, -3072.0f);
    EXPECT_FLOAT_EQ(low[0], float(100 - j));
    EXPECT_FLOAT_EQ(low[2], float(50 - j));
    // Ground C lies at height 0: 8 above it.
    const game::object_effects c = effects(ground_c[0], ground_c[1], ground_c[2], rom());
    EXPECT_FLOAT_EQ(moved(c, 10240.0f, 0.0f, 0.0f)[0], float(100 + 8.0 * 8.0 * 2.0 * l));
}

TEST_F(widened, a_view_that_cannot_be_inverted_is_reported_and_left_alone)
{
    // The zero middle row makes the rotation singular. The second matrix has a good rotation but
    // an infinite translation, which takes the other check and gives the other message; both calls
    // must run before the captured text is fetched.
    board->view.matrix = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(is_default(effects(ground_a[0], ground_a[1], ground_a[2], rom())));
    board->view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, INFINITY, 0};
    EXPECT_TRUE(is_default(effects(ground_a[0], ground_a[1], ground_a[2], rom())));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Skyrend horizon: invalid ground camera rotation"), std::string::npos) << log;
    EXPECT_NE(log.find("Skyrend horizon: non-finite ground camera or projection"), std::string::npos) << log;
}

}  // namespace
