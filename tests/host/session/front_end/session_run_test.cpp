// Whole sessions in the test's process on the synthetic board program: SDL
// on its dummy drivers (no display, no sound device) for the runs, a
// private Xvfb server for the one that looks at the window's picture.

#include "host/session/front_end/two_cabinets.h"
#include "host/session/front_end/view_geometry.h"

#include "../cabinets/cabinet_fixture.h"
#include "temp_dir.h"
#include "xvfb_display.h"

#include "core/gpu3d_vulkan/gpu3d_vulkan.h"
#include "golden.h"
#include "host/media/renderer_choice/start_marker.h"
#include "host/system/platform/clock.h"
#include "host/user_data/settings/settings_file.h"
#include "synthetic_board.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace cabinet_test;

// Sets variables for one test and puts the old values back.
class scoped_env {
public:
    scoped_env(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ~scoped_env()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

struct run_result {
    int status = -1;
    std::string log;
};

using env_values = std::initializer_list<std::pair<const char*, const char*>>;

// What every run starts from: SDL's dummy drivers, a hidden window and none
// of the scripted-run variables.
const env_values headless{
    {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"CV_HIDDEN", "1"},  {"CV_EVENTS_AT", nullptr},
    {"CV_EVENTS_MS", nullptr},    {"CV_SAVE", nullptr},         {"CV_PERF", nullptr}, {"CV_QUIT_AFTER", nullptr},
    {"CV_SHOT_AT", nullptr}};

// Time that moves only when the session sleeps (and by a microsecond at
// each look, so that no pass can spin in place): the session's pacing is
// then the same on any machine, under a sanitizer or not.
class driven_clock final : public platform::clock {
public:
    uint64_t now_ns() const override { return m_ns.fetch_add(1000); }
    void sleep_ns(uint64_t ns) override { m_ns.fetch_add(ns); }

private:
    mutable std::atomic<uint64_t> m_ns{1'000'000'000};
};

// A driven run has no sound device either: a device drains its queue in
// real time, and the pacer would follow it.
const env_values driven{{"SDL_AUDIODRIVER", "no-such-driver"}};

// One session on the synthetic board program in a data folder of its own,
// with `run`'s variables over the headless ones for the rig's life. Its
// cabinets draw their 3D on the CPU unless the test hands the choice to the
// settings: starting Vulkan for its check costs about a second a cabinet,
// and only the renderer tests look at it.
struct session_rig {
    explicit session_rig(env_values run = {}) : m_headless(headless), m_run(run) {}

    scoped_env m_headless;
    scoped_env m_run;
    test_support::temp_dir dir;
    std::shared_ptr<host_options> options = std::make_shared<host_options>();

    bool interpreted = true;
    std::string assets;     // "" : a folder without assets
    int renderer_3d = 0;    // -1: as the settings say
    platform::clock* clock = nullptr;  // null: the program's

    run_result run(int layout = 1)
    {
        two_cabinets::session_start start;
        start.regions = synth_regions();
        start.data_folder = dir.path().string();
        start.assets_folder = assets.empty() ? (dir / "no-assets").string() : assets;
        start.interpreted = interpreted;
        start.layout = layout;
        start.renderer_3d = renderer_3d;
        start.game_title = "Synthetic board program";
        start.make_host = [o = options] { return std::make_unique<synth_host>(o); };
        start.clock = clock;
        testing::internal::CaptureStderr();
        run_result r;
        r.status = two_cabinets::run_two_cabinets(std::move(start));
        r.log = testing::internal::GetCapturedStderr();
        return r;
    }
    bool saved(const char* relative) const { return fs::exists(dir / relative); }
};

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

TEST(two_cabinet_session, a_game_without_local_multiplayer_is_refused_before_any_window)
{
    session_rig rig;
    rig.options->multiplayer.supported = false;
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.log, "two cabinets: local multiplayer is not supported by Synthetic board program\n");
}

TEST(two_cabinet_session, one_cabinet_runs_its_frames_and_saves_with_cv_save)
{
    session_rig rig({{"CV_QUIT_AFTER", "30"}, {"CV_SAVE", "1"}});
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: on-demand split-screen side-by-side, one cabinet running\n")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 30 frames, 1 cabinet(s) running")) << r.log;
    EXPECT_TRUE(rig.saved("nvram.sav"));
    EXPECT_TRUE(rig.saved("settings.ini"));
}

TEST(two_cabinet_session, a_timed_run_without_cv_save_writes_nothing)
{
    session_rig rig({{"CV_QUIT_AFTER", "10"}});
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 10 frames, 1 cabinet(s) running")) << r.log;
    EXPECT_FALSE(rig.saved("nvram.sav"));
    EXPECT_FALSE(rig.saved("settings.ini"));
}

TEST(two_cabinet_session, runs_with_typed_text_off)
{
    // SDL2 turns typed text on as its video starts: keys held in a race
    // would then type into the menu that opens over it.
    session_rig rig({{"CV_QUIT_AFTER", "5"}});
    int frames = 0, typing = 0;
    rig.options->before_frame = [&](game_host_context&) {
        if (!SDL_WasInit(SDL_INIT_VIDEO))
            return;  // the first boot runs before SDL starts
        ++frames;
        typing += SDL_IsTextInputActive() ? 1 : 0;
    };
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_GT(frames, 0);
    EXPECT_EQ(typing, 0);
}

TEST(two_cabinet_session, its_cabinets_run_native_code_built_from_the_code_map)
{
    session_rig rig({{"CV_QUIT_AFTER", "30"}});
    rig.interpreted = false;
    rig.assets = synth::rom_folder();
    rig.options->set_code_map = "code_map.txt";
    const run_result r = rig.run(0);
    EXPECT_EQ(r.status, 0) << r.log;
    const std::regex compiled("two cabinets: cabinet [12] compiled [1-9][0-9]* functions \\([0-9]+ KB\\)\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(r.log.begin(), r.log.end(), compiled), std::sregex_iterator()), 2)
        << r.log;
    EXPECT_FALSE(has(r.log, "interpreter")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 30 frames, 2 cabinet(s) running")) << r.log;
}

TEST(two_cabinet_session, a_display_change_traces_the_stages_of_the_next_three_presents)
{
    struct trigger {
        const char* timeline;
        const char* line;  // what starts the trace
    } triggers[] = {{"5:resize", "display: event=PIXEL_SIZE_CHANGED"},
                    {"5:F11", "display: enter fullscreen: request"}};
    for (const trigger& t : triggers) {
        SCOPED_TRACE(t.timeline);
        session_rig rig({{"CV_QUIT_AFTER", "40"}, {"CV_EVENTS_AT", t.timeline}});
        const run_result r = rig.run();
        ASSERT_EQ(r.status, 0) << r.log;
        const std::size_t start = r.log.find(t.line);
        ASSERT_NE(start, std::string::npos) << r.log;
        const std::regex stage_line("display frame: window=[0-9]+ remaining=([0-9]+) stage=([^\n]*)\n");
        ASSERT_GT(r.log.find("display frame: "), start) << "nothing traced before the change";
        std::map<int, std::vector<std::string>> stages;  // by frames remaining
        int last = 3;
        for (auto m = std::sregex_iterator(r.log.begin() + long(start), r.log.end(), stage_line);
             m != std::sregex_iterator(); ++m) {
            const int remaining = std::stoi((*m)[1].str());
            EXPECT_LE(remaining, last) << "the countdown only goes down";
            last = remaining;
            stages[remaining].push_back((*m)[2].str());
        }
        ASSERT_EQ(stages.size(), 3u) << r.log;
        for (const auto& [remaining, names] : stages) {
            SCOPED_TRACE(remaining);
            EXPECT_GE(remaining, 1);
            // Each traced present in the order of its pass.
            const std::vector<std::string> order = {"picture preparation begin", "picture preparation returned",
                                                    "clear begin", "clear returned; picture/filter draw begin",
                                                    "picture/filter draw returned", "menu render begin",
                                                    "menu render returned", "SDL_RenderPresent begin",
                                                    "SDL_RenderPresent returned"};
            auto at = names.begin();
            for (const std::string& name : order) {
                at = std::find(at, names.end(), name);
                ASSERT_NE(at, names.end()) << name;
            }
            EXPECT_EQ(names.back(), "SDL_RenderPresent returned");
        }
        EXPECT_TRUE(has(r.log, "stage=simulation begin\n")) << r.log;
    }
}

TEST(two_cabinet_session, one_window_per_cabinet_runs_two_linked_cabinets_from_the_start)
{
    session_rig rig({{"CV_QUIT_AFTER", "20"}, {"CV_SAVE", "1"}, {"CV_EVENTS_AT", "0:status"}});
    const run_result r = rig.run(0);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: status frame=0 cabinets=2 ")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: player=2 phase=")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 20 frames, 2 cabinet(s) running, ")) << r.log;
    EXPECT_TRUE(rig.saved("nvram.sav"));
    EXPECT_TRUE(rig.saved("two-cabinets/2/nvram.sav"));
}

TEST(two_cabinet_session, a_scripted_join_splits_the_window)
{
    session_rig rig({{"CV_QUIT_AFTER", "40"}, {"CV_SAVE", "1"}, {"CV_EVENTS_AT", "3:pad2,30:status"}});
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: player 2 joined, two cabinets running, split-screen enabled\n")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 40 frames, 2 cabinet(s) running")) << r.log;
    EXPECT_TRUE(rig.saved("two-cabinets/2/nvram.sav"));
}

TEST(two_cabinet_session, players_two_to_four_join_by_pressing_start_on_virtual_pads)
{
    // The first Start claims player 1 (solo play); each further pad's Start
    // joins its player at the next join point. Events count loop passes and
    // a pass on a busy machine can run up to four frames, so every event sits
    // before pass 30 to come before the 120th frame.
    session_rig rig({{"CV_QUIT_AFTER", "120"}, {"CV_EVENTS_AT", "2:tap1,8:tap2,14:tap3,20:tap4,26:status"}});
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "claimed player 1; starting solo play")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: player 2 joined")) << r.log;
    EXPECT_TRUE(has(r.log, "local multiplayer: player 3 joined, 3 cabinets running")) << r.log;
    EXPECT_TRUE(has(r.log, "local multiplayer: player 4 joined, 4 cabinets running")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: status frame=")) << r.log;
    EXPECT_TRUE(has(r.log, " cabinets=4 ")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 120 frames, 4 cabinet(s) running")) << r.log;
}

TEST(two_cabinet_session, hot_keys_by_layout)
{
    struct key_case {
        const char* name;
        int layout;
        const char* timeline;
        std::vector<std::string> lines;   // in the log
        std::vector<std::string> absent;  // not in the log
    };
    const key_case cases[] = {
        {"F7 swaps the split", 1, "3:F7", {"two cabinets: layout top-bottom\n"}, {}},
        {"no F7 with one window per cabinet", 0, "3:F7", {}, {"two cabinets: layout"}},
        {"P pauses and resumes both", 0, "3:P,6:P",
         {"local session: paused at frame ", "(player cabinets=2, live monitor=off, retired cabinets=0)\n",
          "local session: resumed at frame "},
         {}},
        {"F4 moves the free camera", 1, "3:F4,6:F4", {"two cabinets: free camera on\n", "two cabinets: free camera off\n"},
         {}},
    };
    for (const key_case& c : cases) {
        session_rig rig({{"CV_QUIT_AFTER", "30"}, {"CV_EVENTS_AT", c.timeline}});
        const run_result r = rig.run(c.layout);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.log;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has(r.log, line)) << c.name << ": " << line << "\n" << r.log;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(has(r.log, line)) << c.name << ": " << line;
    }
}

TEST(two_cabinet_session, a_seated_players_start_key_goes_to_its_board)
{
    // Player 2 joins with a scripted pad; then player 2's Start key ("2")
    // is pressed while player 2 plays: that is no join of player 3.
    session_rig rig({{"CV_QUIT_AFTER", "200"}, {"CV_EVENTS_AT", "20:pad2,150:2,151:up-2,250:status"}});
    scoped_env no_sound(driven);
    driven_clock clock;
    rig.clock = &clock;
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: player 2 joined, two cabinets running, split-screen enabled\n")) << r.log;
    EXPECT_FALSE(has(r.log, "player 3 join requested")) << r.log;
    EXPECT_FALSE(has(r.log, "player 3 joined")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: status frame=")) << "the status came before the end\n" << r.log;
    EXPECT_TRUE(has(r.log, " cabinets=2 ")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 200 frames, 2 cabinet(s) running")) << r.log;
}

TEST(two_cabinet_session, early_frames_run_on_the_side_thread_while_the_window_presents)
{
    // The session's own clock: whether a frame may run ahead depends on the
    // frames due at the present, never on how fast this machine runs them.
    session_rig rig({{"CV_QUIT_AFTER", "60"}, {"CV_MULTIPLAYER_GAME_THREAD", "1"}, {"CV_NO_GAME_THREAD", nullptr}});
    scoped_env no_sound(driven);
    driven_clock clock;
    rig.clock = &clock;
    // Frames run ahead only with frame smoothing (60 pictures a second).
    app_settings settings;
    settings.fps = 60;
    synth_host host(rig.options);
    ASSERT_TRUE(write_settings_file(settings, (rig.dir / "settings.ini").c_str(), host));
    std::atomic<int> heard{0};
    rig.options->before_frame = [&heard](game_host_context&) { ++heard; };
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(heard, 60) << "the host heard of every frame once before it ran, the early ones too";
    const std::string end = "two cabinets: 60 frames, 1 cabinet(s) running, 0/0 link exchanges, ";
    const std::size_t at = r.log.find(end);
    ASSERT_NE(at, std::string::npos) << r.log;
    EXPECT_GT(std::stoull(r.log.substr(at + end.size())), 0u) << "frames ran ahead: " << r.log.substr(at);
}

// Writes settings.ini for cabinet 0 with these changes to the defaults.
void write_first_settings(session_rig& rig, const std::function<void(app_settings&)>& change)
{
    app_settings settings;
    change(settings);
    synth_host host(rig.options);
    ASSERT_TRUE(write_settings_file(settings, (rig.dir / "settings.ini").c_str(), host));
}

TEST(two_cabinet_session, each_cabinet_chooses_its_3d_renderer_and_falls_back_to_the_cpu)
{
    const std::unique_ptr<gpu3d> device = gpu3d_vulkan::make();
    const std::string device_name = device ? device->name() : "";
    const bool software_only = device && device->is_software() && !gpu3d_vulkan::has_hardware_gpu();
    const std::string crash_line = "two cabinets: The graphics driver closed the game while starting the GPU. Drawing "
                                   "on the CPU. Choose Display > 3D renderer to retry on the next launch.\n";
    struct row {
        const char* name;
        int renderer_3d;
        bool marker;        // this build's GPU start marker left behind
        bool needs_device;  // a Vulkan device (a software one for Auto)
        std::vector<std::string> lines;
        std::vector<std::string> absent;
        int start_choice = -1;  // the start's choice over the settings (CV_3D); -1 none
    };
    const row rows[] = {
        {"the GPU on the Vulkan device; player 2 joins with Auto", 1, false, true,
         {"two cabinets: cabinet " + std::string("DIR") + " 3D renderer: " + device_name + "\n",
          "two cabinets: cabinet DIR/two-cabinets/2 3D renderer: "},
         {"Drawing on the CPU"}},
        {"Auto on a software device chooses the CPU", 2, false, true,
         {"two cabinets: Auto chose CPU for DIR (its GPU is drawn on the CPU)\n",
          "two cabinets: cabinet DIR 3D renderer: CPU (Auto)\n"},
         {}},
        {"a crash of this build leaves the GPU alone", 1, true, false, {crash_line},
         {"two cabinets: cabinet DIR 3D renderer"}},
        {"the CPU chosen", 0, false, false, {}, {"two cabinets: cabinet DIR 3D renderer", "Drawing on the CPU"}},
        {"the CPU chosen at the start over the GPU of the settings", 1, false, false,
         {"two cabinets: cabinet 1: the 3D on the CPU (the setting)",
          "two cabinets: cabinet 2: the 3D on the CPU (the setting)"},
         {"two cabinets: cabinet DIR 3D renderer", "Drawing on the CPU"}, 0},
    };
    for (const row& r : rows) {
        if (r.needs_device && (!device || (r.renderer_3d == 2 && !software_only))) {
            std::printf("skipped \"%s\": no Vulkan device of that kind\n", r.name);
            continue;
        }
        session_rig rig({{"CV_QUIT_AFTER", "60"}, {"CV_EVENTS_AT", "3:pad2"}});
        rig.renderer_3d = r.start_choice;
        write_first_settings(rig, [&](app_settings& s) { s.renderer_3d = r.renderer_3d; });
        const std::string dir = rig.dir.path().string();
        if (r.marker) {
            ASSERT_TRUE(renderer_choice::write_gpu_start_marker(renderer_choice::gpu_start_marker_path(dir)));
        }
        const run_result res = rig.run();
        EXPECT_EQ(res.status, 0) << r.name << "\n" << res.log;
        EXPECT_TRUE(has(res.log, "two cabinets: 60 frames, 2 cabinet(s) running")) << r.name << "\n" << res.log;
        auto in_dir = [&dir](std::string line) {
            for (std::size_t at; (at = line.find("DIR")) != std::string::npos;)
                line.replace(at, 3, dir);
            return line;
        };
        for (const std::string& line : r.lines)
            EXPECT_TRUE(has(res.log, in_dir(line))) << r.name << ": " << in_dir(line) << "\n" << res.log;
        for (const std::string& line : r.absent)
            EXPECT_FALSE(has(res.log, in_dir(line))) << r.name << ": " << in_dir(line) << "\n" << res.log;
    }
    if (!device)
        GTEST_SKIP() << "no Vulkan device to draw on: only the CPU rows ran";
}

TEST(two_cabinet_session, the_live_monitor_opens_draws_resizes_and_closes_its_own_window)
{
    // Events by pass, before the last frame even at four frames a pass.
    session_rig rig({{"CV_QUIT_AFTER", "80"},
                     {"CV_SAVE", "1"},
                     {"CV_EVENTS_AT", "2:status,4:resize-monitor,8:shot,12:close-monitor,16:status"}});
    write_first_settings(rig, [](app_settings& s) { s.live_monitor = 2; });
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(rig.dir.path().c_str()), 0);
    const run_result r = rig.run();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "Live Monitor: spectator window, player audio only (monitor muted)\n")) << r.log;
    // One status line with the monitor in its window, none after it closed.
    const std::size_t first = r.log.find("Live Monitor: status ");
    ASSERT_NE(first, std::string::npos) << r.log;
    EXPECT_TRUE(has(r.log.substr(first, r.log.find('\n', first) - first), " layout=window ")) << r.log;
    EXPECT_EQ(r.log.find("Live Monitor: status ", first + 1), std::string::npos) << "closed: " << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 80 frames, 1 cabinet(s) running")) << r.log;

    // The monitor's own window was drawn at its new size.
    const auto shot = test_support::read_png(rig.dir / "build/host_monitor_at.png");
    ASSERT_TRUE(shot) << r.log;
    EXPECT_EQ(shot->width, 800);
    EXPECT_EQ(shot->height, 450);
    int lit = 0;
    for (uint32_t p : shot->pixels)
        lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 800 * 450 / 4) << "the monitor's board picture fills its view";

    // Closing it switched the monitor off for the next start.
    app_settings saved;
    synth_host host(rig.options);
    read_settings_file(saved, (rig.dir / "settings.ini").c_str(), host.controls(), &host);
    EXPECT_EQ(saved.live_monitor, 0);
}

TEST(two_cabinet_session, scripted_events)
{
    struct event_case {
        const char* name;
        const char* variable;  // CV_EVENTS_AT or CV_EVENTS_MS
        const char* timeline;
        int status;
        std::vector<std::string> lines;
        const char* file;  // written by the run ("" none)
    };
    const event_case cases[] = {
        {"a pretended sleep restarts playback", "CV_EVENTS_AT", "3:sleep", 0,
         {"clock: sleep-inclusive clock detected a gap; restarting playback\n"}, ""},
        {"save writes the saves in a timed run", "CV_EVENTS_AT", "3:save", 0, {"two cabinets: 30 frames"}, "nvram.sav"},
        {"close ends the session before its frames", "CV_EVENTS_AT", "3:close", 0, {" cabinet(s) running"}, ""},
        {"no spectator window to close", "CV_EVENTS_AT", "3:close-monitor", 2,
         {"Live Monitor: no spectator window to close\n"}, ""},
        {"no spectator window to resize", "CV_EVENTS_AT", "2:resize-monitor", 2,
         {"Live Monitor: no spectator window to resize\n"}, ""},
        {"milliseconds since the loop began", "CV_EVENTS_MS", "1:status", 0, {"two cabinets: status frame="}, ""},
        {"F12 saves the window", "CV_EVENTS_AT", "3:F12", 0, {}, "Screenshots/cvsynth_0001.png"},
        {"passes: status in the first pass", "CV_EVENTS_AT", "0:status", 0, {"two cabinets: status frame=0 cabinets=1 "},
         ""},
    };
    for (const event_case& c : cases) {
        session_rig rig({{"CV_QUIT_AFTER", "30"}, {c.variable, c.timeline}});
        const run_result r = rig.run();
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.log;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has(r.log, line)) << c.name << ": " << line << "\n" << r.log;
        if (*c.file) {
            EXPECT_TRUE(rig.saved(c.file)) << c.name;
        }
        if (std::string(c.timeline) == "3:close") {
            EXPECT_FALSE(has(r.log, "two cabinets: 30 frames")) << "the window closed first";
        }
    }
}

TEST(two_cabinet_session, a_screenshot_that_cannot_be_written_ends_the_session)
{
    session_rig rig({{"CV_QUIT_AFTER", "30"}, {"CV_EVENTS_AT", "3:shot"}});
    rig.dir.write("build", "a file where the pictures' folder should be");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(rig.dir.path().c_str()), 0);
    const run_result r = rig.run();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: could not save screenshot build/host_window_at.png\n")) << r.log;
    EXPECT_FALSE(has(r.log, "two cabinets: 30 frames")) << "no normal end";
}

TEST(two_cabinet_session, an_f12_picture_that_cannot_be_saved_is_told_and_ends_the_session)
{
    session_rig rig({{"CV_QUIT_AFTER", "30"}, {"CV_EVENTS_AT", "3:F12"}});
    rig.dir.write("Screenshots", "a file where the pictures' folder should be");
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_TRUE(has(r.log, "/Screenshots: a file of that name is in the way\n")) << r.log;
    EXPECT_FALSE(has(r.log, "two cabinets: 30 frames")) << "no normal end\n" << r.log;
}

TEST(two_cabinet_session, a_player_whose_pad_is_unplugged_leaves)
{
    // Events count loop passes, and a pass on a busy machine can run up to
    // four frames: the unplug sits before pass 30 to come before the 120th.
    session_rig rig({{"CV_QUIT_AFTER", "120"}, {"CV_EVENTS_AT", "2:tap1,10:tap2,24:unplug2"}});
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: player 2 joined")) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets: 120 frames, 1 cabinet(s) running")) << r.log;
}

TEST(two_cabinet_session, a_malformed_timeline_ends_the_first_pass_with_2)
{
    session_rig rig({{"CV_QUIT_AFTER", "10"}, {"CV_EVENTS_AT", "5:status,oops"}});
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.log, "two cabinets: invalid CV_EVENTS_AT timeline: entry 2 (at character 10) is refused: it "
                           "does not begin with a time\n"))
        << r.log;
    EXPECT_FALSE(has(r.log, " frames, 1 cabinet(s) running")) << "no normal end";
}

TEST(two_cabinet_session, the_performance_summary_every_120_frames)
{
    session_rig rig({{"CV_QUIT_AFTER", "130"}, {"CV_PERF", "1"}});
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "two cabinets perf: 1 cabinet(s), 12")) << r.log;
    EXPECT_TRUE(has(r.log, " frame interval p50/p95/max ")) << r.log;
}

// The window's picture at frame 40 of two cabinets side by side (player 2
// joins in the third pass; player 1 holds Left throughout) and each board's
// last picture.
struct side_by_side_run {
    bitmap_rgb32 window;
    std::map<int, bitmap_rgb32> boards;  // by link role: 1 player 1, 2 player 2
};
// `window` holds the run's variables; with `settings` the cabinets' 3D
// renderer is the one they give; `clock` replaces the program's.
std::optional<side_by_side_run> side_by_side_pictures(std::string& log, env_values window,
                                                     const std::function<void(app_settings&)>& settings = {},
                                                     platform::clock* clock = nullptr)
{
    session_rig rig(window);
    rig.clock = clock;
    if (settings) {
        rig.renderer_3d = -1;
        write_first_settings(rig, settings);
    }
    rig.options->before_frame = [](game_host_context& c) {
        if (c.link_role == 1)
            c.board->inputs[0] &= uint8_t(~synth::input_left);
    };
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(rig.dir.path().c_str()) != 0)
        return std::nullopt;
    const run_result r = rig.run(1);
    log = r.log;
    const auto picture = test_support::read_png(rig.dir / "build/host_window_at.png");
    if (chdir(cwd) != 0 || r.status != 0 || !picture)
        return std::nullopt;
    return side_by_side_run{*picture, rig.options->last_pictures};
}

struct halves {
    int differing = 0;   // pixels where the two halves differ
    int lit_left = 0;    // pixels that are not black
    int lit_right = 0;
};
halves compare_halves(const bitmap_rgb32& p)
{
    halves h;
    const int half = p.width / 2;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < half; ++x) {
            const uint32_t a = p.pixels[size_t(y) * size_t(p.width) + size_t(x)] & 0xFFFFFF;
            const uint32_t b = p.pixels[size_t(y) * size_t(p.width) + size_t(x + half)] & 0xFFFFFF;
            h.differing += a != b;
            h.lit_left += a != 0;
            h.lit_right += b != 0;
        }
    return h;
}

// The mean colours of a 16 x 12 grid over a rectangle of a picture.
using grid = std::vector<std::array<double, 3>>;
grid grid_means(const bitmap_rgb32& p, int x0, int width)
{
    constexpr int columns = 16, rows = 12;
    grid g(columns * rows);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            std::array<double, 3>& cell = g[size_t(row * columns + column)];
            const int xa = x0 + column * width / columns, xb = x0 + (column + 1) * width / columns;
            const int ya = row * p.height / rows, yb = (row + 1) * p.height / rows;
            for (int y = ya; y < yb; ++y)
                for (int x = xa; x < xb; ++x) {
                    const uint32_t v = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
                    for (int c = 0; c < 3; ++c)
                        cell[size_t(c)] += double((v >> (16 - 8 * c)) & 0xFF);
                }
            const double n = double((xb - xa) * (yb - ya));
            for (double& c : cell)
                c /= n;
        }
    return g;
}
double grid_distance(const grid& a, const grid& b)
{
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c)
            d += std::fabs(a[i][size_t(c)] - b[i][size_t(c)]);
    return d;
}

// Each half of the window shows its own board's picture: player 1 turned
// left from the join on, so the two pictures differ, and each half is nearer
// its own board's picture than the other board's.
void expect_each_half_shows_its_own_board(const side_by_side_run& run, const std::string& log)
{
    ASSERT_TRUE(run.boards.count(1) && run.boards.count(2)) << "both players' boards ran";
    const bitmap_rgb32& picture = run.window;
    const int half = picture.width / 2;
    const grid left = grid_means(picture, 0, half), right = grid_means(picture, half, half);
    const bitmap_rgb32& first = run.boards.at(1);
    const bitmap_rgb32& second = run.boards.at(2);
    const grid own_first = grid_means(first, 0, first.width), own_second = grid_means(second, 0, second.width);
    EXPECT_GT(grid_distance(own_first, own_second), 0.0) << "the two boards' pictures differ";
    EXPECT_LT(grid_distance(left, own_first), grid_distance(left, own_second)) << "player 1's half\n" << log;
    EXPECT_LT(grid_distance(right, own_second), grid_distance(right, own_first)) << "player 2's half\n" << log;
}

// Two players of the 4:3 shape in a real 1280 x 480 window, player 2 joined
// in the third pass; `timeline` follows with its own events (a "status"
// among them, before the 40th frame on the session's own clock).
std::optional<side_by_side_run> four_three_pictures(std::string& log, const char* timeline)
{
    scoped_env no_sound(driven);
    driven_clock clock;
    return side_by_side_pictures(log,
                                 {{"SDL_VIDEODRIVER", "x11"},
                                  {"CV_HIDDEN", nullptr},
                                  {"CV_QUIT_AFTER", "40"},
                                  {"CV_SHOT_AT", "40"},
                                  {"CV_EVENTS_AT", timeline}},
                                 [](app_settings& s) {
                                     s.picture_shape = 1;
                                     s.renderer_3d = 0;
                                 },
                                 &clock);
}

// The shape chosen holds in each player's part of the split: both boards
// draw at 4:3, so that their text layers lie across the whole picture, and
// each picture fills its own rectangle with nothing drawn outside the two.
void expect_two_whole_4_3_pictures(const side_by_side_run& run, const std::string& log,
                                   const std::array<view_rect, 2>& pictures)
{
    for (int player = 1; player <= 2; ++player)
        EXPECT_TRUE(has(log, "two cabinets: picture player=" + std::to_string(player) +
                                 " aspect=1.333333 picture_shape=1\n"))
            << "player " << player << "'s board draws at 4:3\n" << log;
    const bitmap_rgb32& window = run.window;
    ASSERT_EQ(window.width, 1280);
    ASSERT_EQ(window.height, 480);
    std::array<int, 2> lit_inside{};
    int lit_outside = 0;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            if ((window.pixels[size_t(y) * size_t(window.width) + size_t(x)] & 0xFFFFFF) == 0)
                continue;
            bool inside = false;
            for (std::size_t i = 0; i < 2; ++i) {
                const view_rect& r = pictures[i];
                if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
                    ++lit_inside[i];
                    inside = true;
                }
            }
            lit_outside += !inside;
        }
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_GT(lit_inside[i], pictures[i].w * pictures[i].h * 9 / 10) << "player " << i + 1 << "'s picture\n"
                                                                           << log;
    EXPECT_EQ(lit_outside, 0) << "nothing drawn beside the pictures\n" << log;
}

TEST(two_cabinet_session, two_cabinets_side_by_side_in_a_real_window_show_their_boards)
{
    // At 4:3 each half holds a whole 640 x 480 picture.
    test_support::xvfb_display x;
    if (!x.ok())
        GTEST_SKIP() << "no private X server here: " << x.error();
    std::string log;
    const auto run = four_three_pictures(log, "2:pad2,20:status");
    ASSERT_TRUE(run) << log;
    EXPECT_TRUE(has(log, "two cabinets: picture bounds view=2 window=1280x480 x=640.000 y=0.000 w=640.000 h=480.000"))
        << log;
    expect_each_half_shows_its_own_board(*run, log);
    expect_two_whole_4_3_pictures(*run, log, {{{0, 0, 640, 480}, {640, 0, 640, 480}}});
}

TEST(two_cabinet_session, two_cabinets_top_and_bottom_in_a_wide_window_keep_their_4_3_shape)
{
    // F7 puts player 2 below player 1 in the same 1280 x 480 window: each
    // gets a 320 x 240 picture (the height's half), centred.
    test_support::xvfb_display x;
    if (!x.ok())
        GTEST_SKIP() << "no private X server here: " << x.error();
    std::string log;
    const auto run = four_three_pictures(log, "2:pad2,4:F7,20:status");
    ASSERT_TRUE(run) << log;
    EXPECT_TRUE(has(log, "two cabinets: layout top-bottom\n")) << log;
    expect_two_whole_4_3_pictures(*run, log, {{{480, 0, 320, 240}, {480, 240, 320, 240}}});
}

TEST(two_cabinet_session, a_frame_posted_from_inside_the_gpu_drawing_shows_its_picture_after_the_present)
{
    if (!gpu3d_vulkan::make())
        GTEST_SKIP() << "no Vulkan device to draw on";
    test_support::xvfb_display x;
    if (!x.ok())
        GTEST_SKIP() << "no private X server here: " << x.error();
    session_rig rig({{"SDL_VIDEODRIVER", "x11"},
                     {"CV_HIDDEN", nullptr},
                     {"CV_QUIT_AFTER", "90"},
                     {"CV_MULTIPLAYER_GAME_THREAD", "1"},
                     {"CV_NO_GAME_THREAD", nullptr},
                     {"CV_NO_EARLY_FRAME", nullptr}});
    scoped_env no_sound(driven);
    driven_clock clock;
    rig.clock = &clock;
    rig.renderer_3d = -1;
    write_first_settings(rig, [](app_settings& s) {
        s.renderer_3d = 1;
        s.fps = 60;
    });
    std::atomic<int> heard{0};
    rig.options->before_frame = [&heard](game_host_context&) { ++heard; };
    const run_result r = rig.run();
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(heard, 90) << "once before each frame, on the side thread for one the drawing posted";
    if (!has(r.log, "two cabinets: pictures put together on the GPU (renderer: ") || has(r.log, "3D renderer: CPU"))
        GTEST_SKIP() << "this display cannot compose pictures with the GPU's 3D";
    const std::regex end("two cabinets: 90 frames, 1 cabinet\\(s\\) running, 0/0 link exchanges, ([0-9]+) ahead frames "
                         "\\(0 LAN, ([0-9]+) early\\)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.log, m, end)) << r.log;
    EXPECT_GT(std::stoull(m[2].str()), 0u) << "frames posted from the drawing, their pictures drawn at completion";
    EXPECT_LE(std::stoull(m[2].str()), std::stoull(m[1].str()));
    EXPECT_FALSE(has(r.log, "the frame on the side thread failed")) << r.log;
}

TEST(two_cabinet_session, cabinets_composed_on_the_gpu_with_the_gpu_3d_show_their_boards)
{
    if (!gpu3d_vulkan::make())
        GTEST_SKIP() << "no Vulkan device to draw on";
    test_support::xvfb_display x;
    if (!x.ok())
        GTEST_SKIP() << "no private X server here: " << x.error();
    std::string log;
    const auto run = side_by_side_pictures(log,
                                           {{"SDL_VIDEODRIVER", "x11"},
                                            {"CV_HIDDEN", nullptr},
                                            {"CV_QUIT_AFTER", "45"},
                                            {"CV_SHOT_AT", "40"},
                                            {"CV_EVENTS_AT", "2:pad2"}},
                                           [](app_settings& s) { s.renderer_3d = 1; });
    ASSERT_TRUE(run) << log;
    if (!has(log, "two cabinets: pictures put together on the GPU (renderer: "))
        GTEST_SKIP() << "this display's renderer cannot compose pictures";
    EXPECT_TRUE(has(log, "/two-cabinets/2 3D renderer: ")) << log;
    EXPECT_FALSE(has(log, " 3D renderer: CPU")) << "both boards draw their 3D on the GPU\n" << log;
    EXPECT_FALSE(has(log, "using the CPU for this session")) << log;
    expect_each_half_shows_its_own_board(*run, log);
    const halves h = compare_halves(run->window);
    const int area = run->window.width / 2 * run->window.height;
    EXPECT_GT(h.lit_left, area / 4) << "player 1's composed picture\n" << log;
    EXPECT_GT(h.lit_right, area / 4) << "player 2's composed picture\n" << log;
}

TEST(two_cabinet_session, started_in_full_screen_without_a_window_manager_the_window_lies_over_the_display)
{
    // SDL makes the window anew for its OpenGL renderer, after full screen
    // began; with no window manager to place it the new one showed at the
    // window's first place, the picture half off the screen.
    test_support::xvfb_display x;
    if (!x.ok())
        GTEST_SKIP() << "no private X server here: " << x.error();
    session_rig rig({{"SDL_VIDEODRIVER", "x11"}, {"CV_HIDDEN", nullptr}, {"CV_QUIT_AFTER", "20"}});
    write_first_settings(rig, [](app_settings& s) { s.fullscreen = true; });
    std::vector<std::array<int, 4>> shown;
    std::atomic<int> frames{0};
    rig.options->before_frame = [&](game_host_context&) {
        if (++frames == 10)
            shown = x.shown_windows();
    };
    const run_result r = rig.run();
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(shown, (std::vector<std::array<int, 4>>{{0, 0, 3840, 2161}})) << r.log;
}

}  // namespace
