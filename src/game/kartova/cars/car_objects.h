#pragma once

// Kartova's per-object hook: the ray-traced effects of every model, then
// the car rules: rival paint on rivals drawn with the player's model, the
// game's own trackside objects hidden where the draw distance redraws them,
// the chosen extra car's shadow, colours and cockpit view, and the
// standalone livery colour of the arcade car. Every effect goes through the
// object's effects record: byte 0 of its flags hides the object.

#include "core/game_api/gameplay.h"
#include "game/framework/data_fault.h"
#include "game/kartova/cars/rival_paint.h"
#include "game/kartova/hooks/gameplay_state.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

class corvin;

namespace game::kv {

// The arcade car's parts (the last its shadow) and the arcade rivals' parts.
inline constexpr std::array<uint32_t, 5> arcade_car_parts{0x128794, 0x128975, 0x128B56, 0x128D37, 0x12A822};
inline constexpr std::array<uint32_t, 4> arcade_rival_parts{0x129583, 0x129AD5, 0x12A027, 0x12A579};
inline constexpr uint32_t car_shadow_polygon = 0x12A822;
inline constexpr uint32_t shadow_tag = 0x57444853;  // "SHDW"

// The car-object rules' switches, from the environment or set by tests.
struct car_object_switches {
    bool log_objects = false;  // KV_LOG_CAR_OBJECTS
    int cockpit_hide = 13;     // KV_COCKPIT_HIDE: rule bits
};
const car_object_switches& car_object_switches_from_environment();

// What the hook keeps between objects: program data read once, the model
// boxes and the logged keys.
struct car_object_memory {
    car_object_switches switches;
    std::optional<std::vector<uint32_t>> cockpit_models;  // cockpit rule 8
    std::map<uint32_t, std::array<float, 6>> boxes;     // per model: low x, y, z, high x, y, z
    std::set<std::tuple<uint32_t, bool, uint32_t>> logged;
};

game::object_effects car_object_effects(corvin& board, gameplay_state& state, rival_paint_mapping& mapping,
                                        car_object_memory& memory, fault_log& log, uint32_t tag, uint32_t polygon,
                                        uint32_t size, const float* data);

// Installs the shadow ramp of the extra-car record at `record` when its
// shadow block carries the tag; false when it has none.
bool car_shadow(corvin& board, uint32_t record, game::object_effects& fx);
void car_shadow_shade(const std::array<float, 10>& s, float& shade, float& unused, float& y);

uint16_t livery_colour_remap(const livery_table& table, uint16_t w);
uint16_t standalone_colour_remap(uint16_t colour, uint16_t w);

}  // namespace game::kv
