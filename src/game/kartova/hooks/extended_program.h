#pragma once

// The extended program image that the outside course builder makes (more
// courses, up to 40 cars, a time trial, extra cars) and its extra-car table.
// Image byte i is the byte at main-CPU address i.

#include <cstdint>
#include <string>
#include <vector>

class corvin;

namespace game::kv {

// The extra-car table: "KVXCARS1", the car count (16 bits) at +8, the
// record size (16 bits) at +12, the records from +16.
inline constexpr uint32_t extra_car_table = 0x322000;
inline constexpr uint32_t extra_car_count_offset = 0x322008;
inline constexpr uint32_t extra_car_size_offset = 0x32200C;
inline constexpr uint32_t extra_car_records = 0x322010;
inline constexpr uint32_t extra_car_table_end = extra_car_records;  // the header's end: 3,285,008
inline constexpr int32_t default_extra_car_record_size = 72;
inline constexpr int max_extra_cars = 16;

// Offsets in an extra-car record.
inline constexpr uint32_t extra_car_name_size = 16;
inline constexpr uint32_t extra_car_player_block = 16;  // the player car's model block
inline constexpr uint32_t extra_car_word_411ff0 = 40;
inline constexpr uint32_t extra_car_other_block = 44;  // the other cars' model block; first word 0 = none
inline constexpr uint32_t extra_car_handling = 64;     // address of the car's handling data, 0 = none
inline constexpr uint32_t extra_car_clock_words = 68;
inline constexpr uint32_t extra_car_word_411fc4 = 72;
inline constexpr uint32_t extra_car_grip = 76;
inline constexpr uint32_t extra_car_seat = 80;         // two floats: x, z
inline constexpr uint32_t extra_car_view_words = 88;   // two words

// In a car's handling data: its top speed (float). The arcade car's is at
// a fixed address of the program.
inline constexpr uint32_t handling_top_speed = 1176;
inline constexpr uint32_t arcade_top_speed_address = 0xFD37D2;

// Main-CPU address of extra car n (counted from 1).
inline uint32_t extra_car_address(int32_t n, int32_t record_size)
{
    return extra_car_records + uint32_t(n - 1) * uint32_t(record_size);
}

// At least 0xFD26E4 bytes, with 0xDD as the 32-bit value at 0xFD26E0.
bool has_extended_program(corvin& board);

// 72 without a table, else the table's record size when it lies in 72-256.
int32_t extra_car_record_size(const std::vector<uint8_t>& image);

// The names of the extra cars that lie wholly inside the image, at most 16.
std::vector<std::string> extra_car_names(const std::vector<uint8_t>& image);

// Switches the standalone car colour on in the board's state; false (with
// a message) when the image lacks the coloured-model table.
bool enable_standalone_colour(corvin& board);

// The race clock's slowing for the chosen extra car: the arcade car's top
// speed over the car's, within 0.3-1.5; 1 for the arcade car.
float race_clock_scale(corvin& board);

}  // namespace game::kv
