#pragma once

// Where Kartova keeps what its hooks, its automatic players and the racing
// host read and write (main-CPU addresses): the scene, the race, the car
// records and their fields, and small readers of them. Everything goes
// through the board's bus (game/framework/bus.h), so it sees what the game's
// code would see, unless a reader says it reads a memory directly.

#include "game/framework/bus.h"

#include <cstdint>

class corvin;

namespace game::kv {

// Work RAM.
inline constexpr uint32_t scene_address = 0x501138;          // byte: the game's scene number
inline constexpr uint32_t phase_counter_address = 0x50113C;  // 32 bits: counter of the current phase
inline constexpr uint32_t player_record_address = 0x501320;  // 32 bits: the player's car record
inline constexpr uint32_t podium_request_address = 0x501330; // 32 bits: word whose bit 30 asks for the podium
inline constexpr uint32_t raced_cars_address = 0x501114;     // byte: cars the game races
inline constexpr uint32_t last_car_address = 0x501118;       // byte: that number minus 1
inline constexpr uint32_t race_laps_address = 0x5011A4;
inline constexpr uint32_t race_clock_address = 0x50116C;
inline constexpr uint32_t polygon_budget_address = 0x5011B0;
inline constexpr uint32_t rear_view_address = 0x501A28;  // 2 while the rear view is drawn
inline constexpr uint32_t reference_flip_address = 0x501A2C;
inline constexpr uint32_t view_address = 0x501D02;          // byte, bits 0-1: the player's camera
inline constexpr uint32_t course_screen_address = 0x502295;  // byte: 0 course, 1 direction, 3 weather
inline constexpr uint32_t highlighted_course_address = 0x501940;

// The 0x400000 RAM.
inline constexpr uint32_t ram_a_base = 0x400000;
inline constexpr uint32_t link_setting_address = 0x40DC8C;   // byte: 0 = the cabinet races alone
inline constexpr uint32_t livery_colour_address = 0x40DCA2;  // byte: 0 arcade colour, 1-7

// The boot-flag word while the course-selection screen runs.
inline constexpr uint32_t course_screen_state = 0x502150;

// Scene numbers.
inline constexpr uint8_t scene_course_select = 16;
inline constexpr uint8_t scene_grid = 18;
inline constexpr uint8_t scene_race = 20;
inline constexpr uint8_t scene_finished = 25;
inline constexpr uint8_t scene_cup_table = 28;
inline constexpr uint8_t scene_podium = 32;

// The 40 car records of the game's RAM, 640 bytes each from 0x400D00.
inline constexpr uint32_t car_records = 0x400D00;
inline constexpr uint32_t car_record_size = 640;
inline constexpr int car_count = 40;

// Offsets of a car record's fields.
namespace car {
inline constexpr uint32_t taking_part = 0x80000000;  // bit of the record's first word
inline constexpr uint32_t speed_word = 20;           // unsigned 16 bits
inline constexpr uint32_t body_descriptor = 24;
inline constexpr uint32_t x = 30;                    // float
inline constexpr uint32_t y = 34;                    // float
inline constexpr uint32_t z = 38;                    // float
inline constexpr uint32_t course_cell = 52;          // 16-bit, 0-255
inline constexpr uint32_t heading = 54;              // signed 16 bits, -pi/32768 a step
inline constexpr uint32_t speed = 60;                // float
inline constexpr uint32_t target_speed = 72;         // float
inline constexpr uint32_t lap = 112;                 // byte
inline constexpr uint32_t model_descriptor = 162;
inline constexpr uint32_t course_position = 166;  // unsigned 16 bits, low 12 used
inline constexpr uint32_t lane = 221;             // 32 bits: the path the car follows
inline constexpr uint32_t lane_position = 225;    // unsigned 16 bits, byte offset into the path
inline constexpr uint32_t lane_length = 227;      // unsigned 16 bits, in 16-byte points
inline constexpr uint32_t place = 291;            // byte, 0 = first
inline constexpr uint32_t in_front = 408;         // 32 bits: record of the car in front
inline constexpr uint32_t behind = 412;           // 32 bits: record of the car behind
}  // namespace car

// The player's speed: a 32-bit field of car record 0.
inline constexpr uint32_t player_speed_address = car_records + car::speed_word;

// One step of a heading word in radians.
inline constexpr float heading_step = -9.58738e-5f;

// n + 1 when `address` is car record n's address exactly, else 0.
int16_t car_slot_of_record(uint32_t address);

inline bool is_car_record(uint32_t address) { return car_slot_of_record(address) != 0; }
inline int slot_of_record(uint32_t address) { return car_slot_of_record(address) - 1; }
inline uint32_t car_record(int n) { return car_records + car_record_size * uint32_t(n); }

// The scene byte through the bus, and straight from work RAM (no read hook
// sees it).
uint8_t scene(corvin& board);
uint8_t scene_of(const corvin& board);
uint32_t player_record(corvin& board);
// The game's link setting is 0: the cabinet races alone.
bool standalone(corvin& board);

// The cars in the race: 1 to 40 as the game says, anything else 16.
int race_car_count(corvin& board);

// A car's place relative to the player's car and heading: `along` is ahead
// of the player (negative behind), `across` to its side.
struct car_frame {
    float x = 0.0f, z = 0.0f;
    float sin = 0.0f, cos = 1.0f;

    float along(float cx, float cz) const { return sin * (cx - x) + cos * (cz - z); }
    float across(float cx, float cz) const { return cos * (cx - x) - sin * (cz - z); }
};

car_frame frame_of_car(corvin& board, uint32_t record);

// Driver numbers leave the player's car out: a car below the player's slot
// is driver slot + 1, one above it driver slot.
inline int driver_of_slot(int slot, int player_slot) { return slot < player_slot ? slot + 1 : slot; }

// Calls f(slot, driver) for each car of the race but the player's, in slot order.
template <class F>
void for_each_rival(int count, int player_slot, F&& f)
{
    for (int s = 0; s < count; ++s) {
        if (s != player_slot)
            f(s, driver_of_slot(s, player_slot));
    }
}

}  // namespace game::kv
