// Display geometry: scale and aspect with the buffers they size, the 3D
// viewport's widening, the free camera, the fixed wide rules and the
// per-frame wide decision.

#include "board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

namespace {

using namespace board_test;

// Each case starts from a fresh board, changes its scale, aspect, camera, work RAM or game hooks,
// and compares the resulting fields. The fixture owns the video profile and hands the board its
// address, so edits to video after SetUp() still reach the board. Sizes start from a native 496 by
// 384 picture: an aspect above 4:3 adds equal side columns left and right, and the scale
// multiplies the sum. decide_wide_frame() marks a frame wide or 4:3 from the state word, the hooks
// and the stored pictures, and the shift rules act on wide frames.
class display_geometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        board = make_board(game45);  // its profile names a state word at work RAM 0x100
        video.wide_allowed = 1;
        board->video_profile = &video;
    }
    void set_state_word(uint32_t value)
    {
        // The word is stored low byte first whatever the host's byte order, so state 5 becomes the
        // bytes 05 00 00 00.
        for (int i = 0; i < 4; ++i)
            board->work_ram[boot_flag_offset + i] = uint8_t(value >> (8 * i));
    }
    std::unique_ptr<corvin> board;
    game::video_profile video;
};

// ---------------------------------------------------------------------------
// Scale and aspect
// ---------------------------------------------------------------------------

TEST_F(display_geometry, scale_is_clamped_to_1_to_12)
{
    // Requests are clamped into 1..12 and scaled is true only for a result above 1. So 0 and -3
    // behave like 1, while 13 gives 12 and a screen of 5952 by 4608.
    struct scale_case {
        int32_t asked;
        int32_t scale;
        bool scaled;
    } cases[] = {{0, 1, false}, {-3, 1, false}, {1, 1, false}, {2, 2, true}, {12, 12, true}, {13, 12, true}};
    for (const scale_case& c : cases) {
        board->set_scale(c.asked);
        EXPECT_EQ(board->scale, c.scale) << c.asked;
        EXPECT_EQ(board->scaled, c.scaled) << c.asked;
        EXPECT_EQ(board->hires_raster, c.scaled) << c.asked;  // CV_NATIVE_RASTER is not set in tests
        EXPECT_EQ(board->screen.width, 496 * c.scale) << c.asked;
        EXPECT_EQ(board->screen.height, 384 * c.scale) << c.asked;
        EXPECT_EQ(board->view.scale, float(c.scale));
    }
}

TEST_F(display_geometry, aspect_gives_the_side_columns)
{
    // The 496 columns stand for 4:3, so the full width is 496 * aspect / (4/3). For 16:9 that is
    // 661.33, which leaves 165.33 extra columns, 82.67 a side, stored as 83. For 21:9 it is 868,
    // exactly 186 a side. Not-a-number needs its own row because comparisons with it are false, so
    // a plain clamp can let it through.
    struct aspect_case {
        const char* why;
        float asked;
        float aspect;
        int32_t side;
    } cases[] = {
        {"16:9", 16.0f / 9.0f, 16.0f / 9.0f, 83},
        {"21:9", 21.0f / 9.0f, 21.0f / 9.0f, 186},
        {"16:10", 1.6f, 1.6f, 50},
        {"4:3 exactly", 4.0f / 3.0f, 4.0f / 3.0f, 0},
        {"narrower than 4:3", 1.0f, 4.0f / 3.0f, 0},
        {"64:9 exactly", 64.0f / 9.0f, 64.0f / 9.0f, 1075},
        {"wider than 64:9", 100.0f, 64.0f / 9.0f, 1075},
        {"not a number", std::nanf(""), 4.0f / 3.0f, 0},
        {"negative", -2.0f, 4.0f / 3.0f, 0},
    };
    for (const aspect_case& c : cases) {
        board->set_aspect(c.asked);
        EXPECT_EQ(board->side_columns, c.side) << c.why;
        EXPECT_EQ(board->aspect, c.aspect) << c.why;
        EXPECT_EQ(board->screen.width, 496 + 2 * c.side) << c.why;
        // At scale 1 both widths agree. The resizing case below uses scale 2, where the screen
        // alone shows the factor.
        EXPECT_EQ(board->wide_work.width, 496 + 2 * c.side) << c.why;
        EXPECT_EQ(board->wide_work.height, 384) << c.why;
    }
}

// Every field is first given a value that differs from its reset value, so a resize that forgets
// one of them fails here. The expected size is 2 * (496 + 2 * 83) = 1324 by 2 * 384 = 768.
TEST_F(display_geometry, resizing_clears_the_buffers_and_the_layer_placement)
{
    board->set_scale(2);
    board->screen.pix(5, 5) = 0x123456;
    board->background_changed = false;
    board->tiles.x_offset = 83;
    board->layer4_frame = 17;
    board->gpu3d_checks = 0;
    board->gpu_readback.buffers[0].assign(10, 1);
    board->set_aspect(16.0f / 9.0f);
    EXPECT_EQ(board->screen.width, 1324);
    EXPECT_EQ(board->screen.height, 768);
    // The count of zero pixels must equal the whole area, so the pixel written above may not
    // survive at any position in the new layout.
    EXPECT_EQ(std::count(board->screen.pixels.begin(), board->screen.pixels.end(), 0u), 1324 * 768);
    EXPECT_TRUE(board->background_changed);
    EXPECT_EQ(board->tiles.x_offset, 0);
    EXPECT_EQ(board->layer4_frame, -1);
    EXPECT_EQ(board->gpu3d_checks, 3);  // a new size restarts the GPU comparison
    EXPECT_EQ(board->gpu_readback.width, 1324);
    EXPECT_TRUE(board->gpu_readback.buffers[0].empty());

    // The same size again does not restart the comparison.
    board->gpu3d_checks = 1;
    board->set_aspect(16.0f / 9.0f);
    EXPECT_EQ(board->gpu3d_checks, 1);
}

// The steps go wide, wider, back to 4:3 and wide again to show that the edges are worked out from
// the 4:3 viewport each time and do not add up. Going from 83 to 186 side columns must give -186
// and 495 + 186 = 681, not -269.
TEST_F(display_geometry, a_full_width_viewport_follows_the_side_columns)
{
    board->view.set_viewport(248, 192, 0.0f, 495.0f, 0.0f, 383.0f);
    struct step {
        float aspect;
        float left, right;
    } steps[] = {{16.0f / 9.0f, -83.0f, 578.0f}, {21.0f / 9.0f, -186.0f, 681.0f}, {4.0f / 3.0f, 0.0f, 495.0f},
                 {16.0f / 9.0f, -83.0f, 578.0f}};
    for (const step& s : steps) {
        board->set_aspect(s.aspect);
        EXPECT_EQ(board->view.x_lo, s.left) << s.aspect;
        EXPECT_EQ(board->view.x_hi, s.right) << s.aspect;
        EXPECT_EQ(board->view.wide_columns, float(board->side_columns));
    }

    // A partial viewport is left alone.
    board->set_aspect(4.0f / 3.0f);
    // The viewport is set while there are no side columns, so only the later change of aspect
    // could move its edges.
    board->view.set_viewport(100, 100, 40.0f, 300.0f, 0.0f, 200.0f);
    board->set_aspect(16.0f / 9.0f);
    EXPECT_EQ(board->view.x_lo, 40.0f);
    EXPECT_EQ(board->view.x_hi, 300.0f);
}

// ---------------------------------------------------------------------------
// Free camera
// ---------------------------------------------------------------------------

void expect_camera_consistent(const corvin::free_camera_t& fc)
{
    // The rotation is orthonormal and the translation takes the position
    // to the origin.
    const auto& r = fc.rotation;
    // The matrix is stored row by row, and this takes the dot product of rows i and j: 1 for a row
    // with itself, 0 for two different rows. The tolerance allows for rounding in single precision
    // sines and cosines.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float dot = r[3 * i] * r[3 * j] + r[3 * i + 1] * r[3 * j + 1] + r[3 * i + 2] * r[3 * j + 2];
            EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 2e-4f) << i << "," << j;
        }
    }
    for (int i = 0; i < 3; ++i) {
        // This is rotation times position plus translation, so the translation has to be minus the
        // rotated position. Changing the position or the rotation without recomputing it breaks
        // this check.
        const float mapped = r[3 * i] * fc.x + r[3 * i + 1] * fc.y + r[3 * i + 2] * fc.z + fc.translation[i];
        EXPECT_NEAR(mapped, 0.0f, 1e-3f);
    }
}

TEST_F(display_geometry, camera_pose_wraps_yaw_and_clamps_pitch)
{
    struct pose_case {
        const char* why;
        // The order is x, y, z, yaw, pitch, with angles in radians. Yaw is brought back by a full
        // turn, so 7 becomes about 0.717 and -4 about 2.283. Pitch is cut off instead, just short
        // of straight up or down, where the viewing direction would have no horizontal part left.
        float pose[5];
        float yaw, pitch;
    } cases[] = {
        {"plain", {1, 2, 3, 0.5f, 0.25f}, 0.5f, 0.25f},
        {"yaw 7 wraps by a turn", {0, 0, 0, 7.0f, 0}, 7.0f - 6.2831855f, 0},
        {"yaw -4 wraps into -pi..pi", {0, 0, 0, -4.0f, 0}, -4.0f + 6.2831855f, 0},
        {"pitch 2 stops near 89 degrees", {0, 0, 0, 0, 2.0f}, 0, 1.55334f},
        {"pitch -9 stops near -89 degrees", {0, 0, 0, 0, -9.0f}, 0, -1.55334f},
    };
    for (const pose_case& c : cases) {
        board->set_free_camera_pose(c.pose);
        const corvin::free_camera_t& fc = board->free_camera;
        EXPECT_FLOAT_EQ(fc.yaw, c.yaw) << c.why;
        EXPECT_EQ(fc.pitch, c.pitch) << c.why;
        EXPECT_EQ(fc.x, c.pose[0]);
        expect_camera_consistent(fc);
    }

    // The viewing direction (row 2) at yaw 0.5, pitch 0.25.
    const float pose[5] = {0, 0, 0, 0.5f, 0.25f};
    board->set_free_camera_pose(pose);
    const auto& r = board->free_camera.rotation;
    // Row 2 is (sin yaw * cos pitch, sin pitch, cos yaw * cos pitch), here about (0.465, 0.247,
    // 0.850). These checks fix the signs and the axis order, which the orthonormality check alone
    // cannot.
    EXPECT_NEAR(r[6], std::sin(0.5) * std::cos(0.25), 1e-6);
    EXPECT_NEAR(r[7], std::sin(0.25), 1e-6);
    EXPECT_NEAR(r[8], std::cos(0.5) * std::cos(0.25), 1e-6);
    // The sideways axis, row 0, has no y part, so pitching the camera does not roll it.
    EXPECT_EQ(r[1], 0.0f);
}

TEST_F(display_geometry, a_pose_with_anything_not_finite_is_ignored_whole)
{
    const float good[5] = {1, 2, 3, 0.1f, 0.2f};
    board->set_free_camera_pose(good);
    const corvin::free_camera_t before = board->free_camera;
    // One component at a time is made not finite, infinity at odd places and NaN at even ones. The
    // other four differ from the good pose, so taking over x, yaw or the rotation from a partly
    // bad pose would show.
    for (int i = 0; i < 5; ++i) {
        float bad[5] = {4, 5, 6, 0.3f, 0.4f};
        bad[i] = (i & 1) ? INFINITY : NAN;
        board->set_free_camera_pose(bad);
        EXPECT_EQ(board->free_camera.x, before.x) << i;
        EXPECT_EQ(board->free_camera.yaw, before.yaw) << i;
        EXPECT_EQ(board->free_camera.rotation, before.rotation) << i;
    }
    // A move that would make the pose infinite leaves it as well.
    board->move_free_camera(INFINITY, 0, 0, 0, 0);
    EXPECT_EQ(board->free_camera.x, before.x);
    EXPECT_EQ(board->free_camera.z, before.z);
}

TEST_F(display_geometry, camera_moves_along_its_view_and_world_up)
{
    board->set_free_camera(true);
    // The arguments are forward, sideways, up, yaw change and pitch change. At yaw 0 and pitch 0
    // the view points straight along z, so x must stay 0.
    board->move_free_camera(10.0f, 0, 0, 0, 0);  // looking along +z
    EXPECT_FLOAT_EQ(board->free_camera.z, 10.0f);
    EXPECT_FLOAT_EQ(board->free_camera.x, 0.0f);
    board->move_free_camera(0, 3.0f, 2.0f, 0, 0);  // sideways along row 0 (+x), up along y
    EXPECT_FLOAT_EQ(board->free_camera.x, 3.0f);
    EXPECT_FLOAT_EQ(board->free_camera.y, 2.0f);
    expect_camera_consistent(board->free_camera);

    // At the pitch limit a forward move hardly moves across the ground.
    board->reset_free_camera();
    EXPECT_TRUE(board->free_camera.on);
    board->move_free_camera(0, 0, 0, 0.7f, 2.0f);
    EXPECT_EQ(board->free_camera.pitch, 1.55334f);
    board->move_free_camera(100.0f, 0, 0, 0, 0);
    // The distance over the ground does not depend on the yaw of 0.7: it is 100 * cos(1.55334),
    // about 1.7455, while the height gained is 100 * sin(1.55334), about 99.985.
    const float ground = std::hypot(board->free_camera.x, board->free_camera.z);
    EXPECT_NEAR(ground, 1.7455483f, 1e-4f);
    EXPECT_NEAR(board->free_camera.y, 99.984765f, 1e-3f);

    // Turning it off resets the pose too.
    board->set_free_camera(false);
    EXPECT_EQ(board->free_camera.y, 0.0f);
    EXPECT_EQ(board->free_camera.pitch, 0.0f);
}

// ---------------------------------------------------------------------------
// Wide rules
// ---------------------------------------------------------------------------

TEST_F(display_geometry, wide_scenes_are_a_fixed_set_of_scene_numbers)
{
    board->set_aspect(16.0f / 9.0f);
    board->wide_frame = true;
    const std::set<int> wide = {3, 7, 18, 20, 21, 22, 25, 26};
    // The scene number is one byte, so the loop tries every value it can hold, and a scene added
    // to or dropped from the set fails by number.
    for (int s = 0; s < 256; ++s) {
        board->work_ram[0x1138] = uint8_t(s);
        EXPECT_EQ(board->wide_scene(), wide.count(s) == 1) << s;
    }
    board->work_ram[0x1138] = 3;
    struct off_case {
        const char* why;
        void (*apply)(corvin&, game::video_profile&);
    } offs[] = {
        {"4:3 frame", [](corvin& b, game::video_profile&) { b.wide_frame = false; }},
        {"no side columns", [](corvin& b, game::video_profile&) { b.set_aspect(1.0f); }},
        {"game does not allow wide pictures", [](corvin&, game::video_profile& v) { v.wide_allowed = 0; }},
    };
    for (const off_case& c : offs) {
        // A new board and wide_allowed set back to 1 undo the previous row's change, so each row
        // tests its own condition alone.
        SetUp();
        board->set_aspect(16.0f / 9.0f);
        board->wide_frame = true;
        board->work_ram[0x1138] = 3;
        // The scene must be wide before the change, otherwise the false result below would prove
        // nothing.
        ASSERT_TRUE(board->wide_scene());
        c.apply(*board, video);
        EXPECT_FALSE(board->wide_scene()) << c.why;
        // A span of 0..100 lies near the left edge and would move by -83 in a wide scene, so 0
        // shows that the shift obeys the same conditions.
        EXPECT_EQ(board->wide_shift(0.0f, 100.0f), 0.0f) << c.why;
    }
}

TEST_F(display_geometry, objects_at_the_screen_edges_follow_them_outward)
{
    board->set_aspect(16.0f / 9.0f);
    board->wide_frame = true;
    board->work_ram[0x1138] = 20;
    // The rows bracket both limits: a right edge of 215 still moves the object left and 216 does
    // not, while a left edge of 281 moves it right and 280 does not. Both limits lie 32 columns
    // from the middle column, 248. Anything reaching into the band between them stays put.
    struct shift_case {
        float left, right, shift;
    } cases[] = {{200, 300, 0}, {100, 215, -83}, {100, 216, 0}, {281, 400, 83}, {280, 400, 0}, {-50, 10, -83}};
    for (const shift_case& c : cases)
        EXPECT_EQ(board->wide_shift(c.left, c.right), c.shift) << c.left << ".." << c.right;
}

TEST_F(display_geometry, listed_viewports_shift_by_their_factor)
{
    // Each entry is an x, a y and a factor for the side columns, 186 at 21:9. The position (149,
    // 12) is in both lists with different factors, so the last argument decides: false reads
    // centre_shifts and gives 186, true reads viewport_shifts and gives 2 * 186 = 372.
    video.centre_shifts = {{-232.0f, 134.0f, -1}, {149.0f, 12.0f, 1}};
    video.viewport_shifts = {{405.0f, 59.0f, 1}, {149.0f, 12.0f, 2}};
    board->set_aspect(21.0f / 9.0f);
    board->wide_frame = true;
    board->work_ram[0x1138] = 7;
    EXPECT_EQ(board->wide_viewport_shift(-232.0f, 134.0f, false), -186.0f);
    EXPECT_EQ(board->wide_viewport_shift(149.0f, 12.0f, false), 186.0f);
    EXPECT_EQ(board->wide_viewport_shift(149.0f, 12.0f, true), 372.0f);
    // This position is listed only in viewport_shifts, so a lookup in the other list finds nothing
    // and gives no shift.
    EXPECT_EQ(board->wide_viewport_shift(405.0f, 59.0f, false), 0.0f);
    EXPECT_EQ(board->wide_viewport_shift(405.0f, 59.5f, true), 0.0f);  // only exact positions
    // Scene 8 is not in the wide set, so even a listed position stays where it is.
    board->work_ram[0x1138] = 8;
    EXPECT_EQ(board->wide_viewport_shift(405.0f, 59.0f, true), 0.0f);
}

TEST_F(display_geometry, a_point_moves_by_native_columns_times_the_scale)
{
    board->set_scale(3);
    corvin::point_t p;
    p.screen_xf = 10.25f;
    // The shift is given in native columns and multiplied by the scale: 10.25 + 2.5 * 3 = 17.75.
    // The float keeps the fraction and the integer column drops it.
    board->shift_point_x(p, 2.5f);
    EXPECT_EQ(p.screen_xf, 17.75f);
    EXPECT_EQ(p.screen_x, 17);
    p.screen_xf = 1.0f;
    board->shift_point_x(p, -1.0f);  // -2.0 truncates towards zero
    EXPECT_EQ(p.screen_x, -2);
    p.screen_xf = 1.0f;
    // 1 - 0.5 * 3 is -0.5, which truncates to 0. Rounding down would give -1, so this is the case
    // that tells the two apart.
    board->shift_point_x(p, -0.5f);
    EXPECT_EQ(p.screen_x, 0);
}

TEST_F(display_geometry, layer_edge_pixel_takes_the_nearest_4_3_edge_column)
{
    board->set_aspect(16.0f / 9.0f);
    // The picture is 496 + 2 * 83 = 662 columns wide, so its 4:3 part runs from column 83 to
    // column 578. Those two columns are marked.
    bitmap_rgb32 picture(662, 384, 0);
    picture.pix(10, 83) = 0x111111;
    picture.pix(10, 83 + 495) = 0x222222;
    EXPECT_EQ(board->layer_edge_pixel(picture, 10, 0), 0x111111u);
    EXPECT_EQ(board->layer_edge_pixel(picture, 10, 82), 0x111111u);
    // The choice changes at the left border of the 4:3 part, not at the middle of the picture:
    // column 83 already takes the right edge.
    EXPECT_EQ(board->layer_edge_pixel(picture, 10, 83), 0x222222u);
    EXPECT_EQ(board->layer_edge_pixel(picture, 10, 661), 0x222222u);
}

// ---------------------------------------------------------------------------
// Per-frame wide decision
// ---------------------------------------------------------------------------

uint32_t fnv1a_words(const std::vector<uint16_t>& ram, uint32_t first, uint32_t end)
{
    // This is FNV-1a with its usual 32-bit start value and prime, but it takes in a whole 16-bit
    // word per step, so the result differs from a hash over the same bytes. The multiplication
    // wraps modulo 2^32, and end is not included.
    uint32_t h = 2166136261u;
    for (uint32_t i = first; i < end; ++i)
        h = (h ^ ram[i]) * 16777619u;
    return h;
}

TEST_F(display_geometry, backdrop_hash_covers_map_2_with_the_games_word_replacements)
{
    // Each word gets the upper half of a 32-bit product, for example 0x9E37 at index 1, so that
    // neighbouring words differ and a hash over the wrong range would show.
    for (uint32_t i = 0; i < 0x8000; ++i)
        board->tiles.tile_ram[i] = uint16_t(i * 2654435761u >> 16);
    EXPECT_EQ(board->backdrop_hash(), fnv1a_words(board->tiles.tile_ram, 0x2000, 0x3000));
    const uint32_t plain = board->backdrop_hash();
    // These are the words directly before and directly after the range 0x2000 to 0x2FFF, so a
    // bound that is off by one changes the hash.
    board->tiles.tile_ram[0x1FFF] ^= 1;  // map 1 and map 3 are not part of it
    board->tiles.tile_ram[0x3000] ^= 1;
    EXPECT_EQ(board->backdrop_hash(), plain);

    // The game blanks out words that animate: a result with bits 16-23 set
    // replaces the word; any other result leaves it.
    board->gameplay.side_picture_word = [](uint32_t index) -> uint32_t {
        if (index >= 0x2100 && index < 0x2110)
            return 0x010000;  // replaced by 0
        if (index == 0x2200)
            return 0x00800FFF;  // replaced by 0x0FFF
        if (index == 0x2201)
            return 0xFF00FFFF;  // bits 24-31 are no marker: kept
        // The low bits are not zero here, but without a marker in bits 16-23 they must not reach
        // the hash.
        return 0x0000ABCD;
    };
    // The expected hash is built from a copy, so the replacements count only for the hash.
    std::vector<uint16_t> expected = board->tiles.tile_ram;
    for (uint32_t i = 0x2100; i < 0x2110; ++i)
        expected[i] = 0;
    expected[0x2200] = 0x0FFF;
    EXPECT_EQ(board->backdrop_hash(), fnv1a_words(expected, 0x2000, 0x3000));
}

TEST_F(display_geometry, the_wide_decision_of_a_frame)
{
    // With state 0 a matching picture wins over a wide answer and clears the decision. With a
    // state set, the hook's answer, or the kept decision if there is no hook, comes first, and the
    // picture is used only when the result is 4:3.
    struct decision_case {
        const char* why;
        uint32_t state;
        std::optional<bool> hook;  // the game's decide_wide answer; none = no hook
        bool picture;              // a stored side picture matches the backdrop
        bool was;                  // previous decision
        bool wide, decision, side_picture;
    } cases[] = {
        {"no state, no hook, no picture: 4:3 until a background is recognised", 0, {}, false, false, false, false,
         false},
        {"no state, kept decision: wide", 0, {}, false, true, true, true, false},
        {"no state, the game says wide", 0, true, false, false, true, true, false},
        {"no state, picture: 4:3 with the picture, decision dropped", 0, true, true, true, false, false, true},
        {"state, the game says wide, with a picture: wide and no picture", 5, true, true, false, true, true, false},
        {"state, the game says 4:3, with a picture: 4:3 and the picture", 5, false, true, true, false, false, true},
        {"state, no hook: the kept decision", 5, {}, false, true, true, true, false},
        {"state, no hook, no decision: 4:3", 5, {}, false, false, false, false, false},
    };
    for (const decision_case& c : cases) {
        // The new board carries no hook, picture or decision over from the row before, which the
        // rows without a hook depend on.
        SetUp();
        board->set_aspect(16.0f / 9.0f);
        set_state_word(c.state);
        board->wide_decision = c.was;
        // Both start with values the hook should not report, so a hook that is never called fails
        // the checks at the end, even in the row where the picture overrules its answer.
        uint32_t seen_state = 0xDEAD;
        bool seen_was = !c.was;
        if (c.hook) {
            const bool answer = *c.hook;
            board->gameplay.decide_wide = [&, answer](uint32_t state, bool was) {
                seen_state = state;
                seen_was = was;
                return answer;
            };
        }
        // The matching picture is second, so simply taking the first one fails. Both are added
        // before the decision because side_picture points at an element of this list.
        board->side_pictures.push_back({"other", bitmap_rgb32(4, 4)});
        board->side_pictures.push_back({"curtain", bitmap_rgb32(4, 4)});
        const uint32_t hash = board->backdrop_hash();
        board->gameplay.side_picture_name = [&, hash](uint32_t h) -> std::optional<std::string_view> {
            if (c.picture && h == hash)
                return "curtain";
            return std::nullopt;
        };

        board->decide_wide_frame();
        EXPECT_EQ(board->wide_frame, c.wide) << c.why;
        EXPECT_EQ(board->wide_decision, c.decision) << c.why;
        EXPECT_EQ(board->side_picture == &board->side_pictures[1], c.side_picture) << c.why;
        if (!c.side_picture) {
            EXPECT_EQ(board->side_picture, nullptr) << c.why;
        }
        if (c.hook) {
            EXPECT_EQ(seen_state, c.state) << c.why;
            // The hook must be given the decision from before this frame, even when the frame goes
            // on to drop it.
            EXPECT_EQ(seen_was, c.was) << c.why;
        }
    }
}

TEST_F(display_geometry, without_side_columns_the_decision_is_left_alone_and_no_side_picture_kept)
{
    // On a wide screen a 4:3 frame takes the stored side picture...
    board->set_aspect(16.0f / 9.0f);
    board->side_pictures.push_back({"curtain", bitmap_rgb32(4, 4)});
    board->gameplay.side_picture_name = [](uint32_t) -> std::optional<std::string_view> { return "curtain"; };
    board->decide_wide_frame();
    ASSERT_EQ(board->side_picture, &board->side_pictures[0]);

    // ...and once the sides are gone it lets go of it, while the decision
    // stays as it was.
    board->set_aspect(4.0f / 3.0f);
    // Both flags are set against the hook's answer of false, so they stay true only if the call
    // leaves them alone.
    board->wide_frame = true;
    board->wide_decision = true;
    board->gameplay.decide_wide = [](uint32_t, bool) { return false; };
    board->decide_wide_frame();
    EXPECT_TRUE(board->wide_frame);
    EXPECT_TRUE(board->wide_decision);
    EXPECT_EQ(board->side_picture, nullptr);
}

TEST_F(display_geometry, a_game_without_a_state_word_reads_state_zero)
{
    board = make_board(game8);
    board->video_profile = &video;
    board->set_aspect(16.0f / 9.0f);
    board->work_ram[boot_flag_offset] = 9;  // not this game's state word
    // Starting at 1 makes sure that the 0 checked below came through the hook.
    uint32_t seen = 1;
    board->gameplay.decide_wide = [&](uint32_t state, bool) {
        seen = state;
        return true;
    };
    board->decide_wide_frame();
    EXPECT_EQ(seen, 0u);
    EXPECT_TRUE(board->wide_frame);
}

}  // namespace
