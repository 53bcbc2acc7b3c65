#include "host/system/platform/process.h"

#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The new program may only start once the old one is gone: here the old
// one writes its last file after asking for the restart, and the new one
// (cp) can copy that file only if it runs after the old one ended.
TEST(restart_program, the_new_program_starts_after_the_old_one_ended)
{
    const std::string text = "written at the end";
    test_support::temp_dir dir;
    const std::string last = (dir / "last.txt").string();
    const std::string copy = (dir / "copy.txt").string();
    const pid_t old_program = fork();
    ASSERT_GE(old_program, 0);
    if (old_program == 0) {
        std::string error;
        if (!platform::start_after_exit("/bin/cp", {"cp", last, copy}, error))
            _exit(2);
        // The old program's last work: long enough for a new program
        // started too early to find no file to copy.
        usleep(200000);
        std::ofstream(last) << text;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(old_program, &status, 0), old_program);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // cp creates the copy before it writes into it, and may be held up in
    // between: wait for the whole text. A cp started too early found no file
    // to copy and leaves none.
    const auto copied = [&] {
        const std::vector<uint8_t> bytes = test_support::read_file(copy);
        return std::string(bytes.begin(), bytes.end());
    };
    test_support::wait_until([&] { return copied() == text; });
    EXPECT_EQ(copied(), text);
}
