// time_trial.txt: what each line reads as, a written table read back (long
// keys too), a file that cannot be read, and a write that fails without
// harming the file on disk.

#include "host/games/kartova_host/best_times.h"
#include "support/fault_injection.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>


namespace {

using namespace game::kv;
using fault_injection::fault;

// One line of the file and what parsing must make of it. When key is null, frames is not looked
// at.
struct line_case {
    const char* name;
    const char* line;
    const char* key;  // null: the line is ignored
    int32_t frames;
};

// The separator is an equals sign with a blank on both sides, and the last one counts: "race 3 a =
// b = 1200" gives the key "race 3 a = b" and 1200, while "lap x=5" has no separator at all. A time
// must be above zero, so 0 and -4 make the line ignored rather than stored.
const line_case line_cases[] = {
    {"a key and ten seconds", "lap Arcade|Big Forest|normal|dry|F-1 = 640\n", "lap Arcade|Big Forest|normal|dry|F-1",
     640},
    {"the last separator splits", "race 3 a = b = 1200\n", "race 3 a = b", 1200},
    {"CR LF endings", "lap x = 77\r\n", "lap x", 77},
    {"a value followed by letters", "lap x = 12abc\n", "lap x", 12},
    {"leading blanks and a plus sign", "lap x =   +9\n", "lap x", 9},
    {"an empty key", " = 5\n", "", 5},
    {"a comment with a separator", "# lap x = 5\n", nullptr, 0},
    {"a zero value", "lap x = 0\n", nullptr, 0},
    {"a negative value", "lap x = -4\n", nullptr, 0},
    {"no digits", "lap x = fast\n", nullptr, 0},
    {"no separator", "lap x=5\n", nullptr, 0},
    {"too short", "ab\n", nullptr, 0},
};

TEST(best_time_line, reads_as_expected)
{
    for (const line_case& c : line_cases) {
        const auto got = parse_best_time_line(c.line);
        if (!c.key) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        // Stops the test when there is no result, since the next lines read through it.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->first, c.key) << c.name;
        EXPECT_EQ(got->second, c.frames) << c.name;
    }
}

class best_times_file : public test_support::temp_dir_test {
protected:
    // Returns the raw bytes as a string, so line endings and bytes above 0x7F are compared
    // exactly.
    std::string text_of(const std::string& path)
    {
        const std::vector<uint8_t> bytes = test_support::read_file(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(best_times_file, a_written_table_reads_back_the_same_in_byte_order)
{
    // The race entry is listed first here but must be written last, because the file follows the
    // byte order of the keys. The key with " = " inside checks that writing and last-separator
    // parsing agree. At 64 frames a second, 640 is 10 seconds and 11520 is 180.
    const best_times_map times = {
        {"race 3 Arcade|Big Forest|normal|dry|F-1", 11520},
        {"lap Arcade|Big Forest|normal|dry|F-1", 640},
        {"lap Arcade|Big Forest|normal|dry|F-1|x", 700},
        {"lap Velmor|\xc3\x89toile|reverse|rain|Comet", 901},
        {"lap Zenix|a = b|normal|dry|F-1", 1},
    };
    const std::string path = best_times_path(dir.path().string());
    EXPECT_EQ(path, (dir / "time_trial.txt").string());
    ASSERT_TRUE(write_best_times(path, times));
    EXPECT_EQ(text_of(path),
              "# The best times of the time trial (kv-complete). Frames of the game's clock: 64 a second.\n"
              "lap Arcade|Big Forest|normal|dry|F-1 = 640\n"
              "lap Arcade|Big Forest|normal|dry|F-1|x = 700\n"
              "lap Velmor|\xc3\x89toile|reverse|rain|Comet = 901\n"
              "lap Zenix|a = b|normal|dry|F-1 = 1\n"
              "race 3 Arcade|Big Forest|normal|dry|F-1 = 11520\n")
        << "a prefix first, bytes above 0x7F after the letters";
    // Starts with an entry that is not in the file: reading must replace the table, not merge into
    // it.
    best_times_map back = {{"stale", 5}};
    read_best_times(path, back);
    EXPECT_EQ(back, times);
}

TEST_F(best_times_file, reading_skips_bad_lines_and_takes_a_keys_last_line)
{
    // The header contains a separator but is still a comment, "lap a" appears twice and ends at
    // 90, and the zero time of "lap b" is dropped. Bad lines do not stop the reading, so "lap c"
    // after them is still found.
    const std::string path = dir.write("time_trial.txt", std::string("# header = 1\n"
                                                                     "lap a = 100\n"
                                                                     "junk\n"
                                                                     "lap a = 90\n"
                                                                     "lap b = 0\n"
                                                                     "lap c = 300\r\n"))
                                 .string();
    best_times_map times;
    read_best_times(path, times);
    EXPECT_EQ(times, (best_times_map{{"lap a", 90}, {"lap c", 300}}));

    // Here times still holds two entries from the read above, so the call has to clear them. A
    // missing file counts as success, unlike one that exists but cannot be read.
    EXPECT_TRUE(read_best_times((dir / "missing.txt").string(), times));
    EXPECT_TRUE(times.empty()) << "a missing file is an empty table";
}

TEST_F(best_times_file, long_keys_are_read_whole)
{
    // A course set, course and car of long names: the key of 600 characters
    // and one far longer both come back as they were written.
    const best_times_map times = {{"lap " + std::string(596, 'k'), 640}, {"race 5 " + std::string(5000, 'x'), 123456}};
    // With their prefixes the keys are 4 + 596 = 600 and 7 + 5000 = 5007 characters long, both
    // well below the limit of 65536 for a line.
    const std::string path = best_times_path(dir.path().string());
    ASSERT_TRUE(write_best_times(path, times));
    best_times_map back;
    EXPECT_TRUE(read_best_times(path, back));
    EXPECT_EQ(back, times);
}

TEST_F(best_times_file, a_file_that_cannot_be_read_is_reported_and_no_table)
{
    const std::string path = best_times_path(dir.path().string());
    // The file itself is valid, so the failures below come from the injected fault alone.
    ASSERT_TRUE(write_best_times(path, {{"lap a", 100}, {"lap b", 200}}));
    const std::string kept = "; it is kept as it is, and new best times are not written to it in this run\n";
    for (const auto& [f, why] : {std::pair{fault::open_fails, "is no readable file"},
                                 std::pair{fault::read_ends_early, "could not be read"}}) {
        best_times_map times = {{"stale", 5}};
        ::testing::internal::CaptureStderr();
        {
            // The fault lasts until the end of this block and is tied to this path. Even when
            // reading breaks off part way, the caller must get an empty table and not the entries
            // read so far.
            fault_injection::scoped_fault broken(f, path);
            EXPECT_FALSE(read_best_times(path, times));
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "time trial: " + path + " " + why + kept);
        EXPECT_TRUE(times.empty());
    }
}

TEST_F(best_times_file, a_line_past_the_limit_refuses_the_file_and_a_pipe_never_blocks)
{
    const std::string kept = "; it is kept as it is, and new best times are not written to it in this run\n";
    // The second line has 65537 + 4 = 65541 characters before its line break. The good first line
    // must not survive either: one line past the limit refuses the whole file.
    const std::string long_line = dir.write("long.txt", "lap a = 5\n" + std::string(65537, 'k') + " = 7\n").string();
    const std::string fifo = (dir / "fifo").string();
    // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer,
    // and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [path, why] : {std::pair{long_line, std::string("line 2 is longer than 65536 characters")},
                                    std::pair{fifo, std::string("is no readable file")}}) {
        best_times_map times;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(read_best_times(path, times));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "time trial: " + path + " " + why + kept);
        EXPECT_TRUE(times.empty());
    }
}

TEST_F(best_times_file, a_failed_write_keeps_the_old_file_and_says_so)
{
    const std::string path = best_times_path(dir.path().string());
    ASSERT_TRUE(write_best_times(path, {{"lap a", 100}}));
    const std::string before = text_of(path);
    ::testing::internal::CaptureStderr();
    {
        fault_injection::scoped_fault full(fault_injection::fault::write_fails);
        // The new time differs from the stored 100, so a write that reached the file would change
        // the bytes compared at the end.
        EXPECT_FALSE(write_best_times(path, {{"lap a", 90}}));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "time trial: cannot write " + path + "\n");
    EXPECT_EQ(text_of(path), before);
}

}  // namespace
