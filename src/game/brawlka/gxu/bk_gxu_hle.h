#pragma once

// Brawlka's high-level geometry processor. The game sends commands through
// the geometry input FIFO: a word whose top bits name an operation, then the
// operation's parameter words; results come back through the output FIFO.
// The board's high-level library carries out 54 of the game's operations;
// this replacement adds the five that belong to the game's own DSP program
// (an area test against a box set earlier, a count, a skip of that many
// input words, random numbers, the box itself) and dispatches the lot.

#include "core/game_api/records.h"
#include "core/gxu/gxu_hle.h"

#include <cstdint>

class corvin;

namespace game::bk {

class bk_gxu_hle {
public:
    explicit bk_gxu_hle(corvin& b) : board(b) {}

    // The push hook: takes every whole command waiting in the input FIFO.
    void run_commands();
    // The board reset's hook: no skip, count 0. The area and the random
    // state stay as they are, as in the DSP's memory.
    void reset();

    // The five operations (each pops its own parameters).
    void set_area();     // 0x65: seven floats; the last four are x max, x min, z max, z min
    void test_area();    // 0x57: a point through the current matrix against the area
    void set_count();    // 0x59: four words; the fourth is the count
    void skip_block();   // 0x62: one word; the next `count` input words are dropped
    void push_random();  // 0x64: `count` floats 0.00 to 9.99

    corvin& board;
    uint32_t skipped = 0;  // input words dropped so far of the current skip
    uint32_t to_skip = 0;  // the current skip's length; 0 = none
    float x_min = 0.0f, x_max = 0.0f;
    float z_min = 0.0f, z_max = 0.0f;
    float area_head[3] = {0.0f, 0.0f, 0.0f};  // the area command's first three words; nothing reads them
    uint32_t random_state = 1;
    uint32_t count = 0;
};

// The game's table: the board's operations with the five above.
const gxu_op_table<bk_gxu_hle>& bk_gxu_op_table();

}  // namespace game::bk

namespace game {

// The geometry-processor factory of Brawlka's registration: the push hook
// and the reset hook of one new replacement object.
gxu_hle_hooks create_bk_gxu_hle(corvin& board);

}  // namespace game
