// A recording as an automatic player: its frames by number, the EEPROM it
// starts from, the verdict at its last frame, and loading it from a file.

#include "game/framework/recorded_players.h"
#include "host/input/input_replay/recorded_play.h"
#include "replay_fixture.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

using input_replay::recorded_play;

TEST(recorded_play, gives_recorded_frames_by_number_and_idle_ones_outside)
{
    // Frame numbers start at 1, so five frames answer to 1 through 5, and 0 and 6 are the nearest
    // numbers outside.
    recorded_play play(replay_test::make_recording(5), "NBX");
    EXPECT_EQ(play.frame_budget(), 5);
    EXPECT_EQ(play.scripted_input(1).buttons[1], 0);
    EXPECT_EQ(play.scripted_input(5).buttons[0], 4);
    EXPECT_EQ(play.scripted_input(5).analog[0], 44);
    for (int32_t outside : {0, -1, 6}) {
        const game::input_frame f = play.scripted_input(outside);
        EXPECT_EQ(f.buttons, (std::array<uint8_t, 4>{})) << outside;
        // Idle is not all zeros: the analog value is -1, while buttons and cheats are 0.
        EXPECT_EQ(f.analog[0], -1) << outside;
        EXPECT_EQ(f.cheats, 0u) << outside;
    }
}

TEST(recorded_play, judges_the_hash_at_the_last_frame)
{
    auto board = board_test::make_board(board_test::game8);
    input_replay::recording rec = replay_test::make_recording(3);
    // Hashed before the board is changed, so the recording matches the board exactly as it stands
    // here.
    rec.ram_hash = input_replay::ram_hash(*board);

    recorded_play matching(rec, "NBX");
    // An empty verdict means success, so a player that has not yet been checked at its last frame
    // reports a failure. The matching check at frame 3 is what clears it.
    EXPECT_EQ(matching.verdict(), "NBX recording: the run ended before the recording's last frame");
    EXPECT_EQ(matching.check(2, *board), "");
    EXPECT_EQ(matching.check(3, *board), "");
    EXPECT_EQ(matching.verdict(), "");

    // One flipped bit in work RAM is enough to make the hash differ from the one stored in rec.
    board->work_ram[99] ^= 1;
    recorded_play diverging(rec, "SKY");
    EXPECT_EQ(diverging.check(2, *board), "") << "only the last frame is judged";
    EXPECT_EQ(diverging.check(3, *board),
              "SKY recording diverged: RAM hash differs from the recorded run's at its last frame");
    // A mismatch at the last frame does not clear the verdict: check returns the divergence, and
    // verdict still gives its initial text.
    EXPECT_EQ(diverging.verdict(), "SKY recording: the run ended before the recording's last frame");
}

TEST(recorded_play, starts_from_the_recorded_eeprom_or_leaves_the_board_s)
{
    auto board = board_test::make_board(board_test::game8);
    const std::vector<uint8_t> before = board->save_image_bytes(corvin::save_image::eeprom);
    // This recording is used just as make_recording returns it, and begin must leave the board's
    // image unchanged.
    recorded_play(replay_test::make_recording(1), "NBX").begin(*board);
    EXPECT_EQ(board->save_image_bytes(corvin::save_image::eeprom), before);

    input_replay::recording rec = replay_test::make_recording(1);
    // The 128 values run from 200 down to 73 without a repeat, so a byte put in the wrong place
    // would show in the comparison.
    rec.eeprom.resize(128);
    for (std::size_t i = 0; i < 128; ++i)
        rec.eeprom[i] = uint8_t(200 - i);
    recorded_play(rec, "NBX").begin(*board);
    EXPECT_EQ(board->save_image_bytes(corvin::save_image::eeprom), rec.eeprom);
}

TEST(load_recorded_play, builds_a_player_or_says_why_not)
{
    test_support::temp_dir dir;
    const std::string good = (dir / "good.cvinput").string();
    // write returns an empty string on success and an error text otherwise.
    ASSERT_EQ(input_replay::write(good, board_test::game8, replay_test::make_recording(4)), "");
    auto play = input_replay::load_recorded_play(good.c_str(), board_test::game8, "NBX");
    ASSERT_TRUE(play);
    EXPECT_EQ(play->frame_budget(), 4);

    ::testing::internal::CaptureStderr();
    // The file is the valid one from above; asking for another game is what makes its header
    // invalid. Capture has already begun, so this message and the next are collected together, in
    // call order.
    EXPECT_FALSE(input_replay::load_recorded_play(good.c_str(), board_test::game45, "NBX"));
    const std::string missing = (dir / "none.cvinput").string();
    EXPECT_FALSE(input_replay::load_recorded_play(missing.c_str(), board_test::game8, "SKY"));
    // Ends the capture and returns all its text. The checks since it began are EXPECTs, which do
    // not leave the test early, so this call is reached and stderr is restored.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "NBX recording scenario (run from the repository's folder): invalid input replay header, game or frame "
              "count\n"
              "SKY recording scenario (run from the repository's folder): cannot open input replay: " +
                  missing + "\n");
}

TEST(load_recorded_play, game_modules_reach_it_through_the_framework)
{
    test_support::temp_dir dir;
    const std::string good = (dir / "good.cvinput").string();
    ASSERT_EQ(input_replay::write(good, board_test::game8, replay_test::make_recording(3)), "");
    // Goes through the game framework's function instead of input_replay's. The frame budget and
    // the refusal text must be what the direct call gives for the same kind of file.
    auto play = game::load_recorded_player(good.c_str(), board_test::game8, "NBX");
    ASSERT_TRUE(play);
    EXPECT_EQ(play->frame_budget(), 3);
    ::testing::internal::CaptureStderr();
    // Refusal gives an empty result plus a line on stderr, so both are checked.
    EXPECT_FALSE(game::load_recorded_player(good.c_str(), board_test::game45, "NBX"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "NBX recording scenario (run from the repository's folder): invalid input replay header, game or frame "
              "count\n");
}

}  // namespace
