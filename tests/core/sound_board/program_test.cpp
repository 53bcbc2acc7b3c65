// The sound board running the test program (programs/sound_test.s): commands
// in and replies out, the FM timer glue, the output frame count, the gains,
// the latch on the main board, and two boards side by side.

#include "board_fixture.h"
#include "core/multipcm/multipcm.h"
#include "core/ym2612/ym2612.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace sound_test;

TEST(sound_program, commands_are_carried_out_and_answered)
{
    images im;
    ASSERT_FALSE(im.program.empty());
    auto b = im.make();
    EXPECT_EQ(command_and_reply(*b, play_pcm1), play_pcm1 ^ 0x80);
    EXPECT_TRUE(b->pcm(0).voice_state(0).playing);
    EXPECT_FALSE(b->pcm(1).voice_state(0).playing);
    EXPECT_EQ(command_and_reply(*b, play_pcm2), play_pcm2 ^ 0x80);
    EXPECT_TRUE(b->pcm(1).voice_state(0).playing);
    EXPECT_EQ(command_and_reply(*b, play_fm), play_fm ^ 0x80);
    EXPECT_TRUE(b->fm().get_state().ch[0].op[3].key_reg);
    EXPECT_EQ(command_and_reply(*b, all_off | 5), (all_off | 5) ^ 0x80);
    EXPECT_FALSE(b->fm().get_state().ch[0].op[3].key_reg);
    EXPECT_EQ(ram_word(*b, done), 4);
    EXPECT_EQ(b->ram()[last - cvaudio::ram_base], all_off | 5);
}

TEST(sound_program, queued_commands_reach_the_program_one_per_slice_in_order)
{
    images im;
    auto b = im.make();
    run_slices(*b, 5);  // past the program's start-up
    b->commands = {0x01, 0x02, 0x03};
    for (int i = 1; i <= 3; ++i) {
        run_slices(*b, 1);
        EXPECT_EQ(ram_word(*b, irqs), i);
        EXPECT_EQ(b->commands.size(), std::size_t(3 - i));
    }
    run_slices(*b, 200);
    EXPECT_EQ(b->replies, (std::deque<uint8_t>{0x81, 0x82, 0x83}));
}

TEST(sound_program, slices_of_41_us_give_1968_frames_per_1000)
{
    images im;
    auto b = im.make();
    std::vector<int16_t> out;
    for (int i = 0; i < 1000; ++i) {
        const std::size_t before = out.size();
        b->run(slice_us, out);
        const std::size_t frames = (out.size() - before) / 2;
        ASSERT_TRUE(frames == 1 || frames == 2) << "slice " << i;
    }
    EXPECT_EQ(out.size(), 2u * 1968u);
}

TEST(sound_program, fm_timer_a_overflows_every_24_samples)
{
    // Timer A at 1000 lasts 24 samples of 144 clocks. 1,000 slices make
    // 2,277 FM samples: 94 overflows, each seen by the program's status poll
    // in the slice after it.
    images im;
    auto b = im.make();
    run_slices(*b, 1000);
    EXPECT_EQ(ram_word(*b, ticks), 94);
}

// Output of a board given `commands` (one every 20 slices) with the gains,
// measured over 300 slices after they have all started.
std::vector<int16_t> mixed_output(const std::vector<uint8_t>& commands, float music, float effects)
{
    images im;
    auto b = im.make();
    b->music_gain = music;
    b->effects_gain = effects;
    for (uint8_t c : commands) {
        b->commands.push_back(c);
        run_slices(*b, 20);
    }
    return run_slices(*b, 300);
}

TEST(sound_program, music_gain_scales_player_1_and_fm_effects_gain_player_2)
{
    constexpr uint8_t nothing = 0x00;  // only answered
    const std::vector<uint8_t> all = {play_pcm1, play_pcm2, play_fm};
    const auto both = mixed_output(all, 1.0f, 1.0f);
    const auto music = mixed_output(all, 1.0f, 0.0f);
    const auto effects = mixed_output(all, 0.0f, 1.0f);
    const auto half_music = mixed_output(all, 0.5f, 0.0f);

    // Each gain reaches its own voices and no other: a gain of 0 makes its
    // voices sound as if they had never started.
    EXPECT_EQ(music, mixed_output({play_pcm1, nothing, play_fm}, 1.0f, 0.0f));
    EXPECT_EQ(effects, mixed_output({nothing, play_pcm2, nothing}, 0.0f, 1.0f));
    EXPECT_EQ(mixed_output(all, 0.0f, 0.0f), std::vector<int16_t>(music.size(), 0));

    // The streams add, and a gain scales what it reaches (up to the
    // truncation of each stream's share).
    int peak_music = 0, peak_effects = 0;
    for (std::size_t i = 0; i < both.size(); ++i) {
        ASSERT_NEAR(both[i], music[i] + effects[i], 2) << "sample " << i;
        ASSERT_NEAR(half_music[i], music[i] / 2.0, 2) << "sample " << i;
        peak_music = std::max(peak_music, std::abs(int(music[i])));
        peak_effects = std::max(peak_effects, std::abs(int(effects[i])));
    }
    EXPECT_GT(peak_music, 1000);
    EXPECT_GT(peak_effects, 1000);
}

TEST(sound_program, two_boards_stepped_in_turn_play_as_each_alone)
{
    images im;
    auto solo_a = im.make(), solo_b = im.make();
    auto a = im.make(), b = im.make();
    const std::vector<uint8_t> cmds_a = {play_pcm1, play_fm, all_off};
    const std::vector<uint8_t> cmds_b = {play_pcm2, 0x07, play_pcm1};
    a->set_idle_skip(false);  // the two differ in that too
    solo_a->set_idle_skip(false);
    std::vector<int16_t> out_a, out_b, out_solo_a, out_solo_b;
    for (std::size_t k = 0; k < cmds_a.size(); ++k) {
        a->commands.push_back(cmds_a[k]);
        solo_a->commands.push_back(cmds_a[k]);
        b->commands.push_back(cmds_b[k]);
        solo_b->commands.push_back(cmds_b[k]);
        for (int i = 0; i < 60; ++i) {
            a->run(slice_us, out_a);
            b->run(slice_us, out_b);
        }
        for (int i = 0; i < 60; ++i)
            solo_a->run(slice_us, out_solo_a);
        for (int i = 0; i < 60; ++i)
            solo_b->run(slice_us, out_solo_b);
    }
    EXPECT_EQ(out_a, out_solo_a);
    EXPECT_EQ(out_b, out_solo_b);
    EXPECT_NE(out_a, out_b);
    EXPECT_TRUE(std::equal(a->ram().begin(), a->ram().end(), solo_a->ram().begin()));
    EXPECT_TRUE(std::equal(b->ram().begin(), b->ram().end(), solo_b->ram().begin()));
    EXPECT_EQ(a->replies, solo_a->replies);
    EXPECT_EQ(b->replies, solo_b->replies);
}

// ---------------------------------------------------------------------------
// The main board's latch in front of the sound program
// ---------------------------------------------------------------------------

TEST(sound_program, main_board_commands_come_back_through_the_latch)
{
    using namespace board_test;
    images im;
    corvin::regions r = tiny_regions();
    r.sndcpu = im.program;
    r.pcm1 = im.samples1;
    r.pcm2 = im.samples2;
    auto board = make_board(std::move(r));
    corvin& b = *board;
    b.create_sound_board();
    b.write8(0xE00002, 0x00);  // every interrupt source on

    // Two commands written together in line 0: the latch passes one per
    // 5,120 cycles (8 lines), the replies come back in order and are taken
    // at most one per 8 lines.
    std::vector<int> reply_lines;
    std::vector<uint8_t> reply_bytes;
    int handed_over = -1;
    b.run_hook = [&](int) {
        if (b.line == 0 && b.frame_count == 0) {
            b.write8(0xC40000, play_pcm1);
            b.write8(0xC40000, play_fm);
        }
        if (b.sound_reply >= 0) {
            reply_lines.push_back(int(b.frame_count) * 424 + b.line);
            reply_bytes.push_back(uint8_t(b.read16(0xC40000)));
        }
    };
    b.line_hook = [&](int line) {
        if (handed_over < 0 && ram_word(*b.sound, irqs) > 0)
            handed_over = line;
    };
    b.run_frame();
    b.run_frame();

    EXPECT_EQ(handed_over, 7);  // the program took the command in line 7's slice
    ASSERT_EQ(reply_bytes, (std::vector<uint8_t>{play_pcm1 ^ 0x80, play_fm ^ 0x80}));
    EXPECT_GE(reply_lines[0], 8);
    EXPECT_GE(reply_lines[1] - reply_lines[0], 8);
    EXPECT_TRUE(b.sound->pcm(0).voice_state(0).playing);
    EXPECT_EQ(b.read16(0xC40002), 0xFF85u);
}

}  // namespace
