/*
 * Pins the byte layout and the refusals of the two race packets, the start and the announce. For
 * each, one test builds a packet from known fields, compares its bytes and parses it back; a
 * second spoils a good packet one way per row and checks the refusal and what the output holds
 * afterwards. The tests work on byte vectors alone, with no session or clock.
 */
#include "host/network/lan_race/race_packets.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Four different bytes, so a fingerprint written in the wrong byte order cannot pass the layout
// comparison.
constexpr uint32_t own_print = 0xC0FFEE11;

TEST(lan_start_packet, carries_fingerprint_generation_and_settings)
{
    const std::vector<uint8_t> settings{1, 0, 3};
    const std::vector<uint8_t> p = build_lan_start(own_print, 0x89ABCDEF, settings);
    // Four magic bytes, the fingerprint and the generation with their low byte first, one byte
    // counting the settings, then the settings: 13 bytes ahead of the settings.
    const std::vector<uint8_t> expected{'C', 'V', 'L', 'S', 0x11, 0xEE, 0xFF, 0xC0, 0xEF, 0xCD, 0xAB, 0x89, 3, 1, 0, 3};
    EXPECT_EQ(p, expected);
    lan_start_fields f;
    ASSERT_TRUE(parse_lan_start(p, own_print, f));
    EXPECT_EQ(f.generation, 0x89ABCDEFu);
    EXPECT_EQ(f.settings, settings);
    // 243 settings bytes make the largest packet the module takes.
    EXPECT_EQ(build_lan_start(1, 2, std::vector<uint8_t>(243)).size(), 256u);
    // 13 + 244 would be 257 bytes, one over the limit; the builder answers with an empty vector
    // instead of cutting the settings short.
    EXPECT_TRUE(build_lan_start(1, 2, std::vector<uint8_t>(244)).empty());
}

TEST(lan_start_packet, refuses_what_does_not_match)
{
    const std::vector<uint8_t> good = build_lan_start(own_print, 7, std::vector<uint8_t>{1, 1, 2});
    struct row {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        uint32_t fingerprint;  // as the refusal's log line reports it
        uint32_t settings_size;
    };
    // The last two columns follow from how much of the packet is there. At 12 bytes the
    // fingerprint in bytes 4 to 7 is whole but the length byte at index 12 is gone, so the size
    // reads 0; at 7 bytes the fingerprint is cut as well and reads 0 too.
    const row rows[] = {
        {"12 bytes", [](auto& p) { p.resize(12); }, own_print, 0},
        {"7 bytes", [](auto& p) { p.resize(7); }, 0, 0},
        {"wrong magic", [](auto& p) { p[3] = 'B'; }, own_print, 3},
        {"other fingerprint", [](auto& p) { p[4] ^= 1; }, own_print ^ 1, 3},
        {"length byte too large", [](auto& p) { p[12] = 4; }, own_print, 4},
        {"length byte too small", [](auto& p) { p[12] = 2; }, own_print, 2},
        {"a byte too many", [](auto& p) { p.push_back(0); }, own_print, 3},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> p = good;
        r.spoil(p);
        lan_start_fields f;
        EXPECT_FALSE(parse_lan_start(p, own_print, f)) << r.what;
        // A refused packet still fills in the fingerprint and the claimed size for the log, but
        // never the settings themselves.
        EXPECT_EQ(f.fingerprint, r.fingerprint) << r.what;
        EXPECT_EQ(f.settings_size, r.settings_size) << r.what;
        EXPECT_TRUE(f.settings.empty()) << r.what;
    }
}

// The sequence 41 is one above the 40 that the tests pass as the last one seen, so the unspoiled
// sample counts as newer.
lan_announce sample_announce()
{
    lan_announce a;
    a.cabinet = 2;
    a.data_flag = 1;
    a.phase = 3;
    a.generation = 0x01020304;
    a.sequence = 41;
    a.phase_counter = 5;
    a.live_mask = 0b1011;
    a.board_frame = 0xA0B0C0D0;
    for (size_t i = 0; i < a.master.size(); ++i)
        a.master[i] = uint8_t(0x60 + i);
    for (size_t i = 0; i < a.record.size(); ++i)
        a.record[i] = uint8_t(i * 7 + 3);
    return a;
}

TEST(lan_announce_packet, lays_out_490_bytes)
{
    const auto p = build_lan_announce(sample_announce());
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 28),
              (std::vector<uint8_t>{'C', 'V', 'L', 'B', 3,    2,    1,    3,    4,    3,    2,    1,    41,   0,
                                    0,   0,   5,   0, 0, 0, 0b1011, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0}));
    EXPECT_EQ(p[28], 0x60);
    EXPECT_EQ(p[37], 0x69);
    EXPECT_EQ(p[38], 3);
    // The last record byte, at 28 header bytes + 10 master bytes + 451 = 489. 451 * 7 + 3 is 3160,
    // which the cast wraps to 88.
    EXPECT_EQ(p[489], uint8_t(451 * 7 + 3));

    lan_announce back;
    ASSERT_EQ(parse_lan_announce(p, 2, 0x01020304, true, 40, back), lan_announce_fault::none);
    EXPECT_EQ(back.sequence, 41u);
    EXPECT_EQ(back.phase_counter, 5u);
    EXPECT_EQ(back.board_frame, 0xA0B0C0D0u);
    EXPECT_EQ(back.master, sample_announce().master);
    EXPECT_EQ(back.record, sample_announce().record);
}

TEST(lan_announce_packet, each_bad_field_is_named_and_nothing_is_taken)
{
    using f = lan_announce_fault;
    const auto good = build_lan_announce(sample_announce());
    struct row {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        int cabinet = 2;
        bool have_last = true;
        uint32_t last = 40;
        f fault;
    };
    // Each row keeps the other checks satisfied, so only the named fault can answer. Cabinet 5 is
    // both sent and expected, which leaves its range as the reason; 16 | 1 keeps the master's bit,
    // which leaves the extra bit. In the last row 41 lies exactly 0x80000000 from the last
    // sequence, and that distance does not count as newer.
    const row rows[] = {
        {"empty", [](auto& p) { p.clear(); }, 2, true, 40, f::size},
        {"489 bytes", [](auto& p) { p.pop_back(); }, 2, true, 40, f::size},
        {"491 bytes", [](auto& p) { p.push_back(0); }, 2, true, 40, f::size},
        {"magic", [](auto& p) { p[0] = 'X'; }, 2, true, 40, f::magic},
        {"the start's magic", [](auto& p) { p[3] = 'S'; }, 2, true, 40, f::magic},
        {"version 2", [](auto& p) { p[4] = 2; }, 2, true, 40, f::version},
        {"from another seat", [](auto& p) { p[5] = 3; }, 2, true, 40, f::cabinet},
        {"cabinet 0", [](auto& p) { p[5] = 0; }, 2, true, 40, f::cabinet},
        {"cabinet 5 expected", [](auto& p) { p[5] = 5; }, 5, true, 40, f::cabinet},
        {"phase 5", [](auto& p) { p[7] = 5; }, 2, true, 40, f::phase},
        {"live mask 16", [](auto& p) { p[20] = 16 | 1; }, 2, true, 40, f::live_mask},
        {"live mask without the master", [](auto& p) { p[20] = 0b0110; }, 2, true, 40, f::live_mask},
        {"padding", [](auto& p) { p[22] = 1; }, 2, true, 40, f::padding},
        {"another start", [](auto& p) { p[8] ^= 0x80; }, 2, true, 40, f::generation},
        {"a repeat", [](auto&) {}, 2, true, 41, f::sequence},
        {"an older one", [](auto&) {}, 2, true, 45, f::sequence},
        {"half the counter behind", [](auto&) {}, 2, true, 41u + 0x80000000u, f::sequence},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> p(good.begin(), good.end());
        r.spoil(p);
        lan_announce out;
        // A marker that no packet here carries: if it survives the call, the refused announce did
        // not overwrite the output's sequence.
        out.sequence = 777;
        EXPECT_EQ(parse_lan_announce(p, r.cabinet, 0x01020304, r.have_last, r.last, out), r.fault) << r.what;
        EXPECT_EQ(out.sequence, 777u) << r.what;
    }
    // The first announce of a peer is taken whatever its sequence; a newer
    // one across the counter's wrap is taken too.
    lan_announce out;
    EXPECT_EQ(parse_lan_announce(good, 2, 0x01020304, false, 900, out), f::none);
    // From 0xFFFFFFF0 to 41 is 57 steps forward modulo 2^32, so it is newer although the plain
    // number is smaller.
    EXPECT_EQ(parse_lan_announce(good, 2, 0x01020304, true, 0xFFFFFFF0u, out), f::none);
}

}  // namespace
