// The clock, sleeps, the file services and the start of SDL's video.

#include "host/system/platform/clock.h"
#include "host/system/platform/desktop.h"
#include "host/system/platform/files.h"
#include "temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

TEST(program_clock, moves_forward_and_sleeps_at_least_as_long_as_asked)
{
    platform::clock& c = platform::program_clock();
    const uint64_t t0 = c.now_ns();
    c.sleep_ns(2'000'000);
    const uint64_t t1 = c.now_ns();
    EXPECT_GE(t1 - t0, 2'000'000u);
    platform::sleep_until_ns(t1 - 1);  // already passed: returns at once
    EXPECT_LT(platform::now_ns() - t1, 500'000'000u);
}

TEST(file_services, commit_a_file_and_its_folder)
{
    test_support::temp_dir dir;
    const std::string path = (dir / "marker").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("kv", f);
    EXPECT_TRUE(platform::commit_file(f));
    std::fclose(f);
    EXPECT_EQ(test_support::read_file(path).size(), 2u) << "committing flushed the stream";
    EXPECT_TRUE(platform::commit_folder(dir.path().string()));
    EXPECT_FALSE(platform::commit_folder((dir / "missing").string()));
    EXPECT_FALSE(platform::commit_folder(path)) << "a file is no folder";
}

TEST(file_services, a_regular_file_is_no_terminal)
{
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    EXPECT_FALSE(platform::is_terminal(f));
    std::fclose(f);
    EXPECT_FALSE(platform::is_terminal(nullptr));
}

TEST(video_start, leaves_typed_text_off)
{
    // SDL2 starts typed text with its video; keys held in a race would
    // then type into the menu that opens over it.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(platform::start_video()) << SDL_GetError();
    EXPECT_FALSE(SDL_IsTextInputActive());
    SDL_StartTextInput();
    EXPECT_TRUE(SDL_IsTextInputActive()) << "a prompt can still turn it on";
    SDL_Quit();
}

}  // namespace
