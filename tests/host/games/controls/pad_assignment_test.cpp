// Which gamepad each player gets: the three passes over the players'
// choices, preferred ids, swapping, failed opens and listings, and which
// handles are kept, opened and closed.

#include "host/games/controls/pad_assignment.h"
#include "fake_devices.h"
#include "param_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace controls_test;

const std::string guid_a = "030000005e0400008e02000014010000";
const std::string guid_b = "03000000de280000ff11000001000000";
const std::string guid_c = "050000004c050000cc09000000810000";
// Used only as a player's choice and never in a connected list, so it stands for a pad that is
// missing.
const std::string guid_gone = "03000000ffff0000ffff000000000000";

std::array<player_bindings, 2> choices(const std::string& p1, const std::string& p2)
{
    std::array<player_bindings, 2> b;
    b[0].pad = p1;
    b[1].pad = p2;
    return b;
}

// 0 stands for an empty slot, which is why the pads in these tests have ids from 1 up.
std::array<uint32_t, 2> ids_of(const player_pads& pads)
{
    return {pads[0] ? pads[0]->id() : 0u, pads[1] ? pads[1]->id() : 0u};
}

struct assign_case {
    const char* name;
    std::vector<fake_pad_entry> connected;
    // "auto", "none", or the GUID string of the pad the player is bound to.
    std::string p1, p2;
    bool swap;
    // One pad id for each slot, 0 for no preference.
    std::array<uint32_t, 2> preferred;
    std::array<uint32_t, 2> want;
    // The exact text on stderr, with one line for each failed open. A pad tried as a preferred one
    // and again in the passes gives two lines; within the passes it is tried once, even when both
    // players still need a pad.
    const char* message;
};

class assignment : public ::testing::TestWithParam<assign_case> {};

TEST_P(assignment, gives_each_player_the_expected_pad)
{
    const assign_case& c = GetParam();
    SCOPED_TRACE(c.name);
    fake_gamepad_system system;
    system.connected = c.connected;
    player_pads pads;
    ::testing::internal::CaptureStderr();
    const bool changed = assign_player_pads(system, pads, choices(c.p1, c.p2), c.swap, c.preferred);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(ids_of(pads), c.want);
    // The slots start empty, so the call must report a change exactly when some player ends up
    // with a pad.
    EXPECT_EQ(changed, c.want != (std::array<uint32_t, 2>{}));
}

// Preferred ids are served first, then bound players whose pad is there, then auto players, and
// last those whose bound pad is missing. With pads 7 and 8, a missing binding for player 1 and
// auto for player 2, auto takes 7 and player 1 is left with 8, giving {8, 7}. With pad 7 alone the
// result is {0, 7}. Two pads of the same GUID are told apart by list order, so a player bound to
// it gets 7 and auto gets 8. Swapping needs two pads: with one, {7, 0} stays as it is.
const assign_case assign_cases[] = {
    {"two auto players share one pad: the first gets it", {{7, guid_a}}, "auto", "auto", false, {}, {7, 0}, ""},
    {"a missing bound pad leaves the free one to auto", {{7, guid_a}}, guid_gone, "auto", false, {}, {0, 7}, ""},
    {"with two pads the missing-bound player takes the second", {{7, guid_a}, {8, guid_b}}, guid_gone, "auto", false,
     {}, {8, 7}, ""},
    {"a bound pad is found wherever it is listed", {{7, guid_a}, {8, guid_b}}, guid_b, "auto", false, {}, {8, 7}, ""},
    {"a player bound to a pad the other also names gets it first", {{7, guid_a}, {8, guid_a}}, "auto", guid_a, false,
     {}, {8, 7}, ""},
    {"none never takes a pad", {{7, guid_a}}, "none", "auto", false, {}, {0, 7}, ""},
    {"both none", {{7, guid_a}}, "none", "none", false, {}, {0, 0}, ""},
    {"swap exchanges two pads", {{7, guid_a}, {8, guid_b}}, "auto", "auto", true, {}, {8, 7}, ""},
    {"swap with one pad exchanges nothing", {{7, guid_a}}, "auto", "auto", true, {}, {7, 0}, ""},
    {"a preferred id goes to its slot first", {{7, guid_a}, {8, guid_b}}, "auto", "auto", false, {0, 7}, {8, 7}, ""},
    {"a preferred id outranks a bound player", {{7, guid_a}}, guid_a, "auto", false, {0, 7}, {0, 7}, ""},
    {"a pad that fails to open is skipped for the next",
     {{7, guid_a, true}, {8, guid_b}, {9, guid_c}}, "auto", "auto", false, {}, {8, 9},
     "Couldn't open gamepad 7: device busy (will retry)\n"},
    {"a failed preferred pad stays free for the passes, and fails again",
     {{7, guid_a, true}, {8, guid_b}}, "auto", "auto", false, {7, 0}, {8, 0},
     "Couldn't open gamepad 7: device busy (will retry)\n"
     "Couldn't open gamepad 7: device busy (will retry)\n"},
};

INSTANTIATE_TEST_SUITE_P(cases, assignment, ::testing::ValuesIn(assign_cases), test_support::named_case());

TEST(assign_player_pads, a_call_that_changes_nothing_keeps_every_handle)
{
    fake_gamepad_system system;
    system.connected = {{7, guid_a}, {8, guid_b}};
    player_pads pads;
    ASSERT_TRUE(assign_player_pads(system, pads, choices("auto", "auto"), false));
    // Plain pointers without ownership, kept only to compare which handle sits in which slot
    // later.
    const platform::gamepad* first = pads[0].get();
    const platform::gamepad* second = pads[1].get();
    EXPECT_FALSE(assign_player_pads(system, pads, choices("auto", "auto"), false));
    EXPECT_EQ(pads[0].get(), first);
    EXPECT_EQ(pads[1].get(), second);
    // Still the two opens of the first call: a handle that remains valid is reused, and the false
    // result tells the caller that nothing moved.
    EXPECT_EQ(system.opens, 2);
    EXPECT_EQ(system.closes, 0);

    // Swapping keeps both handles open, in the other slots.
    EXPECT_TRUE(assign_player_pads(system, pads, choices("auto", "auto"), true));
    EXPECT_EQ(pads[0].get(), second);
    EXPECT_EQ(system.opens, 2);
    EXPECT_EQ(system.closes, 0);
}

TEST(assign_player_pads, a_removed_pad_is_closed_and_a_reconnected_one_opened)
{
    fake_gamepad_system system;
    system.connected = {{7, guid_a}};
    player_pads pads;
    assign_player_pads(system, pads, choices("auto", "auto"), false);
    system.connected.clear();
    // The choices are the same as before; the empty listing alone makes the call drop the handle,
    // and its destruction raises closes.
    EXPECT_TRUE(assign_player_pads(system, pads, choices("auto", "auto"), false));
    EXPECT_EQ(system.closes, 1);
    EXPECT_FALSE(pads[0]);
    system.connected = {{9, guid_a}};  // the same pad under a new id
    // The old id 7 is gone for good. The pad is taken as a newly listed one, opened afresh, and
    // reported as a change.
    EXPECT_TRUE(assign_player_pads(system, pads, choices("auto", "auto"), false));
    EXPECT_EQ(ids_of(pads), (std::array<uint32_t, 2>{9, 0}));
}

TEST(assign_player_pads, a_failed_listing_changes_nothing)
{
    fake_gamepad_system system;
    system.connected = {{7, guid_a}};
    player_pads pads;
    assign_player_pads(system, pads, choices("auto", "auto"), false);
    system.list_fails = true;
    ::testing::internal::CaptureStderr();
    // Player 1 now asks for "none", which would empty the slot if the listing had worked. That pad
    // 7 stays shows that a failed listing leaves the whole call without effect.
    EXPECT_FALSE(assign_player_pads(system, pads, choices("none", "auto"), false));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Couldn't enumerate gamepads: no joystick support\n");
    EXPECT_EQ(ids_of(pads), (std::array<uint32_t, 2>{7, 0}));
}

TEST(assign_cabinet_pads, four_players_bound_and_auto)
{
    fake_gamepad_system system;
    system.connected = {{1, guid_a}, {2, guid_b}, {3, guid_c}};
    std::array<pad_slot, 4> pads;
    std::array<player_bindings, 4> b;
    b[0].pad = "auto";
    b[1].pad = guid_c;
    b[2].pad = "none";
    b[3].pad = "auto";
    // Player 2 gets pad 3 by its GUID although it is listed last. The two auto players then take
    // what is left in player order, 1 and 2, passing over the "none" slot, so the result is 1, 3,
    // empty, 2.
    EXPECT_TRUE(assign_cabinet_pads(system, pads, b, false, {0, 0, 0, 0}));
    EXPECT_EQ(pads[0]->id(), 1u);
    EXPECT_EQ(pads[1]->id(), 3u);
    EXPECT_FALSE(pads[2]);
    EXPECT_EQ(pads[3]->id(), 2u);
}

}  // namespace
