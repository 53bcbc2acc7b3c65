// Rooms on 127.0.0.1: finding, joining and refusals, the roster, leaving,
// the tick-counted timers and host hand-over.

#include "lan_fixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace lan_test;

namespace {

// Four entries are enough, since a room holds at most four machines.
std::vector<lan_roster_entry> members_of(const lan_context* c)
{
    lan_roster_entry e[4];
    int n = lan_members(c, e);
    return {e, e + n};
}

// Eight is the number of rooms a searcher keeps, so the array fits the fullest list.
std::vector<lan_room_entry> rooms_of(const lan_context* c)
{
    lan_room_entry e[8];
    int n = lan_rooms(c, e);
    return {e, e + n};
}

}  // namespace

TEST(lan_room, open_checks_its_arguments)
{
    lan_net net;
    lan_config ok = blob_config(net.discovery_port, net.room_port);
    struct row {
        const char* why;
        lan_config config;
        int players;
    };
    // Returns a copy of the valid configuration with one change, leaving the original intact for
    // the next row.
    auto with = [&](auto change) {
        lan_config c = ok;
        change(c);
        return c;
    };
    // Each row breaks a single rule so that a null result has one cause. The mode 0 rows therefore
    // also set the fields that mode needs: the row without input bytes still gets a valid delay,
    // and the row with delay 9 gets a valid input size.
    row rows[] = {
        {"no players", ok, 0},
        {"five players", ok, 5},
        {"max players above 4", with([](lan_config& c) { c.max_players = 5; }), 1},
        {"mode 2", with([](lan_config& c) { c.mode = 2; }), 1},
        {"mode 0 without input bytes", with([](lan_config& c) { c.mode = 0; c.input_delay = 2; }), 1},
        {"mode 0 with 5 input bytes", with([](lan_config& c) { c.mode = 0; c.bytes_per_input = 5; c.input_delay = 2; }), 1},
        {"mode 0 with delay 9", with([](lan_config& c) { c.mode = 0; c.bytes_per_input = 1; c.input_delay = 9; }), 1},
    };
    for (const row& r : rows) EXPECT_EQ(lan_open(&r.config, "X", r.players), nullptr) << r.why;
    EXPECT_EQ(lan_open(nullptr, "X", 1), nullptr);
    // The accepted end of the range: four players, and a null name is no reason to refuse.
    lan_context* c = net.open(ok, nullptr, 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(lan_state(c), lan_idle);
    EXPECT_NE(lan_local_port(c), 0);
    // The std::string makes this a comparison of text. Two plain char pointers would be compared
    // by address.
    EXPECT_EQ(lan_take_message(nullptr), std::string("NO NETWORK"));
    EXPECT_EQ(lan_state(nullptr), lan_idle);
}

TEST(lan_room, ids_are_random_not_from_the_clock)
{
    // Opened in the same instant with neighbouring ports: ids from the time,
    // a counter and the port would share most of their bits. With 48 random
    // ids a bit set (or clear) in all of them is a 1-in-2^48 chance, where
    // sixteen failed about once in a thousand runs.
    lan_net net;
    std::set<uint32_t> ids;
    // These are the neutral starting values: all ones for the AND, zero for the OR, so the result
    // depends on the ids alone.
    uint32_t all_and = 0xFFFFFFFF, all_or = 0;
    constexpr std::size_t count = 48;
    for (std::size_t i = 0; i < count; ++i) {
        lan_context* c = net.open_blob("A");
        ASSERT_NE(c->own_id, 0u);
        ids.insert(c->own_id);
        all_and &= c->own_id;
        all_or |= c->own_id;
    }
    // Among 48 ids there are 1128 pairs, so two equal 32-bit random ids turn up about once in 4
    // million runs.
    EXPECT_EQ(ids.size(), count);
    EXPECT_EQ(all_and, 0u);  // no bit set in all of them
    EXPECT_EQ(all_or, 0xFFFFFFFFu);  // and none clear in all
}

TEST(lan_room, a_host_on_this_machine_is_found_at_once_through_the_probe)
{
    lan_net net;
    lan_context* host = net.open_blob("ab_c.d-xyz12", 2);
    lan_context* searcher = net.open_blob("S");
    // The room has to exist before the search begins, because the searcher's probe is what the
    // host answers within this one tick.
    lan_create_room(host);
    lan_find_rooms(searcher);
    ASSERT_EQ(lan_state(searcher), lan_searching);
    net.tick();
    auto rooms = rooms_of(searcher);
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].room_id, host->own_id);
    // The name is changed on the way in: letters become capitals, the underscore becomes a space,
    // and the text is cut after 10 characters, which drops the final 12.
    EXPECT_EQ(name_of(rooms[0].name), "AB C.D-XYZ");
    EXPECT_EQ(rooms[0].member_count, 1u);
    EXPECT_EQ(rooms[0].player_count, 2u);
    EXPECT_EQ(rooms[0].playing, 0);
    // The entry holds the host's own port, not the room port that the probe was sent to. Joins go
    // to this one.
    EXPECT_EQ(rooms[0].port, lan_local_port(host));
}

TEST(lan_room, two_searchers_share_the_discovery_port_and_both_see_the_broadcast)
{
    lan_net net;
    // The host's room port differs from the searchers', so their probe does
    // not reach it: only its advertisement every 30 ticks finds it.
    lan_config elsewhere = blob_config(net.discovery_port, net.reserve_port());
    lan_context* host = net.open(elsewhere, "FAR");
    lan_context* a = net.open_blob("A");
    lan_context* b = net.open_blob("B");
    // Both searchers must be listening before the room is created. If they missed the first
    // advertisement, the single tick below would not be enough to see the next.
    lan_find_rooms(a);
    lan_find_rooms(b);
    ASSERT_EQ(lan_state(a), lan_searching);
    ASSERT_EQ(lan_state(b), lan_searching);
    lan_create_room(host);  // its first advertisement goes out now
    net.tick();
    EXPECT_EQ(rooms_of(a).size(), 1u);
    EXPECT_EQ(rooms_of(b).size(), 1u);
    // The host stops: after 181 ticks unheard the room is gone.
    net.paused = {host};
    net.tick(180);
    // Exactly 180 ticks of silence is still tolerated; the room goes with the next tick.
    EXPECT_EQ(rooms_of(a).size(), 1u);
    net.tick(1);
    EXPECT_EQ(rooms_of(a).size(), 0u);
    EXPECT_EQ(rooms_of(b).size(), 0u);
}

TEST(lan_room, a_ninth_room_is_ignored)
{
    lan_net net;
    lan_context* s = net.open_blob("S");
    lan_find_rooms(s);
    for (uint32_t id = 1; id <= 9; ++id) {
        // Each datagram has its own sender id, room id and address, so none can be taken for a
        // repeat of an earlier room.
        auto d = header(s->config, lan_kind_advertisement, 0x1000 + id, 0x1000 + id);
        put_name(d, "R");
        put_u8(d, 1);
        put_u8(d, 1);
        put_u8(d, 0);
        deliver(s, d, lan_make_address(0x7F000100 + id, 4000), lan_from_discovery);
    }
    auto rooms = rooms_of(s);
    ASSERT_EQ(rooms.size(), 8u);
    // The ids run from 0x1001 to 0x1009. A full list keeps what it has, so the last one to arrive
    // is missing, not the oldest.
    for (const auto& r : rooms) EXPECT_NE(r.room_id, 0x1009u);
    // An advertisement on the own socket, or while not searching, is not a room.
    lan_context* t = net.open_blob("T");
    lan_find_rooms(t);
    auto d = header(t->config, lan_kind_advertisement, 0x2000, 0x2000);
    put_name(d, "R");
    put_u8(d, 1);
    put_u8(d, 1);
    put_u8(d, 0);
    deliver(t, d, lan_make_address(0x7F000101, 4000), lan_from_own);
    EXPECT_EQ(rooms_of(t).size(), 0u);
}

TEST(lan_room, join_gives_both_sides_the_roster)
{
    lan_net net;
    lan_context* host = net.open_blob("HOST", 2);
    lan_context* guest = net.open_blob("GUEST", 1);
    lan_create_room(host);
    // Read after the room is created, so that the later check counts the change made by the join
    // and nothing else.
    uint16_t version = host->roster_version;
    lan_find_rooms(guest);
    net.tick();
    auto rooms = rooms_of(guest);
    ASSERT_EQ(rooms.size(), 1u);
    ASSERT_TRUE(lan_join_room(guest, &rooms[0]));
    EXPECT_EQ(lan_state(guest), lan_joining);
    // One tick for the join to reach the host and one for the answer to come back.
    net.tick(2);
    EXPECT_EQ(lan_state(guest), lan_in_room);
    EXPECT_TRUE(lan_is_host(host));
    EXPECT_FALSE(lan_is_host(guest));
    // One join raises the version by exactly one.
    EXPECT_EQ(host->roster_version, version + 1);
    for (lan_context* c : {host, guest}) {
        auto m = members_of(c);
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].id, host->own_id);
        EXPECT_EQ(name_of(m[0].name), "HOST");
        EXPECT_EQ(m[0].first_player, 0);
        EXPECT_EQ(m[1].id, guest->own_id);
        EXPECT_EQ(m[1].player_count, 1);
        // The host's two players take 0 and 1, so the guest's player is number 2. Both machines
        // must come to the same numbers, since the loop asks each of them.
        EXPECT_EQ(m[1].first_player, 2);
        EXPECT_EQ(m[0].is_self, c == host);
        EXPECT_EQ(m[1].is_self, c == guest);
        EXPECT_EQ(m[0].heard, 1);
        EXPECT_EQ(m[1].heard, 1);
    }
    // The keep-alive join carries the status byte to the host.
    lan_set_status(guest, 1);
    // Joins are repeated every 10 ticks, so ten ticks are sure to contain one that carries the new
    // status.
    net.tick(10);
    EXPECT_EQ(members_of(host)[1].status, 1);
    EXPECT_EQ(members_of(guest)[1].status, 1);
    // A found room with address 0 is not joined.
    lan_room_entry none{};
    EXPECT_FALSE(lan_join_room(guest, &none));
}

TEST(lan_room, a_room_given_by_bare_address_learns_its_id)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* guest = net.open_blob("G");
    net.gather(host, {guest});
    EXPECT_EQ(lan_state(guest), lan_in_room);
    // A bare address carries no room id, so the guest has to take it over from the host's answer.
    // A new room has its host's own id.
    EXPECT_EQ(guest->room_id, host->own_id);
}

TEST(lan_room, refusals)
{
    // The two modes count differently. Mode 1 limits the machines, so 3 + 2 players on two
    // machines are fine. Mode 0 must also fit all players into the four cells of a frame, so the
    // same 5 players are refused.
    struct row {
        const char* why;
        int mode;
        uint32_t max_players;
        std::vector<int> players;  // host first, then each joiner in turn
        bool start_first;
        const char* word;  // for the last joiner
    } rows[] = {
        {"full room", 1, 2, {1, 1, 1}, false, "ROOM FULL"},
        {"maximum 0 is four: four are in, no fifth", 1, 0, {1, 1, 1, 1, 1}, false, "ROOM FULL"},
        {"mode 0: 3 + 2 players is over 4", 0, 4, {3, 2}, false, "ROOM FULL"},
        {"mode 0 while playing", 0, 4, {1, 1}, true, "ROOM PLAYING"},
        {"mode 1: 3 + 2 players is fine", 1, 4, {3, 2}, false, nullptr},
        {"mode 1 while playing takes newcomers", 1, 4, {1, 1}, true, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        lan_net net;
        lan_config c = r.mode ? blob_config(net.discovery_port, net.room_port)
                              : lockstep_config(net.discovery_port, net.room_port, 2);
        c.max_players = r.max_players;
        lan_context* host = net.open(c, "H", r.players[0]);
        std::vector<lan_context*> joiners;
        for (size_t i = 1; i < r.players.size(); ++i) joiners.push_back(net.open(c, "J", r.players[i]));
        lan_create_room(host);
        // The host starts alone, before anyone joins, so that each joiner meets a game in
        // progress.
        if (r.start_first) {
            ASSERT_EQ(lan_start(host, nullptr, 0), 1);
        }
        // The joiners come one after another with two ticks each, so the order is fixed and the
        // last one meets a room filled by the others.
        for (lan_context* j : joiners) {
            lan_room_entry e = lan_room_at(own_address(host));
            lan_join_room(j, &e);
            net.tick(2);
        }
        lan_context* last = joiners.back();
        if (r.word) {
            EXPECT_EQ(lan_state(last), lan_idle);
            const char* w = lan_take_message(last);
            ASSERT_NE(w, nullptr);
            EXPECT_STREQ(w, r.word);
            EXPECT_EQ(lan_take_message(last), nullptr);  // delivered once
            // The refused machine is not counted. In the first row three machines try, the maximum
            // is 2, and two are in.
            EXPECT_EQ(host->member_count, static_cast<int>(r.players.size()) - 1);
        } else {
            EXPECT_EQ(lan_state(last), lan_in_room);
            EXPECT_EQ(host->member_count, static_cast<int>(r.players.size()));
        }
    }
}

TEST(lan_room, a_join_with_0_or_5_players_is_ignored_without_a_refusal)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_create_room(host);
    raw_socket joiner;
    // One value on each side of the allowed range of 1 to 4 players.
    for (uint8_t players : {0, 5}) {
        auto d = header(host->config, lan_kind_join, 0x4242, host->room_id);
        put_name(d, "X");
        put_u8(d, players);
        put_u8(d, 0);
        joiner.send(own_address(host), d);
    }
    net.tick();
    EXPECT_EQ(host->member_count, 1);
    // Both joins are dropped as malformed before the room rules are applied. That is why the
    // sender hears nothing, where a full room would send a refusal.
    EXPECT_EQ(host->counters.malformed, 2u);
    EXPECT_TRUE(joiner.receive_all().empty());
}

TEST(lan_room, leaving)
{
    lan_net net;
    lan_context* host = net.open_lockstep("H", 1, 2);
    lan_context* a = net.open_lockstep("A", 1, 2);
    lan_context* b = net.open_lockstep("B", 2, 2);
    net.gather(host, {a, b});
    ASSERT_EQ(host->member_count, 3);
    uint16_t version = host->roster_version;
    lan_leave(a);
    EXPECT_EQ(lan_state(a), lan_idle);
    net.tick();
    ASSERT_EQ(host->member_count, 2);
    EXPECT_EQ(host->roster_version, version + 1);
    EXPECT_EQ(members_of(b)[1].id, b->own_id);
    // Before, b had index 2 and began at player 2, after one player each of the host and a.
    // Without a it moves up to index 1 and begins at player 1.
    EXPECT_EQ(members_of(b)[1].first_player, 1);  // summed again
    // The host leaves a lock-step room: the guest is told.
    lan_leave(host);
    net.tick();
    EXPECT_EQ(lan_state(b), lan_idle);
    EXPECT_STREQ(lan_take_message(b), "HOST GONE");
}

TEST(lan_room, timers)
{
    lan_net net;
    // Joining a port where nobody answers: "NO ANSWER" after 300 ticks.
    lan_context* lone = net.open_blob("L");
    raw_socket nobody;
    lan_room_entry e = lan_room_at(nobody.address());
    lan_join_room(lone, &e);
    // 300 ticks is the last moment at which the joiner still waits. With one join at once and one
    // for every 10 ticks that makes 1 + 30 = 31 datagrams, and the next tick gives up.
    net.tick(300);
    EXPECT_EQ(lan_state(lone), lan_joining);
    auto joins = nobody.receive_all();
    EXPECT_EQ(joins.size(), 31u);  // at once, then every 10 ticks
    net.tick(1);
    EXPECT_EQ(lan_state(lone), lan_idle);
    EXPECT_STREQ(lan_take_message(lone), "NO ANSWER");

    // A silent guest is removed after 180 ticks unheard.
    lan_context* host = net.open_lockstep("H", 1, 2);
    lan_context* guest = net.open_lockstep("G", 1, 2);
    net.gather(host, {guest});
    net.paused = {guest};
    uint32_t heard = host->members[1].last_heard;
    // Runs until the member disappears, with a bound so that a missing timeout fails the test and
    // does not hang it.
    for (int i = 0; i < 400 && host->member_count == 2; ++i) net.tick();
    EXPECT_EQ(host->member_count, 1);
    EXPECT_EQ(host->tick - heard, 181u);

    // A silent host: the lock-step guest gives up with "HOST GONE".
    lan_context* g2 = net.open_lockstep("G2", 1, 2);
    // The host has to run again before g2 can join, and is paused once more below to become the
    // silent side.
    net.paused = {};
    lan_room_entry he = lan_room_at(own_address(host));
    lan_join_room(g2, &he);
    net.tick(2);
    ASSERT_EQ(lan_state(g2), lan_in_room);
    net.paused = {host};
    // Member 0 is the host, so this is the tick at which g2 last heard from it.
    heard = g2->members[0].last_heard;
    for (int i = 0; i < 400 && lan_state(g2) != lan_idle; ++i) net.tick();
    EXPECT_EQ(g2->tick - heard, 181u);
    EXPECT_STREQ(lan_take_message(g2), "HOST GONE");
}

TEST(lan_room, ticks_wrap_without_harm)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* guest = net.open_blob("G");
    // The counters start 16 and 8 ticks before the wrap, so last_heard can be a huge number while
    // tick is already small. Unsigned subtraction still gives the right age: heard at 0xFFFFFFFA
    // and now at 4 is 10 ticks. Comparing the two values directly would break here.
    host->tick = 0xFFFFFFF0u;
    guest->tick = 0xFFFFFFF8u;
    net.gather(host, {guest});
    net.tick(40);  // both counters pass 2^32
    EXPECT_EQ(host->member_count, 2);
    EXPECT_EQ(lan_state(guest), lan_in_room);
    EXPECT_EQ(members_of(host)[1].heard, 1);
}

TEST(lan_room, probes_are_answered_only_from_the_lan_and_16_per_window)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_create_room(host);
    raw_socket prober;  // on 127.0.0.1, which counts as the local network
    // The room id is 0 because a searcher does not know any room yet.
    auto probe = header(host->config, lan_kind_search_probe, 0x5151, 0);
    deliver(host, probe, lan_make_address(0x08080808, 19794), lan_from_room);  // public: never answered
    // 17 probes follow the public one and 16 answers are expected, so the ignored probe must not
    // have used up a place in the window.
    for (int i = 0; i < 17; ++i) deliver(host, probe, prober.address(), lan_from_room);
    deliver(host, probe, prober.address(), lan_from_own);  // not the room socket
    auto answers = prober.receive_all();
    ASSERT_EQ(answers.size(), 16u);  // the seventeenth is not answered
    EXPECT_EQ(answers[0][6], lan_kind_advertisement);
    // The tick is moved by hand, with no net.tick(), so the one answer counted below comes from
    // the probe alone and not from the host's timers.
    host->tick += 60;  // a new window
    deliver(host, probe, prober.address(), lan_from_room);
    EXPECT_EQ(prober.receive_all().size(), 1u);
}

TEST(lan_room, host_handover_in_mode_1)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* a = net.open_blob("A", 2);
    lan_context* b = net.open_blob("B");
    net.gather(host, {a, b});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    uint8_t blob[4] = {1, 2, 3, 4};
    // Thirty rounds of blobs let the two guests hear each other directly, since they must carry on
    // without the host.
    for (int i = 0; i < 30; ++i) {
        for (lan_context* c : {host, a, b}) lan_send_blob(c, blob, sizeof blob);
        net.tick();
    }
    // Read before the host leaves, because its own context no longer belongs to the room
    // afterwards.
    uint32_t room = host->room_id;
    lan_leave(host);
    net.tick();  // the leave is read
    net.tick();  // and the room handed over
    // The next member in roster order takes over. It keeps the room id and goes on playing, so b
    // needs no new join.
    EXPECT_TRUE(lan_is_host(a));
    EXPECT_EQ(a->room_id, room);
    EXPECT_EQ(lan_state(a), lan_playing);
    EXPECT_EQ(b->host_address, own_address(a));
    net.tick(60);
    ASSERT_EQ(b->member_count, 2);
    EXPECT_EQ(b->members[0].id, a->own_id);
    // With the old host gone, a's two players take 0 and 1 and b moves from 3 to 2.
    EXPECT_EQ(b->members[1].first_player, 2);
    EXPECT_EQ(lan_state(b), lan_playing);
    // Where the lock-step guest gets HOST GONE, a mode 1 guest plays on and is told nothing.
    EXPECT_EQ(lan_take_message(b), nullptr);
    // The new host's room is found under the old id.
    lan_context* s = net.open_blob("S");
    lan_find_rooms(s);
    net.tick();
    auto rooms = rooms_of(s);
    ASSERT_EQ(rooms.size(), 1u);
    // The id is still that of the machine that left, so a room id need not equal its present
    // host's own id.
    EXPECT_EQ(rooms[0].room_id, room);
    // A silent host is handed over too, after 180 ticks.
    net.paused = {a};
    // 181 ticks are one more than the silence allowed. b is the last machine left, so it becomes
    // the host of a room with itself as the single member.
    net.tick(181);
    EXPECT_TRUE(lan_is_host(b));
    EXPECT_EQ(b->member_count, 1);
}

TEST(lan_room, a_roster_without_this_machine_leaves_it_out)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* guest = net.open_blob("G");
    net.gather(host, {guest});
    // A roster written by hand with the host's id, the right room id and, below, the host's
    // address, so the guest has no reason to refuse it. It has one entry, the host's, and the
    // guest must conclude from its own absence that it is out.
    auto d = header(host->config, lan_kind_roster, host->own_id, host->room_id);
    put_u16(d, 9);
    put_u8(d, 1);
    put_u32(d, host->own_id);
    put_name(d, "H");
    put_u8(d, 1);
    put_u8(d, 0);
    put_u32(d, 0);
    put_u16(d, 0);
    put_u8(d, 0);
    deliver(guest, d, own_address(host));
    EXPECT_EQ(lan_state(guest), lan_idle);
    EXPECT_STREQ(lan_take_message(guest), "LEFT OUT");
}
