#pragma once

// The blend of two captured logic frames: which object of the older frame
// each object of the newer one continues (run alignment, the check against
// the camera motion the pairs imply, pair repair and predicted poses), the
// blended pose of each object with its jump and cut rules, the screw blend
// of rigid objects, the pairing of extra-object records, the camera-relative
// blend of games that tag their objects, and the accessors the display-list
// walk reads while it draws the blended picture. Everything works on a
// `blend_state` and the game's settings passed in, so it runs without a
// board; the board keeps one state and calls in (board_blend.cpp).

#include "core/smoothing/blend_state.h"
#include "core/smoothing/capture.h"
#include "core/smoothing/pose_math.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace smoothing {

// The frames one blend sees: A (older) and B (newer), and the three slots
// when A and B are slots of them (for the camera-relative blend's cut
// exception and its previous motion); null otherwise.
struct blend_frames {
    const logic_frame& a;
    const logic_frame& b;
    const frame_slots* slots = nullptr;
};

// Object pairing between logic frames.
struct first_pairing {
    std::vector<int32_t> pairing;
    std::vector<uint8_t> doubt;
    int32_t shifted = 0;
};
first_pairing pair_runs(const logic_frame& a, const logic_frame& b, bool rigid_scene);
// Checks the pairing against the camera motion it implies, keeps the motion
// in the ring, decides the camera cut and repairs pairs; the number of
// repairs.
int32_t pair_objects(blend_state& s, const blend_settings& g, const logic_frame& a, const logic_frame& b,
                     std::vector<int32_t>& pairing, const std::vector<uint8_t>& doubt);

// The blend of two logic frames by weight w (0 shows A, 1 shows B, above 1
// extrapolates while the newest frame is held).
void blend_slots(blend_state& s, const blend_settings& g, const blend_frames& f, double w);

// A rigid pose blended along one screw motion; false leaves out as written.
bool screw_blend(const pose_t& from, const pose_t& to, double a, pose_t& out);
// Pairs the extra-object records of each blended object of B with those of
// its source object in A.
void pair_extras(blend_state& s, const logic_frame& a, const logic_frame& b, const std::vector<int32_t>& pairing);

// Camera-relative pairing: per object of B its partner in A, the pose its
// blend starts from in A's camera space, and whether that pose exists.
void camera_pairing(const blend_settings& g, const logic_frame& a, const logic_frame& b, std::vector<int32_t>& pairing,
                    std::vector<glm::mat4>& from, std::vector<uint8_t>& valid);
std::map<uint32_t, std::vector<std::size_t>> index_by_tag(const logic_frame& frame);
void blend_with_camera(blend_state& s, const blend_settings& g, const blend_frames& f, double w);

bool smoothed_object_pose(const blend_state& s, int32_t current, pose_t& out, decoder_pointers& pointers);
void smoothed_matrix(const blend_state& s, bool active, int32_t current, std::size_t col, const pose_t& src,
                     pose_t& out);
void smoothed_pair(const blend_state& s, bool active, const view_key& key, float& a, float& b);

}  // namespace smoothing
