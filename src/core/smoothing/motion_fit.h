#pragma once

// The camera motion between two logic frames, estimated from the positions
// of paired objects: every object that stands still in the game's world
// moves by one rigid motion p' = R p + T in view space when the camera
// moves. A fit from the objects the game lists, a weighted least-squares
// rigid fit (polar iteration, else Horn's quaternion method), the turn about
// a line for positions that lie on one, and a robust fit that drops outliers
// in three passes. Double precision on copies of the translations; no state
// between calls, failures are results.

#include "core/smoothing/pose_math.h"

#include <cstdint>
#include <vector>

namespace smoothing {

// One fit's candidates and results. Candidate c pairs object b_index[c] of
// the newer frame B with its partner pairing[b_index[c]] in the older A.
struct fit_context {
    const logic_frame* a = nullptr;
    const logic_frame* b = nullptr;
    const std::vector<int32_t>* pairing = nullptr;
    std::vector<uint32_t> b_index;
    std::vector<vec3d> pos_a;
    std::vector<vec3d> pos_b;
    std::vector<uint8_t> initial;  // which candidates a robust fit may use
    std::vector<uint8_t> working;  // the inliers of the last pass
    std::vector<double> residual;
    mat3d r = identity3d();
    vec3d t{0.0};
    const motion_record* carry = nullptr;  // the carry-over motion, if any
    double ratio = 1.0;                    // frame spacing against the carry-over record's
    bool force_quaternion = false;

    // Fills pos_a and pos_b from the two frames' poses for b_index.
    void take_positions();
};

// max(1, |p.z|, |q.z|): distances shrink with depth in view space.
double depth_scale(const vec3d& p, const vec3d& q);
// |R a + T - b| over the depth scale of a and b.
double motion_residual(const mat3d& r, const vec3d& t, const vec3d& a, const vec3d& b);
// Every entry of Q Q' within 0.001 of the identity, and det Q within 0.001 of 1.
bool proper_rotation(const mat3d& q);
// Mb Ma^-1, the turn carrying A's axes onto B's; false when A is singular.
bool relative_rotation(const pose_t& a, const pose_t& b, mat3d& q);
// The first entry of `models`, 0 without one.
uint32_t object_id(const frame_object& o);

bool fit_listed_motion(fit_context& f, const std::vector<uint32_t>& listed_ids);
bool fit_rigid_motion(fit_context& f, const std::vector<double>& weights);
void settle_axis_turn(fit_context& f, const mat3d& scatter, const mat3d& covariance, const vec3d& ca,
                      const vec3d& cb, const std::vector<double>& weights);
bool fit_motion_robust(fit_context& f);

}  // namespace smoothing
