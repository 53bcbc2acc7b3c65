#pragma once

// Kartova's part in the ray-traced picture: which of its models cast and
// take shadows, which polygons are lamps, glass or mirrors, and which colour
// a car's livery polygons have. Every rule keys on fixed model addresses of
// the game's polygons ROM and fixed tables of its program; the values are
// the game's own.

#include "core/game_api/gameplay.h"
#include "core/render3d/object_records.h"

#include <array>
#include <cstdint>
#include <vector>

class corvin;

namespace game::kv {

// What the per-polygon surface function of one object knows, taken when the
// object was asked for.
struct surface_rules {
    uint8_t shadows_on = 0;
    uint8_t swap_colours = 0;  // untagged and in the swapped-colours set
    uint8_t reflections_on = 0;
    uint8_t full_lamps = 0;
    uint8_t dim_lamps = 0;
    uint8_t untagged = 0;  // the tag lies outside 0x400000-0x40FFFF
    uint32_t model = 0;    // polygon address, bit 23 set for polygon RAM
    uint8_t traced_100 = 0;
    uint8_t car = 0;
    uint8_t extra_reflector = 0;
    uint8_t listed_reflector = 0;
    uint8_t livery_matched = 0;
    std::vector<uint8_t> reference_flags;  // per polygon of the reference model: 1 = livery-painted
    uint16_t livery_colour = 0xFFFF;
    uint8_t colour_244_mirror = 0;
    uint8_t fixed_mirror_normal = 0;
};

// The model bit of objects that lie in polygon RAM.
inline constexpr uint32_t polygon_ram_model = 0x800000;
inline constexpr uint16_t no_colour = 0xFFFF;

// The game's tables of livery and reflector models.
inline constexpr uint32_t livery_table_address = 0xFCD195;  // 8 slots of 32 bytes
inline constexpr uint32_t livery_slot_size = 32;
inline constexpr uint32_t livery_entry_field = 16;
inline constexpr uint32_t reflector_model_a = 0xFCD399;
inline constexpr uint32_t reflector_model_b = 0xFCD39D;  // the player's car only
inline constexpr uint32_t reflector_models_c = 0xFD377A;  // 16 pointers
inline constexpr uint32_t reflector_models_d = 0xFD4A39;  // 3 pointers
inline constexpr uint32_t reflector_table = 0xFCD3B5;     // 15 slots of 32 bytes
inline constexpr uint32_t reflector_tables_end = 0xFD4A44;  // a shorter program has none of these

// The object decoder's per-object request: the effects of the model drawn
// for `tag`. `data` is the object data the decoder reads.
game::object_effects video_effects(corvin& board, uint32_t tag, uint32_t model, const float* data);

// The filled rules alone (what video_effects installs).
surface_rules video_surface_rules(corvin& board, uint32_t tag, uint32_t model);

// The surface function over `rules`.
void livery_surface_effect(const surface_rules& rules, int polygon, uint32_t header,
                           const std::array<float, 3>& normal, bool collecting, game::surface_effects& e);

bool reflective_face(uint32_t model, uint16_t colour, const std::array<float, 3>& normal);
bool livery_mirror_colour(uint16_t colour, uint16_t livery, bool listed);

// A pointer of the model tables names a model when it lies in
// 0x200000-0x2FFFF8: the word it points at; else no model (0xFFFFFFFF).
bool valid_model_pointer(uint32_t pointer);
uint32_t model_of_pointer(corvin& board, uint32_t pointer);
// The model named by the pointer held at `address`.
uint32_t model_at(corvin& board, uint32_t address);
// The livery colour of a livery entry pointer: the texture-RAM colour its
// texture word names (low 10 bits), or no_colour.
uint16_t livery_colour_of_entry(corvin& board, uint32_t pointer);

}  // namespace game::kv
