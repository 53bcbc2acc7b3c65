/*
 * Finds a car's slot from its record address, and reads race settings and a car's position and
 * direction from the game's memory.
 */
#include "game/kartova/memory/game_memory.h"

#include "core/board/corvin.h"

#include <cmath>

namespace game::kv {

int16_t car_slot_of_record(uint32_t address)
{
    const uint32_t offset = address - car_records;  // below the first record wraps high
    if (offset >= car_record_size * car_count || offset % car_record_size != 0)
        return 0;
    // Counted from 1 so that 0 can mean no car: the third record gives 3.
    return int16_t(offset / car_record_size + 1);
}

uint8_t scene(corvin& board) { return board.read8(scene_address); }
uint8_t scene_of(const corvin& board) { return board.scene_byte(); }
uint32_t player_record(corvin& board) { return board.read32(player_record_address); }
bool standalone(corvin& board) { return board.read8(link_setting_address) == 0; }

int race_car_count(corvin& board)
{
    const int n = board.read8(raced_cars_address);
    // A count of 0 or one above the record table is replaced by 16.
    return n >= 1 && n <= car_count ? n : 16;
}

car_frame frame_of_car(corvin& board, uint32_t record)
{
    // The heading is signed before it is scaled: 0xC000 counts as -16384, not 49152.
    const float h = float(int16_t(board.read16(record + car::heading))) * heading_step;
    return {read_float(board, record + car::x), read_float(board, record + car::z), std::sin(h), std::cos(h)};
}

}  // namespace game::kv
