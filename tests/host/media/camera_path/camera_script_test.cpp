/*
 * Feeds camera path scripts to the parser and checks the keys, the commands and the error text it
 * leaves in the script object. Most texts go in through a string stream; the last test goes
 * through read_file, which adds its own refusals for files it can't open, that aren't readable
 * files or whose lines are too long. A script object can be used again, and each new read replaces
 * what the one before it left.
 */
#include "host/media/camera_path/camera_script.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <utility>

#include <sys/stat.h>

namespace {

camera_script parsed(const std::string& text, bool expect_ok = true)
{
    camera_script s;
    std::istringstream in(text);
    // An unexpected result is recorded without stopping, and the script is returned either way, so
    // the caller's own checks still run.
    EXPECT_EQ(expect_ok, s.parse(in)) << text << "\n-> " << s.error;
    return s;
}

struct refusal {
    const char* why;
    const char* text;
    const char* error;
};

TEST(camera_script, refused_lines_name_their_line_number)
{
    const refusal cases[] = {
        {"key time must grow strictly (+0 after 5)", "key 5 pos 0 0 0 look 0 0\nkey +0 pos 1 1 1 look 0 0\n",
         "line 2: not understood"},
        {"negative rel distance", "key 1 rel -1 0 0 lookat game\n", "line 1: not understood"},
        {"time goes back after a command", "at 4 on\n\nkey 3 pos 0 0 0 look 0 0\n", "line 3: not understood"},
        {"negative time", "at -1 on\n", "line 1: not understood"},
        {"unknown command", "at 1 fly\n", "line 1: not understood"},
        {"at with a fourth word", "at 1 on now\n", "line 1: not understood"},
        {"word after the view", "key 1 pos 0 0 0 look 0 0 extra\n", "line 1: not understood"},
        {"lookat something else", "key 1 pos 0 0 0 lookat car\n", "line 1: not understood"},
        {"number with trailing text", "key 1 pos 0 0 0x1z look 0 0\n", "line 1: not understood"},
        {"infinite time", "at inf on\n", "line 1: not understood"},
        {"coordinate beyond a float", "key 1 pos 1e39 0 0 look 0 0\n", "line 1: not understood"},
        {"missing view", "key 1 pos 0 0 0\n", "line 1: not understood"},
        {"unknown statement", "# fine\nfly 3\n", "line 2: not understood"},
        {"only comments", "# one\n   # two\n\n", "path is empty"},
        {"notoast alone", "notoast\n", "path is empty"},
    };
    for (const refusal& c : cases) {
        camera_script s;
        std::istringstream in(c.text);
        EXPECT_FALSE(s.parse(in)) << c.why;
        EXPECT_EQ(c.error, s.error) << c.why;
    }
}

TEST(camera_script, statements_build_keys_and_commands)
{
    // A time with a plus counts from the statement before it, whether key or command: the last key
    // is at 7.5 + 1 = 8.5, not at 5 + 1 = 6.
    const camera_script s = parsed(
        "notoast  # keep quiet\n"
        "key 5 pos 1 2 3 look 90 -45\n"
        "at +0 quit\n"             // relative to the key: 5
        "at +2.5 on\n"             // 7.5
        "key +1 rel 10 90 2 lookat game\n");  // 8.5
    ASSERT_EQ(2u, s.keys.size());
    EXPECT_EQ(5.0, s.keys[0].time);
    EXPECT_EQ(1.0f, s.keys[0].x);
    EXPECT_EQ(3.0f, s.keys[0].z);
    // The text gives degrees and the key holds radians: 90 becomes about 1.5708.
    EXPECT_FLOAT_EQ(90 * 0.017453292f, s.keys[0].yaw);
    EXPECT_FLOAT_EQ(-45 * 0.017453292f, s.keys[0].pitch);
    ASSERT_EQ(2u, s.commands.size());
    EXPECT_EQ(5.0, s.commands[0].time);
    EXPECT_EQ("quit", s.commands[0].command);
    EXPECT_FALSE(s.commands[0].done);
    EXPECT_EQ(7.5, s.commands[1].time);

    // On the circle at 90 degrees, looking back at the origin.
    const camera_key& k = s.keys[1];
    EXPECT_EQ(8.5, k.time);
    EXPECT_FLOAT_EQ(10.0f, k.x);
    EXPECT_FLOAT_EQ(2.0f, k.y);
    EXPECT_NEAR(0.0f, k.z, 1e-5f);
    EXPECT_NEAR(-M_PI / 2, k.yaw, 1e-5);
    // The camera is 2 above the origin and 10 away from it, so it looks down by about 0.197
    // radians.
    EXPECT_NEAR(std::atan2(-2.0, 10.0), k.pitch, 1e-6);
}

TEST(camera_script, a_new_parse_forgets_the_old_script)
{
    camera_script s;
    std::istringstream first("at 1 on\n");
    ASSERT_TRUE(s.parse(first));
    std::istringstream second("key 2 pos 0 0 0 look 0 0\n");
    ASSERT_TRUE(s.parse(second));
    // The first script has only a command and the second only a key, so anything left over from
    // the first would show here.
    EXPECT_TRUE(s.commands.empty());
    EXPECT_EQ(1u, s.keys.size());
    EXPECT_TRUE(s.error.empty());
}

TEST(camera_script, a_failing_stream_is_reported)
{
    std::istringstream in("at 1 on\n");
    // The text itself is valid; only the stream's state makes the parse fail, and the error
    // differs from the one for an empty path.
    in.setstate(std::ios::badbit);
    camera_script s;
    EXPECT_FALSE(s.parse(in));
    EXPECT_EQ("couldn't read path", s.error);
}

TEST(camera_script, a_path_file_is_read_and_endless_or_oversized_files_are_refused)
{
    test_support::temp_dir dir;
    camera_script s;
    ASSERT_TRUE(s.read_file(dir.write("path.txt", std::string("at 1 on\nkey 2 pos 0 0 0 look 0 0\n")).string()));
    EXPECT_EQ(1u, s.keys.size());
    EXPECT_EQ(1u, s.commands.size());

    const std::string fifo = (dir.path() / "fifo").string();
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
    // read_file has to refuse it without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second line is the # and 4096 letters, 4097 characters and so one too many. The limit
    // holds for comments too.
    const std::string long_line = dir.write("long.txt", "at 1 on\n#" + std::string(4096, 'x') + "\n").string();
    const std::pair<std::string, std::string> cases[] = {
        {(dir.path() / "none.txt").string(), "can't open path file"},
        {"/dev/zero", "/dev/zero is no readable file"},
        {fifo, fifo + " is no readable file"},
        {long_line, long_line + " line 2 is longer than 4096 characters"},
    };
    for (const auto& [path, error] : cases) {
        EXPECT_FALSE(s.read_file(path));
        EXPECT_EQ(error, s.error);
        // The script still holds the key and command of the good file when the first case runs, so
        // this shows that a refused file clears them. In the long file, the valid first line must
        // not survive either.
        EXPECT_TRUE(s.keys.empty() && s.commands.empty());
    }
}

}  // namespace
