#pragma once

// Line-scroll and background-scroll smoothing: the conversions of the
// game's scroll words, the per-layer histories of line tables, the blended
// line values between two logic frames, the line values of the 16-frame
// ring at a render time, and the background position sampled at a render
// time with its plausibility limits. Pure functions of the records; the
// board reads and writes tile RAM in board_scroll.cpp.

#include "core/smoothing/frame_records.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace smoothing {

struct scroll_reading {
    uint16_t x_word = 0;
    uint16_t y_word = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// The scroll state in the game's format (1, or any other value); `which`
// selects the game's other scroll buffer.
scroll_reading read_scroll_state(const scroll_words& w, uint32_t format, bool which);
// Integer x (9 bits) and y (10 bits) of the background scroll: from the
// game's words when the profile takes them as the source, else from the
// registers.
std::pair<int32_t, int32_t> read_scroll_integers(bool from_game, uint32_t format, const scroll_words& w,
                                                 uint16_t reg_x, uint16_t reg_y);

// Line scroll is on for a layer pair: its scroll word takes the line table,
// its control word selects line mode and its second word is not hidden.
bool line_scroll_on(uint16_t scroll_word, uint16_t control, uint16_t scroll_word_2);
// Appends a record to a layer's history, starting afresh when the layer's
// registers or scene changed or frames are missing, skipping a repeated
// table one frame later, and keeping the newest four.
void note_line_record(std::vector<line_scroll_record>& history, const line_scroll_record& record);
// The history's values blended at time `t` (board frames); false without
// two records or when `current` (scene, scroll words, control) differs from
// the last record's.
bool blend_line_scroll(const std::vector<line_scroll_record>& history, const line_scroll_record& current, double t,
                       float* out);

// A 9-bit value difference wrapped into -256..256.
double wrap_difference(double d, double period);
// Line k of the ring layer's table (layer pair `pair`) at render time t,
// with `frames` board frames run. Entries of another scene or another pair
// do not count.
bool ring_line_scroll(const line_scroll_ring& ring, uint64_t frames, int k, uint8_t scene, int32_t pair, double t,
                      float& out);

// The background position of one axis (0 x, 1 y) at time t relative to
// frame `newest`.
double sample_sky_scroll(const scroll_ring& ring, int axis, double t, int64_t newest);
// The background offsets between the position at time t and the register
// position; both 0 when the newest frame is not in the ring or the offsets
// are implausibly large.
void sky_offset(const scroll_ring& ring, int64_t newest, double t, uint16_t reg_x, uint16_t reg_y,
                bool integer_scroll, float& dx, float& dy);

}  // namespace smoothing
