#pragma once

// The results of the blend of two logic frames and the pairing's kept
// state, as the board holds them: plain data, light enough for the board's
// header. The operations live in blend.h.

#include "core/smoothing/frame_records.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace game {
struct video_profile;
}

namespace smoothing {

// Pairing codes beside a partner index >= 0.
inline constexpr int32_t no_pair = -1;         // no partner
inline constexpr int32_t pair_dropped = -2;    // left out of the blend
inline constexpr int32_t pair_predicted = -3;  // blended from its predicted pose

inline constexpr std::size_t motion_ring_size = 16;

// What the blend reads from the game's video profile, and the diagnostic
// switches.
struct blend_settings {
    bool rigid_scene = false;    // space and flight scenes: screw blend, pair repair
    bool tagging = false;        // camera-relative blend for frames with a camera
    bool camera_filter = false;  // the game's camera is filtered at capture
    float max_move = 8.0f;       // the camera's largest move per logic frame
    const game::video_profile* profile = nullptr;  // listed objects and ids; may be null
    bool log = false;            // CV_LOG_SMOOTH
    bool turn_blend = true;      // cleared by CV_NO_TURN_BLEND
    bool full_picture = false;   // the board draws the same picture a second time

    // Filled from the profile (null: all defaults).
    static blend_settings of(const game::video_profile* profile);
    bool lists_object(uint32_t id) const;
    const std::vector<uint32_t>& listed_ids() const;
    const std::vector<uint32_t>& polygon_list() const;
};

// The blend's results and the pairing's kept state.
struct blend_state {
    std::vector<pose_t> blended_poses;
    std::vector<uint8_t> blended;
    std::vector<pose_t> from_poses;
    std::vector<pose_t> to_poses;
    std::vector<std::array<float, 4>> from_lights;
    std::vector<std::vector<int32_t>> extra_pairs;
    std::vector<const std::vector<game::extra_object>*> extra_sources;
    std::map<view_key, std::array<float, 2>> blended_views;
    double blend_weight = 1.0;
    bool blend_cut = false;
    int32_t jumped_count = 0;
    int32_t unblended_count = 0;
    int32_t blended_count = 0;

    // The pairing's results and ring of fitted motions.
    bool camera_cut = false;
    bool motion_continues = false;
    bool predicted_valid = false;
    std::vector<float> pair_residuals;
    std::vector<pose_t> predicted_poses;
    std::vector<uint8_t> loose_pairs;
    std::array<motion_record, motion_ring_size> motion_records{};
    int32_t motion_record_next = 0;

    // Set by the smoothed drawing: the newest frame is held back, and the
    // held picture is the extrapolation of the two frames before it.
    bool hold_newest = false;
    bool extrapolating = false;

    // Every motion record empty, the ring starting at slot 0.
    void reset_motion_records();
    // The matrix of the earlier extra-object record that extra record `col`
    // of blended object `current` is paired with; null when it has none.
    const pose_t* paired_extra_matrix(int32_t current, std::size_t col) const
    {
        if (current < 0 || std::size_t(current) >= blended.size() || !blended[std::size_t(current)])
            return nullptr;
        const std::size_t i = std::size_t(current);
        if (i >= extra_pairs.size() || i >= extra_sources.size() || !extra_sources[i] ||
            col >= extra_pairs[i].size() || extra_pairs[i][col] < 0)
            return nullptr;
        const std::size_t r = std::size_t(extra_pairs[i][col]);
        return r < extra_sources[i]->size() ? &(*extra_sources[i])[r].matrix : nullptr;
    }
};

// The blend's poses and light of the object the decoder draws; null
// outside a blend and while a held frame is extrapolated. `captured_pose`
// is set by the walk whenever it draws under a blended pose (extrapolated
// or not): the pose the drawn frame captured, whose eye the probe of an
// extrapolated picture follows.
struct decoder_pointers {
    const pose_t* from_pose = nullptr;
    const pose_t* to_pose = nullptr;
    const std::array<float, 4>* from_light = nullptr;
    const pose_t* captured_pose = nullptr;
};
}  // namespace smoothing
