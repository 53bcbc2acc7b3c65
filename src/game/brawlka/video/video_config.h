#pragma once

// Brawlka's picture hooks for the fighter builder's mixed fighters: each
// drawn object of a fighter is turned by the fighter's lean, a swapped head
// is pulled down onto its torso, a fighter being built materialises polygon
// by polygon, and its colours go to an outfit, a tint, a matched skin tone
// or a material. Environment switches hide the stage or the fighters, draw
// the fighters as a wireframe and dump a fighter's geometry.

#include "core/game_api/gameplay.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class corvin;

namespace game::bk {

class gameplay_state;

// Objects whose polygon word lies below this belong to the stage.
inline constexpr uint32_t fighter_polygon_floor = 0x80000;

// Adds the list-start, object-effects and (with BK_WIREFRAME) wireframe
// hooks to the table `create_gameplay` filled.
void configure_video(corvin& board, const std::shared_ptr<gameplay_state>& state, game::gameplay_callbacks& callbacks);

std::optional<uint32_t> wireframe_colour_for(uint32_t polygon_word, uint32_t flags, uint32_t colour);

// Before each live walk of the display list.
void begin_list(gameplay_state& s);

// The hiding switches as read for one object.
struct hiding_switches {
    bool fighters_only = false;
    bool stage_only = false;
};
// The outfit switches, read once per process.
struct outfit_switches {
    std::optional<std::string> outfit;  // BK_OUTFIT
    std::optional<int32_t> theme;       // BK_OUTFIT_THEME
    bool skin_match = true;             // BK_SKIN_MATCH != "off"
};
const outfit_switches& process_outfit_switches();

game::object_effects fighter_effects(const std::shared_ptr<gameplay_state>& state, uint32_t texture, uint32_t polygon,
                                     uint32_t size, const float* polygon_data);
game::object_effects fighter_effects(const std::shared_ptr<gameplay_state>& state, uint32_t texture, uint32_t polygon,
                                     uint32_t size, const float* polygon_data, const hiding_switches& hiding,
                                     const outfit_switches& outfit);

// The materialising stages of polygon i: -1 not drawn yet, 2 white, 3 grey,
// 0 its own colours. D polygons appear over 16 frames from frame A, white
// for their first 4 frames, then grey; from frame B they take their own
// colours over 10 frames, again white for 4 frames first.
int appearance_stage(int64_t t, uint32_t a, uint32_t b, uint32_t d, int i);

// What the builder asks of the picture side when it changes a record's
// outfit or lets a player's fighter go.
void forget_looks(gameplay_state& s, uint32_t record);
void keep_outgoing_looks(gameplay_state& s, int player, uint32_t record);

}  // namespace game::bk
