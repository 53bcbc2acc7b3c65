#pragma once

// VEXARO's contact watch: once a frame of a race it places every rival
// relative to the player's car and reports contacts, passes and long runs
// side by side as events for the temper. The host owns the tracker and
// prepares it before each race.

#include "game/kartova/vexaro/vexaro_temper.h"

#include <array>
#include <cstdint>
#include <vector>

class corvin;

namespace game::kv {

struct vexaro_contact_entry {
    uint8_t seen = 0;
    float along = 0.0f;
    float across = 0.0f;
    int32_t last_contact = 0;
    int32_t side_by_side = 0;  // frames
    int32_t last_pass = 0;
};

// By driver 1 to 39 (entry 0 unused), and the watch's frame count.
struct vexaro_contact_tracker {
    std::array<vexaro_contact_entry, vexaro_drivers> entries{};
    int32_t frame = 0;

    // Before a race: everything 0 but the last contact and pass frames long
    // past, so that a first contact or pass is reported at once.
    void prepare();
};

// The frame's events, in slot order, per car contact, pass, side by side.
std::vector<vexaro_event> vexaro_detect_events(vexaro_contact_tracker& tracker, corvin& board);

}  // namespace game::kv
