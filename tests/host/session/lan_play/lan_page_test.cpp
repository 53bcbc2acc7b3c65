/*
 * Checks that lan_page builds the right rows for each state of the LAN session: closed, searching,
 * joining, in a room and linked. The page is a snapshot, so the tests call lan_page again after
 * each change and compare the labels. Activating a row acts on the same session the page was built
 * from. Benches on one lan_net reach each other only as their sessions are pumped, which
 * tick_until does for them.
 */
#include "lan_play_fixture.h"

#include "host/network/lan/lan_context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using lan_play_test::labels;
using lan_play_test::lan_bench;
using strings = std::vector<std::string>;

// Moves each bench's clock on by 17 ms and pumps it, round after round, until done holds. It gives
// up silently after 300 rounds, about 5.1 seconds of bench time, so the caller's own checks must
// notice a condition that never came true.
void tick_until(std::vector<lan_bench*> benches, const std::function<bool()>& done)
{
    for (int i = 0; i < 300 && !done(); ++i)
        for (lan_bench* b : benches) {
            b->bench.clock.ms += 17;
            b->lan.session.pump(b->s.now_ms());
        }
}

TEST(lan_page, rows_while_closed_and_searching)
{
    lan_test::lan_net net;
    lan_bench b(net, 4, "ME");
    EXPECT_EQ(labels(lan_page(b.s, b.lan)), (strings{"Create room", "Find rooms", "Your name", "Back"}));
    EXPECT_EQ(lan_page(b.s, b.lan).help, "Two to four computers on the same local network; one racer on each.");

    ASSERT_TRUE(b.open());
    lan_find_rooms(b.context());
    EXPECT_EQ(labels(lan_page(b.s, b.lan)),
              (strings{"Create room", "Find rooms", "Searching for rooms...", "Stop searching", "Your name", "Back"}));

    // Rooms come in the order of their ids, whatever their names.
    lan_context* c = b.context();
    // The order of arrival, of names and of ids all differ, so only sorting by id gives ZULU,
    // MIKE, ALPHA.
    const std::pair<uint32_t, const char*> found[] = {{300, "ALPHA"}, {100, "ZULU"}, {200, "MIKE"}};
    for (const auto& [id, name] : found) {
        lan_room_entry& r = c->rooms[c->room_count];
        r = lan_room_entry{};
        r.room_id = id;
        std::strcpy(r.name, name);
        r.ipv4 = lan_loopback_ipv4;
        r.port = 1;
        // The room is marked as heard at the current tick. The count goes up last, because both
        // arrays use it as the index of the new room.
        c->room_heard[c->room_count++] = c->tick;
    }
    const menu_page page = lan_page(b.s, b.lan);
    EXPECT_EQ(labels(page), (strings{"Create room", "Find rooms", "ZULU", "MIKE", "ALPHA", "Stop searching",
                                     "Your name", "Back"}));
    EXPECT_EQ(page.rows[2].help, "Join this room.");

    // Rows are picked by position: two fixed rows, then three rooms, so this is row 5.
    page.rows[5].on_activate();  // Stop searching
    EXPECT_EQ(b.lan.session.context, nullptr);

    // A status text set on a closed session appears as the first row.
    b.lan.session.set_status("LAN: NO ANSWER");
    EXPECT_EQ(labels(lan_page(b.s, b.lan)).front(), "LAN: NO ANSWER");
}

TEST(lan_page, rows_of_the_host_and_the_guest_in_a_room)
{
    lan_test::lan_net net;
    lan_bench host(net, 4, "HOST");
    lan_bench guest(net, 4, "GUEST");
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(guest.open());
    create_lan_room(host.s, host.lan);
    // The guest joins by the host's address, without a search. No bench has been pumped since, so
    // the guest must still be joining on the next line.
    join_lan_room(guest.s, guest.lan, lan_room_at(lan_test::own_address(host.context())));
    EXPECT_EQ(labels(lan_page(guest.s, guest.lan)), (strings{"Joining room...", "Cancel", "Back"}));

    lan_set_status(guest.context(), 1);
    tick_until({&host, &guest}, [&] {
        // Both sides have to be settled: the host must have heard the guest's status 1, shown as
        // ready, and the guest must know that it is in the room.
        const auto members = host.lan.session.roster(false);
        return members.size() == 2 && members[1].status == 1 && lan_state(guest.context()) == lan_in_room;
    });
    const menu_page h = lan_page(host.s, host.lan);
    EXPECT_EQ(labels(h), (strings{"HOST (you)", "GUEST (ready)", "Start linked race", "Leave room", "Back"}));
    EXPECT_TRUE(h.rows[0].info);
    h.rows[2].on_activate();
    // The row only leaves a request; the page itself does not start the race.
    EXPECT_TRUE(host.lan.start_request);
    // The benches are not ticked after the host's press, so this page rests on what the guest
    // learned in the rounds above.
    EXPECT_EQ(labels(lan_page(guest.s, guest.lan)),
              (strings{"HOST (busy)", "GUEST (you)", "Waiting for host to start", "Leave room", "Back"}));

    // A member the host has not heard for 21 ticks is waited for.
    host.lan.session.context->tick += 21;
    EXPECT_EQ(labels(lan_page(host.s, host.lan))[1], "GUEST (waiting)");
}

TEST(lan_page, rows_in_the_two_player_wording_and_during_a_linked_race)
{
    lan_test::lan_net net;
    // A limit of two players selects the other wording: "game" instead of "race", and "player"
    // instead of "racer".
    lan_bench host(net, 2, "HOST");
    ASSERT_TRUE(host.open());
    create_lan_room(host.s, host.lan);
    const menu_page page = lan_page(host.s, host.lan);
    EXPECT_EQ(page.help, "Two computers on the same local network; one player on each.");
    EXPECT_EQ(labels(page), (strings{"HOST (you)", "Start linked game", "Leave room", "Back"}));
    EXPECT_EQ(page.rows[1].help, "Two players, both ready. Start the linked session, then press Start to play.");

    // The link is imitated by setting its fields. A cabinet number without running means still
    // preparing, and the start row goes away.
    host.lan.link.own_cabinet = 1;  // set up, no exchange yet
    EXPECT_EQ(labels(lan_page(host.s, host.lan)),
              (strings{"Preparing linked cabinets", "HOST (you)", "Leave room", "Back"}));
    host.lan.link.running = true;
    EXPECT_EQ(labels(lan_page(host.s, host.lan)).front(), "Linked game");
    host.lan.link.own_cabinet = 0;
}

TEST(lan_page, the_rows_refuse_a_session_that_is_not_ready)
{
    struct case_t {
        const char* toast;
        // Spoils one condition on a new bench, so each toast has a single cause.
        std::function<void(lan_bench&)> unready;
    };
    const case_t cases[] = {
        {"Finish the current game before joining a LAN room.", [](lan_bench& b) { b.options->at_join_point = false; }},
        {"LAN needs PC play, one local player and Live Monitor off.",
         [](lan_bench& b) { b.s.slots[0]->settings.live_monitor = 1; }},
        {"LAN needs PC play and one local player.", [](lan_bench& b) { b.s.menu_state.pc_style = 0; }},
        {"LAN needs PC play and one local player.",
         [](lan_bench& b) {
             // A failed ASSERT leaves only this lambda, not the test around it.
             ASSERT_TRUE(join_player(b.s));
             ASSERT_EQ(b.s.players, 2);
         }},
    };
    for (const case_t& c : cases) {
        lan_test::lan_net net;
        lan_bench b(net, 4, "ME");
        c.unready(b);
        const std::function<void()> rows[] = {
            [&] { create_lan_room(b.s, b.lan); },
            [&] { find_lan_rooms(b.s, b.lan); },
            [&] { join_lan_room(b.s, b.lan, lan_room_at(lan_test::loopback(net.room_port))); },
        };
        for (const auto& row : rows) {
            // Clears the toast of the row before, which has the same text and would otherwise hide
            // a row that shows none.
            b.s.menu().show_toast("", 0);
            row();
            EXPECT_EQ(b.s.menu().toast_text(), c.toast);
            // The refusal must come before the session is opened.
            EXPECT_EQ(b.lan.session.context, nullptr) << c.toast;
        }
    }
}

}  // namespace
