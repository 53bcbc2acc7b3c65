#pragma once

// Where Kartova keeps what its hooks read and write (main-CPU addresses),
// and the accessors the hooks share. Everything goes through the board's
// bus, little-endian, unless a hook says it reads a memory directly.

#include "game/kartova/registration.h"

#include <cstdint>

class corvin;

namespace game::kv {

// Work RAM.
inline constexpr uint32_t scene_address = 0x501138;       // byte: the game's scene number
inline constexpr uint32_t player_address = 0x501320;      // the player's car record address
inline constexpr uint32_t raced_cars_address = 0x501114;  // byte: cars the game races
inline constexpr uint32_t last_car_address = 0x501118;    // byte: that number minus 1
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

// Fields of a car record.
inline constexpr uint32_t car_taking_part = 0x80000000;  // bit of the record's first word
inline constexpr uint32_t car_body_descriptor = 24;
inline constexpr uint32_t car_position_x = 30;
inline constexpr uint32_t car_position_y = 34;
inline constexpr uint32_t car_position_z = 38;
inline constexpr uint32_t car_course_cell = 52;  // 16-bit, 0-255
inline constexpr uint32_t car_model_descriptor = 162;

// The player's speed: a 32-bit field of car record 0.
inline constexpr uint32_t player_speed_address = car_records + 20;

inline bool is_car_record(uint32_t address) { return car_slot_of_record(address) != 0; }
inline uint32_t car_record(int n) { return car_records + car_record_size * uint32_t(n); }

// Bus reads and writes.
uint8_t read8(corvin& board, uint32_t address);
uint16_t read16(corvin& board, uint32_t address);
uint32_t read32(corvin& board, uint32_t address);
float read_float(corvin& board, uint32_t address);
void write32(corvin& board, uint32_t address, uint32_t value);
// These read the value first and write only when it differs.
void update8(corvin& board, uint32_t address, uint8_t value);
void update16(corvin& board, uint32_t address, uint16_t value);
void update32(corvin& board, uint32_t address, uint32_t value);
void update_float(corvin& board, uint32_t address, float value);

// The board's bus takes a 16-bit access at the address with bit 0 cleared
// and a 32-bit one as two such accesses, the second at the address + 2: the
// game's tables at odd addresses read this way.
uint16_t bus16(corvin& board, uint32_t address);
uint32_t bus32(corvin& board, uint32_t address);
float bus_float(corvin& board, uint32_t address);

// A 32-bit read that the board's read hooks do not see: for hooks that run
// inside a read (the word at the stack pointer may lie in their own window).
uint32_t read32_unhooked(corvin& board, uint32_t address);

// The word at the main CPU's stack pointer: the return address of the
// routine the game is in.
uint32_t stack_word(corvin& board);

uint8_t scene(corvin& board);
uint32_t player_record(corvin& board);
// The game's link setting is 0: the cabinet races alone.
bool standalone(corvin& board);

}  // namespace game::kv
