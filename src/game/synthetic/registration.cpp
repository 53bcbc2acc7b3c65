// The synthetic board program's registry entry: its cabinet (steering by two
// buttons or a wheel, a sound button) and the high-level geometry library it
// runs on when its geometry program is dropped.

#include "game/synthetic/registration.h"

#include "core/game_api/registry.h"
#include "core/gxu/gxu_hle.h"

#include <chrono>
#include <memory>

namespace synth {

uint64_t* geometry_clock = nullptr;

namespace {

// The test game: a board that runs the synthetic program at 656 CPU cycles
// a line, with a wheel the board's own I/O window answers.
game::cabinet_inputs make_inputs()
{
    game::cabinet_inputs in;
    in.digital_names[0] = "Left";
    in.digital_names[1] = "Right";
    in.digital_names[8] = "Sound";
    in.analog_names[wheel_channel] = "Wheel";
    in.analog_rest = {wheel_rest, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    in.default_pad_axis = {0, 255, 255, 255, 255, 255, 255, 255};
    in.analog_without_io_board = true;
    return in;
}

const game::cabinet_inputs inputs = make_inputs();
game::video_profile video;
const game::profile game_profile{game_key,
                                 "Synthetic board program",
                                 game_key,
                                 "",
                                 "build the synthetic_board_roms target",
                                 boot_flag_offset,
                                 std::nullopt,
                                 0,
                                 cycle_divisor};

// The high-level library's dispatcher; the game carries none of the five
// ops a replacement would add.
struct library_replacement {
    uint32_t skipped = 0;
    uint32_t to_skip = 0;
};
constexpr gxu_op_table<library_replacement> op_table = gxu_make_op_table<library_replacement>({});

game::gxu_hle_hooks make_library(corvin& board)
{
    auto r = std::make_shared<library_replacement>();
    auto push = [&board, r] {
        if (!geometry_clock) {
            gxu_dispatch(board, *r, op_table);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        gxu_dispatch(board, *r, op_table);
        *geometry_clock +=
            uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                         .count());
    };
    auto reset = [r] { r->skipped = r->to_skip = 0; };
    return {push, reset};
}

const bool registered = [] {
    game::register_game({&game_profile, &inputs, &video, &make_library, nullptr, nullptr, nullptr});
    return true;
}();

}  // namespace

const game::profile& profile() { return game_profile; }

}  // namespace synth
