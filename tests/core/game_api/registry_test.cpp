// The game registry: registration checks, lookups by name, the sorted name
// list and the message for a game this program does not have.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const game::cabinet_inputs inputs{};
game::video_profile video;

// Its name is the start of kvx's, which lets the lookup tests tell an exact match from a prefix
// match.
const game::profile kv{"kv", "Kartova", "kv", "", "hint kv", 0x17F0u, 0x503002u, 18, 4.5};
const game::profile kvx{"kvx", "Longer", "kvx", "", "", std::nullopt, std::nullopt, 0, 8.0};
const game::profile bk{"bk", "Brawlka", "bk", "", "", std::nullopt, std::nullopt, 0, 8.0};
const game::profile nbx{"nbx", "Nebrix", "nbx", "", "", std::nullopt, std::nullopt, 0, 8.0};

// Count the factory calls, so that a test can tell whether a factory was asked and not just what
// came back.
int gameplay_calls = 0;
int gxu_calls = 0;

game::gameplay_callbacks kv_gameplay(corvin&)
{
    ++gameplay_calls;
    game::gameplay_callbacks g;
    // Differs from the default of 0, so the test can recognise this table as the one the factory
    // made.
    g.watch_address = 0x501234;
    g.supported_cheats = 3;
    return g;
}

game::gxu_hle_hooks bk_gxu(corvin&)
{
    ++gxu_calls;
    // Both do nothing but are callable, which sets them apart from the empty pair that a game
    // without this factory gets.
    return {[] {}, [] {}};
}

// A player that remembers how it was made.
struct fight_player : game::auto_play {
    fight_player(unsigned s, bool a) : seed(s), armed(a) {}
    game::input_frame scripted_input(int32_t) override { return {}; }
    unsigned seed;
    bool armed;
};

std::unique_ptr<game::auto_play> bk_players(std::string_view scenario, unsigned seed, bool armed)
{
    // A null player is how a factory turns down a scenario it does not know; the caller gets that
    // null back.
    if (scenario != "fight")
        return nullptr;
    return std::make_unique<fight_player>(seed, armed);
}

// "punch N": N frames of button 0.
bool bk_scripts(std::string_view script, std::istream& in, std::vector<game::input_frame_bytes>& frames)
{
    int n = 0;
    // The name is compared first, so a script that is turned down leaves the stream unread. For
    // "punch" with " 3" the extraction skips the space and n becomes 3.
    if (script != "punch" || !(in >> n))
        return false;
    // Appends, so frames already in the list stay in front.
    frames.insert(frames.end(), std::size_t(n), game::input_frame_bytes{1, 0, 0});
    return true;
}

// Registered in an order that is not the sorted one.
const bool registered = [] {
    // The fields go by position: profile, inputs, video, then the GXU, gameplay, player and script
    // factories, with null for one the game lacks. The first three are required.
    game::register_game({&nbx, &inputs, &video, nullptr, nullptr, nullptr, nullptr});
    game::register_game({&kvx, &inputs, &video, nullptr, nullptr, nullptr, nullptr});
    game::register_game({&kv, &inputs, &video, nullptr, &kv_gameplay, nullptr, nullptr});
    game::register_game({&bk, &inputs, &video, &bk_gxu, nullptr, &bk_players, &bk_scripts});
    return true;
}();

// The factories are handed a board; a board of a game without factories.
corvin& no_board()
{
    // Built once, on the first call, when the static registrations have long been made. nbx has
    // neither a gameplay nor a GXU factory, so building this board leaves both counters alone.
    static corvin board([] {
        corvin::regions r;
        r.key = "nbx";
        return r;
    }());
    return board;
}

TEST(registry, names_come_sorted_by_bytes)
{
    // Where one name is the start of another the shorter comes first, so kv stands before kvx.
    EXPECT_EQ(game::game_names(), (std::vector<std::string_view>{"bk", "kv", "kvx", "nbx"}));
}

TEST(registry, names_differing_only_in_length_are_different_games)
{
    EXPECT_EQ(game::find_game("kv"), std::optional<std::string_view>("kv"));
    EXPECT_EQ(game::find_game("kvx"), std::optional<std::string_view>("kvx"));
    EXPECT_FALSE(game::find_game("k"));
    EXPECT_FALSE(game::find_game("kvxx"));
    // Compares addresses: the registry hands back the registered record itself and not a copy, so
    // a record has to live as long as the registry is used.
    EXPECT_EQ(game::profile_of("kv"), &kv);
    EXPECT_EQ(game::profile_of("kvx"), &kvx);
}

TEST(registry, accessors_return_the_registered_records)
{
    EXPECT_EQ(game::cabinet_inputs_of("nbx"), &inputs);
    EXPECT_EQ(game::video_profile_of("bk"), &video);
    EXPECT_EQ(game::find_game_or_exit("kv").profile, &kv);
    EXPECT_EQ(game::profile_of("kv")->cycle_divisor, 4.5);
}

TEST(registry, factories_are_asked_only_when_the_game_has_them)
{
    // Taken as a difference, so calls made by other tests before this one do not matter.
    const int before = gameplay_calls;
    const game::gameplay_callbacks g = game::create_gameplay_for("kv", no_board());
    EXPECT_EQ(gameplay_calls, before + 1);
    EXPECT_EQ(g.watch_address, 0x501234u);
    EXPECT_EQ(g.supported_cheats, 3u);

    // nbx registered no gameplay factory, so it gets a default table: addresses and ranges of 0,
    // empty hooks and no state.
    const game::gameplay_callbacks empty = game::create_gameplay_for("nbx", no_board());
    EXPECT_EQ(empty.watch_address, 0u);
    EXPECT_EQ(empty.read32_range.low, 0u);
    EXPECT_EQ(empty.read_pc_range.high, 0u);
    EXPECT_FALSE(empty.reset);
    EXPECT_FALSE(empty.state);

    const game::gxu_hle_hooks none = game::create_gxu_hle_for("kv", no_board());
    EXPECT_FALSE(none.first);
    EXPECT_FALSE(none.second);
    const game::gxu_hle_hooks hooks = game::create_gxu_hle_for("bk", no_board());
    EXPECT_TRUE(hooks.first);
    EXPECT_TRUE(hooks.second);
    // An absolute count: the request for kv above must not have reached bk's factory, and another
    // test that asks for bk's hooks would have to change this number.
    EXPECT_EQ(gxu_calls, 1);
}

TEST(registry, players_and_input_scripts_come_from_the_games_factories)
{
    EXPECT_EQ(game::create_auto_play_for("kv", "fight", 1, true), nullptr);  // no factory
    EXPECT_EQ(game::create_auto_play_for("bk", "dance", 1, true), nullptr);  // a scenario it does not know
    const std::unique_ptr<game::auto_play> player = game::create_auto_play_for("bk", "fight", 77, true);
    ASSERT_NE(player, nullptr);
    // The cast is valid because bk_players makes nothing but fight_player; a different player type
    // there would need a change here.
    EXPECT_EQ(static_cast<const fight_player&>(*player).seed, 77u);
    EXPECT_TRUE(static_cast<const fight_player&>(*player).armed);
    // The base's defaults: the scripted input, no failure, no budget.
    EXPECT_EQ(player->input(5, no_board()).analog[7], -1);
    EXPECT_EQ(player->check(5, no_board()), "");
    EXPECT_EQ(player->verdict(), "");
    EXPECT_EQ(player->frame_budget(), 0);

    std::vector<game::input_frame_bytes> frames;
    // Shared by the next two calls. kv has no script factory and must leave the stream alone, or
    // bk would find no 3 to read and add no frames.
    std::istringstream line(" 3");
    EXPECT_FALSE(game::make_input_script_for("kv", "punch", line, frames));
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(game::make_input_script_for("bk", "punch", line, frames));
    EXPECT_EQ(frames.size(), 3u);
    std::istringstream other("1");
    EXPECT_FALSE(game::make_input_script_for("bk", "kick", other, frames));
}

TEST(registry, an_unknown_name_lists_the_games_and_exits_with_status_2)
{
    // In this style the child starts the test program anew, so the static registrations run again
    // there and the list of names is complete.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(game::profile_of("sky"), ::testing::ExitedWithCode(2),
                "^no game \"sky\" in this program \\(it has: bk, kv, kvx, nbx\\)\n$");
    // Unlike find_game, which answers an unknown name with an empty optional, these calls end the
    // program; "k" shows that a mere prefix is unknown too.
    EXPECT_EXIT(game::create_gameplay_for("k", no_board()), ::testing::ExitedWithCode(2), "no game \"k\"");
    EXPECT_EXIT(game::create_auto_play_for("kvxx", "", 0, false), ::testing::ExitedWithCode(2), "no game \"kvxx\"");
}

TEST(registry, a_second_registration_of_a_name_aborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A different record under a name already taken: the name alone makes it a duplicate.
    const game::profile again{"kv", "Again", "", "", "", std::nullopt, std::nullopt, 0, 8.0};
    EXPECT_DEATH(game::register_game({&again, &inputs, &video, nullptr, nullptr, nullptr, nullptr}),
                 "^game \"kv\" registered twice\n$");
}

TEST(registry, an_incomplete_registration_aborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty name is refused in the same way as a missing profile.
    const game::profile unnamed{"", "No name", "", "", "", std::nullopt, std::nullopt, 0, 8.0};
    const game::profile named{"new", "New", "", "", "", std::nullopt, std::nullopt, 0, 8.0};
    const char* message = "^game registration without a profile\n$";
    // Each call leaves out one required part, and all four share one message. They run in child
    // processes, so this program's registry keeps its four games.
    EXPECT_DEATH(game::register_game({nullptr, &inputs, &video, nullptr, nullptr, nullptr, nullptr}), message);
    EXPECT_DEATH(game::register_game({&named, nullptr, &video, nullptr, nullptr, nullptr, nullptr}), message);
    EXPECT_DEATH(game::register_game({&named, &inputs, nullptr, nullptr, nullptr, nullptr, nullptr}), message);
    EXPECT_DEATH(game::register_game({&unnamed, &inputs, &video, nullptr, nullptr, nullptr, nullptr}), message);
}

}  // namespace
