// The local link kept in step with the players and the Live Monitor.

#include "cabinet_fixture.h"

#include "core/link/link.h"
#include "core/sound_board/cvaudio.h"

#include <gtest/gtest.h>

namespace {

using namespace cabinet_test;

// Walks update_local_link through combinations of player count and monitor setting. A lone board
// has role 0 and boots standalone; once there is a link, cabinet 0 has role 1 and the monitor role
// 3, and four players leave no room for the monitor.
TEST(cabinet_link, the_link_follows_the_players_and_the_monitor)
{
    const struct {
        const char* why;
        int players;
        int monitor_setting;
        bool link, monitor;
        int role;  // cabinet 0's
        bool standalone;
    } cases[] = {
        {"one player, no monitor: no link", 1, 0, false, false, 0, true},
        {"one player watched by the monitor", 1, 1, true, true, 1, false},
        {"two players", 2, 0, true, false, 1, false},
        {"two players and the monitor", 2, 2, true, true, 1, false},
        {"four players: the monitor would be a fifth board", 4, 1, true, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        session_bench b;
        // Written before start, because cabinet 0 reads its settings as it is made.
        b.dir.write("settings.ini", "live_monitor = " + std::to_string(c.monitor_setting) + "\n");
        b.start(c.players);
        // start has already made a link for two or more players; dropping it makes
        // update_local_link build one from nothing.
        b.s.link.reset();
        ASSERT_TRUE(update_local_link(b.s));
        EXPECT_EQ(b.s.link != nullptr, c.link);
        EXPECT_EQ(b.s.link_players, c.link ? c.players : 0);
        ASSERT_EQ(b.s.slots[live_monitor_slot] != nullptr, c.monitor);
        EXPECT_EQ(b.s.menu_state.live_monitor_on, c.monitor);
        EXPECT_EQ(b.s.slots[0]->context->link_role, c.role);
        EXPECT_EQ(b.s.slots[0]->context->standalone_boot, c.standalone);
        if (c.monitor) {
            const session_cabinet& m = *b.s.slots[live_monitor_slot];
            EXPECT_EQ(m.cabinet_folder, b.data() + "/live-monitor");
            EXPECT_EQ(m.context->link_role, 3);
            EXPECT_TRUE(m.context->live_monitor);
            EXPECT_EQ(m.settings.players[0].pad, "none") << "the monitor has no controls";
            EXPECT_EQ(static_cast<synth_host&>(*m.host).syncs, 1) << "it takes cabinet 0's shared settings";
            EXPECT_EQ(b.s.visited_slots(), session_slot_count);
            EXPECT_FLOAT_EQ(m.board.sound->effects_gain, 0.0f) << "muted";
        }
        if (c.link) {
            ASSERT_TRUE(boot_cabinets_together(b.s));
            // The boards may have booted through different numbers of frames, so each is compared
            // with its own count: one run_frame must add exactly 1.
            std::array<uint64_t, session_slot_count> before{};
            for (int slot = 0; slot < session_slot_count; ++slot)
                before[size_t(slot)] = b.s.slots[size_t(slot)] ? b.board(slot).frame_count : 0;
            b.s.link->run_frame();  // every linked board steps together
            for (int slot = 0; slot < session_slot_count; ++slot) {
                if (b.s.slots[size_t(slot)]) {
                    EXPECT_EQ(b.board(slot).frame_count, before[size_t(slot)] + 1) << slot;
                }
            }
        }
    }
}

// Counts links_made to tell a kept link from one made again, which a non-null link pointer alone
// would not show.
TEST(cabinet_link, a_link_in_step_is_kept_and_one_out_of_step_made_again)
{
    session_bench b;
    b.start(2);
    const int made = b.options->links_made;
    ASSERT_TRUE(update_local_link(b.s));
    EXPECT_EQ(b.options->links_made, made) << "nothing changed";

    b.s.players = 3;
    ASSERT_TRUE(create_cabinet(b.s, 2));
    ASSERT_TRUE(update_local_link(b.s));
    EXPECT_EQ(b.options->links_made, made + 1);
    EXPECT_EQ(b.s.link_players, 3);
    EXPECT_TRUE(b.board(2).link_board) << "the new player is linked";

    // Switching the monitor on rebuilds the link with it; off, without.
    b.s.slots[0]->settings.live_monitor = 1;
    ASSERT_TRUE(update_local_link(b.s));
    ASSERT_TRUE(b.s.slots[live_monitor_slot]);
    EXPECT_TRUE(b.s.slots[live_monitor_slot]->board.link_board);
    b.s.slots[0]->settings.live_monitor = 0;
    ASSERT_TRUE(update_local_link(b.s));
    EXPECT_FALSE(b.s.slots[live_monitor_slot]);
    // The three new links are the one for player 3, the one with the monitor and the one without
    // it.
    EXPECT_EQ(b.options->links_made, made + 3);
}

// With groups off, three players reach the base host's refusal, while two still get a link. The
// failed update also drops the old link, so the boards are left unlinked rather than in a link
// that lacks a player.
TEST(cabinet_link, a_game_that_links_only_two_cannot_link_three)
{
    session_bench b;
    b.options->groups = false;
    b.start(2);
    EXPECT_TRUE(b.s.link) << "two players through make_local_link";
    b.s.players = 3;
    ASSERT_TRUE(create_cabinet(b.s, 2));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(update_local_link(b.s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Local link: expected one or two players\n"
              "two cabinets: Synthetic board program did not provide a local link implementation\n");
    EXPECT_FALSE(b.s.link);
    EXPECT_FALSE(b.board(0).link_board) << "the old link left every board alone";
}

// The hook runs at both updates, though one player needs no link and nothing changed between them.
// Its answer becomes the result of update_local_link: a false from the window fails the update.
TEST(cabinet_link, the_live_monitor_window_is_brought_up_to_date)
{
    session_bench b;
    int updates = 0;
    bool answer = true;
    b.s.hooks.update_live_monitor_window = [&] {
        ++updates;
        return answer;
    };
    b.start(1);
    EXPECT_TRUE(update_local_link(b.s));
    answer = false;
    EXPECT_FALSE(update_local_link(b.s));
    EXPECT_EQ(updates, 2);
}

}  // namespace
