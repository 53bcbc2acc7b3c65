#include "race_world.h"

#include "host/network/lan_race/race_packets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using race_test::computer;
using race_test::record_byte;
using race_test::world;

// The record of cabinet `from` as `board` received it: every byte the same
// pattern byte of one of `from`'s frames. -1 when the bytes disagree.
int received_frame(const corvin::link& board, int from, uint64_t near)
{
    const auto first = board.link_ram.begin() + corvin::link::records_offset + corvin::link::record_size * (from - 1);
    const uint8_t b = *first;
    if (!std::all_of(first, first + corvin::link::record_size, [b](uint8_t x) { return x == b; }))
        return -1;
    for (uint64_t n = near > 4 ? near - 4 : 0; n <= near + 1; ++n)
        if (record_byte(from, n) == b)
            return int(n);
    return -1;
}

// Every computer in the host's room, then the race started; `before_start`
// runs in between.
testing::AssertionResult race_started(world& w, const std::function<void(world&)>& before_start = {})
{
    if (!w.gather())
        return testing::AssertionFailure() << "the computers never all reached the host's room";
    if (before_start)
        before_start(w);
    if (!w.start())
        return testing::AssertionFailure() << "the race did not start on every computer";
    return testing::AssertionSuccess();
}

TEST(lan_link, two_computers_race_in_lock_step)
{
    world w(2);
    ASSERT_TRUE(race_started(w));
    EXPECT_EQ(w.at(1).link.own_cabinet, 1u);
    EXPECT_EQ(w.at(2).link.own_cabinet, 2u);
    w.run_ms(2000);

    corvin::link& a = w.at(1).board;
    corvin::link& b = w.at(2).board;
    EXPECT_GT(a.exchanges, 60u);
    EXPECT_LE(std::llabs(int64_t(a.exchanges) - int64_t(b.exchanges)), 1);
    // Each board holds the other's record of a frame at most two behind its
    // own, and the slave the master's header bytes.
    const int b_seen_by_a = received_frame(a, 2, a.exchanges);
    const int a_seen_by_b = received_frame(b, 1, b.exchanges);
    EXPECT_GE(b_seen_by_a, int(a.exchanges) - 3);
    EXPECT_GE(a_seen_by_b, int(b.exchanges) - 3);
    EXPECT_EQ(b.link_ram[6], uint8_t(a_seen_by_b));
    EXPECT_EQ(b.link_ram[corvin::link::count_byte], 2);
    EXPECT_EQ(b.link_ram[corvin::link::cabinet_byte], 2);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_FALSE(w.at(i).ended) << w.at(i).end_status;
        EXPECT_EQ(w.at(i).link.live_mask, 0b11);
        EXPECT_EQ(w.at(i).link.refused_announces, 0u);
        EXPECT_TRUE(w.at(i).link.running);
    }
}

TEST(lan_link, every_board_takes_the_pages_of_one_fixed_exchange_however_the_computers_are_timed)
{
    // At its exchange k a board holds the record of exchange k of every
    // cabinet before it and of exchange k - 1 of every cabinet after it,
    // whatever order the computers' loops run in: both games see one race.
    for (const int computers : {2, 3, 4}) {
        for (const uint32_t seed : {1u, 77u}) {
            SCOPED_TRACE(testing::Message() << computers << " computers, seed " << seed);
            world w(computers);
            ASSERT_TRUE(race_started(w));
            w.jitter = seed;
            w.run_ms(3000);
            for (int c = 1; c <= computers; ++c) {
                const computer& me = w.at(c);
                EXPECT_FALSE(me.ended) << me.end_status;
                ASSERT_GT(me.received.size(), 40u) << "computer " << c;
                // Exchange 1 finds no record yet of a cabinet after it.
                for (size_t k = 2; k <= me.received.size(); ++k)
                    for (int d = 1; d <= computers; ++d)
                        ASSERT_EQ(me.received[k - 1][size_t(d - 1)], record_byte(d, d <= c ? k - 1 : k - 2))
                            << "computer " << c << ", exchange " << k << ", cabinet " << d;
            }
        }
    }
}

TEST(lan_link, the_host_pauses_and_counts_down_three_two_one)
{
    world w(2);
    ASSERT_TRUE(race_started(w));
    w.run_ms(500);
    computer& host = w.at(1);
    computer& guest = w.at(2);
    guest.link.set_paused(true, w.now);  // only the host pauses
    w.run_ms(100);
    EXPECT_EQ(host.link.phase, lan_phase_running);

    host.link.set_paused(true, w.now);
    ASSERT_TRUE(w.run_until(500, [&] { return guest.link.phase == lan_phase_paused; }));
    w.run_ms(300);
    const uint64_t frames = guest.board.exchanges;
    w.run_ms(500);
    EXPECT_EQ(guest.board.exchanges, frames);  // held while paused
    EXPECT_TRUE(guest.link.held());

    host.link.set_paused(false, w.now);
    const uint64_t resumed = w.now;
    std::vector<std::pair<uint8_t, uint64_t>> seen;  // the guest's phases and when each began
    w.run_until(6000, [&] {
        if (seen.empty() || seen.back().first != guest.link.phase)
            seen.emplace_back(guest.link.phase, w.now);
        return guest.link.phase == lan_phase_running;
    });
    ASSERT_EQ(seen.size(), 5u);
    const uint8_t order[] = {lan_phase_paused, lan_phase_three, lan_phase_two, lan_phase_one, lan_phase_running};
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].first, order[i]);
    for (size_t i = 2; i < seen.size(); ++i)
        EXPECT_GE(seen[i].second - seen[i - 1].second, 1000u - 16) << "step " << i;
    EXPECT_GE(seen.back().second - resumed, 3000u);
    EXPECT_EQ(guest.link.phase_counter, host.link.phase_counter);
    w.run_ms(200);
    EXPECT_GT(guest.board.exchanges, frames);
}

struct drop_case {
    const char* what;
    bool policy;
};

class three_computers : public ::testing::TestWithParam<drop_case> {};

TEST_P(three_computers, a_slave_silent_for_3_s_is_dropped)
{
    world w(3, GetParam().policy);
    ASSERT_TRUE(race_started(w));
    w.run_ms(1000);
    ASSERT_EQ(w.at(1).link.live_mask, 0b111);
    w.at(3).frozen = true;
    w.run_ms(2800);
    EXPECT_EQ(w.at(1).link.live_mask, 0b111);
    w.run_ms(400);
    if (!GetParam().policy) {
        EXPECT_TRUE(w.at(1).ended);
        EXPECT_EQ(w.at(1).end_status, "A cabinet disconnected. This game cannot continue without it.");
        return;
    }
    EXPECT_EQ(w.at(1).link.live_mask, 0b011);
    const uint64_t a = w.at(1).board.exchanges;
    w.run_ms(1000);
    EXPECT_FALSE(w.at(1).ended);
    EXPECT_FALSE(w.at(2).ended) << w.at(2).end_status;
    EXPECT_EQ(w.at(2).link.live_mask, 0b011);
    EXPECT_GT(w.at(1).board.exchanges, a + 30);
    // The departed seat carries the game's stand-in record.
    EXPECT_EQ(w.at(2).board.link_ram[corvin::link::records_offset + 2 * corvin::link::record_size], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(policies, three_computers,
                         ::testing::Values(drop_case{"with the game's policy", true},
                                           drop_case{"without a policy", false}),
                         [](const auto& info) { return info.param.policy ? "policy" : "no_policy"; });

TEST(lan_link, a_slave_that_never_announces_is_dropped_after_15_s)
{
    world w(3);
    // Computer 3's game never enables the link: empty blobs only.
    ASSERT_TRUE(race_started(w, [](world& started) { started.at(3).board_off = true; }));
    w.run_ms(14'800);
    EXPECT_EQ(w.at(1).link.live_mask, 0b111);
    EXPECT_EQ(w.at(1).board.exchanges, 0u);  // nobody steps without every live board
    w.run_ms(400);
    EXPECT_EQ(w.at(1).link.live_mask, 0b011);
    w.run_ms(500);
    EXPECT_GT(w.at(1).board.exchanges, 20u);
    EXPECT_EQ(w.at(2).link.live_mask, 0b011);
}

TEST(lan_link, the_guest_ends_when_the_host_stops_announcing)
{
    world w(2);
    ASSERT_TRUE(race_started(w));
    w.run_ms(1000);
    w.at(1).frozen = true;
    w.run_ms(2800);
    EXPECT_FALSE(w.at(2).ended);
    w.run_ms(400);
    EXPECT_TRUE(w.at(2).ended);
    EXPECT_EQ(w.at(2).end_status, "The host disconnected. The linked game has ended.");
}

TEST(lan_link, a_stalled_loop_interrupts_the_race)
{
    world w(2);
    ASSERT_TRUE(race_started(w));
    w.run_ms(500);
    computer& guest = w.at(2);
    guest.session.pump(w.now + 2900);
    EXPECT_FALSE(guest.session.interrupted);
    guest.session.pump(w.now + 6000);
    EXPECT_TRUE(guest.session.interrupted);
    EXPECT_EQ(guest.session.status, "LAN session interrupted by sleep or suspension.");
    EXPECT_FALSE(guest.link.exchange(guest.session, w.now + 6000, &guest.board));
    EXPECT_EQ(guest.session.status, "LAN session interrupted. The linked game has ended.");
}

TEST(lan_link, bad_announces_are_counted_and_never_reach_the_board)
{
    world w(2);
    ASSERT_TRUE(race_started(w));
    w.run_ms(500);
    computer& host = w.at(1);
    computer& guest = w.at(2);
    guest.frozen = true;
    // The guest's computer publishes a blob with a wrong generation, then
    // one claiming the host's seat.
    lan_announce a;
    a.generation = w.generation + 1;
    a.cabinet = 2;
    a.live_mask = 0b11;
    a.sequence = 1u << 30;
    a.record.fill(0x99);
    auto bytes = build_lan_announce(a);
    lan_send_blob(guest.session.context, bytes.data(), bytes.size());
    w.run_ms(48);
    a.generation = w.generation;
    a.cabinet = 1;
    bytes = build_lan_announce(a);
    lan_send_blob(guest.session.context, bytes.data(), bytes.size());
    w.run_ms(48);
    EXPECT_GE(host.link.refused_announces, 2u);
    EXPECT_NE(host.link.peers[1].page[corvin::link::record_offset], 0x99);
    EXPECT_NE(host.board.link_ram[corvin::link::records_offset + corvin::link::record_size], 0x99);
}

// The frozen guest's computer publishes an announce of its own making.
void publish(world& w, computer& from, const lan_announce& a)
{
    const auto bytes = build_lan_announce(a);
    lan_send_blob(from.session.context, bytes.data(), bytes.size());
    w.run_ms(48);
}

lan_announce echo_of(world& w, const computer& host, uint32_t sequence)
{
    lan_announce a;
    a.generation = w.generation;
    a.cabinet = 2;
    a.phase = host.link.phase;
    a.phase_counter = host.link.phase_counter;
    a.live_mask = host.link.live_mask;
    a.sequence = sequence;
    a.board_frame = uint32_t(host.board.exchanges);
    a.record.fill(0x42);
    return a;
}

TEST(lan_link, a_board_waits_for_a_peer_that_is_behind)
{
    world w(2);
    ASSERT_TRUE(race_started(w));
    w.run_ms(500);
    computer& host = w.at(1);
    computer& guest = w.at(2);
    guest.frozen = true;  // its board stops; its computer still answers
    w.run_ms(64);
    const uint64_t held_at = host.board.exchanges;
    EXPECT_FALSE(host.link.all_ready(&host.board)) << "the guest is behind";
    w.run_ms(1000);
    EXPECT_LE(host.board.exchanges, held_at) << "no frame ran ahead of the guest";
    EXPECT_LE(host.board.exchanges, guest.board.exchanges + 1);
    guest.frozen = false;
    w.run_ms(500);
    EXPECT_GT(host.board.exchanges, held_at + 10) << "the race goes on once it catches up";
    EXPECT_FALSE(host.ended) << host.end_status;
}

// The guest's game turns its link on in the middle of a frame, after the
// frame was let run (with the link off nobody is waited for). At line 384
// the host has announced only the page it holds before its exchange 1,
// while the guest's exchange 1 takes the host's page of exchange 1: the
// step makes no exchange. So nothing is noted as exchanged either: the
// guest goes on announcing its page as it stands, not as it was then.
TEST(lan_link, a_link_turned_on_during_a_frame_waits_for_the_page_of_its_exchange)
{
    world w(2);
    ASSERT_TRUE(race_started(w, [](world& started) { started.at(2).board_off = true; }));
    computer& host = w.at(1);
    computer& guest = w.at(2);
    ASSERT_TRUE(w.run_until(500, [&] { return guest.link.peers[0].has_announce; }));
    ASSERT_EQ(guest.link.peers[0].board_frame, 0u) << "the host waits for the guest's first announce";
    ASSERT_TRUE(guest.link.all_ready(&guest.board));

    auto& ram = guest.board.link_ram;
    const auto record = ram.begin() + corvin::link::record_offset;
    guest.board.enabled = true;
    ram[corvin::link::record_flag_byte] = 1;
    std::fill(record, record + corvin::link::record_size, uint8_t(0x51));
    guest.link.step_board(&guest.board);
    EXPECT_EQ(guest.board.exchanges, 0u) << "the host's page of exchange 1 has not come";
    EXPECT_FALSE(guest.board.offline);
    // The rest of the frame writes over the record.
    constexpr uint8_t rewritten = 0x52;
    std::fill(record, record + corvin::link::record_size, rewritten);

    ASSERT_TRUE(w.run_until(1000, [&] { return !host.received.empty() && !guest.received.empty(); }));
    EXPECT_EQ(host.received[0][1], rewritten) << "the host's exchange 1 takes the guest's page as it stood";
    EXPECT_EQ(guest.received[0][0], record_byte(1, 0)) << "the guest's exchange 1 takes the host's exchange 1";
    EXPECT_FALSE(host.ended) << host.end_status;
    EXPECT_FALSE(guest.ended) << guest.end_status;
}

TEST(lan_link, the_countdown_waits_for_every_cabinet_to_echo_the_same_phase)
{
    struct echo_case {
        const char* what;
        int phase_step, counter_step, mask;  // added to the host's phase and counter; the live mask (0: the host's)
        bool advances;
    };
    const echo_case cases[] = {
        {"the same phase, counter and mask", 0, 0, 0, true},
        {"an older phase counter", 0, -1, 0, false},
        {"another phase", -1, 0, 0, false},
        {"another live mask", 0, 0, 0b01, false},
    };
    for (const echo_case& c : cases) {
        SCOPED_TRACE(c.what);
        world w(2);
        ASSERT_TRUE(race_started(w));
        w.run_ms(300);
        computer& host = w.at(1);
        computer& guest = w.at(2);
        host.link.set_paused(true, w.now);
        ASSERT_TRUE(w.run_until(500, [&] { return guest.link.phase == lan_phase_paused; }));
        w.run_ms(100);
        guest.frozen = true;  // from now on the guest's announces are the test's
        host.link.set_paused(false, w.now);
        ASSERT_TRUE(w.run_until(200, [&] { return host.link.phase == lan_phase_three; }));
        lan_announce a = echo_of(w, host, 1u << 30);
        a.phase = uint8_t(a.phase + c.phase_step);
        a.phase_counter = a.phase_counter + uint32_t(c.counter_step);
        if (c.mask)
            a.live_mask = uint8_t(c.mask);
        publish(w, guest, a);
        w.run_ms(1500);  // past the one-second step, within the three-second silence
        EXPECT_EQ(host.link.phase, c.advances ? lan_phase_two : lan_phase_three);
        EXPECT_FALSE(host.ended) << host.end_status;
    }
}

TEST(lan_link, an_older_or_repeated_announce_is_ignored)
{
    world w(2);
    ASSERT_TRUE(race_started(w));
    w.run_ms(500);
    computer& host = w.at(1);
    computer& guest = w.at(2);
    guest.frozen = true;
    lan_announce a = echo_of(w, host, 1u << 30);
    publish(w, guest, a);
    const auto record = [&] { return host.link.peers[1].page[corvin::link::record_offset]; };
    ASSERT_EQ(record(), 0x42);
    ASSERT_EQ(host.link.peers[1].last_sequence, 1u << 30);
    struct stale_case {
        const char* what;
        uint32_t sequence;
    };
    for (const stale_case& c : {stale_case{"repeated", 1u << 30}, stale_case{"older", (1u << 30) - 1}}) {
        a.sequence = c.sequence;
        a.record.fill(0x43);
        publish(w, guest, a);
        EXPECT_EQ(record(), 0x42) << c.what;
        EXPECT_EQ(host.link.peers[1].last_sequence, 1u << 30) << c.what;
    }
    EXPECT_EQ(host.link.refused_announces, 0u) << "a stale announce is no bad one";
}

}  // namespace

namespace {

TEST(lan_session, pump_runs_the_ticks_due_at_most_four_at_once)
{
    lan_test::lan_net net;
    lan_session s;
    s.config = lan_test::blob_config(net.discovery_port, net.room_port);
    s.pump(1000);  // nothing without a context
    EXPECT_FALSE(s.started);
    ASSERT_TRUE(s.open("PUMP"));
    const auto ticks = [&] { return s.context->tick; };
    s.pump(1000);
    EXPECT_EQ(ticks(), 1u);  // the first call ticks at once
    s.pump(1016);
    EXPECT_EQ(ticks(), 1u);  // 16 ms is less than a tick
    s.pump(1017);
    EXPECT_EQ(ticks(), 2u);
    s.pump(1017 + 1000);  // a second behind: four ticks, the rest dropped
    EXPECT_EQ(ticks(), 6u);
    EXPECT_EQ(s.next_tick, (1017 + 1000) * 60 + 1000u);
    EXPECT_FALSE(s.interrupted);  // not playing: a stall is no interruption
    s.pump(1017 + 9000);
    EXPECT_FALSE(s.interrupted);
    EXPECT_TRUE(s.status.empty());
}

}  // namespace
