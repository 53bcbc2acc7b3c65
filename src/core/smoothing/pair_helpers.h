#pragma once

// Small shared pieces of the pairing and blending files.

#include "core/smoothing/motion_fit.h"

#include <cmath>

namespace smoothing::detail {

inline vec3d position(const pose_t& p) { return {double(p[9]), double(p[10]), double(p[11])}; }

// |R tA + T - tB| over max(1, |tA.z|, |tB.z|).
inline double motion_cost(const mat3d& r, const vec3d& t, const pose_t& a, const pose_t& b)
{
    return motion_residual(r, t, position(a), position(b));
}

inline double squared(const vec3d& v) { return glm::dot(v, v); }

// The tag of scenery: objects that move only with the camera.
constexpr uint32_t scenery_tag = 1;

// The translation of a pose matrix.
inline glm::vec3 place(const glm::mat4& m) { return glm::vec3(m[3]); }

// A keyed extra-object record: a non-zero key and its own matrix.
inline bool keyed(const game::extra_object& e) { return e.key != 0 && e.has_matrix; }
inline bool has_keyed_extra(const frame_object& o)
{
    for (const game::extra_object& e : o.extras)
        if (keyed(e))
            return true;
    return false;
}

}  // namespace smoothing::detail

namespace smoothing {
struct blend_state;
struct blend_settings;
}

namespace smoothing::detail {

// What the earlier stages of the pairing leave for pair repair.
struct pairing_work {
    fit_context fit;
    std::vector<uint8_t> listed;
    std::size_t listed_count = 0;
    std::vector<uint8_t> stuck;
    bool listed_fit = false;
    bool consensus_found = false;
};

// Adds the objects of B with models to the blended or unblended count.
void count_blended(blend_state& s, const logic_frame& b);

// The last stage for rigid scenes whose motion continues: refit, repair and
// predicted poses; the number of repairs.
int32_t repair_pairs(blend_state& s, const blend_settings& g, pairing_work& w, std::vector<int32_t>& pairing);

}  // namespace smoothing::detail
