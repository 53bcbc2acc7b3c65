#pragma once

// The capture of one logic frame from a copy of its display-list bank: the
// walk that turns the list into one record per pose (with the views and
// projections it used), the hashes that tell a new logic frame from a
// repeated one, the median distance that corresponding objects moved, the
// stall test, and the three rotating slots. Pure functions of their
// arguments; the board's part (which bank, its notes, the hooks) lives in
// board_capture.cpp.

#include "core/smoothing/frame_records.h"

#include <array>
#include <cstdint>
#include <vector>

namespace smoothing {

inline constexpr std::size_t list_words = 0x8000;
// A list walk ends after this many commands, so a list that loops on
// itself cannot hold up the game thread.
inline constexpr uint32_t max_walked_commands = 65536;

inline constexpr uint64_t fnv_offset = 0x14650FB0739D0383ull;
inline constexpr uint64_t fnv_prime = 0x100000001B3ull;

// A screen origin (x, y) of a viewport that the game lists.
struct view_origin {
    float x = 0.0f;
    float y = 0.0f;
};

// FNV-1a over the list words, then the extra-object records of the walked
// frame's objects.
uint64_t hash_words(const std::vector<uint16_t>& words);
uint64_t hash_extras(uint64_t hash, const logic_frame& frame);

// Walks `frame.words` into its objects, views, tracked objects, object
// count and overlay flag. `notes` are the current bank's notes.
void capture_objects(logic_frame& frame, const list_notes& notes, const std::vector<view_origin>& listed_origins);
// Enters the walk's current view with its projection into `views`.
void record_view(logic_frame& frame, const view_key& key, float a, float b);

// The median distance that corresponding objects moved from `newest` to
// `next`, or -1 when the frames do not correspond.
double median_move(const logic_frame& newest, const logic_frame& next);
// Sets `stalled` and `stall_move` of `next` against the slots it follows.
void stall_test(logic_frame& next, const logic_frame& newest, const logic_frame& previous);

// The slots in memory order: [0] the previous logic frame, [1] the newest,
// [2] the one before the previous.
using frame_slots = std::array<logic_frame, 3>;
// A new logic frame enters as the newest; the oldest is dropped.
void rotate_slots(frame_slots& slots, logic_frame&& next);
// All three slots empty.
void empty_slots(frame_slots& slots);
// Forgets the motion history and keeps the newest frame: the next picture
// shows it without motion.
void forget_history(frame_slots& slots);

}  // namespace smoothing
