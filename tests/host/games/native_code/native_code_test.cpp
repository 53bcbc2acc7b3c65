// Native code for one cabinet on the synthetic board program: started from
// its code map with the statistics line and the board's hooks, the racing
// game's hook services reaching the recompiler's dispatcher, a missing map
// that was asked for, and the way back to the interpreter.

#include "host/games/native_code/native_code.h"

#include "core/recompiler/runtime.h"
#include "game/kartova/vexaro/vexaro_native.h"
#include "synthetic_board.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// The vertical-blank handler's address, from the program's code map.
uint32_t vblank_handler()
{
    std::ifstream in(synth::code_map());
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    if (!std::regex_search(s, m, std::regex("irq 000041 ([0-9a-f]+)")))
        return 0;
    return uint32_t(std::stoul(m[1].str(), nullptr, 16));
}

int g_hook_calls = 0;
bool count_and_decline(v60&)
{
    ++g_hook_calls;
    return false;
}

TEST(native_code, a_cabinet_runs_on_native_code_built_from_its_map)
{
    std::unique_ptr<corvin> board = synth::make_board();
    native_code::maps maps;
    maps.optional = {synth::code_map(), "/nonexistent/pack_map.txt"};
    std::string reason;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(native_code::start(*board, synth::game_key, maps, reason)) << reason;
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(
        line, std::regex("recompiled [0-9]+ functions \\([0-9]+ instructions\\) to [0-9]+ KB of native code in "
                         "[0-9]+ ms\n")))
        << line;
    EXPECT_TRUE(board->run_hook);
    EXPECT_TRUE(board->reset_hook);
    EXPECT_EQ(board->cpu.m_active_cycles, rec::cycle_counter());

    // The racing game's services put its handlers on the dispatcher's list.
    const game::kv::native_code_services* services = game::kv::native_code_services_in_use();
    ASSERT_NE(services, nullptr);
    const uint32_t handler = vblank_handler();
    ASSERT_NE(handler, 0u);
    g_hook_calls = 0;
    services->add_hook(handler, &count_and_decline);
    board->reset();
    for (int f = 0; f < 20; ++f)
        synth::run_frame(*board);
    EXPECT_TRUE(board->game_ready());
    EXPECT_GE(g_hook_calls, 15);
    services->add_hook(handler, nullptr);
    const int calls = g_hook_calls;
    synth::run_frame(*board);
    EXPECT_EQ(g_hook_calls, calls);
    EXPECT_EQ(rec::interpreted_count(), 0u);

    native_code::stop(*board);
    EXPECT_FALSE(board->run_hook);
    EXPECT_FALSE(board->reset_hook);
    EXPECT_EQ(board->cpu.m_active_cycles, &board->cpu.m_cycles);
    EXPECT_EQ(game::kv::native_code_services_in_use(), nullptr);
    synth::run_frame(*board);  // on the interpreter again
}

// A map asked for must be a readable file (a folder is none), and a map
// that is there must be usable; the reason names what went wrong, the build's
// own words included, and the CPU goes back to the interpreter.
TEST(native_code, a_map_or_build_that_fails_gives_its_own_reason)
{
    const std::string folder = ::testing::TempDir();
    const std::string bad_ram = folder + "/overlapping_map.txt";
    std::ofstream(bad_ram) << "ram 500000 500100\nram 5000f0 500200\n";
    struct failure_case {
        const char* name;
        native_code::maps maps;
        std::string reason;
    };
    const failure_case cases[] = {
        {"missing", {{"/nonexistent/map.txt"}, {}}, "the code map /nonexistent/map.txt is no readable file"},
        {"folder", {{folder}, {}}, "the code map " + folder + " is no readable file"},
        {"folder_as_own_map", {{}, {folder}}, "the code map " + folder + " is no readable file"},
        {"overlapping_ram", {{bad_ram}, {}}, "overlapping mutable code ranges at 5000f0"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<corvin> board = synth::make_board();
        std::string reason;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(native_code::start(*board, synth::game_key, c.maps, reason));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(board->run_hook);
        EXPECT_EQ(board->cpu.m_active_cycles, &board->cpu.m_cycles);
        EXPECT_EQ(rec::bound_cpu(), nullptr);
    }
}

}  // namespace
