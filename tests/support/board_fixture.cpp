/*
 * Puts four small test games into the registry while static objects are initialised, then builds
 * boards on request. A key goes through tiny_regions to become region bytes, a board is
 * constructed from those, and reset runs before the test gets it; run_lines then steps it. The two
 * factories of game_hooks look up next_gameplay and next_gxu_hle at the moment they are called, so
 * a test assigns those before it builds the board.
 */
#include "board_fixture.h"

namespace board_test {

std::function<game::gameplay_callbacks(corvin&)> next_gameplay;
std::function<game::gxu_hle_hooks(corvin&)> next_gxu_hle;

namespace {

game::cabinet_inputs make_inputs(bool analog_without_io)
{
    game::cabinet_inputs in;
    in.digital_names[0] = "Coin";
    in.analog_names[0] = "Wheel";
    in.analog_names[2] = "Brake";  // channel 1 deliberately unnamed
    in.analog_rest = {0x80, 0x11, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    in.analog_without_io_board = analog_without_io;
    return in;
}

const game::cabinet_inputs inputs_with_analog = make_inputs(true);
const game::cabinet_inputs inputs_without_analog = make_inputs(false);

game::video_profile video;

const game::profile profile8{game8, "Test Eight", "cvtest", "", hint, std::nullopt, std::nullopt, 0, 8.0};
const game::profile profile45{game45, "Test Four and a Half", "cvtest45", "", hint, boot_flag_offset,
                              mode_address_work, 0, 4.5};
const game::profile profile_a{game_ram_a, "Test RAM A", "cvtesta", "", hint, std::nullopt, mode_address_ram_a, 0, 8.0};
const game::profile profile_hooks{game_hooks, "Test Hooks", "cvhooks", "", hint, std::nullopt, std::nullopt, 0, 8.0};

game::gameplay_callbacks hooks_factory(corvin& board)
{
    // Calling an empty std::function throws, so an unset one yields default hooks instead.
    return next_gameplay ? next_gameplay(board) : game::gameplay_callbacks{};
}

game::gxu_hle_hooks gxu_factory(corvin& board) { return next_gxu_hle ? next_gxu_hle(board) : game::gxu_hle_hooks{}; }

// Registration hands over the addresses of the objects above, so they need static storage and must
// stay defined before this initialiser, which runs in the file's order of definition.
const bool registered = [] {
    game::register_game({&profile8, &inputs_with_analog, &video, nullptr, nullptr, nullptr, nullptr});
    game::register_game({&profile45, &inputs_without_analog, &video, nullptr, nullptr, nullptr, nullptr});
    game::register_game({&profile_a, &inputs_with_analog, &video, nullptr, nullptr, nullptr, nullptr});
    game::register_game({&profile_hooks, &inputs_with_analog, &video, &gxu_factory, &hooks_factory, nullptr, nullptr});
    return true;
}();

std::vector<uint8_t> pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    // The step 7 is odd, so no value repeats within 256 bytes: seed 0x10 gives 0x10, 0x17, 0x1E,
    // and byte 63 wraps to 0xC9.
    for (std::size_t i = 0; i < size; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

}  // namespace

corvin::regions tiny_regions(std::string_view key)
{
    corvin::regions r;
    r.key = key;
    r.maincpu = pattern(0x40, 0x10);
    r.copro_tables = pattern(16, 0x20);
    r.polygons = pattern(16, 0x30);
    r.sndcpu = pattern(16, 0x40);
    r.pcm1 = pattern(16, 0x50);
    r.pcm2 = pattern(16, 0x60);
    return r;
}

std::unique_ptr<corvin> make_board(corvin::regions r)
{
    auto board = std::make_unique<corvin>(std::move(r));
    board->reset();
    return board;
}

std::unique_ptr<corvin> make_board(std::string_view key) { return make_board(tiny_regions(key)); }

void run_lines(corvin& board, int lines)
{
    for (int i = 0; i < lines; ++i)
        board.run_scanline();
}

}  // namespace board_test
