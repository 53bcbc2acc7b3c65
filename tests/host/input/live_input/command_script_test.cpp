// Command scripts read into frames: presses, holds, waits, pokes that wait
// for their frame, the capture range, a game's own words, long lines and
// counts past the limit; and the free-camera path's timed commands.

#include "host/input/live_input/command_script.h"
#include "live_fixture.h"

#include "core/game_api/registry.h"
#include "param_name.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <istream>
#include <utility>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace live_test;

// A game whose script word "jab N" gives N frames of port 0 bit 0x40, each
// followed by one frame without it.
constexpr std::string_view script_game = "ctlscript";

// Returns false for another word or a count it can't read, before any frame is added. Each unit of
// the count adds two frames, so "jab 2" adds four; a count of 0 adds none but is still accepted.
bool jab(std::string_view word, std::istream& in, std::vector<game::input_frame_bytes>& frames)
{
    int n = 0;
    if (word != "jab" || !(in >> n))
        return false;
    for (int i = 0; i < n; ++i) {
        frames.push_back({0x40, 0, 0});
        frames.push_back({0, 0, 0});
    }
    return true;
}

game::cabinet_inputs script_inputs;
game::video_profile script_video;
const game::profile script_profile{script_game, "Script Test", "ctlscript", "", "", std::nullopt, std::nullopt, 0,
                                   8.0};
// Runs while the static objects are set up, after the three objects above that it points to, so
// the game is registered before a test starts.
const bool registered = [] {
    game::register_game({&script_profile, &script_inputs, &script_video, nullptr, nullptr, nullptr, &jab});
    return true;
}();

using ports = std::array<uint8_t, 3>;

// The script's frames as runs of equal port bytes, "count x b0,b1,b2",
// with a frame that carries pokes shown on its own.
std::vector<std::string> runs(const command_script& s)
{
    std::vector<std::string> out;
    // Points into s.frames, which does not change during the call, so the pointer stays good from
    // one frame to the next.
    const ports* last = nullptr;
    int count = 0;
    // Writes the run that *last describes, so it has to be called before last moves on to a frame
    // with other bytes.
    auto flush = [&] {
        if (count)
            out.push_back(std::to_string(count) + " x " + std::to_string((*last)[0]) + "," +
                          std::to_string((*last)[1]) + "," + std::to_string((*last)[2]));
        count = 0;
    };
    for (const script_frame& f : s.frames) {
        const bool pokes = !f.nv_pokes.empty() || !f.ram_pokes.empty();
        // A frame with pokes closes the run before it and, further down, its own run of one. The
        // count is then 0, so the next frame starts a new run even with equal bytes: a poked frame
        // and a plain one give "1 x 0,0,0 with pokes" and "1 x 0,0,0".
        if (pokes || !last || f.ports != *last)
            flush();
        last = &f.ports;
        ++count;
        if (pokes) {
            flush();
            out.back() += " with pokes";
        }
    }
    flush();
    return out;
}

struct script_case {
    const char* name;
    const char* text;
    std::vector<std::string> frames;
    const char* summary;
};

class script_file : public test_support::temp_dir_test, public ::testing::WithParamInterface<script_case> {};

TEST_P(script_file, reads_into_frames)
{
    const script_case& c = GetParam();
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("run.txt", std::string(c.text)).string();
    command_script script;
    ::testing::internal::CaptureStderr();
    read_script_file(script, path.c_str(), script_game);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.summary);
    EXPECT_EQ(runs(script), c.frames);
}

// Defined before the table, which takes its c_str() during static setup. A reader that cut the
// line into pieces and took the tail " wait 5" for a line of its own would add five frames, where
// the row expects none.
const std::string long_comment = "# " + std::string(300, 'x') + " wait 5\n";

// Port bits in a script are hexadecimal: "20" comes out as 32. A press adds 8 released frames
// after its own, so 6 gives 14 in all, and bits held by an earlier hold stay set through them.
// Without rec and stop both ends of the recording print as the largest 64-bit value; with them
// they are frame counts, 3 and then 3 + 4 = 7. A poke after the last wait finds no frame to go
// into, so that script still has 3.
const script_case script_cases[] = {
    {"a press of port 1 bit 0x20 for 6 frames, then 8 released", "press 1 20 6\n", {"6 x 0,32,0", "8 x 0,0,0"},
     "script: 14 frames, recording 18446744073709551615-18446744073709551615\n"},
    {"a hold of port 4 is port 1 until released through port 1",
     "  hold 4 10\nwait 2\npress 0 1 1\nrelease 1\nwait 1\n",
     {"2 x 0,16,0", "1 x 1,16,0", "8 x 0,16,0", "1 x 0,0,0"},
     "script: 12 frames, recording 18446744073709551615-18446744073709551615\n"},
    {"pokes go into the next frame; a wait of 0 keeps them pending",
     "wait 1\npokenv 1234 5\nwait 0\npoke 500010 7\nwait 2\npoke 500011 1\n",
     {"1 x 0,0,0", "1 x 0,0,0 with pokes", "1 x 0,0,0"},
     "script: 3 frames, recording 18446744073709551615-18446744073709551615\n"},
    {"rec and stop mark the frames appended so far", "wait 3\nrec\nwait 4\nstop\nwait 1\n", {"8 x 0,0,0"},
     "script: 8 frames, recording 3-7\n"},
    {"comments, blank lines and unknown words add nothing", "# wait 9\n\n   \nsparkle 3\nwait 1\n", {"1 x 0,0,0"},
     "script: 1 frames, recording 18446744073709551615-18446744073709551615\n"},
    {"a comment longer than the buffer stays one comment", long_comment.c_str(), {},
     "script: 0 frames, recording 18446744073709551615-18446744073709551615\n"},
    {"the game's own words add its frames over the held bits", "hold 2 1\njab 2\n",
     {"1 x 64,0,1", "1 x 0,0,1", "1 x 64,0,1", "1 x 0,0,1"},
     "script: 4 frames, recording 18446744073709551615-18446744073709551615\n"},
    {"a count past the limit is cut there", "wait 4294967295\nwait 5\n", {"1000000 x 0,0,0"},
     "script: more than 1000000 frames; the rest is dropped\n"
     "script: 1000000 frames, recording 18446744073709551615-18446744073709551615\n"},
};

INSTANTIATE_TEST_SUITE_P(cases, script_file, ::testing::ValuesIn(script_cases), test_support::named_case());

TEST(read_script_file, a_missing_file_gives_nothing_and_says_nothing)
{
    command_script script;
    ::testing::internal::CaptureStderr();
    // A missing file counts as success, unlike the refused files below, for which the result is
    // false.
    EXPECT_TRUE(read_script_file(script, "/nonexistent/run.txt", script_game));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(script.frames.empty());
}

// CV_SCRIPT=/dev/zero once read one endless line until memory ran out.
TEST(read_script_file, endless_or_oversized_scripts_are_refused_at_once_with_the_reason)
{
    test_support::temp_dir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    // A FIFO with no writer: opening it for reading in the blocking way would wait for ever, so
    // the reader has to turn it down without that.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // "# " and 4095 more characters make 4097, one past the limit. The good first line checks that
    // a refusal leaves no frames at all, even from lines before the bad one.
    const std::string long_line = dir.write("long.txt", "wait 1\n# " + std::string(4095, 'x') + "\n").string();
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "is no readable file"},
        {fifo, "is no readable file"},
        {dir.path().string(), "is no readable file"},
        {long_line, "line 2 is longer than 4096 characters"},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        command_script script;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(read_script_file(script, path.c_str(), script_game));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "script: " + path + " " + why + "\n");
        EXPECT_TRUE(script.frames.empty());
    }
}

TEST(read_script_file, pokes_carry_their_addresses_and_values)
{
    test_support::temp_dir dir;
    // Both the addresses and the values are read as hexadecimal: "ab" is 0xAB. The pokes wait for
    // the one frame that the wait adds.
    const std::string path = dir.write("pokes.txt", std::string("pokenv 1234 5\npoke 5001ff ab\nwait 1\n")).string();
    command_script script;
    ::testing::internal::CaptureStderr();
    read_script_file(script, path.c_str(), script_game);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(script.frames.size(), 1u);
    ASSERT_EQ(script.frames[0].nv_pokes.size(), 1u);
    EXPECT_EQ(script.frames[0].nv_pokes[0].address, 0x1234u);
    EXPECT_EQ(script.frames[0].nv_pokes[0].value, 5);
    ASSERT_EQ(script.frames[0].ram_pokes.size(), 1u);
    EXPECT_EQ(script.frames[0].ram_pokes[0].address, 0x5001FFu);
    EXPECT_EQ(script.frames[0].ram_pokes[0].value, 0xAB);
}

TEST(run_timed_actions, runs_each_due_command_once_in_file_order)
{
    auto board = board_of(board_test::game8, false);
    std::vector<camera_script_command> commands = {
        {1.0, "on", false}, {1.0, "pause", false}, {2.0, "unpause", false}, {2.0, "off", false},
        {2.0, "dance", false}, {3.0, "quit", false},
    };
    bool paused = false, running = true;
    run_timed_actions(0.5, commands, *board, paused, running);
    EXPECT_FALSE(board->free_camera.on);
    run_timed_actions(1.0, commands, *board, paused, running);
    EXPECT_TRUE(board->free_camera.on);
    EXPECT_TRUE(paused);
    // Set back by hand: if the pause of time 1.0 ran again at 1.5, it would be true once more.
    paused = false;
    run_timed_actions(1.5, commands, *board, paused, running);
    EXPECT_FALSE(paused) << "a command runs only once";
    run_timed_actions(2.5, commands, *board, paused, running);
    EXPECT_FALSE(board->free_camera.on);
    EXPECT_TRUE(commands[4].done) << "an unknown command is used up too";
    EXPECT_TRUE(running);
    run_timed_actions(9.0, commands, *board, paused, running);
    EXPECT_FALSE(running);
}

}  // namespace
