// The link board: its self-driven step with one peer, the group exchange
// and the relay, on link RAM written through the main CPU's bus.

#include "board_fixture.h"
#include "core/link/link.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

using namespace board_test;
using link = corvin::link;
using frame = link::frame;

// The link RAM starts here in the main CPU's address space. Byte n of link_ram is reached at
// link_base + n, so game_setup() can write through the bus and the checks can read link_ram
// directly.
constexpr uint32_t link_base = 0xB00000;
constexpr uint32_t link_control = 0xB01000;
constexpr uint32_t link_status = 0xB01002;

// A record of 452 bytes that tells the cabinets apart.
uint8_t record_byte(uint8_t owner, std::size_t i) { return uint8_t(owner * 37 + i * 3); }

// What a game does: enable the link and fill in its mode, master bytes and
// record, all through the bus.
void game_setup(corvin& b, uint8_t mode, uint8_t owner, bool record = true)
{
    // Besides enabling the link, a write here restarts the exchange status and lifts a failure, as
    // the link_registers test checks. A test that wants a disabled or offline link therefore sets
    // those flags after game_setup().
    b.write8(link_control, 1);
    b.write8(link_base + link::mode_byte, mode);
    b.write8(link_base + link::record_flag_byte, record ? 1 : 0);
    // An exchange zeroes this byte. Starting from a non-zero value lets a test tell an exchange
    // that cleared it from a step that left it alone.
    b.write8(link_base + link::cleared_byte, 0xEE);
    // Owner 1 writes 16, 17, 18 and so on, owner 2 writes 32, 33, 34, so a copied block shows
    // whose it was.
    for (std::size_t i = 0; i < link::master_bytes_count; ++i)
        b.write8(uint32_t(link_base + link::master_bytes_first + i), uint8_t(owner * 16 + i));
    // The record is written whatever the flag says, so a case with the flag off shows that the
    // flag, not the content, decides whether the record is passed on.
    for (std::size_t i = 0; i < link::record_size; ++i)
        b.write8(uint32_t(link_base + link::record_offset + i), record_byte(owner, i));
}

// Places count from 0 and lie back to back, so place 2 starts at records_offset + 2 * record_size.
// The patterns of two owners differ in each byte: owner 1 begins 37, 40, 43 and owner 2 begins 74,
// 77, 80.
bool holds_record(const frame& ram, int place, uint8_t owner)
{
    for (std::size_t i = 0; i < link::record_size; ++i)
        if (ram[link::records_offset + link::record_size * place + i] != record_byte(owner, i))
            return false;
    return true;
}

// Link RAM starts zeroed, so an untouched place reads as zeros. A stored record can't pass for an
// empty one here, since owner 1's already begins with 37.
bool place_is_empty(const frame& ram, int place)
{
    for (std::size_t i = 0; i < link::record_size; ++i)
        if (ram[link::records_offset + link::record_size * place + i] != 0)
            return false;
    return true;
}

// Both sides wrap to eight bits in the same way, so the comparison matches what game_setup() wrote
// for that owner.
bool holds_master_bytes(const frame& ram, uint8_t owner)
{
    for (std::size_t i = 0; i < link::master_bytes_count; ++i)
        if (ram[link::master_bytes_first + i] != uint8_t(owner * 16 + i))
            return false;
    return true;
}

// The board owns the link, and l is a plain pointer to it that is valid as long as link_board
// isn't replaced.
struct linked_board {
    std::unique_ptr<corvin> board;
    link* l;
    linked_board()
    {
        board = make_board();
        // An empty hook leaves the board idle, so the link RAM changes through the test and the
        // link alone.
        board->run_hook = [](int) {};
        board->link_board = std::make_unique<link>();
        l = board->link_board.get();
    }
};

// ---------------------------------------------------------------------------
// Self-driven step with one peer
// ---------------------------------------------------------------------------

struct step_case {
    // The expected status is given as a raw number: 1 after an exchange, 255 for a failed link,
    // 0x77 when the step must not touch the byte.
    const char* name;
    bool enabled;
    bool offline;
    uint8_t own_mode;
    std::optional<uint8_t> peer_mode;  // none: no transport call expected
    bool transport_ok;
    bool own_record;
    bool peer_record;
    // Expected:
    uint8_t status;
    bool exchanged;
    // This is the offline flag after the step, so it is also true for the case that starts
    // offline.
    bool went_offline;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// step_case. Failures then show the case name instead of raw bytes.
void PrintTo(const step_case& c, std::ostream* os) { *os << c.name; }

class link_step : public ::testing::TestWithParam<step_case> {};

// Cabinet 1 is a real board prepared through the bus, and the transport lambda plays the peer as
// owner 2. One step() runs, then the link RAM, the flags, the number of transport calls and the
// text on stderr are compared with the case.
TEST_P(link_step, status_records_and_failure)
{
    const step_case& c = GetParam();
    linked_board lb;
    corvin& b = *lb.board;
    game_setup(b, c.own_mode, 1, c.own_record);
    // These two come after game_setup(), because its write to the enable register would turn the
    // link on and clear a failure.
    lb.l->enabled = c.enabled;
    lb.l->offline = c.offline;
    lb.l->link_ram[link::status_byte] = 0x77;  // marks "untouched"

    int calls = 0;
    uint8_t status_seen = 0;
    // The transport receives this cabinet's page and fills in the peer's. It also notes the status
    // byte at that moment, which the step has to set to "waiting" before the call.
    lb.l->transport = [&](const uint8_t* own, uint8_t* peer) {
        ++calls;
        status_seen = own[link::status_byte];
        for (std::size_t i = 0; i < link::ram_size; ++i)
            EXPECT_EQ(peer[i], 0) << "the peer page starts zeroed";
        // The fallback matters only if the transport is called in a case that expects no call, and
        // the count of calls then fails the test.
        peer[link::mode_byte] = c.peer_mode.value_or(0);
        peer[link::record_flag_byte] = c.peer_record ? 1 : 0;
        for (std::size_t i = 0; i < link::master_bytes_count; ++i)
            peer[link::master_bytes_first + i] = uint8_t(2 * 16 + i);
        for (std::size_t i = 0; i < link::record_size; ++i)
            peer[link::record_offset + i] = record_byte(2, i);
        return c.transport_ok;
    };

    ::testing::internal::CaptureStderr();
    lb.l->step();
    const std::string err = ::testing::internal::GetCapturedStderr();

    const frame& ram = lb.l->link_ram;
    EXPECT_EQ(calls, c.peer_mode ? 1 : 0);
    EXPECT_EQ(ram[link::status_byte], c.status);
    EXPECT_EQ(lb.l->exchanged, c.exchanged);
    EXPECT_EQ(lb.l->offline, c.went_offline);
    if (c.peer_mode) {
        EXPECT_EQ(status_seen, link::status_waiting) << "no exchange had happened before this one";
    }

    // The modes of a proper pair add up to 3: master 1 expects slave 2, slave 2 expects master 1.
    // With two masters the step expects 3 - 1 = 2 and receives 1. A transport that fails is not a
    // mismatch and prints nothing.
    const bool mismatch = c.peer_mode && c.transport_ok && *c.peer_mode != 3 - c.own_mode;
    EXPECT_EQ(err.empty(), !mismatch) << err;
    if (mismatch) {
        EXPECT_EQ(err, "Corvin link: expected cabinet mode " + std::to_string(3 - c.own_mode) + ", received " +
                           std::to_string(*c.peer_mode) + "\n");
    }

    // Without an exchange nothing but the status byte may have changed: both places are still zero
    // and the marker 0xEE still stands.
    if (!c.exchanged) {
        EXPECT_EQ(lb.l->exchanges, 0u);
        EXPECT_TRUE(place_is_empty(ram, 0) && place_is_empty(ram, 1));
        EXPECT_EQ(ram[link::cleared_byte], 0xEE);
        return;
    }
    // The master's record goes to place 0 and the slave's to place 1. For own mode 2 that gives
    // own place 1 and peer place 0.
    const int own_place = c.own_mode - 1;
    const int peer_place = 2 - c.own_mode;
    EXPECT_EQ(ram[link::cabinet_byte], c.own_mode);
    EXPECT_EQ(ram[link::count_byte], 2);
    EXPECT_EQ(ram[link::cleared_byte], 0);
    EXPECT_EQ(lb.l->exchanges, 1u);
    // Comparing with the flag covers both directions: the record must be there if it was announced
    // and must not be there otherwise. The next line adds that a place without a record stays
    // zero.
    EXPECT_EQ(holds_record(ram, own_place, 1), c.own_record);
    EXPECT_EQ(c.own_record || place_is_empty(ram, own_place), true);
    EXPECT_EQ(holds_record(ram, peer_place, 2), c.peer_record);
    EXPECT_EQ(c.peer_record || place_is_empty(ram, peer_place), true);
    // A slave takes the master's bytes 6-15; a master keeps its own.
    EXPECT_TRUE(holds_master_bytes(ram, c.own_mode == link::mode_slave ? 2 : 1));
}

// Modes 0 and 3 take no part in a self-driven step, so they leave the status at 0x77. A refused
// transport and a clash of modes both end in 255 and offline.
INSTANTIATE_TEST_SUITE_P(
    cases, link_step,
    ::testing::Values(
        //        name                      en     off    mode peer          ok     own    peer   status ex     offline
        step_case{"master_with_slave", true, false, 1, uint8_t(2), true, true, true, 1, true, false},
        step_case{"slave_with_master", true, false, 2, uint8_t(1), true, true, true, 1, true, false},
        step_case{"slave_without_records", true, false, 2, uint8_t(1), true, false, false, 1, true, false},
        step_case{"master_peer_without_record", true, false, 1, uint8_t(2), true, true, false, 1, true, false},
        step_case{"disabled_does_nothing", false, false, 1, std::nullopt, true, true, true, 0x77, false, false},
        step_case{"offline_reports_failure", true, true, 1, std::nullopt, true, true, true, 255, false, true},
        step_case{"relay_mode_does_nothing", true, false, 0, std::nullopt, true, true, true, 0x77, false, false},
        step_case{"mode_3_does_nothing", true, false, 3, std::nullopt, true, true, true, 0x77, false, false},
        step_case{"transport_failure", true, false, 1, uint8_t(2), false, true, true, 255, false, true},
        step_case{"two_masters", true, false, 1, uint8_t(1), true, true, true, 255, false, true},
        step_case{"two_slaves", true, false, 2, uint8_t(2), true, true, true, 255, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// No transport is assigned, so the step has nothing to call. It must end like a transport that
// returned false.
TEST(link_step, a_missing_transport_is_a_failed_link)
{
    linked_board lb;
    game_setup(*lb.board, link::mode_master, 1);
    lb.l->step();
    EXPECT_TRUE(lb.l->offline);
    EXPECT_EQ(lb.l->link_ram[link::status_byte], link::status_failed);
}

// The transport logs the line on which the board calls it, which gives one entry of 384 per frame.
TEST(link_step, the_board_steps_its_own_link_at_line_384_unless_the_owner_does)
{
    linked_board lb;
    corvin& b = *lb.board;
    game_setup(b, link::mode_master, 1);
    std::vector<int> lines;
    lb.l->transport = [&](const uint8_t*, uint8_t* peer) {
        lines.push_back(b.line);
        // The rest of the peer page stays zero, so this slave announces no record. The right mode
        // is enough for an exchange.
        peer[link::mode_byte] = link::mode_slave;
        return true;
    };
    b.run_frame();
    b.run_frame();
    EXPECT_EQ(lines, (std::vector<int>{384, 384}));
    EXPECT_EQ(lb.l->exchanges, 2u);
    EXPECT_EQ(lb.l->link_ram[link::status_byte], link::status_exchanged);

    // The step now belongs to whoever owns the link. The third frame must not call the transport,
    // so the log stays at two entries.
    b.link_external = true;
    b.run_frame();
    EXPECT_EQ(lines.size(), 2u);
}

TEST(link_registers, writing_the_enable_register_restarts_the_exchange_status)
{
    linked_board lb;
    corvin& b = *lb.board;
    game_setup(b, link::mode_master, 1);
    lb.l->transport = [](const uint8_t*, uint8_t* peer) {
        peer[link::mode_byte] = link::mode_slave;
        return true;
    };
    // Bit 7 of the status register is set while no exchange has happened and clear afterwards.
    EXPECT_EQ(b.read16(link_status) & 0x80, 0x80) << "no exchange yet";
    b.run_frame();
    EXPECT_EQ(b.read16(link_status) & 0x80, 0) << "exchanged";
    // A write to the status register doesn't disturb the state: 0xFF7F is all ones except bit 7,
    // which still says "exchanged".
    b.write8(link_status, 1);
    EXPECT_EQ(b.read16(link_status), 0xFF7F);

    // The register already held 1. The write itself restarts the status, not a change of value.
    b.write8(link_control, 1);
    EXPECT_EQ(b.read16(link_status) & 0x80, 0x80);
    EXPECT_EQ(lb.l->exchanges, 0u);
    // Before the next exchange the game sees "waiting": the last one is
    // forgotten.
    uint8_t seen = 0;
    lb.l->transport = [&](const uint8_t* own, uint8_t* peer) {
        seen = own[link::status_byte];
        peer[link::mode_byte] = link::mode_slave;
        return true;
    };
    b.run_frame();
    EXPECT_EQ(seen, link::status_waiting);
    EXPECT_EQ(b.read16(link_status) & 0x80, 0);

    // A failed link stays failed until the enable register is written.
    lb.l->transport = [](const uint8_t*, uint8_t*) { return false; };
    // One refused call takes the link offline. The transport installed next would succeed, yet the
    // following frame still reports the failure until the enable register is written.
    b.run_frame();
    lb.l->transport = [](const uint8_t*, uint8_t* peer) {
        peer[link::mode_byte] = link::mode_slave;
        return true;
    };
    b.run_frame();
    EXPECT_EQ(b.read8(link_base), link::status_failed);
    b.write8(link_control, 1);
    b.run_frame();
    EXPECT_EQ(b.read8(link_base), link::status_exchanged);
}

// ---------------------------------------------------------------------------
// Group exchange and relay refusals
// ---------------------------------------------------------------------------

std::vector<frame> frames_with_modes(std::initializer_list<uint8_t> modes)
{
    // Each page is value-initialised and so all zero apart from its mode byte.
    std::vector<frame> f;
    for (uint8_t m : modes) {
        f.emplace_back();
        f.back()[link::mode_byte] = m;
    }
    return f;
}

// The cabinet is an ID counted from 1, while modes[0] belongs to cabinet 1. own_mode is what the
// link's own RAM says, which may disagree with the group.
struct group_error_case {
    const char* name;
    int cabinet;
    uint8_t own_mode;
    std::vector<uint8_t> modes;
    const char* message;
};
void PrintTo(const group_error_case& c, std::ostream* os) { *os << c.name; }

class group_errors : public ::testing::TestWithParam<group_error_case> {};

TEST_P(group_errors, throw_invalid_argument_and_change_nothing)
{
    const group_error_case& c = GetParam();
    // A link without a board is enough, since exchange() works on its link_ram and the frames
    // passed in.
    link l;
    l.enabled = true;
    l.link_ram[link::mode_byte] = c.own_mode;
    std::vector<frame> f;
    for (uint8_t m : c.modes) {
        f.emplace_back();
        f.back()[link::mode_byte] = m;
    }
    // The whole RAM is compared afterwards, so the checks have to come before the first write.
    const frame before = l.link_ram;
    try {
        l.exchange(c.cabinet, f);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(l.link_ram, before);
    EXPECT_FALSE(l.exchanged);
}

constexpr const char* bad_group = "Corvin link requires two to four cabinets and a valid ID";
constexpr const char* bad_roles = "Corvin link requires one master followed by slaves";
constexpr const char* bad_id = "Corvin link cabinet role does not match its ID";

// Apart from no_frames, each row breaks one rule: the number of frames or the ID, the order of
// roles in the group, or the match between own mode and ID. Cabinet 1 must be the master and the
// others slaves.
INSTANTIATE_TEST_SUITE_P(cases, group_errors,
                         ::testing::Values(group_error_case{"cabinet_0", 0, 1, {1, 2}, bad_group},
                                           group_error_case{"cabinet_past_the_group", 3, 2, {1, 2}, bad_group},
                                           group_error_case{"one_frame", 1, 1, {1}, bad_group},
                                           group_error_case{"five_frames", 1, 1, {1, 2, 2, 2, 2}, bad_group},
                                           group_error_case{"no_frames", 1, 1, {}, bad_group},
                                           group_error_case{"slave_first", 1, 1, {2, 2}, bad_roles},
                                           group_error_case{"two_masters", 2, 2, {1, 1, 2}, bad_roles},
                                           group_error_case{"relay_in_a_group", 2, 2, {1, 0}, bad_roles},
                                           group_error_case{"cabinet_1_as_slave", 1, 2, {1, 2}, bad_id},
                                           group_error_case{"cabinet_2_as_master", 2, 1, {1, 2}, bad_id}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(link_exchange, a_disabled_or_failed_link_does_not_look_at_the_group)
{
    link l;
    // Cabinet 0 with a single slave would throw if it were examined. That it doesn't shows that
    // the disabled and offline tests come first. Disabled leaves the status at 0, offline writes
    // the failure.
    const auto bad = frames_with_modes({2});
    EXPECT_NO_THROW(l.exchange(0, bad));
    EXPECT_EQ(l.link_ram[link::status_byte], 0);
    l.enabled = true;
    l.offline = true;
    EXPECT_NO_THROW(l.exchange(0, bad));
    EXPECT_EQ(l.link_ram[link::status_byte], link::status_failed);
    EXPECT_NO_THROW(l.relay(frames_with_modes({})));
}

TEST(link_relay, counts_outside_one_to_four_throw)
{
    link l;
    l.enabled = true;
    // 0 and 5 lie just outside the range. Unlike a group exchange, a relay accepts a single racer.
    for (std::size_t n : {0u, 5u}) {
        std::vector<frame> f(n);
        try {
            l.relay(f);
            FAIL() << n;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Corvin relay requires one to four racers");
        }
    }
}

TEST(link_relay, wrong_modes_print_and_go_offline)
{
    struct setup {
        uint8_t own;
        std::vector<uint8_t> modes;
    };
    // In turn: the link itself is not in relay mode, the first racer is not a master, the second
    // racer is not a slave.
    const setup setups[] = {{1, {1, 2}}, {0, {2, 2}}, {0, {1, 1}}};
    for (const setup& s : setups) {
        link l;
        l.enabled = true;
        // Set beforehand so that the check below proves the failure clears it.
        l.exchanged = true;
        l.link_ram[link::mode_byte] = s.own;
        std::vector<frame> f;
        for (uint8_t m : s.modes) {
            f.emplace_back();
            f.back()[link::mode_byte] = m;
        }
        ::testing::internal::CaptureStderr();
        l.relay(f);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Corvin relay: expected relay/master/slave modes 0/1/2\n");
        EXPECT_TRUE(l.offline);
        EXPECT_FALSE(l.exchanged);
        EXPECT_EQ(l.link_ram[link::status_byte], link::status_failed);
    }
}

TEST(link_relay, a_relay_takes_every_record_and_the_master_bytes)
{
    link l;
    l.enabled = true;
    std::vector<frame> f = frames_with_modes({1, 2, 2});
    for (int i = 0; i < 3; ++i) {
        // Racer 2's record bytes are filled in all the same, so an empty place 1 shows that the
        // flag was obeyed.
        f[i][link::record_flag_byte] = i != 1;  // the second racer has no record yet
        for (std::size_t k = 0; k < link::record_size; ++k)
            f[i][link::record_offset + k] = record_byte(uint8_t(i + 1), k);
        // The three racers offer blocks starting with 16, 32 and 48, and the relay must end up
        // with the first.
        for (std::size_t k = 0; k < link::master_bytes_count; ++k)
            f[i][link::master_bytes_first + k] = uint8_t((i + 1) * 16 + k);
    }
    l.relay(f);
    EXPECT_EQ(l.link_ram[link::status_byte], link::status_exchanged);
    // A relay is no racer, so its cabinet number is 0, while the count covers the three racers.
    EXPECT_EQ(l.link_ram[link::cabinet_byte], 0);
    EXPECT_EQ(l.link_ram[link::count_byte], 3);
    EXPECT_TRUE(holds_record(l.link_ram, 0, 1));
    EXPECT_TRUE(place_is_empty(l.link_ram, 1));
    EXPECT_TRUE(holds_record(l.link_ram, 2, 3));
    EXPECT_TRUE(holds_master_bytes(l.link_ram, 1));
    EXPECT_EQ(l.exchanges, 1u);
}

}  // namespace
