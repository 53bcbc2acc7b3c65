// The start and its resend, mode 1's shared blobs with address
// confirmation, and mode 0's input lock-step.

#include "lan_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lan_test;

namespace {

// Copies what c holds for that peer number into a vector. An empty vector stands both for a peer
// whose blob is empty and for a number with no peer, so a test that expects data must check the
// size before it reads the first byte.
std::vector<uint8_t> take_blob(const lan_context* c, int peer)
{
    uint8_t out[lan_max_blob];
    size_t n = lan_take_blob(c, peer, out);
    return {out, out + n};
}

// Sends the same bytes once from each context and does not tick. The caller has to run net.tick()
// afterwards, or nobody reads what was sent.
void send_all(const std::vector<lan_context*>& cs, const std::vector<uint8_t>& blob)
{
    for (lan_context* c : cs) lan_send_blob(c, blob.data(), blob.size());
}

}  // namespace

TEST(lan_start, mode_1_start_is_taken_once_and_acknowledged)
{
    lan_net net;
    lan_context* host = net.open_blob("H", 1);
    lan_context* a = net.open_blob("A", 2);
    lan_context* b = net.open_blob("B", 1);
    net.gather(host, {a, b});
    // The zero in the middle matters: settings handled as a string would be cut after one byte,
    // and both the length check and the memcmp below would catch that.
    const uint8_t settings[3] = {1, 0, 2};
    EXPECT_EQ(lan_start(a, settings, 3), 0);  // only the host starts
    // The array has just 3 bytes while the length claims one more than the maximum, so the refusal
    // has to come before any byte is copied.
    EXPECT_EQ(lan_start(host, settings, lan_max_settings + 1), 0);
    ASSERT_EQ(lan_start(host, settings, 3), 1);
    net.tick();
    // The expected first player is the sum of the player counts of the members before it. The host
    // has 1 player and starts at 0, a has 2 and starts at 1, b starts at 1 + 2 = 3.
    struct want {
        lan_context* c;
        int32_t first;
    } wants[] = {{host, 0}, {a, 1}, {b, 3}};
    for (const want& w : wants) {
        ASSERT_EQ(lan_state(w.c), lan_playing);
        uint8_t got[lan_max_settings] = {};
        size_t length = 0;
        // Starts at -1 so that an output left unwritten cannot pass for the host's correct value
        // 0.
        int32_t first = -1;
        ASSERT_EQ(lan_take_start(w.c, got, &length, &first), 1);
        EXPECT_EQ(length, 3u);
        EXPECT_EQ(std::memcmp(got, settings, 3), 0);
        EXPECT_EQ(first, w.first);
        EXPECT_EQ(lan_take_start(w.c, got, &length, &first), 0);  // once
        lan_roster_entry peers[4];
        // Asked on each of the three machines, so it also checks that they agree on the member
        // order: entry 2 is b everywhere, with first player 3.
        ASSERT_EQ(lan_relay_members(w.c, peers), 3);
        EXPECT_EQ(peers[2].first_player, 3);
    }
    // The guests' acknowledgements (empty blobs) stop the resend.
    net.tick();
    // A peer's generation is the one last heard from it. The first tick brought the start to the
    // guests, the second brings their answers back, and equality with the host's own generation is
    // how the host knows that a peer has started. Entry 0 is the host itself and must match as
    // well.
    for (int i = 0; i < host->peer_count; ++i) EXPECT_EQ(host->peers[i].generation, host->generation);
}

TEST(lan_start, a_lost_start_is_resent_until_the_blob_comes)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* guest = net.open_blob("G");
    net.gather(host, {guest});
    // Set after gather, so joining is not disturbed. The loss applies to what the host sends; the
    // guest's datagrams still arrive.
    host->config.loss_percent = 100;  // every outgoing datagram of the host is lost
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick(3);
    EXPECT_EQ(lan_state(guest), lan_in_room);
    // At least four datagrams must have been dropped over the start call and three ticks, so a
    // start that is sent once and then forgotten fails here.
    EXPECT_GT(host->counters.dropped_by_loss, 3u);
    host->config.loss_percent = 0;
    net.tick();  // the next resend arrives
    EXPECT_EQ(lan_state(guest), lan_playing);
    net.tick();
    EXPECT_EQ(host->peers[1].generation, host->generation);

    // Half of everything lost both ways: the start still gets through.
    lan_context* h2 = net.open_blob("H2");
    lan_context* g2 = net.open_blob("G2");
    // The first host of this net still has its room on the shared room port, so the second one
    // gets a port of its own. This has to happen before gather creates the room.
    h2->config.room_port = net.reserve_port();
    net.gather(h2, {g2});
    h2->config.loss_percent = 50;
    g2->config.loss_percent = 50;
    ASSERT_EQ(lan_start(h2, nullptr, 0), 1);
    // Ends as soon as the host has heard the new generation from the guest, which needs the start
    // and its answer to get through. With half lost each way a round trip succeeds one time in
    // four, so if each tick makes one attempt, 60 failures in a row have a chance of about 3 in
    // 100 million.
    for (int i = 0; i < 60 && h2->peers[1].generation != h2->generation; ++i) net.tick();
    EXPECT_EQ(lan_state(g2), lan_playing);
    EXPECT_EQ(h2->peers[1].generation, h2->generation);
}

TEST(lan_blobs, every_machine_reads_every_other_machines_latest_blob)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* a = net.open_blob("A");
    lan_context* b = net.open_blob("B");
    net.gather(host, {a, b});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick();
    std::vector<lan_context*> all{host, a, b};
    for (int frame = 0; frame < 20; ++frame) {
        for (size_t i = 0; i < all.size(); ++i) {
            // The fill byte names both frame and sender. The sender index stays below 4, so no two
            // blobs of the run share a value: frame 19 gives 76, 77 and 78. A blob left from an
            // earlier frame or stored under the wrong peer therefore shows at once.
            std::vector<uint8_t> blob(490, static_cast<uint8_t>(frame * 4 + i));
            lan_send_blob(all[i], blob.data(), blob.size());
        }
        net.tick();
    }
    for (size_t me = 0; me < all.size(); ++me)
        for (size_t p = 0; p < all.size(); ++p) {
            if (p == me) continue;
            auto blob = take_blob(all[me], static_cast<int>(p));
            ASSERT_EQ(blob.size(), 490u) << me << " reads " << p;
            // Expects the blob of the last frame, 19. Earlier ones were never taken and must have
            // been overwritten, not queued.
            EXPECT_EQ(blob[0], static_cast<uint8_t>(19 * 4 + p));
            EXPECT_EQ(all[me]->peers[p].address_confirmed, 1);
        }
    // The null name is allowed when the caller just wants to know whether anybody is being waited
    // for.
    EXPECT_FALSE(lan_waiting_for(a, nullptr));
    EXPECT_EQ(take_blob(a, 3).size(), 0u);  // no such peer
}

TEST(lan_blobs, an_empty_blob_refreshes_without_replacing)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* guest = net.open_blob("G");
    net.gather(host, {guest});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick();
    std::vector<uint8_t> blob{9, 8, 7};
    lan_send_blob(guest, blob.data(), blob.size());
    net.tick();
    ASSERT_EQ(take_blob(host, 1), blob);
    // Thirty ticks without a new blob from the guest, so the checks below show that age alone does
    // not clear a stored blob.
    net.tick(30);
    lan_set_status(guest, 5);
    // Null with length 0 is the empty blob. It still carries the status byte and counts as a sign
    // of life, but the receiver keeps the data it already has.
    lan_send_blob(guest, nullptr, 0);
    // Reads the waiting datagrams directly instead of through net.tick(), so last_heard can be
    // compared with the host's present tick.
    lan_drain(host);
    EXPECT_EQ(take_blob(host, 1), blob);
    EXPECT_EQ(host->peers[1].status, 5);
    EXPECT_EQ(host->peers[1].last_heard, host->tick);
    // Sending replaces the sender's own copy even with nothing, so sender and receivers differ
    // here: the guest's entry for itself is empty while the host still has 9, 8, 7.
    EXPECT_EQ(take_blob(guest, 1).size(), 0u);  // its own stored blob is emptied
}

TEST(lan_blobs, address_confirmation)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* a = net.open_blob("A");
    lan_context* b = net.open_blob("B");
    net.gather(host, {a, b});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick();
    for (int i = 0; i < 3; ++i) {
        send_all({host, a, b}, {7});
        net.tick();
    }
    // The index is looked up by id because it is a's numbering of its peers that counts here.
    int pb = lan_find_peer(a, b->own_id);
    ASSERT_GE(pb, 0);
    // A reference into a's table, not a copy: the changes below steer how a judges the next
    // datagram, and what deliver changes can be read back through it.
    lan_peer& p = a->peers[pb];  // b, as a sees it
    ASSERT_EQ(p.address_confirmed, 1);
    uint16_t port = lan_address_port(p.address);
    // Builds a one-byte blob datagram as b would send it. The generation is read from a at each
    // call, so the result belongs to the current game unless the test alters it afterwards.
    auto blob = [&](uint8_t byte) {
        auto d = header(a->config, lan_kind_blob, b->own_id, a->room_id);
        put_u8(d, a->generation);
        put_u8(d, 0);
        put_u16(d, 1);
        put_u8(d, byte);
        return d;
    };
    // As if b's confirmed address were the machine's network address: a
    // blob through loopback with the same port is still b's.
    p.address = lan_make_address(0x0A000005, port);
    // The address differs from the stored one and the port is the same. The blob is accepted and
    // the stored address moves to the one really heard, so later sends go there.
    deliver(a, blob(1), loopback(port));
    EXPECT_EQ(take_blob(a, pb), std::vector<uint8_t>{1});
    EXPECT_EQ(p.address, loopback(port));
    // Another port is another machine.
    uint64_t refused = a->counters.refused;
    deliver(a, blob(2), loopback(static_cast<uint16_t>(port + 1)));
    EXPECT_EQ(take_blob(a, pb), std::vector<uint8_t>{1});
    EXPECT_GT(a->counters.refused, refused);
    // A blob of an old generation, or from a peer flagged gone, is dropped.
    auto old = blob(3);
    // Byte 15 is the generation, the first byte after the header. The cast lets the subtraction
    // wrap, so generation 0 has 255 as its predecessor.
    old[15] = static_cast<uint8_t>(a->generation - 1);
    deliver(a, old, loopback(port));
    EXPECT_EQ(take_blob(a, pb), std::vector<uint8_t>{1});
    // Sender, port and generation are right this time, so the flag alone has to make a drop the
    // blob. Byte 1 from the first delivery is still what a reads.
    p.gone = 1;
    deliver(a, blob(4), loopback(port));
    EXPECT_EQ(take_blob(a, pb), std::vector<uint8_t>{1});
}

TEST(lan_blobs, roster_addresses_get_only_a_probe_until_heard)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* a = net.open_blob("A");
    lan_context* b = net.open_blob("B");
    net.gather(host, {a, b});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick();
    // The host's roster points a's idea of b at a test socket.
    raw_socket elsewhere;
    int pb = lan_find_peer(a, b->own_id);
    ASSERT_GE(pb, 0);
    // All three fields have to change together: the address is then known but was never heard
    // from, which is the state a roster leaves behind.
    a->peers[pb].address = elsewhere.address();
    a->peers[pb].address_confirmed = 0;
    a->peers[pb].address_heard = 0;
    // 300 bytes make a real blob easy to tell from the probe, whose size is the header plus 4
    // bytes.
    std::vector<uint8_t> blob(300, 0x55);
    net.paused = {b, host};  // no roster comes to put b's address back
    for (int i = 0; i < 30; ++i) {
        lan_send_blob(a, blob.data(), blob.size());
        net.tick();
    }
    auto got = elsewhere.receive_all();
    ASSERT_EQ(got.size(), 3u);  // one empty blob every 10 ticks, never the blob itself
    for (const auto& d : got) EXPECT_EQ(d.size(), lan_header_size + 4);
}

TEST(lan_blobs, restart_takes_members_that_joined_meanwhile)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* a = net.open_blob("A");
    net.gather(host, {a});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick();
    lan_context* late = net.open_blob("LATE", 2);
    lan_room_entry e = lan_room_at(own_address(host));
    lan_join_room(late, &e);
    net.tick(2);
    // The newcomer missed the running start, so it waits in the room while the others play. The
    // next start takes it along.
    ASSERT_EQ(lan_state(late), lan_in_room);
    uint8_t gen = host->generation;
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);  // while playing, mode 1 may start again
    net.tick();
    // The generation is one byte, so the expected value is cast as well: after 255 comes 0.
    EXPECT_EQ(host->generation, static_cast<uint8_t>(gen + 1));
    EXPECT_EQ(lan_state(late), lan_playing);
    int32_t first = -1;
    // Settings and length may be null when the caller wants just the first player. Host and A have
    // one player each, so the late machine begins at 2.
    ASSERT_EQ(lan_take_start(late, nullptr, nullptr, &first), 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(a->generation, host->generation);
    EXPECT_EQ(late->peer_count, 3);
}

TEST(lan_blobs, waiting_for_names_a_peer_after_21_silent_ticks_gone_after_181)
{
    lan_net net;
    lan_context* host = net.open_blob("H");
    lan_context* guest = net.open_blob("SLOW");
    net.gather(host, {guest});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick();
    // One last empty blob gives the silence a known beginning; last_heard is read after the tick
    // that delivers it.
    lan_send_blob(guest, nullptr, 0);
    net.tick();
    uint32_t heard = host->peers[1].last_heard;
    net.paused = {guest};
    while (host->tick - heard < 20) net.tick();
    // The loop stops at exactly 20 ticks of silence, the last value that is still tolerated. The
    // single tick that follows makes it 21.
    EXPECT_FALSE(lan_waiting_for(host, nullptr));
    net.tick();
    char name[lan_name_size];
    ASSERT_TRUE(lan_waiting_for(host, name));
    EXPECT_STREQ(name, "SLOW");
    while (host->tick - heard < 180) net.tick();
    EXPECT_EQ(host->peers[1].gone, 0);
    net.tick();
    EXPECT_EQ(host->peers[1].gone, 1);
    // A peer flagged gone is no longer waited for, otherwise the game would hang on it for good.
    EXPECT_FALSE(lan_waiting_for(host, name));
}

// --- mode 0 ---------------------------------------------------------------

TEST(lan_lockstep, input_delay_3_starts_with_three_empty_frames)
{
    lan_net net;
    lan_context* host = net.open_lockstep("H", 1, 3);
    lan_create_room(host);
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    EXPECT_EQ(lan_start(host, nullptr, 0), 0);  // mode 0 does not start again
    uint8_t in[2] = {0x11, 0x22};
    EXPECT_TRUE(lan_send_inputs(host, in));   // frame 3, after the three empty ones
    EXPECT_FALSE(lan_send_inputs(host, in));  // frame 4: more than 3 ahead of nothing taken
    // A frame has room for four players of 2 bytes each, even when one player is present. Absent
    // players read as zero.
    uint8_t out[8];
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(lan_take_inputs(host, out), 1) << f;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0));
        EXPECT_TRUE(lan_send_inputs(host, in));  // each frame taken allows one more
    }
    ASSERT_EQ(lan_take_inputs(host, out), 1);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1], 0x22);
    EXPECT_EQ(lan_frames_taken(host), 4u);
}

TEST(lan_lockstep, every_machine_takes_the_same_frames)
{
    lan_net net;
    lan_context* host = net.open_lockstep("H", 1, 2);
    lan_context* a = net.open_lockstep("A", 2, 2);
    lan_context* b = net.open_lockstep("B", 1, 2);
    net.gather(host, {a, b});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick(2);
    std::vector<lan_context*> all{host, a, b};
    for (lan_context* c : all) ASSERT_EQ(lan_take_start(c, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(a->own_first_player, 1);
    EXPECT_EQ(b->own_first_player, 3);
    std::vector<std::vector<uint8_t>> taken[3];
    for (int step = 0; step < 200; ++step) {
        for (size_t i = 0; i < all.size(); ++i) {
            uint8_t in[8];
            for (int p = 0; p < 4; ++p) {
                // The first byte is the step. The second names the source: the high digit is the
                // machine plus one, the low digit its local player. Each machine fills four cells
                // although it owns one or two, so a cell taken from beyond its own players would
                // show.
                in[p * 2] = static_cast<uint8_t>(step);
                in[p * 2 + 1] = static_cast<uint8_t>(0x10 * (i + 1) + p);
            }
            // The result is ignored on purpose: a refused send just skips that step's input. The
            // checks therefore compare the machines with each other and never tie a frame to a
            // step number.
            lan_send_inputs(all[i], in);
        }
        net.tick();
        for (size_t i = 0; i < all.size(); ++i) {
            uint8_t out[8];
            while (lan_take_inputs(all[i], out)) taken[i].emplace_back(out, out + 8);
        }
    }
    ASSERT_GT(taken[0].size(), 150u);
    for (int i = 1; i < 3; ++i) {
        // The machines need not have taken equally many frames when the loop ends, so just the
        // part that both have is compared.
        size_t n = std::min(taken[0].size(), taken[i].size());
        ASSERT_GT(n, 150u);
        for (size_t f = 0; f < n; ++f) ASSERT_EQ(taken[i][f], taken[0][f]) << "machine " << i << " frame " << f;
    }
    // Frame 10: the cells are the host's player, a's two players, b's player.
    const auto& f10 = taken[0][10];
    EXPECT_EQ(f10[1], 0x10);
    EXPECT_EQ(f10[3], 0x20);
    EXPECT_EQ(f10[5], 0x21);
    EXPECT_EQ(f10[7], 0x30);
    EXPECT_EQ(lan_take_message(host), nullptr);
}

TEST(lan_lockstep, a_member_far_behind_gets_the_16_frames_from_32_back)
{
    lan_net net;
    lan_context* host = net.open_lockstep("H", 1, 2);
    lan_context* guest = net.open_lockstep("G", 1, 2);
    net.gather(host, {guest});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    raw_socket spy;
    // No tick has run since the start, so the guest has not answered it. Address and generation
    // are set by hand, as if the member had acknowledged the start and lived at the spy socket.
    host->members[1].address = spy.address();
    host->members[1].generation = host->generation;
    // The first frame is the acknowledged one, but no more than 32 before the next confirmed. With
    // 100 confirmed, 10 becomes 100 - 32 = 68, while 68 and 95 stay. The count is what remains up
    // to 100, at most 16: 32 is cut to 16, 5 stays 5. With nothing left, a datagram with no frames
    // still goes out.
    struct row {
        uint32_t acked, confirmed, first, count;
    } rows[] = {
        {10, 100, 68, 16},  // more than 32 behind
        {68, 100, 68, 16},  // 32 behind exactly: from its own frame, at most 16
        {95, 100, 95, 5},
        {100, 100, 100, 0},
    };
    for (const row& r : rows) {
        host->members[1].acked_frame = r.acked;
        host->next_confirmed_frame = r.confirmed;
        lan_send_frames(host, 1);
        auto got = spy.receive_all();
        ASSERT_EQ(got.size(), 1u);
        lan_frames_payload f;
        ASSERT_TRUE(lan_parse_frames(got[0].data(), got[0].size(), 2, &f));
        EXPECT_EQ(f.first_frame, r.first) << r.acked;
        EXPECT_EQ(f.frame_count, r.count) << r.acked;
    }
}

// A host and one guest in a started lock-step game, both sending the same
// inputs every step and taking every frame that is ready.
struct lockstep_pair {
    lockstep_pair()
    {
        net.gather(host, {guest});
        // Kept in a field because a fatal gtest assertion cannot be used in a constructor. Each
        // test asserts it before going on.
        started = lan_start(host, nullptr, 0) == 1;
        net.tick(2);
    }
    void run(int steps)
    {
        uint8_t in[2] = {1, 2}, out[8];
        for (int i = 0; i < steps; ++i) {
            lan_send_inputs(host, in);
            lan_send_inputs(guest, in);
            net.tick();
            // Frames are drained after each step, because an untaken frame counts against the send
            // limit and the next inputs would be refused.
            while (lan_take_inputs(host, out)) {}
            while (lan_take_inputs(guest, out)) {}
        }
    }
    // The order of these fields matters: members are initialised as declared and before the
    // constructor body, and the two contexts are opened through net.
    lan_net net;
    lan_context* host = net.open_lockstep("H", 1, 2);
    lan_context* guest = net.open_lockstep("G", 1, 2);
    bool started = false;
};

TEST(lan_lockstep, one_hash_mismatch_is_out_of_step_once_everywhere)
{
    lockstep_pair pair;
    ASSERT_TRUE(pair.started);
    lan_context* host = pair.host;
    lan_context* guest = pair.guest;
    auto run = [&](int steps) { pair.run(steps); };
    run(10);
    lan_check_step(host, 5, 0xAAAA);
    lan_check_step(guest, 5, 0xAAAA);  // the same: nothing
    run(3);
    EXPECT_EQ(host->out_of_step, 0);
    lan_check_step(guest, 6, 0xBBBB);  // the guest's report comes first
    // The guest's hash travels with its next inputs, so steps have to run before the host can have
    // it. The host then compares within its own call, and its flag is up without another tick.
    run(2);
    lan_check_step(host, 6, 0xCCCC);
    EXPECT_EQ(host->out_of_step, 1);
    EXPECT_STREQ(lan_take_message(host), "OUT OF STEP");
    lan_check_step(guest, 7, 0xDDDD);
    run(2);
    lan_check_step(host, 7, 0xEEEE);  // a second mismatch: no second word
    run(3);
    EXPECT_EQ(lan_take_message(host), nullptr);
    EXPECT_EQ(guest->out_of_step, 1);
    EXPECT_STREQ(lan_take_message(guest), "OUT OF STEP");
    EXPECT_EQ(lan_take_message(guest), nullptr);
}

TEST(lan_lockstep, a_differing_hash_is_out_of_step_whichever_side_reports_first)
{
    // Each order gets a fresh pair, because out_of_step stays set once it has been raised.
    for (const bool host_first : {true, false}) {
        SCOPED_TRACE(host_first ? "the host reports first" : "the guest reports first");
        lockstep_pair pair;
        ASSERT_TRUE(pair.started);
        lan_context* host = pair.host;
        lan_context* guest = pair.guest;
        auto run = [&](int steps) { pair.run(steps); };
        run(8);
        if (host_first) {
            lan_check_step(host, 4, 0x1111);
            run(2);
            lan_check_step(guest, 4, 0x2222);  // arrives with the guest's next inputs
        } else {
            lan_check_step(guest, 4, 0x2222);
            run(2);
            lan_check_step(host, 4, 0x1111);
        }
        run(3);
        EXPECT_EQ(host->out_of_step, 1);
        EXPECT_STREQ(lan_take_message(host), "OUT OF STEP");
        EXPECT_EQ(guest->out_of_step, 1) << "the frames datagram carries it";
        EXPECT_STREQ(lan_take_message(guest), "OUT OF STEP");
    }
}

TEST(lan_lockstep, a_silent_guest_is_the_one_waited_for_then_gone)
{
    lan_net net;
    lan_context* host = net.open_lockstep("H", 1, 2);
    lan_context* guest = net.open_lockstep("QUIET", 1, 2);
    net.gather(host, {guest});
    ASSERT_EQ(lan_start(host, nullptr, 0), 1);
    net.tick(2);
    net.paused = {guest};
    uint8_t in[2] = {}, out[8];
    int taken = 0;
    for (int i = 0; i < 30; ++i) {
        lan_send_inputs(host, in);
        net.tick();
        while (lan_take_inputs(host, out)) ++taken;
    }
    // With input delay 2, frames 0 and 1 are empty and need nobody's input. Frame 2 needs the
    // guest's.
    EXPECT_EQ(taken, 2);  // the delay's empty frames, then nothing without the guest
    char name[lan_name_size];
    ASSERT_TRUE(lan_waiting_for(host, name));
    EXPECT_STREQ(name, "QUIET");
    // After 180 silent ticks it is flagged gone (not removed) and the game goes on.
    uint32_t heard = host->members[1].last_heard;
    // The bound of 400 ticks ends the test with a failure if the flag never comes up.
    while (host->members[1].gone == 0 && host->tick - heard < 400) {
        lan_send_inputs(host, in);
        net.tick();
        while (lan_take_inputs(host, out)) ++taken;
    }
    EXPECT_EQ(host->tick - heard, 181u);
    // The member keeps its place, so the player numbers of a running game do not shift.
    EXPECT_EQ(host->member_count, 2);
    int before = taken;
    for (int i = 0; i < 30; ++i) {
        lan_send_inputs(host, in);
        net.tick();
        while (lan_take_inputs(host, out)) ++taken;
    }
    // Thirty steps must give nearly thirty frames; one is allowed for the edge of the window.
    EXPECT_GE(taken - before, 29);
    EXPECT_FALSE(lan_waiting_for(host, name));
}
