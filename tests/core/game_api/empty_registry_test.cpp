// A program without any registered game.

#include "core/game_api/registry.h"

#include <gtest/gtest.h>

namespace {

TEST(empty_registry, says_none_when_asked_for_a_game)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_TRUE(game::game_names().empty());
    EXPECT_FALSE(game::find_game("kv"));
    // The call ends the process, so it runs in a child; with no names to list, the message says
    // none in their place.
    EXPECT_EXIT(game::find_game_or_exit("kv"), ::testing::ExitedWithCode(2),
                "^no game \"kv\" in this program \\(it has: none\\)\n$");
}

}  // namespace
