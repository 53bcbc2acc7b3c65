// The idle skip: which loops are found in a program, and that skipping them
// changes nothing the sound program can see: RAM, registers, the cycles of
// each slice and the sound are the same as when every iteration runs.

#include "core/m68k/m68k.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace sound_test;
using loop = cvaudio::idle_loop;

// Program images made of 16-bit words.
struct words {
    std::vector<uint8_t> bytes;
    words& at(uint32_t address, std::initializer_list<uint16_t> ws)
    {
        if (bytes.size() < address + ws.size() * 2)
            bytes.resize(address + ws.size() * 2, 0);
        for (uint16_t w : ws) {
            bytes[address++] = uint8_t(w >> 8);
            bytes[address++] = uint8_t(w);
        }
        return *this;
    }
};

const std::initializer_list<uint16_t> poll_bcc = {0x207C, 0x00D0, 0x0001, 0x1010, 0xE248, 0x64F4};

std::vector<loop> loops_in(std::vector<uint8_t> program)
{
    std::vector<uint8_t> s1, s2;
    cvaudio b(program, s1, s2);
    b.reset();
    return b.idle_loops();
}

TEST(idle_skip, finds_table_scans_and_status_polls_by_their_shape)
{
    // BTST #3,(-4,A4) / BEQ.W +6 / (found: 2 words) / ADDA.L #$10,A4 / DBRA D4,loop
    const std::vector<uint8_t> poll_at_0 = words().at(0, poll_bcc).bytes;
    const auto scan = [](uint16_t bit, uint16_t dbra_disp) {
        return words().at(0x100, {0x082C, bit, 0xFFFC, 0x6700, 0x0006, 0x4E71, 0x4E71, 0xD9FC, 0x0000, 0x0010,
                                   0x51CC, dbra_disp})
            .bytes;
    };
    const struct {
        const char* why;
        std::vector<uint8_t> program;
        std::vector<loop::kind_t> kinds;
    } rows[] = {
        {"table scan", scan(3, 0xFFEA), {loop::table_scan}},
        {"bit above 7", scan(8, 0xFFEA), {}},
        {"DBRA not back to the loop", scan(3, 0xFFEE), {}},
        {"status poll with BCC", words().at(0x40, poll_bcc).bytes, {loop::status_poll}},
        {"status poll with BCS", words().at(0x40, {0x207C, 0x00D0, 0x0001, 0x1010, 0xE248, 0x65F4}).bytes,
         {loop::status_poll}},
        {"poll of another address", words().at(0x40, {0x207C, 0x00D0, 0x0003, 0x1010, 0xE248, 0x64F4}).bytes, {}},
        {"poll branching elsewhere", words().at(0x40, {0x207C, 0x00D0, 0x0001, 0x1010, 0xE248, 0x64F2}).bytes, {}},
        {"program shorter than a loop", std::vector<uint8_t>(poll_at_0.begin(), poll_at_0.begin() + 11), {}},
        {"both kinds in order", words().at(0x10, poll_bcc).at(0x200, {0x082C, 0, 0x0002, 0x6700, 0x0002, 0xD9FC,
                                                                        0x0000, 0x0008, 0x51CC, 0xFFEE})
                                    .bytes,
         {loop::status_poll, loop::table_scan}},
    };
    for (const auto& r : rows) {
        const auto found = loops_in(r.program);
        std::vector<loop::kind_t> kinds;
        for (const loop& l : found)
            kinds.push_back(l.kind);
        EXPECT_EQ(kinds, r.kinds) << r.why;
    }

    const auto found = loops_in(scan(3, 0xFFEA));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pc, 0x100u);
    EXPECT_EQ(found[0].bit, 3);
    EXPECT_EQ(found[0].disp, -4);
    EXPECT_EQ(found[0].step, 0x10);
}

TEST(idle_skip, at_most_255_loops)
{
    words w;
    for (uint32_t i = 0; i < 300; ++i)
        w.at(i * 12, poll_bcc);
    const auto found = loops_in(w.bytes);
    ASSERT_EQ(found.size(), 255u);
    EXPECT_EQ(found.back().pc, 254u * 12);
}

TEST(idle_skip, the_environment_switch_turns_it_off_for_boards_made_after)
{
    images im;
    ::setenv("CV_NO_SOUND_IDLE_SKIP", "", 1);
    const bool off = !im.make()->idle_skip();
    ::unsetenv("CV_NO_SOUND_IDLE_SKIP");
    EXPECT_TRUE(off);
    EXPECT_TRUE(im.make()->idle_skip());
}

std::array<uint32_t, 18> registers(cvaudio& b)
{
    std::array<uint32_t, 18> r;
    for (int i = 0; i < 16; ++i)
        r[std::size_t(i)] = b.cpu().get_reg(m68k::reg(int(m68k::reg::d0) + i));
    r[16] = b.cpu().get_reg(m68k::reg::pc);
    r[17] = b.cpu().get_reg(m68k::reg::sr);
    return r;
}

TEST(idle_skip, skipping_leaves_ram_registers_cycles_and_sound_as_stepping_does)
{
    images im;
    auto plain = im.make(), skipping = im.make();
    plain->set_idle_skip(false);
    ASSERT_EQ(skipping->idle_loops().size(), 2u);

    // Commands arrive at uneven times, some while others wait, so the
    // table scan sees flagged entries at different places.
    const uint8_t cmds[] = {play_pcm1, 0x01, 0x02, play_fm, 0x03, play_pcm2, all_off, 0x04, 0x05, play_pcm1};
    int64_t skipped = 0;
    for (int slice = 0; slice < 3000; ++slice) {
        if (slice % 97 == 3 || slice % 211 == 5) {
            const uint8_t c = cmds[(slice / 7) % std::size(cmds)];
            plain->commands.push_back(c);
            skipping->commands.push_back(c);
        }
        std::vector<int16_t> out_plain, out_skipping;
        plain->run(slice_us, out_plain);
        skipping->run(slice_us, out_skipping);
        ASSERT_EQ(plain->slice_cycles_skipped(), 0);
        ASSERT_EQ(skipping->slice_cycles_run() + skipping->slice_cycles_skipped(), plain->slice_cycles_run())
            << "slice " << slice;
        ASSERT_EQ(registers(*skipping), registers(*plain)) << "slice " << slice;
        ASSERT_TRUE(std::equal(plain->ram().begin(), plain->ram().end(), skipping->ram().begin())) << "slice " << slice;
        ASSERT_EQ(out_skipping, out_plain) << "slice " << slice;
        skipped += skipping->slice_cycles_skipped();
    }
    EXPECT_EQ(skipping->replies, plain->replies);
    EXPECT_GT(ram_word(*plain, done), 10);
    // Most of the time is spent waiting: most of it skipped, and the table
    // scan's iteration was measured.
    EXPECT_GT(skipped, 3000 * 410 / 2);
    const auto& loops = skipping->idle_loops();
    EXPECT_TRUE(std::any_of(loops.begin(), loops.end(),
                            [](const loop& l) { return l.kind == loop::table_scan && l.per_iteration > 0; }));
}

}  // namespace
