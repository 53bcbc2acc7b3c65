/*
 * Exercises the marker file that remembers a GPU start, from writing it through reading it back
 * and classifying it to removing it. Each test gets a temporary folder of its own, and the
 * functions under test report through a sink that appends to a vector, so both the answer and the
 * log text can be compared. The written marker must hold the bare build identifier, because the
 * reading is a comparison with this build's own.
 */
#include "host/media/renderer_choice/start_marker.h"

#include "host/user_data/settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace renderer_choice;

class start_marker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep folders apart, so tests running in parallel
        // processes can't remove each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("cv_marker_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        path = gpu_start_marker_path(folder.string());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the next read; an existing file is truncated.
    void put(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

    std::filesystem::path folder;
    std::string path;
    std::vector<std::string> lines;
    line_sink sink = [this](const std::string& l) { lines.push_back(l); };
};

TEST_F(start_marker, holds_exactly_the_build_identifier)
{
    EXPECT_EQ(path, folder.string() + "/gpu-start.crashed");
    ASSERT_TRUE(write_gpu_start_marker(path, sink));
    EXPECT_EQ(read_gpu_start_marker(path, sink), std::string(build_identifier()));
    EXPECT_EQ(std::filesystem::file_size(path), std::string(build_identifier()).size()) << "no terminator or line end";
    EXPECT_EQ(read_marker_state(path, sink), marker_reading::this_build_crashed);
    remove_gpu_start_marker(path);
    EXPECT_EQ(read_marker_state(path, sink), marker_reading::absent);
    // Writing, reading and finding no marker are ordinary outcomes and log nothing.
    EXPECT_TRUE(lines.empty());
}

TEST_F(start_marker, another_build_or_an_empty_file_is_logged_and_ignored)
{
    struct row {
        std::string content, line;
    };
    const row rows[] = {
        {"corvin-v0.1 0000000", "the GPU: corvin-v0.1 0000000 closed while starting it: this build tries it again\n"},
        {"", "the GPU: an older build closed while starting it: this build tries it again\n"},
    };
    for (const row& r : rows) {
        lines.clear();
        put(r.content);
        EXPECT_EQ(read_marker_state(path, sink), marker_reading::other_build);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], r.line);
    }
}

TEST_F(start_marker, writes_and_reads_that_fail_are_logged)
{
    // The parent folder is never created, so the write and the read both fail.
    const std::string nowhere = folder.string() + "/missing/gpu-start.crashed";
    EXPECT_FALSE(write_gpu_start_marker(nowhere, sink));
    EXPECT_EQ(read_gpu_start_marker(nowhere, sink), "");
    ASSERT_EQ(lines.size(), 2u);
    // rfind from position 0 matches at the start alone, which leaves the system's reason after the
    // colon unchecked.
    EXPECT_EQ(lines[0].rfind("couldn't write GPU start marker " + nowhere + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("couldn't read GPU start marker " + nowhere + ": ", 0), 0u) << lines[1];
    bool written = false;
    write_gpu_start_marker_here(written, path, sink);
    EXPECT_TRUE(written);
    // With the file gone, the second call would have to create it again to be noticed; the flag
    // set by the first holds it back.
    std::filesystem::remove(path);
    write_gpu_start_marker_here(written, path, sink);
    EXPECT_FALSE(std::filesystem::exists(path)) << "written once a start";
}

}  // namespace
