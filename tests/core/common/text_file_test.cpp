/*
 * Checks the reading of small text files under a byte limit and a line-length limit. The tests put
 * files into the fixture's temporary folder, read them with read_text_file and look at the
 * outcome, the lines or text and the number of the bad line; text_file_problem turns such a result
 * into words. read_text_lines joins both steps, giving the lines or printing the reason to stderr.
 */
#include "core/common/text_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

class text_file_test : public test_support::temp_dir_test {
protected:
    std::string put(const std::string& name, const std::string& body)
    {
        return dir.write(name, body).string();
    }
};

TEST_F(text_file_test, splits_lines_and_keeps_only_files_within_both_limits)
{
    using outcome = text_file::outcome;
    const text_limits limits{32, 5};
    struct case_t {
        const char* why;
        std::string body;
        outcome result;
        std::vector<std::string> lines;
        // Counts from 1; 0 means that no single line is to blame, as for a file that is too large.
        std::size_t bad_line;
    };
    const case_t cases[] = {
        {"empty file has no lines", "", outcome::read, {}, 0},
        {"unix and dos ends, a last line without one", "ab\r\ncd\n\nefg", outcome::read, {"ab", "cd", "", "efg"}, 0},
        {"a line of exactly the limit", "12345\n", outcome::read, {"12345"}, 0},
        {"the line end is not counted in the length", "12345\r\n", outcome::read, {"12345"}, 0},
        {"line 2 one past the limit", "a\n123456\nb\n", outcome::line_too_long, {}, 2},
        {"a last line past the limit without an end", "a\nb\n123456", outcome::line_too_long, {}, 3},
        {"one byte over the size limit", std::string(33, '\n'), outcome::too_large, {}, 0},
    };
    int n = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.why);
        const text_file got = read_text_file(put("f" + std::to_string(n++), c.body), limits);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.bad_line, c.bad_line);
    }
}

TEST_F(text_file_test, refuses_devices_pipes_and_folders_without_blocking)
{
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a plain
    // open or a read to the end would hang here.
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo, dir.path().string(),
                                   (dir.path() / "missing").string()}) {
        SCOPED_TRACE(path);
        const text_file got = read_text_file(path, {1 << 20, 4096});
        EXPECT_EQ(got.result, text_file::outcome::not_a_file);
        EXPECT_EQ(text_file_problem(got, {1 << 20, 4096}), "is no readable file");
    }
}

TEST_F(text_file_test, says_why_a_file_was_refused)
{
    const text_limits limits{16, 4};
    // The 17 bytes also form a line longer than 4 characters, yet the size is what gets reported.
    EXPECT_EQ(text_file_problem(read_text_file(put("big", std::string(17, 'x')), limits), limits),
              "is larger than 16 bytes");
    EXPECT_EQ(text_file_problem(read_text_file(put("long", "ok\nabcde\n"), limits), limits),
              "line 2 is longer than 4 characters");
    EXPECT_EQ(text_file_problem(read_text_file(put("fine", "ok\n"), limits), limits), "");
}

TEST_F(text_file_test, the_whole_form_keeps_the_text_as_it_is_and_checks_its_lines_the_same)
{
    const text_limits limits{64, 5};
    const text_file whole = read_text_file(put("w", "ab\r\ncd\n\nefg"), limits, text_form::whole);
    EXPECT_EQ(whole.result, text_file::outcome::read);
    EXPECT_EQ(whole.text, "ab\r\ncd\n\nefg");
    EXPECT_TRUE(whole.lines.empty());
    const text_file long_line = read_text_file(put("l", "ok\r\n12345\r\n123456\n"), limits, text_form::whole);
    EXPECT_EQ(long_line.result, text_file::outcome::line_too_long);
    EXPECT_EQ(long_line.bad_line, 3u);
    EXPECT_EQ(long_line.text, "");
}

TEST_F(text_file_test, read_text_lines_says_why_only_for_a_file_that_is_there)
{
    const text_limits limits{16, 4};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_text_lines(put("fine", "a\nbc\n"), limits, "area"), (std::vector<std::string>{"a", "bc"}));
    // A missing file gives no lines and no message: the captured stderr below must hold the line
    // about the big file and nothing else.
    EXPECT_FALSE(read_text_lines((dir.path() / "missing").string(), limits, "area"));
    const std::string big = put("big", std::string(17, 'x'));
    EXPECT_FALSE(read_text_lines(big, limits, "area"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "area: " + big + " is larger than 16 bytes\n");
}

}  // namespace
