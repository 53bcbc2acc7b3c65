#pragma once

// Recordings for the replay tests and a stand-in for the board's frame:
// each frame folds the inputs the board holds into its RAM, so that the RAM
// hash depends on every input of every frame, in order.

#include "host/input/input_replay/recording.h"

#include "board_fixture.h"

#include <functional>

namespace replay_test {

inline void fold_frame(corvin& board)
{
    const std::size_t n = std::size_t(board.frame_count++);
    board.work_ram[n % 4096] ^= uint8_t(~board.inputs[0] + 3 * uint8_t(~board.inputs[1]) + 5 * uint8_t(~board.inputs[2]));
    board.ram_a[n % 512] += board.analog[0];
}

// `count` frames with buttons and channel 0 varying by frame.
inline input_replay::recording make_recording(std::size_t count)
{
    input_replay::recording rec;
    for (std::size_t i = 0; i < count; ++i) {
        game::input_frame f;
        f.buttons = {uint8_t(i), uint8_t(i * 3), uint8_t(i >> 2)};
        f.analog[0] = int32_t(i * 11 % 256);
        rec.frames.push_back(f);
    }
    return rec;
}

// The hash a board of the test game reaches by playing the recording,
// after `prepare` (when given) set the board up.
inline uint64_t hash_after(const input_replay::recording& rec, const std::function<void(corvin&)>& prepare = {})
{
    auto board = board_test::make_board(board_test::game8);
    if (prepare)
        prepare(*board);
    for (const game::input_frame& f : rec.frames) {
        for (int i = 0; i < 3; ++i)
            board->inputs[i] = uint8_t(~f.buttons[i]);
        if (f.analog[0] >= 0)
            board->analog[0] = uint8_t(f.analog[0]);
        fold_frame(*board);
    }
    return input_replay::ram_hash(*board);
}

}  // namespace replay_test
