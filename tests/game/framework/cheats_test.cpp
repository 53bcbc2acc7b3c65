// The cheat bits of a replayed frame: taken only when the game supports
// every bit and keeps a state to hold them.

#include "game/framework/cheats.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(cheats, a_frame_is_refused_for_any_bit_the_game_does_not_support)
{
    struct cheat_case {
        const char* why;
        uint32_t supported;
        bool state;
        uint32_t cheats;
        bool accepted;
    } cases[] = {
        {"bits inside the set", 3, true, 3, true},
        {"bit 2 lies outside the set 3", 3, true, 4, false},
        {"one bit outside among bits inside", 3, true, 5, false},
        {"no bits: always fine", 0, true, 0, true},
        {"no bits and no state", 0, false, 0, true},
        {"supported bits but no state to hold them", 3, false, 1, false},
    };
    for (const cheat_case& c : cases) {
        game::gameplay_callbacks g;
        g.supported_cheats = c.supported;
        if (c.state) {
            g.state = std::make_shared<game::gameplay_state>();
            g.state->cheats = 0xAA00;  // last frame's bits
        }
        const std::string_view error = game::accept_cheats(g, c.cheats);
        EXPECT_EQ(error, c.accepted ? "" : "replay uses unsupported cheats") << c.why;
        if (c.state) {
            // Taken bits replace last frame's; a refused frame changes nothing.
            EXPECT_EQ(g.state->cheats, c.accepted ? c.cheats : 0xAA00u) << c.why;
        }
    }
}

}  // namespace
