#pragma once

// The records frame smoothing keeps in the board: a captured logic frame and
// the poses it holds, what the display-list writes of a bank leave for the
// capture, the scroll histories and rings, and a fitted camera motion. Plain
// data, light enough for the board's header; the operations on them live in
// the .cpp files of this room.

#include "core/game_api/gameplay.h"
#include "core/render3d/object_records.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace smoothing {

// Twelve floats as four columns of three: the x, y and z axes, then the
// translation. The display list's matrix command and a camera block are in
// this layout, so their floats are copied unchanged.
using pose_t = std::array<float, 12>;
inline constexpr pose_t identity_pose{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

using tracked_object = game::tracked_object;

// One pose of a captured display list and everything drawn under it.
struct frame_object {
    pose_t pose = identity_pose;
    // The model word (words 4-5) of each object command walked under the
    // pose, then the model word of each extra object; the first is the
    // object's identity when frames are paired.
    std::vector<uint32_t> models;
    std::vector<game::extra_object> extras;
    // A tracked pose only: one record per object command walked under it,
    // so that the object can still be drawn when a later list leaves it out.
    std::vector<game::extra_object> draws;
    uint32_t tracked_record = 0;
    std::array<float, 3> tracked_position{};
    uint32_t hidden = 0;
    bool tracked = false;
    bool carried = false;  // kept from the previous logic frame while the game hid it
    std::array<float, 3> light{};
    bool has_light = false;
    bool overlay = false;
    bool listed_view = false;
    bool reference = false;
    uint32_t tag = 0;
    bool tag_flag = false;
    // The pose whose eye a silent walk's line-of-sight test places in the
    // current view (set by the blend).
    pose_t sight_pose{};
};

// The view a capture walked: the six values of the last viewport command,
// then the two of the last centre command, ordered element by element.
using view_key = std::array<uint32_t, 8>;

struct view_projection {
    float a = 0.0f;
    float b = 0.0f;
    bool consistent = true;  // every use of the view had the same projection
};

// How steadily one tagged object keeps its direction from the camera.
struct object_direction {
    uint32_t tag = 0;
    std::array<float, 3> dir{};
    std::array<float, 3> dir_before{};
    std::array<float, 3> view_dir{};
    std::array<float, 3> view_dir_before{};
    int32_t count = 0;
    float jitter_raw = 0.0f;
    float jitter_filtered = 0.0f;
    float follow = 0.0f;
};

// Camera states of a logic frame.
inline constexpr int32_t camera_none = 0;        // no camera analysis
inline constexpr int32_t camera_alone = 1;       // a camera without continuity
inline constexpr int32_t camera_continuous = 2;  // continuous camera motion

struct logic_frame {
    std::vector<uint16_t> words;  // the captured bank; empty in an empty slot
    uint64_t hash = 0;
    int32_t frame = 0;
    uint16_t scroll_x = 0;
    uint16_t scroll_y = 0;
    std::vector<frame_object> objects;
    std::map<view_key, view_projection> views;
    std::vector<tracked_object> tracked;
    int32_t object_count = 0;
    bool has_overlay = false;
    double median_move = -1.0;  // -1: the frames do not correspond
    double stall_move = 0.0;
    bool stalled = false;
    pose_t camera{};
    bool camera_valid = false;
    std::array<float, 4> camera_quat{};  // w, x, y, z
    std::array<float, 3> turn_rate{};
    int32_t camera_state = camera_none;
    int32_t reversal_countdown = 0;
    std::array<float, 3> camera_turn{};
    std::vector<object_direction> directions;
};

// What the display-list writes of one bank leave for the walk and the
// capture.
struct list_notes {
    std::vector<uint32_t> tags;      // per list word; empty until the first tagged write
    std::vector<uint8_t> tag_flags;  // the writer's flag per list word
    std::map<uint32_t, std::vector<game::extra_object>> extra_objects;
    std::vector<tracked_object> tracked;
    int64_t tracked_frame = -1;  // frame the tracked objects were asked in
    pose_t camera{};
    bool camera_valid = false;
    int32_t reference_record = -1;  // list position; -1: none
};

// A fitted camera motion between two logic frames, p' = R p + T.
struct motion_record {
    int32_t from_frame = -1;
    int32_t to_frame = -1;
    std::array<double, 3> mean_move{};
    double turn_degrees = 0.0;
    double move = 0.0;
    bool trusted = false;
    std::array<double, 9> rotation{};  // three rows of three
    std::array<double, 3> translation{};
    std::vector<float> residuals;
};

// Line scroll: 384 rows per layer pair, 9-bit values.
inline constexpr int scroll_rows = 384;
inline constexpr int line_scroll_layers = 8;
inline constexpr std::size_t line_scroll_history_depth = 4;
inline constexpr int scroll_ring_size = 16;

struct line_scroll_record {
    int32_t frame = 0;
    uint16_t scroll_word = 0;    // tile-RAM word 0x5000 + pair
    uint16_t scroll_word_2 = 0;  // tile-RAM word 0x5004 + pair
    uint16_t control = 0;
    uint8_t scene = 0;
    std::array<uint16_t, scroll_rows> values{};
};

// The game's four scroll words and its y-flag byte.
struct scroll_words {
    uint16_t a = 0;   // X
    uint16_t b = 0;   // Y
    uint16_t x2 = 0;  // X2
    uint16_t y2 = 0;  // Y2
    uint8_t y_flag = 0;
};

// The background scroll of one board frame.
struct scroll_state {
    int32_t frame = -1;
    uint32_t raw = 0;  // register 0x5006 in the high half, 0x5002 in the low half
    float precise_x = 0.0f;
    float precise_y = 0.0f;
    float other_x = 0.0f;
    float other_y = 0.0f;
    uint8_t other_x_usable = 0;
    uint8_t other_y_usable = 0;
    int32_t integer_x = 0;
    int32_t integer_y = 0;
};

// The line table of the ring layer in one board frame.
struct line_scroll_frame {
    int64_t frame = -1;
    uint8_t scene = 0;
    // The layer pair whose table the values came from; the write-back goes
    // to the same table. -1: no ring layer in that frame.
    int32_t pair = -1;
    std::array<uint16_t, scroll_rows> values{};
};

struct scroll_write_state {
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    bool matched_x = false;
    bool matched_y = false;
    uint8_t buffer_flag = 0;
    int64_t frame = -1;  // frame of the last write
};

struct line_scroll_fraction {
    std::array<float, scroll_rows> values{};
    int32_t layer = -1;  // -1: none
};

using line_scroll_history = std::array<std::vector<line_scroll_record>, line_scroll_layers>;
using scroll_ring = std::array<scroll_state, scroll_ring_size>;
using line_scroll_ring = std::array<line_scroll_frame, scroll_ring_size>;

}  // namespace smoothing
