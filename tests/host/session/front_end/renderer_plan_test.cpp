// The session's renderer decisions: the windows' renderer order and what a
// cabinet's 3D renderer choice comes to, as tables.

#include "host/session/front_end/renderer_plan.h"

#include <gtest/gtest.h>

namespace {

using namespace two_cabinets;
using wr = window_renderer;

// Each row hands one wish to window_renderers and compares the whole list, so the order of the
// renderers counts as much as which ones are in it.
TEST(renderer_plan, the_renderers_a_window_tries)
{
    struct row {
        const char* name;
        // Filled by position: a crash, the 3D option (0 CPU, 1 GPU, 2 Auto), a forced SDL driver,
        // CV_NO_GPU_RENDERER. Two bools swapped would still compile and change what a row means.
        renderer_wish wish;
        std::vector<wr> tried;
    };
    // The last two rows fix the precedence: a crash alone gives software, but with a driver forced
    // as well the list is just the usual renderer.
    const row rows[] = {
        {"GPU or Auto: the accelerated renderer first", {false, 1, false, false}, {wr::accelerated, wr::usual}},
        {"Auto", {false, 2, false, false}, {wr::accelerated, wr::usual}},
        {"the CPU's 3D: SDL's own choice", {false, 0, false, false}, {wr::usual}},
        {"SDL_RENDER_DRIVER decides", {false, 1, true, false}, {wr::usual}},
        {"CV_NO_GPU_RENDERER", {false, 2, false, true}, {wr::usual}},
        {"after a crash: software only", {true, 1, false, false}, {wr::software}},
        {"a crash with a forced renderer", {true, 1, true, false}, {wr::usual}},
    };
    for (const row& r : rows)
        EXPECT_EQ(window_renderers(r.wish), r.tried) << r.name;
}

TEST(renderer_plan, a_cabinets_3d_choice_and_its_fallbacks)
{
    // Both texts serve as the status and, between "two cabinets: " and a newline, as the log line,
    // so a change of wording must match in both.
    const std::string unavailable = "The GPU is unavailable or failed its picture check. Drawing on the CPU. Updating "
                                    "the graphics driver may help; the next launch tries again.";
    const std::string crashed = "The graphics driver closed the game while starting the GPU. Drawing on the CPU. "
                                "Choose Display > 3D renderer to retry on the next launch.";
    struct row {
        const char* name;
        cabinet_3d_facts facts;
        bool keep;
        std::string status;
        // Compared whole and in order, newlines included; an empty list means nothing is logged.
        std::vector<std::string> lines;
    };
    // The crash row has no started GPU either, yet expects the crash text, so the crash outranks
    // "unavailable". Auto on a software device gives up the GPU with an empty status: two log
    // lines tell of it, no warning.
    const row rows[] = {
        {"the CPU chosen", {0, false, true, false, false, "vk", "/d"}, false, "", {}},
        {"the GPU passed its check", {1, false, true, false, true, "vulkan (dev)", "/d"}, true, "",
         {"two cabinets: cabinet /d 3D renderer: vulkan (dev)\n"}},
        {"no GPU could start", {1, false, false, false, false, "", "/d"}, false, unavailable,
         {"two cabinets: " + unavailable + "\n"}},
        {"the GPU failed its start check", {2, false, true, true, false, "vk", "/d"}, false, unavailable,
         {"two cabinets: " + unavailable + "\n"}},
        {"a crash of this build", {1, true, false, false, false, "", "/d"}, false, crashed,
         {"two cabinets: " + crashed + "\n"}},
        {"Auto on a software device", {2, false, true, false, false, "lavapipe", "/p/2"}, false, "",
         {"two cabinets: Auto chose CPU for /p/2 (its GPU is drawn on the CPU)\n",
          "two cabinets: cabinet /p/2 3D renderer: CPU (Auto)\n"}},
    };
    for (const row& r : rows) {
        const cabinet_3d_outcome out = cabinet_3d_choice(r.facts);
        EXPECT_EQ(out.keep_gpu, r.keep) << r.name;
        EXPECT_EQ(out.status, r.status) << r.name;
        EXPECT_EQ(out.lines, r.lines) << r.name;
    }
}

}  // namespace
