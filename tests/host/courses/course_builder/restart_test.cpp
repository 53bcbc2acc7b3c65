#include "host/system/platform/process.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

// The new program may only start once the old one is gone: here the old
// one writes its last file after asking for the restart, and the new one
// (cp) can copy that file only if it runs after the old one ended.
TEST(restart_program, the_new_program_starts_after_the_old_one_ended)
{
    test_support::temp_dir dir;
    const std::string last = (dir / "last.txt").string();
    const std::string copy = (dir / "copy.txt").string();
    const pid_t old_program = fork();
    ASSERT_GE(old_program, 0);
    if (old_program == 0) {
        std::string error;
        if (!platform::start_after_exit("/bin/cp", {"cp", last, copy}, error))
            _exit(2);
        usleep(200000);
        std::ofstream(last) << "written at the end";
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(old_program, &status, 0), old_program);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < 500 && !std::filesystem::exists(copy); ++i)
        usleep(10000);
    EXPECT_EQ(test_support::read_file(copy).size(), std::string("written at the end").size());
}
