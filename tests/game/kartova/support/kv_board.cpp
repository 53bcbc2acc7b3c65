/*
 * Puts the program image and the game memory of a Kartova test in place. An image is filled first,
 * make_board builds the board from it, and cars and the scene byte are then written over the bus
 * between frames.
 */
#include "kv_board.h"

#include "game/kartova/memory/game_memory.h"

#include <gtest/gtest.h>

#include <bit>

namespace kv_test {

// Little-endian. The ROM grows but does not shrink: writing word 2 of an empty ROM makes it 12
// bytes long, with words 0 and 1 zero.
void program::put_polygon_word(uint32_t index, uint32_t v)
{
    if (polygons.size() < 4 * std::size_t(index + 1))
        polygons.resize(4 * std::size_t(index + 1), 0);
    for (int k = 0; k < 4; ++k)
        polygons[4 * std::size_t(index) + std::size_t(k)] = uint8_t(v >> (8 * k));
}

void program::put_polygon_float(uint32_t index, float v) { put_polygon_word(index, std::bit_cast<uint32_t>(v)); }

void program::extra_car_table(uint16_t count, uint16_t size)
{
    put_text(0x322000, "KVXCARS1");
    put16(0x322008, count);
    put16(0x32200C, size);
}

std::unique_ptr<corvin> make_board(const program& p)
{
    auto board = board_test::make_idle_board("kv", p);
    put32(*board, 0x5017F0, 0x502000);  // booted: the boot-flag word is set
    return board;
}

// The reference outlives the local pointer, so the state needs another owner for as long as the
// test uses it.
game::kv::gameplay_state& state(corvin& board)
{
    std::shared_ptr<game::kv::gameplay_state> s = game::kv::state_of(board);
    EXPECT_TRUE(s);
    return *s;
}

void put8(corvin& board, uint32_t address, uint8_t v) { board.write8(address, v); }
void put32(corvin& board, uint32_t address, uint32_t v) { board.write32(address, v); }
uint32_t get32(corvin& board, uint32_t address) { return game::read32_unhooked(board, address); }
float get_float(corvin& board, uint32_t address) { return std::bit_cast<float>(get32(board, address)); }

void frame_in_scene(corvin& board, uint8_t scene)
{
    put8(board, game::kv::scene_address, scene);
    board.run_frame();
}

// Overwrites the record's first word, leaving bit 31 alone set.
uint32_t add_car(corvin& board, int n)
{
    const uint32_t record = game::kv::car_record(n);
    put32(board, record, 0x80000000);
    return record;
}

void make_player(corvin& board, int n) { put32(board, game::kv::player_record_address, add_car(board, n)); }

}  // namespace kv_test
