#pragma once

// Brawlka without a person at the controls. The automatic player inserts
// coins and presses both Start buttons in a cycle of 6,000 frames and
// hammers random buttons for both players in between; the input scripts
// turn a generator's name and numbers into frames for the host's command
// script: "mash" (one player's repeating pattern), "brawl" (random combos
// held for random times) and "fight" (moves picked by weight).
//
// A frame's three bytes are input ports 0 to 2, a set bit a pressed input:
// port 0 bit 0 "Coin 1", bit 4 "Start 1", bit 5 "Start 2"; ports 1 and 2
// (players 1 and 2) bit 0 "Punch", 1 "Kick", 2 "Guard", 4 "Down", 5 "Up",
// 6 "Right", 7 "Left"; bit 3 is no input and never pressed.

#include "core/game_api/auto_play.h"
#include "core/game_api/records.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

namespace game::bk {

// The linear congruence every generator here steps.
inline uint32_t lcg_step(uint32_t s) { return s * 1103515245u + 12345u; }

inline constexpr int32_t play_cycle = 6000;

class play final : public game::auto_play {
public:
    explicit play(uint32_t seed) : random_state(seed) {}
    game::input_frame scripted_input(int32_t frame) override;

    uint32_t random_state;
};

// A new automatic player seeded with `seed` for the unnamed scenario (the
// game has no named ones: any other name gives null). `armed` is not used.
std::unique_ptr<game::auto_play> create_auto_play(std::string_view scenario, unsigned seed, bool armed);

// One button byte and how many frames it is held.
struct move_step {
    uint8_t buttons;
    uint32_t frames;
};

// The "brawl" generator's button combinations.
inline constexpr std::array<uint8_t, 21> brawl_combos{0x40, 0x40, 0x80, 0x02, 0x02, 0x04, 0x04, 0x06, 0x03, 0x12, 0x14,
                                                      0x24, 0x42, 0x44, 0x82, 0x01, 0x46, 0x20, 0x10, 0x05, 0x00};

// The "fight" generator's moves and the weight each is picked with (59 in
// all).
inline constexpr std::size_t fight_move_count = 17;
inline constexpr std::array<uint32_t, fight_move_count> fight_move_weights{5, 3, 7, 3, 5, 5, 3, 3, 3,
                                                                          3, 2, 2, 3, 2, 5, 3, 2};
struct fight_move {
    std::array<move_step, 8> steps;
    std::size_t count;
};
extern const std::array<fight_move, fight_move_count> fight_moves;

// The most frames one generator line appends: the host's command script
// holds no more than this many frames in all, and a count above it (a typo,
// or billions of frames) is cut to it before anything is made, with one line
// saying so.
inline constexpr long long max_script_frames = 1'000'000;

// Appends the frames of the named generator, its numbers read from `args`
// (whitespace-separated integers); false, appending nothing, for a name that
// is none of "mash", "brawl" and "fight".
bool make_input_script(std::string_view name, std::istream& args, std::vector<game::input_frame_bytes>& script);

}  // namespace game::bk
