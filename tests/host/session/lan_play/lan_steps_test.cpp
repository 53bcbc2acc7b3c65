#include "lan_play_fixture.h"

#include "core/link/link.h"
#include "host/network/lan_race/race_packets.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/session/cabinets/session_spine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

using lan_play_test::labels;
using lan_play_test::lan_bench;

// Passes of every bench, 16 ms apart, until `done` or `passes` ran.
bool run(std::vector<lan_bench*> benches, int passes, const std::function<bool()>& done = [] { return false; })
{
    for (int i = 0; i < passes; ++i) {
        if (done())
            return true;
        for (lan_bench* b : benches) {
            b->bench.clock.ms += 16;
            EXPECT_TRUE(b->pass());
        }
    }
    return done();
}

// Standard error captured until it is read or the scope ends: a failed
// assertion leaves the scope early, and a capture left open would stop the
// next test that captures.
class captured_stderr {
public:
    captured_stderr() { testing::internal::CaptureStderr(); }
    ~captured_stderr()
    {
        if (!m_read)
            testing::internal::GetCapturedStderr();
    }
    std::string text()
    {
        m_read = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool m_read = false;
};

// A host and `guests` guests in the host's room, every one ready.
struct room {
    explicit room(int guests, int max_players = 4)
    {
        for (int i = 0; i <= guests; ++i) {
            benches.push_back(std::make_unique<lan_bench>(net, max_players, i == 0 ? "HOST" : "GUEST"));
            EXPECT_TRUE(benches.back()->open());
        }
        create_lan_room(host().s, host().lan);
        for (int i = 1; i <= guests; ++i)
            join_lan_room(at(i).s, at(i).lan, lan_room_at(lan_test::own_address(host().context())));
        const size_t members = size_t(guests) + 1;
        EXPECT_TRUE(run(all(), 200, [&] {
            for (auto& b : benches)
                if (b->lan.session.roster(false).size() != members)
                    return false;
            return true;
        }));
        run(all(), 30);  // every member's readiness reaches the host (guests repeat their join every 10 ticks)
    }
    lan_bench& host() { return *benches[0]; }
    lan_bench& at(int i) { return *benches[size_t(i)]; }
    std::vector<lan_bench*> all()
    {
        std::vector<lan_bench*> out;
        for (auto& b : benches)
            out.push_back(b.get());
        return out;
    }
    lan_test::lan_net net;
    std::vector<std::unique_ptr<lan_bench>> benches;
};

struct refusal_case {
    const char* what;
    int guests;
    int host_max;  // the host's maximum at Start
    bool guest_ready;
    bool settings;
    const char* status;
};

TEST(lan_steps, start_needs_two_to_the_maximum_of_ready_members_and_shared_settings)
{
    const char* const racers = "Two to four ready racers are needed. Finish any local races first.";
    const char* const players = "Two ready players are needed. Finish any local games first.";
    const refusal_case cases[] = {
        {"the host alone", 0, 4, true, true, racers},
        {"a guest not ready", 1, 4, false, true, racers},
        {"no shared settings", 1, 4, true, false, racers},
        {"three members, two at most", 2, 2, true, true, players},
    };
    for (const refusal_case& c : cases) {
        room r(c.guests);
        for (int i = 1; i <= c.guests; ++i)
            r.at(i).options->at_join_point = c.guest_ready;
        run(r.all(), 30);
        if (!c.settings)
            r.host().options->shared.clear();
        r.host().lan.session.config.max_players = uint32_t(c.host_max);
        r.host().lan.start_request = true;
        run(r.all(), 5);
        EXPECT_FALSE(r.host().lan.start_request) << c.what;
        EXPECT_EQ(r.host().lan.session.state(), lan_in_room) << c.what;
        EXPECT_EQ(r.host().lan.session.status, c.status) << c.what;
        EXPECT_FALSE(r.host().lan.link.active()) << c.what;
    }
}

TEST(lan_steps, a_start_packet_that_does_not_fit_is_refused)
{
    lan_test::lan_net net;
    lan_bench b(net, 4, "ME");
    const std::vector<uint8_t> good = build_lan_start(b.lan.fingerprint, 9, std::vector<uint8_t>{1, 0, 3});
    std::vector<std::vector<uint8_t>> bad{std::vector<uint8_t>(good.begin(), good.begin() + 12), good, good, good};
    bad[1][0] = 'X';
    bad[2][5] ^= 0xFF;
    bad[3].push_back(0);
    for (const auto& packet : bad) {
        b.lan.session.status.clear();
        EXPECT_FALSE(begin_lan_race(b.s, b.lan, packet));
        EXPECT_EQ(b.lan.session.status, "Incompatible LAN game data or protocol. Use matching ROMs and builds.");
        EXPECT_EQ(b.s.lan.own_cabinet, 0);
        EXPECT_TRUE(b.options->applied.empty());
    }
    b.options->at_join_point = false;
    EXPECT_FALSE(begin_lan_race(b.s, b.lan, good));
    EXPECT_EQ(b.lan.session.status, "Cannot start LAN while a local game is in progress.");
    EXPECT_EQ(b.s.menu().toast_text(), "Finish the current game before joining a LAN room.");
}

TEST(lan_steps, two_sessions_race_in_lock_step_and_leave)
{
    room r(1);
    lan_bench& host = r.host();
    lan_bench& guest = r.at(1);
    host.options->shared = {1, 1, 2};
    host.lan.start_request = true;
    ASSERT_TRUE(run(r.all(), 100, [&] { return host.s.lan.race_set_up() && guest.s.lan.race_set_up(); }));
    EXPECT_EQ(host.s.lan.own_cabinet, 1);
    EXPECT_EQ(guest.s.lan.own_cabinet, 2);
    EXPECT_EQ(guest.options->applied.back(), (std::vector<uint8_t>{1, 1, 2}));
    EXPECT_EQ(host.s.slots[0]->context->link_role, 1);
    EXPECT_EQ(guest.s.slots[0]->context->link_role, 2);
    EXPECT_FALSE(host.s.menu().is_open());

    run(r.all(), 200);
    const corvin::link& a = *host.s.slots[0]->board.link_board;
    const corvin::link& b = *guest.s.slots[0]->board.link_board;
    EXPECT_GT(a.exchanges, 100u);
    EXPECT_LE(std::llabs(int64_t(a.exchanges) - int64_t(b.exchanges)), 1);
    // Each board's copy of the other's record is one the other wrote no
    // more than two frames before.
    const auto seen = [](const corvin::link& l, int cabinet) {
        return l.link_ram[corvin::link::records_offset + corvin::link::record_size * size_t(cabinet - 1)];
    };
    const auto recent = [](const lan_bench& w, uint8_t mark) {
        const auto& r = w.records;
        for (size_t k = r.size() >= 3 ? r.size() - 3 : 0; k < r.size(); ++k)
            if (r[k][0] == mark)
                return true;
        return false;
    };
    EXPECT_TRUE(recent(guest, seen(a, 2)));
    EXPECT_TRUE(recent(host, seen(b, 1)));
    EXPECT_EQ(host.lan.last_notice, "LAN linked race - host controls pause");
    EXPECT_EQ(guest.lan.link.refused_announces, 0u);

    // The host pauses (its P key or its menu); the guest follows and both
    // hold, their sound paused.
    guest.s.lan.set_paused(true, guest.s.now_ms());  // only the host's counts
    run(r.all(), 5);
    EXPECT_FALSE(guest.s.lan.running_and_held());
    host.s.lan.set_paused(true, host.s.now_ms());
    run(r.all(), 10);
    EXPECT_EQ(guest.lan.last_notice, "LAN: paused by host");
    EXPECT_TRUE(guest.s.lan.running_and_held());
    EXPECT_TRUE(guest.s.paused);
    EXPECT_TRUE(guest.bench.audio.paused());
    host.s.lan.set_paused(false, host.s.now_ms());
    run(r.all(), 10);
    EXPECT_EQ(guest.lan.last_notice, "LAN: resuming in 3...");
    run(r.all(), 250, [&] { return !guest.s.lan.running_and_held(); });
    EXPECT_EQ(guest.lan.last_notice, "LAN linked race - host controls pause");
    EXPECT_FALSE(guest.s.paused);
    EXPECT_FALSE(guest.bench.audio.paused());

    // The guest leaves: its LAN closes and its cabinet runs on its own; the
    // host's race ends when the roster changes and it opens its room again.
    guest.lan.reset_request = true;
    run(r.all(), 2);
    EXPECT_EQ(guest.lan.session.context, nullptr);
    EXPECT_EQ(guest.s.lan.own_cabinet, 0);
    EXPECT_EQ(guest.s.slots[0]->board.link_board, nullptr);
    EXPECT_EQ(guest.s.slots[0]->context->link_role, 0);
    ASSERT_TRUE(guest.s.menu().is_open());
    EXPECT_EQ(guest.s.menu().pages().back().title, "LAN");
    run({&host}, 300, [&] { return !host.s.lan.race_set_up(); });
    EXPECT_FALSE(host.s.lan.race_set_up());
    EXPECT_EQ(host.lan.session.state(), lan_in_room);
}

TEST(lan_steps, the_room_notice_is_shown_once_until_it_changes)
{
    lan_test::lan_net net;
    lan_bench b(net, 4, "ME");
    ASSERT_TRUE(b.open());
    create_lan_room(b.s, b.lan);
    ASSERT_TRUE(b.pass());
    EXPECT_EQ(b.s.menu().toast_text(), "LAN room - open LAN in the menu to start or leave");
    b.s.menu().show_toast("", 0);
    ASSERT_TRUE(b.pass());
    EXPECT_EQ(b.s.menu().toast_text(), "");
    b.lan.session.set_status("LAN: NO ANSWER");
    ASSERT_TRUE(b.pass());
    EXPECT_EQ(b.s.menu().toast_text(), "LAN room - open LAN in the menu to start or leave\nLAN: NO ANSWER");
}

}  // namespace

namespace {

TEST(lan_steps, the_command_line_players_host_find_join_and_start_on_their_own)
{
    lan_test::lan_net net;
    lan_bench host(net, 4, "ONE");
    lan_bench guest(net, 4, "TWO");
    host.lan.link_player = 1;
    guest.lan.link_player = 2;
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(guest.open());
    captured_stderr captured;
    EXPECT_TRUE(run({&host, &guest}, 400, [&] { return host.s.lan.race_set_up() && guest.s.lan.race_set_up(); }));
    const std::string log = captured.text();
    // Each tells once what it waits for.
    const std::string port = std::to_string(host.lan.session.config.room_port);
    for (const std::string& line :
         {"LAN: hosting a room on port " + port + "; the race starts once player 2 has joined\n",
          "LAN: looking for an open room on port " + port + "; the race starts once one is found\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << line << log;
    }
    EXPECT_EQ(host.s.lan.own_cabinet, 1);
    EXPECT_EQ(guest.s.lan.own_cabinet, 2);
    run({&host, &guest}, 60);
    EXPECT_GT(host.s.slots[0]->board.link_board->exchanges, 30u);

    lan_config c;
    apply_link_port(c, 2000);
    EXPECT_EQ(c.room_port, 2000);
    EXPECT_EQ(c.discovery_port, 1999);
}

TEST(lan_steps, the_command_lines_players_name_the_port_the_room_takes)
{
    // The racing host's configuration leaves the room port 0: the port
    // after the search port.
    lan_test::lan_net net;
    lan_bench host(net, 4, "ONE");
    lan_bench guest(net, 4, "TWO");
    host.lan.link_player = 1;
    guest.lan.link_player = 2;
    for (lan_bench* b : {&host, &guest}) {
        b->lan.session.config.room_port = 0;
        ASSERT_TRUE(b->open());
    }
    captured_stderr captured;
    ASSERT_TRUE(host.pass());
    ASSERT_TRUE(guest.pass());
    const std::string log = captured.text();
    const std::string port = std::to_string(net.discovery_port + 1);
    EXPECT_NE(log.find("LAN: hosting a room on port " + port + ";"), std::string::npos) << log;
    EXPECT_NE(log.find("LAN: looking for an open room on port " + port + ";"), std::string::npos) << log;
}

}  // namespace

namespace {

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(lan_steps, a_full_room_ends_the_command_lines_join_with_one_word)
{
    room r(1, 2);  // a room of two, full
    lan_bench late(r.net, 2, "LATE");
    late.lan.link_player = 2;
    std::vector<lan_bench*> all = r.all();
    all.push_back(&late);
    captured_stderr captured;
    run(all, 900);  // 15 s of passes: the old loop joined and was refused hundreds of times
    const std::string log = captured.text();
    EXPECT_EQ(count_of(log, "LAN: ROOM FULL\n"), 1) << log;
    EXPECT_EQ(count_of(log, "LAN: the room refused this computer; playing on alone\n"), 1) << log;
    EXPECT_EQ(late.lan.link_player, 0);
    EXPECT_EQ(late.lan.session.state(), lan_idle) << "no new search";
    EXPECT_EQ(late.lan.session.status, "LAN: ROOM FULL") << "the page keeps the word";
    EXPECT_EQ(r.host().lan.session.roster(false).size(), 2u);
}

std::string settings_text(lan_bench& b)
{
    const std::vector<uint8_t> bytes = test_support::read_file(b.bench.dir / "settings.ini");
    return std::string(bytes.begin(), bytes.end());
}

TEST(lan_steps, the_command_lines_players_race_in_pc_play_whatever_settings_ini_keeps)
{
    // A folder that an arcade run with the Live Monitor on saved to.
    const auto arcade_folder = [](cabinet_test::session_bench& b) {
        b.dir.write("settings.ini", "arcade_mode = 1\nlive_monitor = 1\n");
        b.s.command_line_lan = true;
    };
    lan_test::lan_net net;
    captured_stderr captured;
    lan_bench host(net, 4, "ONE", arcade_folder);
    lan_bench guest(net, 4, "TWO", arcade_folder);
    host.lan.link_player = 1;
    guest.lan.link_player = 2;
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(guest.open());
    EXPECT_TRUE(run({&host, &guest}, 400, [&] { return host.s.lan.race_set_up() && guest.s.lan.race_set_up(); }));
    const std::string log = captured.text();
    EXPECT_EQ(count_of(log, "LAN: this run races in PC play style with the Live Monitor off, as linked play needs; "
                            "settings.ini keeps the Arcade play style and the Live Monitor for later runs\n"),
              2)
        << log;
    EXPECT_EQ(count_of(log, "LAN: not "), 0) << log;
    // The user's choices stay in the file for the next run.
    // The user's choices stay in the file for the next run, whichever of
    // the run's writers writes it.
    struct writer {
        const char* what;
        std::function<bool(lan_bench&)> write;
    };
    const writer writers[] = {
        {"the session's saves", [](lan_bench& b) { return write_session_saves(b.s); }},
        {"settings changed in the menu",
         [](lan_bench& b) {
             b.s.menu_state.places[0].settings_dirty = true;
             write_dirty_settings(b.s);
             return !b.s.settings_dirty(0);
         }},
        {"the LAN name",
         [](lan_bench& b) {
             b.s.slots[0]->settings.lan_name.clear();
             return ensure_lan_name(b.s, b.lan);
         }},
    };
    for (lan_bench* b : {&host, &guest}) {
        for (const writer& w : writers) {
            SCOPED_TRACE(w.what);
            std::filesystem::remove(b->bench.dir / "settings.ini");
            ASSERT_TRUE(w.write(*b));
            const std::string text = settings_text(*b);
            EXPECT_NE(text.find("\narcade_mode = 1\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\nlive_monitor = 1\n"), std::string::npos) << text;
        }
    }

    // The Live Monitor turned on in the menu before any LAN opens is the
    // user's choice of this run from then on: turned off again, off is what
    // is saved.
    lan_bench alone(net, 4, "ALONE", arcade_folder);
    for (const auto& [step, saved] : {std::pair{1, "\nlive_monitor = 1\n"}, std::pair{-1, "\nlive_monitor = 0\n"}}) {
        alone.s.menu().open(cabinet_root_page(alone.s.menu_state));
        live_monitor_row(alone.s.menu_state).on_change(step);
        alone.s.menu().close();
        ASSERT_TRUE(session_menu_closed(alone.s));  // the session made again, the settings saved
        EXPECT_EQ(alone.s.slots[live_monitor_slot] != nullptr, step > 0);
        const std::string text = settings_text(alone);
        EXPECT_NE(text.find(saved), std::string::npos) << text;
    }
}

TEST(lan_steps, a_hosting_search_or_race_that_the_readiness_check_refuses_says_why_once)
{
    // When the style or monitor is switched: before LAN opens, while
    // player 2 searches (player 1's room comes later), or with player 1's
    // room open before player 2 comes or with it already there.
    enum class when_t { idle, searching, room_alone, room_with_player_2 };
    struct case_t {
        int player;        // whose style or monitor is switched
        bool arcade;       // the play style switched in the menu, else the Live Monitor turned on
        when_t when;
        bool in_menu;      // switched in a menu that stays open, so that the LAN steps wait for it
        const char* line;  // null: no line while the menu is open
    };
    const case_t cases[] = {
        {1, true, when_t::idle, false, "LAN: not hosting a room: LAN needs PC play and one local player.\n"},
        {2, false, when_t::idle, false,
         "LAN: not looking for a room: LAN needs PC play, one local player and Live Monitor off.\n"},
        {2, true, when_t::searching, false, "LAN: not joining a room: LAN needs PC play and one local player.\n"},
        {1, true, when_t::room_alone, false,
         "LAN: not starting the race: LAN needs PC play and one local player.\n"},
        {1, true, when_t::room_with_player_2, false,
         "LAN: not starting the race: LAN needs PC play and one local player.\n"},
        {2, true, when_t::room_with_player_2, false,
         "LAN: not joining the race: LAN needs PC play and one local player.\n"},
        {2, true, when_t::room_with_player_2, true, nullptr},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "player 2 switched in its menu");
        lan_test::lan_net net;
        // The first to start: the switched one before it is in a room,
        // else player 1 with its room.
        const int first_player = c.when == when_t::idle || c.when == when_t::searching ? c.player : 1;
        lan_bench b(net, 4, first_player == 1 ? "ONE" : "TWO");
        std::unique_ptr<lan_bench> other;
        const auto start_other = [&] {
            other = std::make_unique<lan_bench>(net, 4, first_player == 1 ? "TWO" : "ONE");
            other->lan.link_player = 3 - first_player;
            EXPECT_TRUE(other->open());
        };
        std::vector<lan_bench*> all{&b};
        b.lan.link_player = first_player;
        ASSERT_TRUE(b.open());
        if (c.when != when_t::idle) {
            run(all, 20);
            ASSERT_EQ(b.lan.session.state(), c.when == when_t::searching ? lan_searching : lan_in_room);
        }
        if (c.when == when_t::room_with_player_2) {
            // Player 2 joins while player 1 is busy in a game of its own:
            // nothing starts yet.
            b.options->at_join_point = false;
            start_other();
            all.push_back(other.get());
            ASSERT_TRUE(run(all, 300, [&] {
                return b.lan.session.roster(false).size() == 2 && other->lan.session.state() == lan_in_room;
            }));
            run(all, 30);
        }
        lan_bench& sw = c.player == first_player ? b : *other;
        // The switched cabinet's own line of what it waits for (the other's
        // comes too).
        const char* const waits = sw.lan.link_player == 1 ? "LAN: hosting a room on port " : "LAN: looking for an open room on port ";
        captured_stderr while_refused;
        if (c.in_menu)
            sw.s.menu().open(cabinet_root_page(sw.s.menu_state));
        if (c.arcade)
            sw.s.menu_state.pc_style = 0;
        else
            sw.s.slots[0]->settings.live_monitor = 1;
        run(all, 60);
        if (c.when == when_t::room_alone || c.when == when_t::searching) {
            start_other();
            all.push_back(other.get());
        }
        b.options->at_join_point = true;
        run(all, 600);
        const std::string refused = while_refused.text();
        EXPECT_EQ(count_of(refused, c.line ? c.line : "LAN: not "), c.line ? 1 : 0) << refused;
        EXPECT_EQ(count_of(refused, waits), 0) << refused;
        EXPECT_EQ(count_of(refused, "Cannot start LAN"), 0) << "no start that a computer refuses\n" << refused;
        EXPECT_FALSE(b.s.lan.race_set_up());
        if (c.when == when_t::idle) {
            EXPECT_EQ(b.lan.session.state(), lan_idle);
        } else if (c.when == when_t::searching) {
            // It sees player 1's room and stays out of it.
            EXPECT_EQ(b.lan.session.state(), lan_searching);
            EXPECT_EQ(other->lan.session.roster(false).size(), 1u);
        } else {
            // The room stays open, player 2 in it, and shows whether it is
            // ready, also while its menu holds its steps back.
            EXPECT_EQ(b.lan.session.state(), lan_in_room);
            EXPECT_EQ(b.lan.session.roster(false).size(), 2u);
            const std::vector<std::string> rows = labels(lan_page(b.s, b.lan));
            const char* const two = c.player == 2 ? "TWO (busy)" : "TWO (ready)";
            EXPECT_EQ(std::count(rows.begin(), rows.end(), two), 1) << two;
        }
        if (!c.in_menu) {
            // The refusal's toast is shown once, not again at every pass.
            sw.s.menu().run_toast_clock();
            run(all, 2);
            EXPECT_TRUE(sw.s.menu().toast_running()) << sw.s.menu().toast_text();
        }

        // Back in PC play with the monitor off, it says what it waits for
        // (in player 1's room, only player 1 does), and in the room the
        // race starts by itself, beneath a menu that it was switched in.
        sw.s.menu_state.pc_style = 1;
        sw.s.slots[0]->settings.live_monitor = 0;
        captured_stderr once_ready;
        if (c.when == when_t::idle) {
            run(all, 5);
            EXPECT_EQ(b.lan.session.state(), c.player == 1 ? lan_in_room : lan_searching);
        } else {
            EXPECT_TRUE(run(all, 600, [&] { return b.s.lan.race_set_up() && other->s.lan.race_set_up(); }));
        }
        const std::string ready = once_ready.text();
        EXPECT_EQ(count_of(ready, waits), c.when != when_t::idle && c.player == 2 ? 0 : 1) << ready;
    }
}

TEST(lan_steps, a_timed_run_plays_on_when_its_race_ends)
{
    room r(1);
    lan_bench& host = r.host();
    lan_bench& guest = r.at(1);
    host.s.quit_after = 100000;  // CV_QUIT_AFTER: nobody is at the menu
    host.lan.start_request = true;
    ASSERT_TRUE(run(r.all(), 100, [&] { return host.s.lan.race_set_up() && guest.s.lan.race_set_up(); }));
    run(r.all(), 30);
    guest.lan.reset_request = true;
    ASSERT_TRUE(run(r.all(), 300, [&] { return !host.s.lan.race_set_up(); }));
    EXPECT_FALSE(host.s.menu().is_open()) << "an open menu would hold the frames of a timed run";
    EXPECT_FALSE(host.s.paused);
    EXPECT_EQ(host.lan.session.state(), lan_in_room) << "its room is open again";
}

TEST(lan_steps, the_status_event_line_tells_the_race)
{
    room r(1);
    lan_bench& host = r.host();
    lan_bench& guest = r.at(1);
    lan_test::lan_net other;
    lan_bench closed(other, 4, "ALONE");
    EXPECT_EQ(lan_status_line(closed.s, closed.lan), "") << "no LAN context";
    host.lan.start_request = true;
    ASSERT_TRUE(run(r.all(), 100, [&] { return host.s.lan.race_set_up() && guest.s.lan.race_set_up(); }));
    run(r.all(), 60);
    const std::regex racing("LAN: status cabinet=2 running=1 ticks=([0-9]+) phase=[0-9a-f]{2} participants=[0-9]+ "
                            "menu=0 frame=([0-9]+) ready=[01] paused=0 countdown=0 racers=2\n");
    std::smatch m;
    const std::string line = lan_status_line(guest.s, guest.lan);
    ASSERT_TRUE(std::regex_match(line, m, racing)) << line;
    EXPECT_EQ(std::stoull(m[1]), guest.s.slots[0]->board.link_board->exchanges);
    EXPECT_EQ(std::stoull(m[2]), guest.s.frames);

    host.s.lan.set_paused(true, host.s.now_ms());
    run(r.all(), 10);
    host.s.lan.set_paused(false, host.s.now_ms());
    ASSERT_TRUE(run(r.all(), 30, [&] { return guest.lan.link.phase == lan_phase_three; }));
    EXPECT_NE(lan_status_line(guest.s, guest.lan).find(" paused=1 countdown=3 racers=2\n"), std::string::npos)
        << lan_status_line(guest.s, guest.lan);
}

TEST(lan_steps, the_broadcast_address_is_an_ipv4_address_or_nothing)
{
    struct address_case {
        const char* text;
        bool ok;
        uint32_t ipv4;
    };
    const address_case cases[] = {
        {"127.255.255.255", true, 0x7FFFFFFF}, {"192.168.1.255", true, 0xC0A801FF}, {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF}, {"127.255.255", false, 0},        {"127.0.0.256", false, 0},
        {"0x7f.0.0.1", false, 0},              {" 127.0.0.1", false, 0},         {"127.0.0.1 ", false, 0},
        {"localhost", false, 0},               {"", false, 0},
    };
    for (const address_case& c : cases) {
        uint32_t ipv4 = 0x12345678;
        EXPECT_EQ(parse_lan_broadcast(c.text, ipv4), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ipv4, c.ipv4) << c.text;
        }
    }
    // A bad value stops the session's LAN before anything is sent.
    lan_test::lan_net net;
    lan_play other;  // outlives the bench whose hooks point at it
    lan_bench b(net);
    setenv("CV_LAN_BROADCAST", "255.255.255.0/24", 1);
    captured_stderr captured;
    EXPECT_FALSE(attach_lan_play(b.s, other));
    EXPECT_EQ(captured.text(),
              "LAN: CV_LAN_BROADCAST must be an IPv4 address such as 127.255.255.255, not \"255.255.255.0/24\"\n");
    setenv("CV_LAN_BROADCAST", "127.255.255.255", 1);
    EXPECT_TRUE(attach_lan_play(b.s, other));
    EXPECT_EQ(other.session.broadcast_ipv4, 0x7FFFFFFFu);
    unsetenv("CV_LAN_BROADCAST");
}

}  // namespace

namespace {

// A session of the command line's `player`, its LAN open.
std::unique_ptr<lan_bench> start_link_player(const lan_test::lan_net& net, int player)
{
    auto b = std::make_unique<lan_bench>(net, 4, player == 1 ? "ONE" : "TWO");
    b->lan.link_player = player;
    EXPECT_TRUE(b->open());
    return b;
}

TEST(lan_steps, the_command_lines_players_race_again_when_one_leaves_and_comes_back)
{
    // What the one who stays does before the other comes back.
    enum class then_t { waits, leaves_room, closes_page_opens_menu };
    struct case_t {
        const char* how;
        int leaves;         // the player who goes and starts again; the other stays
        bool timed;         // a scripted run (CV_QUIT_AFTER) stays: no menu opens when the race ends
        bool killed;        // the one who goes falls silent at once instead of leaving its room
        bool menu_by_hand;  // the one who stays opened its menu during the race
        then_t then;
    };
    const case_t cases[] = {
        {"scripted, player 1 quits", 1, true, false, false, then_t::waits},
        {"the LAN page open, player 1 quits", 1, false, false, false, then_t::waits},
        {"the LAN page open, player 1 killed", 1, false, true, false, then_t::waits},
        {"the LAN page open, player 2 killed", 2, false, true, false, then_t::waits},
        {"the LAN page open, player 2 killed, player 1 leaves its room there", 2, false, true, false,
         then_t::leaves_room},
        {"the LAN page open, player 2 killed, the page closed and a menu opened by hand", 2, false, true, false,
         then_t::closes_page_opens_menu},
        {"scripted with a menu opened by hand, player 2 killed", 2, true, true, true, then_t::waits},
        {"scripted with a menu opened by hand, player 1 killed", 1, true, true, true, then_t::waits},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.how);
        lan_test::lan_net net;
        const auto start = [&net](int player) { return start_link_player(net, player); };
        std::unique_ptr<lan_bench> leaver = start(c.leaves);
        std::unique_ptr<lan_bench> stays = start(3 - c.leaves);
        lan_bench& st = *stays;
        if (c.timed)
            st.s.quit_after = 100000;
        captured_stderr captured;
        const auto both_race = [&](lan_bench& other) { return other.s.lan.race_set_up() && st.s.lan.race_set_up(); };
        ASSERT_TRUE(run({leaver.get(), &st}, 400, [&] { return both_race(*leaver); }));
        run({leaver.get(), &st}, 30);
        if (c.menu_by_hand)
            st.s.menu().open(cabinet_root_page(st.s.menu_state));

        // One goes: the other's race ends, and it waits for the next one as
        // the command line's player does: player 1 in its room, player 2
        // searching (not in a room of its own offering a start that nobody
        // can join).
        if (!c.killed) {
            leaver->lan.reset_request = true;
            run({leaver.get(), &st}, 2);
        }
        const int waits = c.leaves == 1 ? lan_searching : lan_in_room;
        EXPECT_TRUE(run({&st}, 400, [&] { return !st.s.lan.race_set_up() && st.lan.session.state() == waits; }));
        leaver.reset();
        ASSERT_EQ(st.s.menu().is_open(), !c.timed || c.menu_by_hand);
        const std::vector<std::string> rows = labels(lan_page(st.s, st.lan));
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "Start linked race"), c.leaves == 2 ? 1 : 0);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "Searching for rooms..."), c.leaves == 1 ? 1 : 0);
        if (c.then == then_t::leaves_room) {
            st.lan.reset_request = true;
            run({&st}, 2);
        } else if (c.then == then_t::closes_page_opens_menu) {
            st.s.menu().close();
            run({&st}, 2);
            st.s.menu().open(cabinet_root_page(st.s.menu_state));
        }

        // The one who went starts again: they race again on their own,
        // beneath the page when it is open, and the page no longer tells
        // how the last race ended. A menu opened by hand holds the race
        // back until it closes; a room left by hand stays left.
        std::unique_ptr<lan_bench> again = start(c.leaves);
        if (c.menu_by_hand || c.then != then_t::waits) {
            run({again.get(), &st}, 300);
            EXPECT_FALSE(st.s.lan.race_set_up());
            ASSERT_TRUE(st.s.menu().is_open());
            if (c.then == then_t::leaves_room) {
                EXPECT_EQ(st.lan.session.state(), lan_idle) << "nothing hosts again";
                continue;
            }
            st.s.menu().close();
        }
        EXPECT_TRUE(run({again.get(), &st}, 600, [&] { return both_race(*again); }));
        EXPECT_FALSE(st.s.menu().is_open());
        const std::string first_row = labels(lan_page(st.s, st.lan)).front();
        EXPECT_TRUE(first_row == "Preparing linked cabinets" || first_row == "Linked race") << first_row;
        const std::string log = captured.text();
        if (c.leaves == 1) {
            EXPECT_NE(log.find("LAN: player 1's room has gone; looking for an open room again\n"), std::string::npos)
                << log;
        }
        if (c.timed || c.then != then_t::waits)
            continue;

        // The one who stayed leaves the room by hand and stays on the LAN
        // page: nothing hosts, searches or joins again until it closes.
        run({again.get(), &st}, 30);
        st.lan.reset_request = true;
        run({again.get(), &st}, 300);
        ASSERT_TRUE(st.s.menu().is_open());
        EXPECT_EQ(st.s.menu().pages().back().title, "LAN");
        EXPECT_EQ(st.lan.session.state(), lan_idle);
        EXPECT_FALSE(st.s.lan.race_set_up());
    }

    // Player 2 looks again beneath the page that the end of its race
    // opened; once the user has closed that page, a menu opened by hand
    // holds the join back until it closes, as it does for player 1, also
    // when the page was closed before player 2 found itself alone.
    for (const bool before_alone : {false, true}) {
        SCOPED_TRACE(before_alone ? "page closed before player 2 is alone" : "page closed while it looks again");
        lan_test::lan_net net;
        auto host = std::make_unique<lan_bench>(net, 4, "ONE");
        lan_bench guest(net, 4, "TWO");
        host->lan.link_player = 1;
        guest.lan.link_player = 2;
        ASSERT_TRUE(host->open());
        ASSERT_TRUE(guest.open());
        captured_stderr captured;
        ASSERT_TRUE(run({host.get(), &guest}, 400, [&] { return guest.s.lan.race_set_up(); }));
        host.reset();
        if (before_alone) {
            ASSERT_TRUE(run({&guest}, 400, [&] { return !guest.s.lan.race_set_up(); }));
            ASSERT_TRUE(guest.s.menu().is_open()) << "the end of the race opened the LAN page";
            guest.s.menu().close();
            run({&guest}, 1);  // it finds itself alone in its room, the page closed
        } else {
            EXPECT_TRUE(run({&guest}, 400, [&] { return guest.lan.session.state() == lan_searching; }));
            guest.s.menu().close();
            run({&guest}, 2);
        }
        guest.s.menu().open(cabinet_root_page(guest.s.menu_state));
        EXPECT_TRUE(run({&guest}, 400, [&] { return guest.lan.session.state() == lan_searching; }));
        lan_bench again(net, 4, "ONE");
        again.lan.link_player = 1;
        ASSERT_TRUE(again.open());
        run({&again, &guest}, 300);
        EXPECT_EQ(guest.lan.session.state(), lan_searching);
        guest.s.menu().close();
        EXPECT_TRUE(
            run({&again, &guest}, 600, [&] { return again.s.lan.race_set_up() && guest.s.lan.race_set_up(); }));
    }

    // A room that player 2 made itself on the page stays its own.
    lan_test::lan_net other;
    lan_bench own(other, 4, "TWO");
    own.lan.link_player = 2;
    ASSERT_TRUE(own.open());
    create_lan_room(own.s, own.lan);
    run({&own}, 60);
    EXPECT_EQ(own.lan.session.state(), lan_in_room);
    EXPECT_TRUE(lan_is_host(own.context()));
}

TEST(lan_steps, a_switch_in_player_1s_room_holds_the_race_until_undone_whoever_quits_or_starts_across_it)
{
    // One player in player 1's room switches to the Arcade style, the other
    // held away from its join point or racing; then the other quits (before
    // the race, or in it, whose end opens the LAN page), and starts again;
    // or player 1 starts just after player 2's switch, before player 2's
    // busy status has reached it.
    struct case_t {
        const char* how;
        int switched;     // the player who switches
        bool racing;      // they race when it switches
        int start_after;  // passes from player 2's switch to player 1's start; -1: the other quits
    };
    const case_t cases[] = {
        {"player 2 switched, player 1 quits", 2, false, -1},
        {"player 2 switched racing, player 1 quits", 2, true, -1},
        {"player 1 switched, player 2 quits", 1, false, -1},
        {"player 1 switched racing, player 2 quits", 1, true, -1},
        {"player 1 starts as player 2 switches", 2, false, 0},
        {"player 1 starts 3 passes after player 2 switches", 2, false, 3},
        {"player 1 starts 5 passes after player 2 switches", 2, false, 5},
        {"player 1 starts 8 passes after player 2 switches", 2, false, 8},
    };
    const std::string looks = "LAN: player 1's room has gone; looking for an open room again\n";
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.how);
        lan_test::lan_net net;
        // The other player, held away from its join point once both are in
        // the room, starts nothing yet.
        std::unique_ptr<lan_bench> one = start_link_player(net, 1);
        run({one.get()}, 20);
        one->options->at_join_point = c.racing;
        std::unique_ptr<lan_bench> two = start_link_player(net, 2);
        ASSERT_TRUE(run({one.get(), two.get()}, 400, [&] {
            return c.racing ? one->s.lan.race_set_up() && two->s.lan.race_set_up()
                            : one->lan.session.roster(false).size() == 2 && two->lan.session.state() == lan_in_room;
        }));
        if (!c.racing && c.switched == 1) {
            two->options->at_join_point = false;
            run({one.get(), two.get()}, 30);
            one->options->at_join_point = true;
        }
        run({one.get(), two.get()}, 30);
        std::unique_ptr<lan_bench>& sw = c.switched == 1 ? one : two;
        std::unique_ptr<lan_bench>& other = c.switched == 1 ? two : one;

        captured_stderr while_refused;
        sw->s.menu_state.pc_style = 0;
        if (c.start_after >= 0) {
            run({one.get(), two.get()}, c.start_after);
            one->options->at_join_point = true;
            run({one.get(), two.get()}, 300);
        } else {
            run({one.get(), two.get()}, 60);
            other->lan.reset_request = true;
            run({one.get(), two.get()}, 2);
            other.reset();
            // Player 1 stays in its room; player 2 alone in the room passed
            // to it waits for its check to pass before it looks for player
            // 1's next room, also when player 1 has one open again.
            run({sw.get()}, 300);
            EXPECT_FALSE(sw->s.lan.race_set_up());
            EXPECT_EQ(sw->lan.session.state(), lan_in_room);
            EXPECT_EQ(sw->s.menu().is_open(), c.racing) << "the end of its race opened the LAN page";
            other = start_link_player(net, 3 - c.switched);
            run({one.get(), two.get()}, 300);
            EXPECT_EQ(two->lan.session.state(), lan_in_room);
            EXPECT_EQ(one->lan.session.roster(false).size(), c.switched == 1 ? 2u : 1u);
        }
        EXPECT_FALSE(one->s.lan.race_set_up() && two->s.lan.race_set_up());
        const std::string refused = while_refused.text();
        EXPECT_EQ(count_of(refused, looks), 0) << "no line that it looks while it does not\n" << refused;
        // Player 1 in its room, or player 2 in a room of its own (player
        // 1's having gone, or the one its refusal of the start opened),
        // says once that it waits.
        const std::string line = c.switched == 1 ? "LAN: not starting the race: " : "LAN: not looking for player 1's next room: ";
        EXPECT_EQ(count_of(refused, line + "LAN needs PC play and one local player.\n"), 1) << refused;
        EXPECT_EQ(count_of(refused, "Cannot start LAN while a local game is in progress.\n"), c.start_after >= 0 ? 1 : 0)
            << "only a start that crosses the switch is refused\n" << refused;

        // Back in PC play, they race by themselves, no key pressed on
        // either, beneath whatever LAN page a race's end or a refused start
        // opened.
        captured_stderr once_ready;
        sw->s.menu_state.pc_style = 1;
        EXPECT_TRUE(
            run({one.get(), two.get()}, 900, [&] { return one->s.lan.race_set_up() && two->s.lan.race_set_up(); }));
        EXPECT_FALSE(sw->s.menu().is_open());
        const std::string ready = once_ready.text();
        EXPECT_LE(count_of(ready, looks), 1) << ready;
    }
}

// Selects the row of the menu's top page with that label and activates it
// with key presses, as the user would; false when the page has no such row.
bool press_row(menu_ui& menu, const std::string& label)
{
    const auto on_it = [&] {
        const std::vector<menu_item>& rows = menu.pages().back().rows;
        return size_t(menu.selected()) < rows.size() && rows[size_t(menu.selected())].label == label;
    };
    for (size_t i = 0; i < menu.pages().back().rows.size() && !on_it(); ++i)
        menu.handle_event(lan_play_test::key(SDL_SCANCODE_DOWN));
    return on_it() && menu.handle_event(lan_play_test::key(SDL_SCANCODE_RETURN));
}

TEST(lan_steps, a_join_that_fails_by_itself_leaves_the_command_lines_players_to_race_by_themselves)
{
    // One player stays: after a race whose end opened the LAN page over it,
    // or with no race before and no page. The other comes back and goes
    // again while player 2 asks to join player 1's room, or with player 2
    // in that room before the race; then it comes for good. Nothing is
    // pressed on the one who stays.
    struct case_t {
        const char* how;
        int goes;          // the player who comes and goes
        bool race_before;  // the one who stays raced first, and its race's end opened the page
        bool in_room;      // it goes with player 2 in player 1's room; else as player 2 asks to join
        bool killed;       // it falls silent; else it leaves its room and quits
    };
    const case_t cases[] = {
        {"the page open, player 1 killed as player 2 asks to join", 1, true, false, true},
        {"the page open, player 1 killed with player 2 in its room", 1, true, true, true},
        {"the page open, player 1 quits with player 2 in its room", 1, true, true, false},
        {"no page, player 1 killed as player 2 asks to join", 1, false, false, true},
        {"the page open, player 2 killed as it asks to join", 2, true, false, true},
        {"the page open, player 2 killed in player 1's room", 2, true, true, true},
        {"the page open, player 2 quits player 1's room", 2, true, true, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.how);
        lan_test::lan_net net;
        std::unique_ptr<lan_bench> stays = start_link_player(net, 3 - c.goes);
        lan_bench& st = *stays;
        const auto both_race = [&](lan_bench& other) { return other.s.lan.race_set_up() && st.s.lan.race_set_up(); };
        if (c.race_before) {
            std::unique_ptr<lan_bench> first = start_link_player(net, c.goes);
            ASSERT_TRUE(run({first.get(), &st}, 400, [&] { return both_race(*first); }));
            run({first.get(), &st}, 30);
            first->lan.reset_request = true;
            run({first.get(), &st}, 2);
            first.reset();
            const int waits = c.goes == 1 ? lan_searching : lan_in_room;
            ASSERT_TRUE(run({&st}, 400, [&] { return !st.s.lan.race_set_up() && st.lan.session.state() == waits; }));
        } else {
            run({&st}, 20);
        }
        ASSERT_EQ(st.s.menu().is_open(), c.race_before);

        // It comes, and goes before any race.
        std::unique_ptr<lan_bench> comer = start_link_player(net, c.goes);
        lan_bench& one = c.goes == 1 ? *comer : st;
        lan_bench& two = c.goes == 1 ? st : *comer;
        captured_stderr captured;
        if (c.in_room) {
            // Player 1 held away from its join point once its room is open:
            // player 2 waits in the room for a start.
            ASSERT_TRUE(run({comer.get(), &st}, 100, [&] { return one.lan.session.state() == lan_in_room; }));
            one.options->at_join_point = false;
            ASSERT_TRUE(run({comer.get(), &st}, 400, [&] {
                return two.lan.session.state() == lan_in_room && one.lan.session.roster(false).size() == 2;
            }));
            run({comer.get(), &st}, 30);
        } else {
            ASSERT_TRUE(run({comer.get(), &st}, 400, [&] { return two.lan.session.state() == lan_joining; }));
        }
        if (!c.killed) {
            comer->lan.reset_request = true;
            run({comer.get(), &st}, 2);
        }
        run({&st}, 600);  // the join's answer, or the host, missed for longer than the LAN waits
        comer.reset();
        EXPECT_FALSE(st.s.lan.race_set_up());
        ASSERT_EQ(st.s.menu().is_open(), c.race_before) << "nothing closed the page";

        // It comes for good: they race, the page closed by the race.
        std::unique_ptr<lan_bench> again = start_link_player(net, c.goes);
        st.options->at_join_point = true;
        EXPECT_TRUE(run({again.get(), &st}, 900, [&] { return both_race(*again); }));
        EXPECT_FALSE(st.s.menu().is_open());
        const std::string log = captured.text();
        if (c.goes == 1 && !c.in_room) {
            EXPECT_EQ(count_of(log, "LAN: NO ANSWER\n"), 1) << log;
        }
    }
}

TEST(lan_steps, a_start_refused_for_another_game_leaves_the_page_to_the_user)
{
    // Player 1's game is another (its fingerprint differs): player 2
    // refuses its start, and the page its refusal opened is the user's,
    // also when player 2 went ahead beneath the page of an earlier race's
    // end. The steps do not join again beneath it, to be refused over and
    // over.
    for (const bool race_before : {false, true}) {
        SCOPED_TRACE(race_before ? "beneath the page of a race's end" : "no race before");
        lan_test::lan_net net;
        std::unique_ptr<lan_bench> two = start_link_player(net, 2);
        if (race_before) {
            std::unique_ptr<lan_bench> first = start_link_player(net, 1);
            ASSERT_TRUE(
                run({first.get(), two.get()}, 400, [&] { return first->s.lan.race_set_up() && two->s.lan.race_set_up(); }));
            first->lan.reset_request = true;
            run({first.get(), two.get()}, 2);
            first.reset();
            ASSERT_TRUE(run({two.get()}, 400, [&] { return two->lan.session.state() == lan_searching; }));
            ASSERT_TRUE(two->s.menu().is_open());
        }
        std::unique_ptr<lan_bench> one = start_link_player(net, 1);
        one->lan.fingerprint ^= 0x5A5A5A5A;
        captured_stderr captured;
        run({one.get(), two.get()}, 1500);
        const std::string log = captured.text();
        EXPECT_EQ(count_of(log, "LAN: invalid start packet"), 1) << log;
        EXPECT_NE(log.find("Incompatible LAN game data or protocol. Use matching ROMs and builds."), std::string::npos);
        ASSERT_TRUE(two->s.menu().is_open());
        EXPECT_EQ(two->s.menu().pages().back().title, "LAN");
        EXPECT_NE(two->lan.session.context, nullptr) << "LAN stays open";
        EXPECT_EQ(two->lan.session.roster(false).size(), 0u) << "not in player 1's room";
    }
}

// The other has started again: for 300 passes nothing races beneath the
// menu of the one who stays, which stays open, its LAN state `held` (-1:
// any); once the menu closes, they race.
void held_until_the_menu_closes(lan_bench& other, lan_bench& stays, int held = -1)
{
    run({&other, &stays}, 300);
    if (held >= 0) {
        EXPECT_EQ(stays.lan.session.state(), held);
    }
    EXPECT_FALSE(stays.s.lan.race_set_up());
    ASSERT_TRUE(stays.s.menu().is_open());
    stays.s.menu().close();
    EXPECT_TRUE(run({&other, &stays}, 600, [&] { return other.s.lan.race_set_up() && stays.s.lan.race_set_up(); }));
}

TEST(lan_steps, the_users_own_act_on_the_page_holds_player_2s_look_until_the_page_closes)
{
    // Player 2 after its race ended (player 1 quit), beneath the LAN page
    // that the end opened: alone in its room, its look held by its
    // readiness check (a play style switched during the race), or already
    // looking. The user leaves the room or stops the search on that page
    // (or saves a new name there, which stops it);
    // then the style is put back and player 1 starts again: nothing
    // searches beneath the page. Once it closes, player 2 joins player 1's
    // room by itself.
    struct case_t {
        const char* row;  // what the user does on the page
        bool held;        // the look held by the readiness check
        int state;        // player 2's LAN state when the user acts
    };
    const case_t cases[] = {
        {"Leave room", true, lan_in_room},
        {"Stop searching", false, lan_searching},
        {"Your name", false, lan_searching},  // a new name saved, which stops the search
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.row);
        lan_test::lan_net net;
        std::unique_ptr<lan_bench> one = start_link_player(net, 1);
        std::unique_ptr<lan_bench> two = start_link_player(net, 2);
        const auto both_race = [&] { return one->s.lan.race_set_up() && two->s.lan.race_set_up(); };
        ASSERT_TRUE(run({one.get(), two.get()}, 400, both_race));
        run({one.get(), two.get()}, 30);
        captured_stderr captured;
        if (c.held)
            two->s.menu_state.pc_style = 0;
        one->lan.reset_request = true;
        run({one.get(), two.get()}, 2);
        one.reset();
        ASSERT_TRUE(run({two.get()}, 400, [&] { return !two->s.lan.race_set_up(); }));
        run({two.get()}, 60);
        ASSERT_TRUE(two->s.menu().is_open());
        ASSERT_EQ(two->lan.session.state(), c.state);
        const std::string log = captured.text();
        EXPECT_EQ(count_of(log, "LAN: not looking for player 1's next room: "), c.held ? 1 : 0) << log;

        two->s.menu().refresh_page(lan_page(two->s, two->lan));
        ASSERT_TRUE(press_row(two->s.menu(), c.row));
        if (c.row == std::string("Your name")) {
            two->s.menu().handle_event(lan_play_test::typed("NEW TWO"));
            two->s.menu().handle_event(lan_play_test::key(SDL_SCANCODE_RETURN));
            ASSERT_EQ(two->s.slots[0]->settings.lan_name, "NEW TWO");
        }
        run({two.get()}, 2);
        two->s.menu_state.pc_style = 1;
        one = start_link_player(net, 1);
        held_until_the_menu_closes(*one, *two, lan_idle);
    }
}

// Player 1 and player 2 race; then `goes` quits, and the other's race ends
// with the LAN page open over it: player 1 in its room, player 2 searching.
// `before` and `during` see the one who stays before the other starts, and
// while they race.
std::unique_ptr<lan_bench> race_and_lose(lan_test::lan_net& net, int goes, std::unique_ptr<lan_bench>& stays,
                                         const std::function<void(lan_bench&)>& before = nullptr,
                                         const std::function<void(lan_bench&)>& during = nullptr)
{
    stays = start_link_player(net, 3 - goes);
    if (before)
        before(*stays);
    std::unique_ptr<lan_bench> other = start_link_player(net, goes);
    const auto both_race = [&] { return other->s.lan.race_set_up() && stays->s.lan.race_set_up(); };
    EXPECT_TRUE(run({other.get(), stays.get()}, 400, both_race));
    run({other.get(), stays.get()}, 30);
    if (during)
        during(*stays);
    other->lan.reset_request = true;
    run({other.get(), stays.get()}, 2);
    other.reset();
    const int waits = goes == 1 ? lan_searching : lan_in_room;
    EXPECT_TRUE(run({stays.get()}, 400, [&] { return !stays->s.lan.race_set_up() && stays->lan.session.state() == waits; }));
    run({stays.get()}, 20);  // the page shows it
    EXPECT_TRUE(stays->s.menu().is_open());
    return other;
}

TEST(lan_steps, a_room_passed_to_player_2_as_its_join_is_answered_leads_it_to_player_1s_next_room)
{
    // Player 1 accepts player 2's join and quits before player 2 has read
    // the answer: player 2 reads both in one pass, and the room passes to
    // it. With no race before, beneath the page of an earlier race's end,
    // and after a room that the user made and left on the page (the join
    // that follows is no room of its own). Then player 1 starts again:
    // they race by themselves.
    enum class before_t { nothing, race, room_made_and_left };
    for (const before_t before : {before_t::nothing, before_t::race, before_t::room_made_and_left}) {
        SCOPED_TRACE(before == before_t::race      ? "beneath the page of a race's end"
                     : before == before_t::nothing ? "no race before"
                                                   : "a room made and left on the page before");
        lan_test::lan_net net;
        std::unique_ptr<lan_bench> two;
        if (before == before_t::race) {
            race_and_lose(net, 1, two);
        } else {
            two = start_link_player(net, 2);
        }
        if (before == before_t::room_made_and_left) {
            menu_ui& menu = two->s.menu();
            menu.open(cabinet_root_page(two->s.menu_state));
            menu.push_page(lan_page(two->s, two->lan));
            ASSERT_TRUE(press_row(menu, "Create room"));
            run({two.get()}, 20);
            ASSERT_EQ(two->lan.session.state(), lan_in_room);
            menu.refresh_page(lan_page(two->s, two->lan));
            ASSERT_TRUE(press_row(menu, "Leave room"));
            run({two.get()}, 2);
            ASSERT_EQ(two->lan.session.state(), lan_idle);
            menu.close();
        }
        std::unique_ptr<lan_bench> one = start_link_player(net, 1);
        ASSERT_TRUE(run({one.get()}, 100, [&] { return one->lan.session.state() == lan_in_room; }));
        one->options->at_join_point = false;  // no start before it quits
        ASSERT_TRUE(run({one.get(), two.get()}, 400, [&] { return two->lan.session.state() == lan_joining; }));
        ASSERT_TRUE(run({one.get()}, 100, [&] { return one->lan.session.roster(false).size() == 2; }));
        one->lan.reset_request = true;
        run({one.get()}, 2);
        one.reset();
        // Player 2's passes up to its LAN steps, until the room is its own
        // before its steps have run: without a room of its own before, in
        // the very pass that reads the answer.
        int passes = 0;
        const auto own = [&] { return two->lan.session.state() == lan_in_room && lan_is_host(two->context()); };
        for (; passes < 100 && !own(); ++passes) {
            two->bench.clock.ms += 16;
            lan_step_status(two->s, two->lan);
            lan_step_pump(two->s, two->lan);
        }
        ASSERT_TRUE(own());
        if (before != before_t::room_made_and_left) {
            ASSERT_EQ(passes, 1) << "the answer and the leave came in one pass";
        }

        one = start_link_player(net, 1);
        EXPECT_TRUE(
            run({one.get(), two.get()}, 900, [&] { return one->s.lan.race_set_up() && two->s.lan.race_set_up(); }));
        EXPECT_FALSE(two->s.menu().is_open());
    }

    // A room that player 2's user made with Create room on the page stays
    // its own: player 1 hosts a room of its own beside it.
    lan_test::lan_net net;
    std::unique_ptr<lan_bench> two = start_link_player(net, 2);
    two->s.menu().open(cabinet_root_page(two->s.menu_state));
    two->s.menu().push_page(lan_page(two->s, two->lan));
    ASSERT_TRUE(press_row(two->s.menu(), "Create room"));
    std::unique_ptr<lan_bench> one = start_link_player(net, 1);
    two->s.menu().close();
    run({one.get(), two.get()}, 600);
    EXPECT_EQ(two->lan.session.state(), lan_in_room);
    EXPECT_TRUE(lan_is_host(two->context()));
    EXPECT_EQ(two->lan.session.roster(false).size(), 1u);
    EXPECT_FALSE(one->s.lan.race_set_up());
}

TEST(lan_steps, anything_the_user_does_on_the_menu_a_races_end_opened_holds_the_steps_until_it_closes)
{
    // After a race whose end opened the LAN page, the user on the computer
    // that stays presses keys there; then the other comes back. Nothing
    // starts while the menu is open; once it closes, the race starts by
    // itself.
    struct case_t {
        int stays;
        std::vector<const char*> presses;  // row labels pressed in turn; "Escape": that key
    };
    const case_t cases[] = {
        {1, {"Back"}}, {1, {"Escape"}}, {1, {"Back", "Game"}}, {1, {"Back", "LAN"}},
        {2, {"Back"}}, {2, {"Escape"}}, {2, {"Back", "Game"}}, {2, {"Back", "LAN"}},
        {2, {"Find rooms"}},
    };
    for (const case_t& c : cases) {
        std::string how = "player " + std::to_string(c.stays) + " stays:";
        for (const char* p : c.presses)
            how += std::string(" ") + p;
        SCOPED_TRACE(how);
        lan_test::lan_net net;
        std::unique_ptr<lan_bench> stays;
        race_and_lose(net, 3 - c.stays, stays);
        menu_ui& menu = stays->s.menu();
        ASSERT_EQ(menu.pages().back().title, "LAN");
        for (const char* p : c.presses) {
            if (p == std::string("Escape"))
                ASSERT_TRUE(menu.handle_event(lan_play_test::key(SDL_SCANCODE_ESCAPE)));
            else
                ASSERT_TRUE(press_row(menu, p)) << p;
            run({stays.get()}, 1);  // the LAN row opens its page once the menu has closed
        }
        ASSERT_TRUE(menu.is_open());
        EXPECT_EQ(menu.pages().back().title, c.presses.back() == std::string("Back") ||
                                                     c.presses.back() == std::string("Escape")
                                                 ? menu.pages().front().title
                                                 : c.presses.back() == std::string("Game") ? "Game" : "LAN");

        std::unique_ptr<lan_bench> again = start_link_player(net, 3 - c.stays);
        held_until_the_menu_closes(*again, *stays);
    }
}

// Rows of the menu's drawing 10 pixels apart, from the top, in a panel 400
// pixels wide.
class rows_10_apart final : public menu_layout {
public:
    explicit rows_10_apart(const menu_ui& menu) : m_menu(menu) {}
    menu_hit hit(float x, float y) const override
    {
        const int line = int(y / 10);
        return {m_menu.render_serial(), x < 400 && line < int(m_menu.rows_view().size()) ? line : -1, false};
    }

private:
    const menu_ui& m_menu;
};

TEST(lan_steps, only_the_users_own_acts_on_the_page_a_races_end_opened_hold_the_steps)
{
    // The menu of the computer that stays is fed events as SDL2 delivers
    // them, through the session's focus rule as the loop takes them in:
    // while the race runs, its menu closed (`during`), and on the LAN page
    // that the race's end opened (`on_page`); then the other comes back. A
    // press of the user's holds the steps until the menu closes, then the
    // race starts by itself; anything else leaves them to start the race
    // beneath the page. So does a menu used and closed before the race.
    using menu_test::key, menu_test::mouse_button, menu_test::pad_axis, menu_test::pad_button, menu_test::typed;
    using menu_test::with_mod;
    const SDL_Event v = key(SDL_SCANCODE_V), held_v = key(SDL_SCANCODE_V, true);
    const SDL_Event v_up = key(SDL_SCANCODE_V, false, false);
    const SDL_Event focus_lost = menu_test::window_event(SDL_WINDOWEVENT_FOCUS_LOST),
                    focus_gained = menu_test::window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    // A modifier pressed and let go, with the modifiers held as it goes.
    const auto tap = [](SDL_Scancode code, uint16_t mod_down, uint16_t mod_up) {
        return std::vector<SDL_Event>{with_mod(key(code), mod_down), with_mod(key(code, false, false), mod_up)};
    };
    const auto join = [](std::initializer_list<std::vector<SDL_Event>> parts) {
        std::vector<SDL_Event> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Alt+Tab away: Alt reaches the window, the window manager takes the
    // keyboard (Alt's release comes with the focus-lost event) and the Tab.
    // Back the same way: the focus, then Alt as SDL finds it held, let go.
    const std::vector<SDL_Event> alt_tab_away_and_back =
        join({tap(SDL_SCANCODE_LALT, KMOD_LALT, KMOD_NONE), {focus_lost, focus_gained},
              tap(SDL_SCANCODE_LALT, KMOD_LALT, KMOD_NONE)});
    // Ctrl+Alt and an arrow to another desktop (the arrow goes to the window
    // manager) and back.
    const std::vector<SDL_Event> ctrl_alt =
        join({{with_mod(key(SDL_SCANCODE_LCTRL), KMOD_LCTRL), with_mod(key(SDL_SCANCODE_LALT), KMOD_LCTRL | KMOD_LALT),
               with_mod(key(SDL_SCANCODE_LALT, false, false), KMOD_LCTRL),
               with_mod(key(SDL_SCANCODE_LCTRL, false, false), KMOD_NONE)}});
    const std::vector<SDL_Event> ctrl_alt_away_and_back = join({ctrl_alt, {focus_lost, focus_gained}, ctrl_alt});
    const int X = SDL_CONTROLLER_AXIS_LEFTX;
    const int back_row = -1;  // a click's y: on the page's last row, Back
    const int beside = -2;    // a click's x: beside the panel, on no row
    // Not delivered: 20 passes (320 ms) of the one who stays, in which the
    // page is rebuilt.
    SDL_Event a_while{};
    a_while.type = SDL_USEREVENT;
    SDL_Event sideways = menu_test::wheel(0);
    sideways.wheel.x = -1;
    const auto pad_press = [&](int button) {
        return std::vector<SDL_Event>{pad_button(button), pad_button(button, false)};
    };
    struct case_t {
        const char* what;
        std::vector<SDL_Event> during, on_page;
        bool holds;
        bool name_prompt = false;  // the name prompt opens first (player 2's page only)
        bool used_before = false;  // the menu opened, used and closed before the race
        bool goes_back = false;    // Back acted: the page a race's end opened is gone
    };
    const case_t cases[] = {
        {"a fresh key", {}, {v}, true},
        {"a left click on a row", {},
         {mouse_button(SDL_BUTTON_LEFT, true, 5, back_row), mouse_button(SDL_BUTTON_LEFT, false, 5, back_row)}, true,
         false, false, true},
        {"a left click on a row held while the page is rebuilt", {},
         {mouse_button(SDL_BUTTON_LEFT, true, 5, back_row), a_while, mouse_button(SDL_BUTTON_LEFT, false, 5, back_row)},
         true, false, false, true},
        {"a fresh Down after Alt+Tab away and back", {}, join({alt_tab_away_and_back, {key(SDL_SCANCODE_DOWN)}}), true},
        {"a right click", {}, {mouse_button(SDL_BUTTON_RIGHT, true, 5, 5), mouse_button(SDL_BUTTON_RIGHT, false, 5, 5)},
         true, false, false, true},
        {"a wheel notch", {}, {menu_test::wheel(-1)}, true},
        {"a gamepad button", {}, pad_press(SDL_CONTROLLER_BUTTON_DPAD_DOWN), true},
        {"the stick pushed from rest", {}, {pad_axis(X, 6000), pad_axis(X, 30000)}, true},
        {"text typed into the name prompt", {}, {typed("ab")}, true, true},
        {"a held key's repeats with their typed text", {v}, {held_v, typed("v"), held_v, typed("v"), held_v, typed("v")},
         false},
        {"mouse motion", {}, {menu_test::motion(5, 5), menu_test::motion(5, 25)}, false},
        {"a key or button release", {v, pad_button(SDL_CONTROLLER_BUTTON_A)},
         {key(SDL_SCANCODE_V, false, false), pad_button(SDL_CONTROLLER_BUTTON_A, false),
          mouse_button(SDL_BUTTON_LEFT, false, 5, 5)},
         false},
        {"the stick held through the race's end", {pad_axis(X, 30000)}, {pad_axis(X, 31000), pad_axis(X, 29000)}, false},
        // As SDL2 reports a key held while the focus goes and comes back:
        // released as it goes, down again before it is back or soon after.
        {"a held key through the focus leaving and coming back", {v},
         {held_v, v_up, focus_lost, v, focus_gained, held_v}, false},
        {"a held key down again soon after the focus is back", {v},
         {held_v, v_up, focus_lost, focus_gained, menu_test::at(30, v), menu_test::at(70, held_v)}, false},
        {"the held key let go and pressed again once the focus is back", {v},
         {v_up, focus_lost, v, focus_gained, v_up, v}, true},
        {"Alt+Tab away and back", {}, alt_tab_away_and_back, false},
        {"the Super key", {}, join({tap(SDL_SCANCODE_LGUI, KMOD_LGUI, KMOD_NONE), {focus_lost, focus_gained}}), false},
        {"Ctrl+Alt to another desktop and back", {}, ctrl_alt_away_and_back, false},
        {"a left click beside the panel", {},
         {mouse_button(SDL_BUTTON_LEFT, true, beside, back_row), mouse_button(SDL_BUTTON_LEFT, false, beside, back_row)},
         false},
        {"a middle click on a row", {},
         {mouse_button(SDL_BUTTON_MIDDLE, true, 5, back_row), mouse_button(SDL_BUTTON_MIDDLE, false, 5, back_row)},
         false},
        {"the mouse's side buttons, back and forward, on a row", {},
         {mouse_button(SDL_BUTTON_X1, true, 5, back_row), mouse_button(SDL_BUTTON_X1, false, 5, back_row),
          mouse_button(SDL_BUTTON_X2, true, 5, back_row), mouse_button(SDL_BUTTON_X2, false, 5, back_row)},
         false},
        // The focus goes during the race, the menu closed, and comes back
        // once the race's end opened the page.
        {"a key held as the focus goes in the race and comes back on the page", {v, v_up, focus_lost},
         {v, focus_gained, held_v}, false},
        // Buttons and a wheel the menu does nothing with.
        {"the gamepad's West button", {}, pad_press(SDL_CONTROLLER_BUTTON_X), false},
        {"a gamepad shoulder", {}, pad_press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), false},
        {"a gamepad stick click", {}, pad_press(SDL_CONTROLLER_BUTTON_RIGHTSTICK), false},
        {"a gamepad paddle", {}, pad_press(SDL_CONTROLLER_BUTTON_PADDLE2), false},
        {"the wheel turned sideways", {}, {sideways}, false},
        {"window focus and size events", {},
         {menu_test::window_event(SDL_WINDOWEVENT_FOCUS_GAINED), menu_test::window_event(SDL_WINDOWEVENT_SIZE_CHANGED)},
         false},
        {"nothing, the menu used before the race", {}, {}, false, false, true},
    };
    for (const int stays_as : {1, 2}) {
        for (const case_t& c : cases) {
            if (c.name_prompt && stays_as == 1)
                continue;  // player 1's page in its room has no name row
            SCOPED_TRACE(std::string("player ") + std::to_string(stays_as) + " stays: " + c.what);
            lan_test::lan_net net;
            std::unique_ptr<lan_bench> stays;
            const auto use_menu = [&](lan_bench& b) {
                if (!c.used_before)
                    return;
                b.s.menu().open(cabinet_root_page(b.s.menu_state));
                b.s.menu().handle_event(key(SDL_SCANCODE_DOWN));
                b.s.menu().handle_event(key(SDL_SCANCODE_ESCAPE));
                ASSERT_FALSE(b.s.menu().is_open());
            };
            const auto deliver = [](lan_bench& b, SDL_Event e) {
                b.s.focus_keys.take(e);
                return b.s.menu().handle_event(e);
            };
            const auto feed = [&](lan_bench& b) {
                for (const SDL_Event& e : c.during)
                    EXPECT_FALSE(deliver(b, e)) << "the menu is closed in the race";
            };
            race_and_lose(net, 3 - stays_as, stays, use_menu, feed);
            menu_ui& menu = stays->s.menu();
            rows_10_apart layout(menu);
            menu.set_layout(&layout);
            ASSERT_EQ(menu.pages().back().title, "LAN");
            if (c.name_prompt) {
                const std::vector<std::string> rows = labels(menu.pages().back());
                menu.select(int(std::find(rows.begin(), rows.end(), "Your name") - rows.begin()), false);
                menu.activate_selected();
                ASSERT_TRUE(menu.prompt_active());
            }
            for (SDL_Event e : c.on_page) {
                if (e.type == SDL_USEREVENT) {
                    const uint64_t serial = menu.render_serial();
                    run({stays.get()}, 20);
                    ASSERT_NE(menu.render_serial(), serial) << "the page was rebuilt";
                    continue;
                }
                if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                    e.button.y = e.button.y == back_row ? 10 * int(menu.rows_view().size()) - 5 : e.button.y;
                    e.button.x = e.button.x == beside ? 1000 : e.button.x;
                }
                deliver(*stays, e);
            }
            run({stays.get()}, 1);
            ASSERT_TRUE(menu.is_open());
            EXPECT_EQ(menu.pages().back().title == "LAN", !c.goes_back);

            std::unique_ptr<lan_bench> again = start_link_player(net, 3 - stays_as);
            if (c.holds) {
                held_until_the_menu_closes(*again, *stays);
            } else {
                EXPECT_TRUE(run({again.get(), stays.get()}, 600,
                                [&] { return again->s.lan.race_set_up() && stays->s.lan.race_set_up(); }));
                EXPECT_FALSE(menu.is_open()) << "the race closed the page";
            }
            menu.set_layout(nullptr);
        }
    }
}

TEST(lan_steps, a_room_joined_on_the_page_a_races_end_opened_holds_the_steps_after_it)
{
    // Player 2 searches beneath the page of its race's end; the user joins
    // player 1's next room on the page in the pass that finds it; player 1
    // goes before the race. Player 2 looks again, but joins player 1's room
    // once more only after the menu has closed.
    lan_test::lan_net net;
    std::unique_ptr<lan_bench> two;
    race_and_lose(net, 1, two);
    std::unique_ptr<lan_bench> one = start_link_player(net, 1);
    ASSERT_TRUE(run({one.get()}, 100, [&] { return one->lan.session.state() == lan_in_room; }));
    one->options->at_join_point = false;  // no start before it quits
    lan_room_entry found[8];
    for (int i = 0; i < 400 && lan_rooms(two->context(), found) == 0; ++i) {
        run({one.get()}, 1);
        two->bench.clock.ms += 16;
        lan_step_status(two->s, two->lan);
        lan_step_pump(two->s, two->lan);
    }
    ASSERT_EQ(lan_rooms(two->context(), found), 1);
    two->s.menu().refresh_page(lan_page(two->s, two->lan));
    ASSERT_TRUE(press_row(two->s.menu(), "ONE"));
    ASSERT_EQ(two->lan.session.state(), lan_joining);
    ASSERT_TRUE(run({one.get(), two.get()}, 400, [&] { return one->lan.session.roster(false).size() == 2; }));
    one->lan.reset_request = true;
    run({one.get(), two.get()}, 2);
    one.reset();
    ASSERT_TRUE(run({two.get()}, 400, [&] { return two->lan.session.state() == lan_searching; }));

    one = start_link_player(net, 1);
    held_until_the_menu_closes(*one, *two, lan_searching);
}

TEST(lan_steps, player_1_starts_only_with_members_heard_lately)
{
    // Player 2 falls silent in player 1's room before the start, player 1
    // away from its join point; back at it, player 1 asks no start of a
    // member it no longer hears, also after that member has left its room.
    lan_test::lan_net net;
    std::unique_ptr<lan_bench> one = start_link_player(net, 1);
    ASSERT_TRUE(run({one.get()}, 100, [&] { return one->lan.session.state() == lan_in_room; }));
    one->options->at_join_point = false;
    std::unique_ptr<lan_bench> two = start_link_player(net, 2);
    ASSERT_TRUE(run({one.get(), two.get()}, 400, [&] {
        for (const lan_roster_entry& m : one->lan.session.roster(false))
            if (!m.is_self && m.heard && m.status == 1)
                return true;
        return false;
    }));
    run({one.get()}, 40);  // silent for longer than a member counts as heard
    const std::vector<lan_roster_entry> room = one->lan.session.roster(false);
    ASSERT_EQ(room.size(), 2u);
    for (const lan_roster_entry& m : room)
        ASSERT_TRUE(m.is_self || !m.heard);
    one->options->at_join_point = true;
    captured_stderr captured;
    run({one.get()}, 600);
    const std::string log = captured.text();
    EXPECT_EQ(count_of(log, "Two to four ready racers are needed."), 0) << log;
    EXPECT_EQ(one->lan.session.status, "");
    EXPECT_FALSE(one->s.lan.race_set_up());
}

}  // namespace
