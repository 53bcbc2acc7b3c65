/*
 * Checks rigid motion fits on point pairs whose true rotation and translation are known.
 * fit_fixture fills two frames and a fit_context with matching objects, finish() links the context
 * to them, and a fit then leaves its result in the context's r and t. The tests go from well
 * spread clouds to coplanar, coincident and collinear ones, where positions alone settle less, and
 * then to outliers, a carried-over motion and a fit over listed models. Positions reach the
 * context as doubles, but orientations and models only through the objects.
 */
#include "core/smoothing/motion_fit.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <numbers>

namespace {

using namespace smoothing;

// Two frames of paired objects: object i of B pairs with object i of A. The
// B positions are R a + T with R, T given in double precision, so a fit can
// be held to 1e-9.
struct fit_fixture {
    logic_frame a, b;
    std::vector<int32_t> pairing;
    // Once finish() has run, this points into the fixture itself, so the fixture must neither move
    // nor go away while a fit uses f.
    fit_context f;

    void add(const vec3d& pa, const vec3d& pb, uint32_t id = 0, const mat3d& axes_a = identity3d(),
             const mat3d& axes_b = identity3d())
    {
        for (auto [frame, p, m] : {std::tuple{&a, pa, axes_a}, std::tuple{&b, pb, axes_b}}) {
            frame_object o;
            // A pose stores its three axis columns one after another and the position at 9 to 11,
            // while m is indexed row first; so m[r][c] goes to 3 * c + r.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    o.pose[std::size_t(3 * c + r)] = float(m[r][c]);
            o.pose[9] = float(p.x), o.pose[10] = float(p.y), o.pose[11] = float(p.z);
            if (id)
                o.models = {id};
            frame->objects.push_back(o);
        }
        pairing.push_back(int32_t(pairing.size()));
        f.b_index.push_back(uint32_t(f.b_index.size()));
        f.pos_a.push_back(pa);
        f.pos_b.push_back(pb);
        f.initial.push_back(1);
    }
    void finish()
    {
        f.a = &a;
        f.b = &b;
        f.pairing = &pairing;
    }
};

// Rodrigues' formula: cos t on the diagonal, sin t times the cross matrix, and (1 - cos t) times
// the axis's outer product with itself. The axis may have any length except zero.
mat3d rotation(double degrees, vec3d axis)
{
    axis = glm::normalize(axis);
    const double t = degrees * std::numbers::pi / 180.0;
    const mat3d k = cross_matrix(axis);
    mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (i == j ? std::cos(t) : 0.0) + std::sin(t) * k[i][j] + (1 - std::cos(t)) * axis[i] * axis[j];
    return r;
}

void expect_motion(const fit_context& f, const mat3d& r, const vec3d& t, double tolerance)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(f.r[i][j], r[i][j], tolerance) << i << "," << j;
        EXPECT_NEAR(f.t[i], t[i], tolerance) << i;
    }
}

// A cloud spread in all three directions, in front of the camera.
std::vector<vec3d> cloud(int n)
{
    std::vector<vec3d> points;
    for (int i = 0; i < n; ++i)
        points.push_back({std::sin(i * 1.7) * 20.0, std::cos(i * 2.3) * 8.0, 30.0 + 15.0 * std::sin(i * 0.9)});
    return points;
}

TEST(motion_fit, translated_copies_give_the_shift_and_three_are_too_few)
{
    const vec3d shift(0.5, -1.0, 2.0);
    fit_fixture x;
    for (const vec3d& p : cloud(4))
        x.add(p, p + shift);
    x.finish();
    // Four weighted pairs are enough. A weight of 0 takes the fourth out below, and the remaining
    // three are refused.
    EXPECT_TRUE(fit_rigid_motion(x.f, {1, 1, 1, 1}));
    expect_motion(x.f, identity3d(), shift, 1e-9);
    EXPECT_FALSE(fit_rigid_motion(x.f, {1, 1, 1, 0}));
}

TEST(motion_fit, polar_and_quaternion_branches_agree)
{
    const mat3d r = rotation(30.0, {0, 0, 1});
    const vec3d t(3.0, -2.0, 1.5);
    fit_fixture x;
    for (const vec3d& p : cloud(12))
        x.add(p, r * p + t);
    x.finish();
    const std::vector<double> w(12, 1.0);
    ASSERT_TRUE(fit_rigid_motion(x.f, w));
    expect_motion(x.f, r, t, 1e-9);
    // Reset so that the quaternion branch cannot pass on the rotation the first fit left behind.
    x.f.r = identity3d();
    x.f.force_quaternion = true;
    ASSERT_TRUE(fit_rigid_motion(x.f, w));
    expect_motion(x.f, r, t, 1e-9);
}

TEST(motion_fit, coplanar_points_fall_through_to_the_quaternion_fit)
{
    const mat3d r = rotation(12.0, {1, 2, 0.5});
    const vec3d t(-1.0, 0.25, 4.0);
    fit_fixture x;
    // With z fixed at 40 the centred points have no extent along z, so their covariance matrix has
    // determinant 0.
    for (const vec3d& p : cloud(9))
        x.add({p.x, p.y, 40.0}, r * vec3d(p.x, p.y, 40.0) + t);
    x.finish();
    ASSERT_TRUE(fit_rigid_motion(x.f, std::vector<double>(9, 1.0)));
    expect_motion(x.f, r, t, 1e-9);
}

TEST(motion_fit, degenerate_clouds_fail_without_dividing_by_zero)
{
    fit_fixture x;
    for (int i = 0; i < 6; ++i)
        x.add({1, 2, 3}, {4, 5, 6});
    x.finish();
    // Starting from a turn other than identity shows that a failed fit leaves r alone and does not
    // reset it.
    x.f.r = rotation(5.0, {0, 1, 0});
    const mat3d before = x.f.r;
    EXPECT_FALSE(fit_rigid_motion(x.f, std::vector<double>(6, 1.0)));
    EXPECT_EQ(x.f.r.m, before.m);
    EXPECT_FALSE(fit_motion_robust(x.f));
}

TEST(motion_fit, collinear_points_settle_the_turn_about_their_line)
{
    // The points lie along x, and this is the smallest turn that takes x to its image, so it is
    // the answer closest to identity.
    const mat3d r = rotation(8.0, {0, 0, 1});
    const vec3d t(1.0, 2.0, 3.0);
    // Keeps the line's image; within 15 degrees of no turn at all.
    const mat3d own = r * rotation(5.0, {1, 0, 0});
    struct row {
        const char* name;
        int same_ids;           // pairs whose own relative rotation is `own`
        bool carry;             // a carry-over record holding `own`
        const mat3d* expected;
    };
    // Turning about the line fits the points equally well at any angle, so a reference has to
    // choose. In the second row five of six pairs turned by own, which is about 9.4 degrees in
    // all. In the third no pair has models and the carried rotation decides.
    const row rows[] = {
        {"identity reference", 0, false, &r},
        {"majority of own turns", 5, false, &own},
        {"carry-over reference", 0, true, &own},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        fit_fixture x;
        for (int i = 0; i < 6; ++i) {
            const vec3d p(2.0 * i - 5.0, 0.0, 20.0);
            const uint32_t id = i < c.same_ids ? 100u + uint32_t(i) : 0u;
            x.add(p, r * p + t, id, identity3d(), i < c.same_ids ? own : identity3d());
        }
        x.finish();
        motion_record m;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m.rotation[std::size_t(3 * i + j)] = own[i][j];
        if (c.carry)
            x.f.carry = &m;
        ASSERT_TRUE(fit_rigid_motion(x.f, std::vector<double>(6, 1.0)));
        // t is not compared with the fitted one: own moves the line, which lies 20 in front of the
        // origin, to another place than r does, and the fitted t makes up for it.
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_LT(motion_residual(x.f.r, x.f.t, x.f.pos_a[i], x.f.pos_b[i]), 1e-9);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(x.f.r[i][j], (*c.expected)[i][j], 1e-6);
    }
}

TEST(motion_fit, robust_fit_drops_outliers)
{
    const mat3d r = rotation(7.0, {0.2, 1.0, -0.1});
    const vec3d t(0.4, -0.3, 1.1);
    fit_fixture x;
    // Wide and near the eye (depth scale 1), so that a displacement of 1.0
    // stands out against the spread.
    std::vector<vec3d> points = cloud(20);
    for (vec3d& p : points)
        p.z = 0.6 + 0.4 * std::sin(p.z);
    // Five objects that moved by themselves, each 1.0 its own way.
    const vec3d moves[5] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    // i % 4 == 1 picks 1, 5, 9, 13 and 17, and i / 4 maps them to moves 0 to 4. No two of these go
    // the same way, while the other fifteen objects agree on one motion.
    for (std::size_t i = 0; i < points.size(); ++i)
        x.add(points[i], r * points[i] + t + (i % 4 == 1 ? moves[i / 4] : vec3d(0.0)));
    x.finish();
    ASSERT_TRUE(fit_motion_robust(x.f));
    expect_motion(x.f, r, t, 1e-9);
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(x.f.working[i], i % 4 == 1 ? 0 : 1) << i;
    // Candidates outside the initial set never take part.
    x.f.initial.assign(20, 0);
    EXPECT_FALSE(fit_motion_robust(x.f));
}

TEST(motion_fit, carry_over_seed_needs_eight_explained_candidates)
{
    // Objects near the eye, moved 0.1 one way by the carried motion or 0.1
    // the other way. Used as a seed, the carried ones alone decide the fit;
    // ignored, all of them do, and every residual stays within three
    // medians, so the fit stays the mixture.
    const vec3d carried(-0.1, 0.0, 0.0), other(0.1, 0.0, 0.0);
    motion_record m;
    m.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    m.translation = {carried.x, carried.y, carried.z};
    for (const std::size_t explained : {std::size_t(7), std::size_t(8)}) {
        SCOPED_TRACE(explained);
        fit_context runs[2];
        for (const bool with_carry : {false, true}) {
            fit_fixture x;
            for (std::size_t i = 0; i < explained + 6; ++i) {
                const vec3d p(0.8 * std::sin(double(i) * 1.7), 0.8 * std::cos(double(i) * 2.3),
                              0.5 + 0.4 * std::sin(double(i) * 0.9));
                x.add(p, p + (i < explained ? carried : other));
            }
            x.finish();
            if (with_carry)
                x.f.carry = &m;
            ASSERT_TRUE(fit_motion_robust(x.f));
            // The copy outlives x, so its pointers to the frames and the pairing go stale. Only r,
            // t and working, which it holds itself, may be read below.
            runs[with_carry] = x.f;
        }
        const fit_context& plain = runs[0];
        const fit_context& seeded = runs[1];
        // An even mean over 8 and 6 objects is (8 * -0.1 + 6 * 0.1) / 14, about -0.014 and far
        // from -0.1.
        EXPECT_GT(std::abs(plain.t.x - carried.x), 0.05);  // the fixture tells the two apart
        if (explained < 8) {
            // Compared exactly, since a carried motion that is turned down must not affect the
            // result at all.
            EXPECT_EQ(seeded.r.m, plain.r.m);
            EXPECT_EQ(seeded.t, plain.t);
            EXPECT_EQ(seeded.working, plain.working);
        } else {
            expect_motion(seeded, identity3d(), carried, 1e-9);
            for (std::size_t i = 0; i < seeded.working.size(); ++i)
                EXPECT_EQ(seeded.working[i], i < explained ? 1 : 0) << i;
        }
    }
}

TEST(motion_fit, listed_fit_takes_the_listed_body)
{
    const mat3d turn = rotation(20.0, {0, 1, 0});
    const vec3d move(0.0, 0.0, 1.0);
    // Objects 5 and 6 follow the motion and 7 does not. Only 5 is given axes_b; 6 keeps identity
    // axes in both frames.
    auto build = [&](fit_fixture& x, const vec3d& second_offset, const mat3d& axes_b) {
        x.add({0, 0, 10}, turn * vec3d(0, 0, 10) + move, 5, identity3d(), axes_b);
        x.add(vec3d(0, 0, 10) + second_offset, turn * (vec3d(0, 0, 10) + second_offset) + move, 6);
        x.add({4, 0, 12}, {9, 9, 9}, 7);  // not listed
        x.finish();
    };
    {
        fit_fixture x;
        build(x, {0.5, 0, 0}, turn);
        ASSERT_TRUE(fit_listed_motion(x.f, {5, 6}));
        expect_motion(x.f, turn, move, 1e-6);
        EXPECT_EQ(x.f.working, (std::vector<uint8_t>{1, 1, 0}));
        EXPECT_EQ(x.f.residual.size(), 3u);
        EXPECT_GT(x.f.residual[2], 0.1);
        EXPECT_FALSE(fit_listed_motion(x.f, {}));
    }
    {
        fit_fixture x;
        // Listed objects 0.5 apart pass as one body above; 1.5 apart they are refused.
        build(x, {1.5, 0, 0}, turn);  // not one compact body
        EXPECT_FALSE(fit_listed_motion(x.f, {5, 6}));
    }
    {
        fit_fixture x;
        mat3d mirror = turn;
        // Negating the first column makes the determinant -1, which no rotation has. The positions
        // still fit the motion, so the axes of object 5 are what gets the fit refused.
        for (int i = 0; i < 3; ++i)
            mirror[i][0] = -mirror[i][0];
        build(x, {0.5, 0, 0}, mirror);
        EXPECT_FALSE(fit_listed_motion(x.f, {5, 6}));
    }
}

}  // namespace
