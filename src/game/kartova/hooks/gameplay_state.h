#pragma once

// Kartova's per-board state: the host's race options and the per-race
// bookkeeping of the game's hooks. Shared by the board's hook table, the
// hooks themselves and the host, which also keeps copies beside its
// snapshots (the state copies member by member).

#include "core/game_api/gameplay.h"
#include "game/kartova/race/cup_watch.h"
#include "game/kartova/race/race_hud.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class corvin;

namespace game::kv {

// One visibility test the game made of an object (a car record or an
// animated scenery record).
struct visibility_read {
    uint32_t record = 0;
    uint8_t visible = 0;  // 1 = the game found the object's course cell visible
};

// A Live Monitor board's copy of one of the master's car records.
struct mirrored_car {
    uint32_t head = 0;                 // the record's first word
    std::array<uint8_t, 434> body{};  // record bytes 20 to 453
};

inline constexpr int livery_colours = 16;
inline constexpr int palette_entries = 1024;
using livery_table = std::array<uint16_t, palette_entries>;

class gameplay_state : public game::gameplay_state {
public:
    // Picture options (host setters).
    uint8_t extended_draw_distance = 1;
    uint8_t arcade_lod = 0;   // the game keeps its own simpler distant models
    uint8_t rival_paint = 0;  // rival cars painted onto the player's car model
    uint8_t scenery_noted = 0;  // this frame's scenery-cell list has been noted
    uint8_t reset_pending = 0;  // set by the reset hook, taken by the next frame end
    uint8_t standalone_colour = 0;

    // Extra cars of an extended program image.
    int32_t chosen_car = 0;  // 1 to extra_car_count; 0 = the arcade car
    int32_t extra_car_count = 0;
    int32_t extra_car_record_size = 72;
    uint64_t car_hidden_frame = 0;
    uint32_t other_cars = 0;  // 0 arcade cars, 1 a mix of the extra cars, 2 all like the chosen car
    std::vector<livery_table> livery_tables;  // per livery colour, built on first use

    // Race options.
    int32_t race_clock = 0;  // 0 scaled for the chosen car, 1 arcade, 2 no time limit
    int32_t race_laps = 0;   // 1 to 99; 0 = the arcade length
    int32_t cars_in_race = 16;
    uint8_t raced_cars = 0;  // the game's car count as last logged
    uint8_t time_trial = 0;
    uint8_t time_trial_active = 0;
    uint32_t held_clock = 0;  // race-clock word held while there is no time limit; 0 = none
    uint8_t no_tyre_wear = 0;
    uint8_t tyre_wear_checked = 0;

    // Draw-distance bookkeeping.
    std::array<uint8_t, 256> scenery_cells{};
    std::array<uint32_t, 8> camera_cells{};  // cell c is bit c % 32 of word c / 32
    std::vector<visibility_read> object_visibility;
    std::vector<visibility_read> previous_object_visibility;

    // Live Monitor.
    std::array<mirrored_car, 16> mirror_cars{};
    int32_t mirror_racers = 0;  // 0 = nothing mirrored this frame

    // The game's own texts in its tile map, updated after every frame; the
    // frame end hands it the race's time-trial flag.
    race_hud hud;
    // The championship's watch of the game's cup-table phase.
    cup_table_watch cup_watch;
};

// The board's state when it is Kartova's, else null. Callers keep the
// pointer while they write.
std::shared_ptr<gameplay_state> state_of(corvin& board);

}  // namespace game::kv
