// The racing game's local cabinet link over real boards, and the link pages
// that stand in for a cabinet.

#include "host_fixture.h"

#include "core/link/link.h"
#include "host/games/kartova_host/link_images.h"
#include "host/games/kartova_host/local_link.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace kv = game::kv;
using link_t = corvin::link;

// Neighbouring bytes differ, so a byte copied from the wrong place shows. Byte 1 comes out as 8,
// which is neither master nor slave.
kv::link_image patterned()
{
    kv::link_image page;
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 7 + 1);
    return page;
}

TEST(link_images, the_race_area_cleared)
{
    const kv::link_image page = patterned();
    const kv::link_image cleared = kv::clear_link_race_area(page);
    for (std::size_t i = 0; i < page.size(); ++i) {
        // The cleared page reads as a slave (byte 1 is 2) with its record present (byte 4 is 1).
        // Everything from byte 199 on is zero and the rest is kept.
        const int expected = i == 1 ? 2 : i == 4 ? 1 : i >= 199 ? 0 : page[i];
        ASSERT_EQ(cleared[i], expected) << "byte " << i;
    }
}

TEST(link_images, a_retired_page_takes_the_masters_race_block)
{
    kv::link_image own = patterned();
    kv::link_image peer;
    // The high bit is set in every byte, so no peer byte is zero and a zero in the merged page can
    // only come from clearing.
    for (std::size_t i = 0; i < peer.size(); ++i)
        peer[i] = uint8_t(0x80 | (i % 100));
    // (own mode, peer mode, the merged page's mode): the seat keeps its own
    // role whatever the peer is; a page without a role reads as a slave.
    const struct {
        uint8_t own_mode, peer_mode, merged_mode;
        const char* why;
    } cases[] = {
        {2, 1, 2, "a retired slave beside the master stays a slave"},
        {2, 2, 2, "a retired slave beside a slave"},
        {1, 1, 1, "the master's seat stays the master's"},
        {8, 1, 2, "no role of its own: a slave"},
        {8, 2, 2, "no role, a slave peer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        own[1] = c.own_mode;
        const uint8_t peer_mode = c.peer_mode;
        peer[1] = peer_mode;
        const kv::link_image merged = kv::merge_master_link_area(own, peer);
        for (std::size_t i = 0; i < own.size(); ++i) {
            // The expected page starts as the seat's own, empty from byte 199. Bytes 6 to 15 come
            // from any peer, but 200 to 467 only from a master, and byte 286 is zero even then.
            int expected = i >= 199 ? 0 : own[i];
            if (i == 1)
                expected = c.merged_mode;
            else if (i == 4)
                expected = 1;
            else if (i >= 6 && i < 16)
                expected = peer[i];
            else if (peer_mode == 1 && i >= 200 && i < 468)
                expected = i == 286 ? 0 : peer[i];
            ASSERT_EQ(merged[i], expected) << "byte " << i;
        }
    }
}

TEST(link_images, the_lan_filter_clears_the_race_area)
{
    const link_page_filter filter = kv::host().lan_link_page_filter();
    // An empty filter would throw when called, so its presence is checked first.
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter(patterned()), kv::clear_link_race_area(patterned()));
}

struct boards {
    std::unique_ptr<corvin> a = kv_test::make_board(), b = kv_test::make_board(), monitor = kv_test::make_board();
};

// Enabled, in the given mode, with its record present.
void ready(corvin& board, uint8_t mode)
{
    board.link_board->enabled = true;
    board.link_board->link_ram[link_t::mode_byte] = mode;
    board.link_board->link_ram[link_t::record_flag_byte] = 1;
}

TEST(local_link, groups_the_pair_accepts)
{
    boards x;
    kv::host h;
    corvin* const five[] = {x.a.get(), x.b.get(), x.monitor.get(), x.a.get(), x.b.get()};
    EXPECT_THROW(h.make_local_link(x.a.get(), nullptr, nullptr), std::invalid_argument) << "one player alone";
    EXPECT_THROW(h.make_local_link_group(five, nullptr), std::invalid_argument);
    EXPECT_THROW(h.make_local_link(x.a.get(), x.a.get(), nullptr), std::invalid_argument) << "twice the same board";

    // One player is enough when a monitor joins. The link gives a link board to the boards it
    // holds and to no other.
    std::unique_ptr<local_cabinet_link> solo = h.make_local_link(x.a.get(), nullptr, x.monitor.get());
    ASSERT_TRUE(solo);
    EXPECT_TRUE(x.a->link_board && x.monitor->link_board);
    EXPECT_FALSE(x.b->link_board);
}

TEST(local_link, runs_the_boards_together_and_reports_each_slot)
{
    boards x;
    corvin* const players[] = {x.a.get(), x.b.get()};
    std::unique_ptr<local_cabinet_link> link = kv::host().make_local_link_group(players, x.monitor.get());
    ready(*x.a, link_t::mode_master);
    ready(*x.b, link_t::mode_slave);
    ready(*x.monitor, link_t::mode_relay);
    // Two frames, so each linked board should report two exchanges and have run two frames of its
    // own.
    link->run_frame();
    link->run_frame();

    // The states list id, racers and exchanges. Slots 0 and 1 are the players, slot 4 is the
    // monitor with id 0, and the others are empty. The monitor isn't counted among the two racers.
    const struct {
        unsigned slot;
        cabinet_link_state state;
    } cases[] = {{0, {1, 2, 2}}, {1, {2, 2, 2}}, {2, {}}, {3, {}}, {4, {0, 2, 2}}, {5, {}}};
    for (const auto& c : cases) {
        const cabinet_link_state s = link->cabinet_state(c.slot);
        EXPECT_EQ(s, c.state) << "slot " << c.slot << ": " << s.id << " " << s.racers << " " << s.exchanges;
    }
    EXPECT_EQ(x.a->frame_count, 2u);
    EXPECT_EQ(x.monitor->frame_count, 2u);
}

TEST(local_link, a_retired_cabinet_answers_with_its_frozen_page)
{
    boards x;
    std::unique_ptr<local_cabinet_link> link = kv::host().make_local_link(x.a.get(), x.b.get(), x.monitor.get());
    ready(*x.a, link_t::mode_master);
    ready(*x.b, link_t::mode_slave);
    link_t::frame& slave = x.b->link_board->link_ram;
    slave[20] = 0x11;   // record data before the race area
    slave[300] = 0xAA;  // inside the race area

    EXPECT_FALSE(link->can_retire(*x.monitor)) << "the monitor is no player";
    // This call also freezes the page: what the slave's RAM holds now is what the master gets from
    // here on.
    ASSERT_TRUE(link->can_retire(*x.b));
    // Written after the freeze, so neither value may reach the master.
    slave[20] = 0x22;
    slave[300] = 0xBB;
    link->run_frame();

    // The master holds cabinet 2's record from byte 468 + 452.
    const link_t::frame& master = x.a->link_board->link_ram;
    // Cabinet 1's record is at 468 and each one is 452 bytes long, so cabinet 2's starts at 920. A
    // record leaves out the page's first record_offset bytes, which is why that is subtracted
    // below.
    const std::size_t record = link_t::records_offset + link_t::record_size;
    EXPECT_EQ(master[record + 20 - link_t::record_offset], 0x11) << "frozen";
    // Zero, and neither 0xAA nor 0xBB: the race area is emptied even in the frozen copy, so the
    // retired car sends no race data.
    EXPECT_EQ(master[record + 300 - link_t::record_offset], 0) << "its race area is empty";
    EXPECT_EQ(x.a->link_board->exchanges, 1u);
    EXPECT_EQ(x.b->link_board->exchanges, 1u) << "the retired board still runs and receives";
}

TEST(local_link, destroying_the_link_leaves_every_board_alone)
{
    boards x;
    std::vector<corvin*> followed;
    // Set before the link is made, because making it already reports the first source, board a.
    x.monitor->gameplay.mirror_source = [&](corvin* source) { followed.push_back(source); };
    auto link = kv::host().make_local_link(x.a.get(), x.b.get(), x.monitor.get());
    link->run_frame();
    // Destroying the link has to undo all it set up: the link boards go, link_external is false
    // again and the monitor is told to follow nobody.
    link.reset();
    for (corvin* board : {x.a.get(), x.b.get(), x.monitor.get()}) {
        EXPECT_EQ(board->link_board, nullptr);
        EXPECT_FALSE(board->link_external);
    }
    EXPECT_EQ(followed, (std::vector<corvin*>{x.a.get(), nullptr})) << "the monitor stops following";

    // The boards can be linked again.
    EXPECT_NO_THROW(kv::host().make_local_link(x.b.get(), x.a.get(), nullptr));
}

}  // namespace
