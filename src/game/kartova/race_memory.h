#pragma once

// Where the racing game keeps the race in its memory, and small readers of
// it: the scene byte, the car count, the player's car record and the fields
// of a car record. Everything reads through the board's bus (the scene byte
// straight from work RAM), so it sees what the game's code would see.

#include "core/board/corvin.h"
#include "game/kartova/registration.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace game::kv {

// Work RAM and game RAM addresses.
inline constexpr uint32_t scene_address = 0x501138;          // byte: the game's scene number
inline constexpr uint32_t phase_counter_address = 0x50113C;  // 32 bits: counter of the current phase
inline constexpr uint32_t race_cars_address = 0x501114;      // byte: cars in the race
inline constexpr uint32_t player_record_address = 0x501320;  // 32 bits: the player's car record
inline constexpr uint32_t podium_request_address = 0x501330; // 32 bits: word whose bit 30 asks for the podium
inline constexpr uint32_t link_role_address = 0x40DC8C;      // byte: the game's link role, 0 racing alone

// Scene numbers.
inline constexpr uint8_t scene_grid = 18;
inline constexpr uint8_t scene_race = 20;
inline constexpr uint8_t scene_finished = 25;
inline constexpr uint8_t scene_cup_table = 28;
inline constexpr uint8_t scene_podium = 32;

// Offsets of a car record's fields.
namespace car {
inline constexpr uint32_t speed_word = 20;    // unsigned 16 bits
inline constexpr uint32_t x = 30;             // float
inline constexpr uint32_t z = 38;             // float
inline constexpr uint32_t heading = 54;       // signed 16 bits, -pi/32768 a step
inline constexpr uint32_t speed = 60;         // float
inline constexpr uint32_t target_speed = 72;  // float
inline constexpr uint32_t lap = 112;          // byte
inline constexpr uint32_t course_position = 166;  // unsigned 16 bits, low 12 used
inline constexpr uint32_t lane = 221;             // 32 bits: the path the car follows
inline constexpr uint32_t lane_position = 225;    // unsigned 16 bits, byte offset into the path
inline constexpr uint32_t lane_length = 227;      // unsigned 16 bits, in 16-byte points
inline constexpr uint32_t place = 291;            // byte, 0 = first
inline constexpr uint32_t in_front = 408;         // 32 bits: record of the car in front
inline constexpr uint32_t behind = 412;           // 32 bits: record of the car behind
}  // namespace car

// One step of a heading word in radians.
inline constexpr float heading_step = -9.58738e-5f;

inline bool valid_car_record(uint32_t address) { return car_slot_of_record(address) != 0; }
inline int slot_of_record(uint32_t address) { return car_slot_of_record(address) - 1; }
inline uint32_t record_of_slot(int slot) { return car_records + car_record_size * uint32_t(slot); }

// Little-endian reads that also serve odd addresses, which the bus's 16- and
// 32-bit accesses would round down.
inline uint32_t read_u16(corvin& board, uint32_t address)
{
    if (address & 1)
        return uint32_t(board.read8(address)) | uint32_t(board.read8(address + 1)) << 8;
    return board.read16(address);
}
inline uint32_t read_u32(corvin& board, uint32_t address)
{
    if (address & 1)
        return read_u16(board, address) | read_u16(board, address + 2) << 16;
    return board.read32(address);
}
// Little-endian bytes one at a time, for fields at odd addresses.
inline void write_bytes(corvin& board, uint32_t address, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        board.write8(address + uint32_t(i), uint8_t(value >> (8 * i)));
}
inline float read_float(corvin& board, uint32_t address) { return std::bit_cast<float>(read_u32(board, address)); }

inline uint8_t scene_of(const corvin& board) { return board.scene_byte(); }

// The cars in the race: 1 to 40 as the game says, anything else 16.
inline int race_car_count(corvin& board)
{
    const int n = board.read8(race_cars_address);
    return n >= 1 && n <= car_count ? n : 16;
}

inline uint32_t player_record(corvin& board) { return board.read32(player_record_address); }

// A car's place relative to the player's car and heading: `along` is ahead
// of the player (negative behind), `across` to its side.
struct car_frame {
    float x = 0.0f, z = 0.0f;
    float sin = 0.0f, cos = 1.0f;

    float along(float cx, float cz) const { return sin * (cx - x) + cos * (cz - z); }
    float across(float cx, float cz) const { return cos * (cx - x) - sin * (cz - z); }
};

inline car_frame frame_of_car(corvin& board, uint32_t record)
{
    const float h = float(int16_t(board.read16(record + car::heading))) * heading_step;
    return {read_float(board, record + car::x), read_float(board, record + car::z), std::sin(h), std::cos(h)};
}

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
