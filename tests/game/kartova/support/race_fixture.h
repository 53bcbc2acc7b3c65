#pragma once

// A board from tiny regions with a race laid out in its RAM the way the
// racing game keeps one: the scene byte, the car count, the player's record
// pointer and the car records' fields.

#include "board_fixture.h"
#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"

#include <bit>
#include <memory>

namespace kv_test {

class race_board {
public:
    explicit race_board(corvin::regions r = board_test::tiny_regions()) : m_board(board_test::make_board(std::move(r))) {}

    corvin& board() { return *m_board; }

    void scene(uint8_t value) { m_board->work_ram[game::kv::scene_address - 0x500000] = value; }
    void cars(int count) { m_board->write8(game::kv::raced_cars_address, uint8_t(count)); }
    void player(int slot) { m_board->write32(game::kv::player_record_address, game::kv::car_record(slot)); }

    // A race of `count` cars, the player's in `player_slot`, scene 20, the
    // cabinet racing alone.
    void race(int count, int player_slot)
    {
        scene(game::kv::scene_race);
        m_board->write8(game::kv::link_setting_address, 0);
        cars(count);
        player(player_slot);
    }

    uint32_t record(int slot) const { return game::kv::car_record(slot); }

    void put_float(uint32_t address, float value) { m_board->write32(address, std::bit_cast<uint32_t>(value)); }
    float get_float(uint32_t address) { return std::bit_cast<float>(m_board->read32(address)); }

    void position(int slot, float x, float z, int16_t heading = 0)
    {
        put_float(record(slot) + game::kv::car::x, x);
        put_float(record(slot) + game::kv::car::z, z);
        m_board->write16(record(slot) + game::kv::car::heading, uint16_t(heading));
    }
    void place(int slot, int value) { m_board->write8(record(slot) + game::kv::car::place, uint8_t(value)); }

private:
    std::unique_ptr<corvin> m_board;
};

}  // namespace kv_test
