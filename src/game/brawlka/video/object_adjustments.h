#pragma once

// Object adjustments of made fighters. A made fighter wears a head that was
// modelled for another body: characters hold their heads at different
// angles (some lean their torso forward), so a borrowed head is turned by
// the difference of the leans, smoothed over the frames; a head the
// builder made from one part has no colours of its own and gets a tint.
// Once per builder pass both players' lists are made and published as the
// two maps from polygon address to adjustment that the object hooks read.

#include <cstdint>

namespace game::bk {

class gameplay_state;

// The made-head tint of a look fraction: hue, saturation, brightness.
struct head_tint {
    float hue, saturation, brightness;
};
head_tint made_head_tint(float look_fraction);

// One pass; BK_LEAN_BY_MOVE is read once per process.
void lean_by_move(gameplay_state& s);
void lean_by_move(gameplay_state& s, bool lean_by_move_switch);

}  // namespace game::bk
