// Whole passes of the loop on fakes: scripted keys and events, the timed
// quit and its pictures, Tab, the early frame on the game thread, the menu,
// the frame-timings file and the hot keys.

#include "host/single_cabinet/loop/main_loop.h"
#include "host/single_cabinet/loop/screenshot.h"
#include "host/single_cabinet/loop/held_keys.h"
#include "host/input/live_input/command_script.h"
#include "loop_rig.h"
#include "temp_dir.h"

#include <SDL_events.h>
#include <SDL_gamecontroller.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using loop_test::key_down;
using loop_test::loop_rig;

// Runs the test in a fresh current folder (the timed quit writes below it).
struct in_temp_folder : test_support::temp_dir_test {
    in_temp_folder() : previous(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
    ~in_temp_folder() override { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

std::vector<std::string> lines_of(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(main_loop, scripted_menu_keys_start_at_pass_29_and_come_every_sixth_pass)
{
    loop::loop_switches s;
    s.menu_keys = loop::split_words("down,,enter,p,nokey");
    loop_rig rig(s);
    std::vector<std::pair<int, uint32_t>> pushed;  // pass index, scancode
    for (int pass = 0; pass < 60; ++pass) {
        const std::size_t before = rig.events.pushed.size();
        rig.run_passes(1);
        for (std::size_t i = before; i < rig.events.pushed.size(); ++i)
            pushed.emplace_back(pass, rig.events.pushed[i].key.keysym.scancode);
    }
    const std::vector<std::pair<int, uint32_t>> expected{
        {29, SDL_SCANCODE_DOWN}, {35, SDL_SCANCODE_RETURN}, {41, SDL_SCANCODE_P}};
    EXPECT_EQ(pushed, expected);
    EXPECT_EQ(rig.events.pushed[0].key.keysym.sym, int32_t(SDL_SCANCODE_DOWN) + 1000);
    EXPECT_TRUE(rig.loop->state().paused);  // the injected P reached the hot keys
}

// CV_QUIT_AFTER=0 runs no pass at all: the last picture is all it leaves.
TEST_F(in_temp_folder, a_timed_quit_runs_exactly_its_passes_and_leaves_both_pictures)
{
    for (const int quit_after : {5, 0}) {
        SCOPED_TRACE(quit_after);
        std::filesystem::remove_all("build");
        loop::loop_switches s;
        s.quit_after = quit_after;
        loop_rig rig(s);
        int passes = 0;
        while (rig.loop->pass()) {
            ++passes;
            EXPECT_EQ(std::filesystem::exists("build/host_window.png"), passes == quit_after) << "pass " << passes;
            EXPECT_FALSE(std::filesystem::exists("build/host_last.png"));
        }
        EXPECT_EQ(passes, quit_after);
        EXPECT_EQ(std::filesystem::exists("build/host_window.png"), quit_after > 0);
        EXPECT_TRUE(std::filesystem::exists("build/host_last.png"));
        EXPECT_EQ(rig.loop->state().passes_done, quit_after);
        EXPECT_EQ(rig.loop->state().exit_status, 0);
        EXPECT_FALSE(rig.loop->pass());
    }
}

// A test picture that cannot be saved is told (file and reason) and ends
// the run with status 1: the run that asked for it must not pass without
// it. Whatever stood in the way is left as it was.
TEST_F(in_temp_folder, a_test_picture_that_cannot_be_written_ends_the_run_with_status_1)
{
    const struct {
        const char* blocker;  // a file, or a folder ending in '/'
        bool capture;         // CV_CAPTURE into "caps", over frames 0 to 99
        const char* told;     // the start of the line on standard error
        int passes;           // passes run before the end
    } cases[] = {
        {"build", false, "couldn't write build/host_window.png: ", 5},
        {"build/host_last.png/", false, "couldn't write build/host_last.png: ", 5},
        {"caps", true, "couldn't write caps/00000.png: ", 1},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all("build");
        std::filesystem::remove_all("caps");
        const std::string blocker = c.blocker;
        if (blocker.back() == '/')
            std::filesystem::create_directories(blocker);
        else
            std::ofstream(blocker) << "mine";
        loop::loop_switches s;
        s.quit_after = 5;
        command_script script;
        script.record_start = 0;
        script.record_stop = 100;
        if (c.capture)
            s.capture = "caps";
        loop_rig rig(s);
        rig.parts.script = &script;
        testing::internal::CaptureStderr();
        int passes = 0;
        while (rig.loop->pass())
            ++passes;
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rig.loop->state().exit_status, 1) << c.blocker;
        EXPECT_EQ(passes, c.passes) << c.blocker;
        const std::size_t at = told.find(c.told);
        ASSERT_NE(at, std::string::npos) << told;
        EXPECT_NE(told[at + std::string(c.told).size()], '\n') << "no reason given: " << told;
        if (blocker.back() != '/') {
            EXPECT_EQ(test_support::read_file(blocker).size(), 4u) << c.blocker;
        }
    }

    // Nothing in the way: the same runs end with status 0 and the pictures.
    std::filesystem::remove_all("build");
    std::filesystem::remove_all("caps");
    loop::loop_switches s;
    s.quit_after = 5;
    s.capture = "caps";
    command_script script;
    script.record_start = 0;
    script.record_stop = 100;
    loop_rig rig(s);
    rig.parts.script = &script;
    while (rig.loop->pass()) {
    }
    EXPECT_EQ(rig.loop->state().exit_status, 0);
    EXPECT_TRUE(std::filesystem::exists("build/host_last.png"));
    EXPECT_TRUE(std::filesystem::exists("caps/00000.png"));
}

TEST(main_loop, tab_fast_forwards_eight_frames_a_pass_without_sound_or_early_frames)
{
    loop_rig rig;
    rig.board.smoothing = true;
    rig.keyboard.down.insert(SDL_SCANCODE_TAB);
    rig.run_passes(10);
    EXPECT_EQ(rig.board.frames, 80);
    EXPECT_EQ(rig.stream->queued_total, 0u);
    EXPECT_EQ(rig.input.jobs, 0);
}

// The start-up sets the board's smoothing; the loop passes on later changes
// of the frame-rate setting, and only those.
TEST(main_loop, a_changed_frame_rate_setting_switches_the_boards_smoothing)
{
    loop_rig rig;
    rig.settings.fps = 120;
    rig.board.smoothing = false;  // as the start-up left it
    rig.run_passes(2);
    EXPECT_FALSE(rig.board.smoothing);
    const struct {
        int fps;
        bool smoothing;
    } steps[] = {{30, false}, {60, true}, {120, true}, {30, false}};
    for (const auto& step : steps) {
        rig.settings.fps = step.fps;
        rig.run_passes(1);
        EXPECT_EQ(rig.board.smoothing, step.smoothing) << step.fps;
    }
}

TEST(main_loop, the_picture_output_draws_whole_frames_itself_and_its_notice_becomes_a_toast)
{
    loop_rig rig({}, true);
    rig.picture.draws_board_picture = true;
    rig.picture.notice = "Drawing on the CPU: the GPU's 3D couldn't start here.";
    rig.run_passes(10);
    EXPECT_GT(rig.picture.board_pictures, 0);
    EXPECT_EQ(rig.board.whole_draws, 0) << "the board is not asked to draw the picture again";
    EXPECT_GT(rig.picture.uploads, 0);
    EXPECT_EQ(rig.picture.render_states, std::vector<std::string>{"the start"}) << "logged on the first pass only";
    EXPECT_EQ(rig.menu->toast_text(), "Drawing on the CPU: the GPU's 3D couldn't start here.");

    loop_rig by_board;
    by_board.run_passes(10);
    EXPECT_GT(by_board.board.whole_draws, 0) << "an output that doesn't draw leaves it to the board";
}

struct early_case {
    const char* name;
    bool no_game_thread;
    bool no_early_frame;
    bool recording;
    bool expect_jobs;
};

class early_frames : public ::testing::TestWithParam<early_case> {};

// With smoothing on the next frame runs on the game thread during the
// present; the main thread never touches the board meanwhile.
TEST_P(early_frames, run_during_the_present_unless_switched_off)
{
    const early_case& c = GetParam();
    loop::loop_switches s;
    s.no_game_thread = c.no_game_thread;
    s.no_early_frame = c.no_early_frame;
    loop_rig rig(s);
    rig.board.smoothing = true;
    rig.input.recording = c.recording;
    rig.run_passes(600, 8.333);
    EXPECT_EQ(rig.input.jobs > 0, c.expect_jobs);
    EXPECT_EQ(rig.board.overlaps.load(), 0);
    // Early or not, game time keeps up with the clock.
    EXPECT_NEAR(double(rig.board.frames), 600 * 8.333e-3 * loop::board_frame_hz, 20);
    if (c.expect_jobs) {
        EXPECT_GT(rig.input.worker_records, 0) << "posted from the board's draw, input recorded by the job";
    }
}

INSTANTIATE_TEST_SUITE_P(switches, early_frames,
                         ::testing::Values(early_case{"posted", false, false, false, true},
                                           early_case{"no_game_thread", true, false, false, false},
                                           early_case{"no_early_frame", false, true, false, false},
                                           early_case{"while_recording_inputs", false, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 120 pictures a second on a 120 Hz display, successive pictures move on
// in game time between the two newest logic frames, whether the game's
// logic runs every board frame or every second one: never back, never
// standing still, never a whole board frame at once, and most of them
// between the two frames rather than on one. A held picture shows the newest
// logic frame itself. The board's own weight rule places them.
TEST(main_loop, smoothed_pictures_move_between_the_logic_frames_at_either_logic_rate)
{
    for (const int every : {1, 2}) {
        loop_rig rig;
        rig.settings.fps = 120;
        rig.picture.facts.refresh_hz = 120;
        rig.board.smoothing = true;
        rig.board.logic_every = every;
        rig.board.quads = 500;  // quads from the first frame on: a hold starts
        rig.run_passes(360, 1000.0 / 120);
        const auto& pictures = rig.board.weights;
        ASSERT_GT(pictures.size(), 300u) << every;
        int between = 0;
        double previous = -1;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const auto& p = pictures[i];
            if (p.older < 0)
                continue;  // nothing to move between yet
            EXPECT_EQ(p.newer - p.older, every);
            const double t = double(p.older) + p.weight * double(p.newer - p.older);
            if (previous >= 0) {
                EXPECT_GT(t, previous) << every << " picture " << i;
                EXPECT_LT(t, previous + 1.0) << every << " picture " << i;
            }
            previous = t;
            between += p.weight > 0.0 && p.weight < 1.0;
        }
        EXPECT_GT(between, int(pictures.size()) * 9 / 10) << every;

        ASSERT_FALSE(rig.board.newest_weights.empty()) << every;
        for (const double w : rig.board.newest_weights)
            EXPECT_EQ(w, 1.0) << every;
    }
}

// Each smoothed picture goes to the picture output first, at the row's
// moment; the board draws it on the CPU only when the output leaves it,
// and the row tells a picture put together on the GPU ('W') from one in
// the board's screen bitmap ('C').
TEST_F(in_temp_folder, smoothed_pictures_are_offered_to_the_picture_output_first)
{
    struct route_case {
        loop::picture_route route;
        bool board_draws;
        const char* kind;
    };
    const route_case cases[] = {{loop::picture_route::board, true, "C"},
                                {loop::picture_route::drawn, false, "C"},
                                {loop::picture_route::composed, false, "W"}};
    for (const route_case& c : cases) {
        loop::loop_switches s;
        s.trace = (dir / "trace.txt").string();
        std::vector<double> offered;
        int board_draws = 0, uploads = 0;
        {
            loop_rig rig(s);
            rig.settings.fps = 120;
            rig.picture.facts.refresh_hz = 120;
            rig.board.smoothing = true;
            rig.board.logic_every = 1;
            rig.picture.smoothed_route = c.route;
            rig.run_passes(60, 1000.0 / 120);
            offered = rig.picture.smoothed_moments;
            board_draws = rig.board.smooth_draws;
            uploads = rig.picture.uploads;
        }
        const std::string kind = c.kind;
        ASSERT_GT(offered.size(), 40u) << kind;
        EXPECT_EQ(board_draws, c.board_draws ? int(offered.size()) : 0) << kind;
        EXPECT_GE(uploads, int(offered.size())) << kind << ": each shown by the upload";
        std::vector<double> rows;
        for (const std::string& row : lines_of(dir / "trace.txt")) {
            std::istringstream in(row);
            std::vector<std::string> fields;
            for (std::string f; in >> f;)
                fields.push_back(f);
            if (row[0] == '#' || fields.size() < 11 || fields[10] == "-1.0000")
                continue;
            EXPECT_EQ(fields[9], kind) << row;
            rows.push_back(std::stod(fields[10]));
        }
        ASSERT_EQ(rows.size(), offered.size()) << kind;
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_NEAR(rows[i], offered[i], 5e-5) << kind << " picture " << i;
    }
}

TEST(main_loop, the_menu_stops_the_game_and_its_sound_and_applies_settings_when_it_closes)
{
    loop_rig rig({}, true);
    rig.run_passes(20);
    const int64_t frames = rig.board.frames;
    rig.events.push(key_down(SDL_SCANCODE_ESCAPE));
    rig.run_passes(10);
    EXPECT_EQ(rig.menu_opens, 1);
    EXPECT_TRUE(rig.stream->paused());
    EXPECT_EQ(rig.board.frames, frames);

    rig.host.pending = 1;  // a setting that needs a reset
    rig.loop->state().settings_changed = true;
    bool saved = false;
    rig.parts.save_settings = [&saved] { return saved = true; };
    rig.events.push(key_down(SDL_SCANCODE_ESCAPE));  // the menu's own Back closes its root page
    rig.run_passes(10);
    EXPECT_FALSE(rig.menu->is_open());
    EXPECT_FALSE(rig.stream->paused());
    EXPECT_TRUE(saved);
    EXPECT_FALSE(rig.loop->state().settings_changed);
    EXPECT_EQ(rig.board.resets, 1);
    EXPECT_EQ(rig.input.live_resets, std::vector<bool>{false});
    EXPECT_GT(rig.board.frames, frames);
}

TEST(main_loop, scripted_events_act_on_their_pass)
{
    loop::loop_switches s;
    s.events_at =
        loop::parse_pass_events("3:sleep,5:p,5:stall,9:unstall,12:reset,4:hold tab,7:release tab,8:hold nosuch");
    loop_rig rig(s);
    // A scripted player's keys reach the live input's keyboard.
    loop::held_keys keys(rig.keyboard);
    rig.parts.hold_key = [&keys](uint32_t scancode, bool down) { keys.set(scancode, down); };
    std::vector<bool> tab_held;
    for (int pass = 0; pass < 15; ++pass) {
        if (pass == 0)
            testing::internal::CaptureStderr();
        rig.run_passes(1);
        tab_held.push_back(keys.key_down(43));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("test: pass 3: sleep\nclock: sleep-inclusive clock detected a gap; restarting playback\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("test: pass 5: p\ntest: pass 5: stall\n"), std::string::npos) << log;
    EXPECT_TRUE(rig.loop->state().paused);
    EXPECT_FALSE(rig.stream->paused());  // stalled at 5, going again at 9
    EXPECT_EQ(rig.picture.calls, std::vector<std::string>{"device reset"});
    // Held from pass 4 to pass 7; an unknown key holds nothing.
    EXPECT_EQ(tab_held, (std::vector<bool>{false, false, false, false, true, true, true, false, false, false, false,
                                           false, false, false, false}));
}

TEST(main_loop, the_scripted_players_keyboard_passes_on_the_keys_held_through_a_focus_round_trip)
{
    // The live input reads the window's keyboard through the scripted
    // player's holds: a key SDL handed back with the focus stays no press.
    controls_test::fake_keyboard window;
    window.down = {SDL_SCANCODE_V};
    window.held_through = {SDL_SCANCODE_V};
    loop::held_keys keys(window);
    keys.set(SDL_SCANCODE_W, true);
    EXPECT_TRUE(keys.held_through_focus(SDL_SCANCODE_V));
    EXPECT_TRUE(keys.key_down(SDL_SCANCODE_W));
    EXPECT_FALSE(keys.held_through_focus(SDL_SCANCODE_W));
}

TEST_F(in_temp_folder, the_trace_file_has_a_row_a_pass_and_a_summary_every_120)
{
    loop::loop_switches s;
    s.trace = (dir / "trace.txt").string();
    {
        loop_rig rig(s);
        rig.run_passes(60);
        rig.events.push(key_down(SDL_SCANCODE_P));
        rig.run_passes(70);
    }
    const std::vector<std::string> lines = lines_of(dir / "trace.txt");
    ASSERT_EQ(lines.size(), 1u + 130u + 1u);
    EXPECT_EQ(lines[0] + "\n", loop::frame_timings_header);
    for (int pass = 0; pass < 130; ++pass) {
        const std::string& row = lines[std::size_t(pass) + (pass >= 120 ? 2 : 1)];
        std::istringstream in(row);
        std::vector<std::string> fields;
        for (std::string f; in >> f;)
            fields.push_back(f);
        ASSERT_EQ(fields.size(), 40u) << row;
        EXPECT_EQ(fields[0], std::to_string(pass));
        const bool paused = pass >= 60;
        EXPECT_EQ(fields[23], paused ? "1" : "0") << row;
        if (paused) {
            EXPECT_EQ(fields[9], "X") << row;
            EXPECT_EQ(fields[2], "0") << row;
        } else {
            EXPECT_NE(fields[9], "X") << row;
        }
    }
    EXPECT_EQ(lines[121].rfind("# pass 120 long passes: ", 0), 0u) << lines[121];
}

TEST_F(in_temp_folder, the_screenshot_key_never_overwrites_a_file)
{
    loop_rig rig;
    std::filesystem::create_directories("Screenshots");
    std::ofstream("Screenshots/kv_0001.png") << "mine";
    std::ofstream("Screenshots/kv_0002.png") << "mine too";
    rig.events.push(key_down(SDL_SCANCODE_F12));
    rig.events.push(key_down(SDL_SCANCODE_F12));
    rig.run_passes(1);
    EXPECT_TRUE(std::filesystem::exists("Screenshots/kv_0003.png"));
    EXPECT_TRUE(std::filesystem::exists("Screenshots/kv_0004.png"));
    EXPECT_EQ(test_support::read_file("Screenshots/kv_0001.png").size(), 4u);

    int counter = 9998;
    std::ofstream("Screenshots/kv_9999.png") << "kept";
    EXPECT_EQ(loop::next_screenshot_path("Screenshots", "kv", counter), "Screenshots/kv_10000.png");
}

TEST_F(in_temp_folder, a_screenshot_folder_in_the_way_is_named_and_play_goes_on)
{
    loop_rig rig;
    std::ofstream("Screenshots") << "not a folder";
    rig.events.push(key_down(SDL_SCANCODE_F12));
    testing::internal::CaptureStderr();
    rig.run_passes(2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("screenshot: couldn't make the folder ./Screenshots: a file of that name is in the way\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(test_support::read_file("Screenshots").size(), 12u) << "the file in the way is kept";
}

TEST_F(in_temp_folder, a_key_held_through_a_focus_round_trip_acts_once)
{
    // SDL releases a held key as the window loses the focus and hands it
    // back down as the focus returns: before SDL tells of the focus, or just
    // after. Let go and pressed again, it acts again.
    const auto key = [](uint32_t ms, SDL_Scancode code, bool down) {
        SDL_Event e = key_down(code);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.timestamp = ms;
        return e;
    };
    const auto focus = [](uint32_t ms, bool gained) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.timestamp = ms;
        e.window.event = uint8_t(gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
        return e;
    };
    struct case_t {
        SDL_Scancode key;
        int presses_before;  // the held press is the last of them (Escape: open, then close the menu)
        std::function<int(loop_rig&)> seen;
        std::array<int, 3> want;  // after the held press, after the round trip, after a fresh press
    };
    const case_t cases[] = {
        {SDL_SCANCODE_F12, 1, [](loop_rig&) { return test_support::entries_in("Screenshots"); }, {1, 1, 2}},
        {SDL_SCANCODE_P, 1, [](loop_rig& r) { return int(r.loop->state().paused); }, {1, 1, 0}},
        {SDL_SCANCODE_F5, 1, [](loop_rig& r) { return int(r.picture.calls.size()); }, {1, 1, 2}},
        {SDL_SCANCODE_F11, 1, [](loop_rig& r) { return r.picture.fullscreen_toggles; }, {1, 1, 2}},
        {SDL_SCANCODE_F3, 1, [](loop_rig& r) { return r.board.resets; }, {1, 1, 2}},
        {SDL_SCANCODE_ESCAPE, 2, [](loop_rig& r) { return r.menu_opens; }, {1, 1, 2}},
    };
    for (const bool down_first : {true, false}) {
        for (const case_t& c : cases) {
            SCOPED_TRACE(std::string(SDL_GetScancodeName(c.key)) +
                         (down_first ? ": down before the focus is back" : ": down just after the focus is back"));
            std::filesystem::remove_all("Screenshots");
            loop_rig rig({}, true);
            rig.run_passes(1);
            const int before = c.seen(rig);
            for (int i = 0; i < c.presses_before; ++i) {
                rig.events.push(key(100, c.key, false));
                rig.events.push(key(100, c.key, true));
                rig.run_passes(1);
            }
            EXPECT_EQ(c.seen(rig) - before, c.want[0]);
            rig.events.push(key(1000, c.key, false));
            rig.events.push(focus(1000, false));
            rig.run_passes(2);
            if (down_first) {
                rig.events.push(key(1040, c.key, true));
                rig.events.push(focus(1500, true));
            } else {
                rig.events.push(focus(2000, true));
                rig.events.push(key(2030, c.key, true));
            }
            rig.run_passes(2);
            EXPECT_EQ(c.seen(rig) - before, c.want[1]) << "held through the round trip";
            EXPECT_FALSE(rig.menu->is_open());
            rig.events.push(key(3000, c.key, false));
            rig.events.push(key(3100, c.key, true));
            rig.run_passes(1);
            EXPECT_EQ(c.seen(rig) - before, c.want[2]) << "let go and pressed again";
        }
    }
}

TEST(main_loop, the_menu_sees_every_event_so_a_stick_held_as_it_opens_takes_no_step)
{
    loop_rig rig({}, true);
    const auto stick = [&](int value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
        e.caxis.value = int16_t(value);
        rig.events.push(e);
        rig.run_passes(1);
    };
    stick(30000);  // steering in the game, the menu closed
    menu_item first, second;
    first.label = "First";
    first.on_activate = [] {};
    second = first;
    second.label = "Second";
    rig.menu->open(menu_page{"Paused", "", {first, second}});
    const uint64_t presses = rig.menu->presses();
    stick(31000);
    EXPECT_EQ(rig.menu->selected(), 0);
    EXPECT_EQ(rig.menu->presses(), presses);
    stick(0);
    stick(30000);
    EXPECT_EQ(rig.menu->selected(), 1) << "pushed again from rest";
}

TEST(main_loop, hot_keys_change_scale_shape_and_the_statistics)
{
    loop_rig rig;
    rig.settings.scale = 6;
    rig.settings.picture_shape = 5;
    for (const uint32_t key : {SDL_SCANCODE_F5, SDL_SCANCODE_F6, SDL_SCANCODE_F9, SDL_SCANCODE_F11})
        rig.events.push(key_down(key));
    rig.run_passes(1);
    EXPECT_EQ(rig.picture.calls, (std::vector<std::string>{"scale 1", "shape 0"}));
    EXPECT_TRUE(rig.loop->state().stats.display);
    EXPECT_TRUE(rig.settings.frame_timings);
    EXPECT_TRUE(rig.loop->state().settings_changed);
    EXPECT_EQ(rig.picture.fullscreen_toggles, 1);
}

TEST(main_loop, a_window_resize_remakes_the_picture_only_for_the_auto_shape)
{
    for (const int shape : {0, 2}) {
        loop_rig rig;
        rig.settings.picture_shape = shape;
        rig.picture.resize_changes_aspect = true;
        rig.input.feeds_allowed = false;  // no frame runs to move the hold
        rig.loop->state().hold.after_boot();
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        rig.events.push(e);
        rig.run_passes(1);
        const bool remade = shape == 0;
        EXPECT_EQ(rig.picture.calls, remade ? std::vector<std::string>{"shape changed"} : std::vector<std::string>{})
            << "shape " << shape;
        EXPECT_EQ(rig.loop->state().hold.active, !remade) << "a new shape resets the hold";
    }
}

TEST(main_loop, the_free_camera_flies_with_the_keys_by_the_pass_time)
{
    loop_rig rig;
    rig.board.camera = true;
    rig.keyboard.down = {SDL_SCANCODE_W, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LEFT, SDL_SCANCODE_Q};
    rig.run_passes(1, 10.0);
    ASSERT_EQ(rig.board.moves.size(), 1u);
    const std::array<float, 5> expected{140.0f * 0.01f, 0.0f, -140.0f * 0.01f, -1.5f * 0.01f, 0.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(rig.board.moves[0][std::size_t(i)], expected[std::size_t(i)]) << i;

    rig.board.camera = false;  // off: the keys are the game's
    rig.run_passes(1, 10.0);
    EXPECT_EQ(rig.board.moves.size(), 1u);
}

TEST(main_loop, the_full_screen_key_is_alt_return_or_a_free_f)
{
    app_settings settings;
    struct key_case {
        uint32_t scancode;
        uint16_t mod;
        bool f_bound;
        bool toggles;
    };
    const key_case cases[] = {
        {SDL_SCANCODE_RETURN, KMOD_LALT, false, true}, {SDL_SCANCODE_RETURN, KMOD_RALT, false, true},
        {SDL_SCANCODE_RETURN, 0, false, false},        {SDL_SCANCODE_F, 0, false, true},
        {SDL_SCANCODE_F, KMOD_LSHIFT, false, true},    {SDL_SCANCODE_F, KMOD_LCTRL, false, false},
        {SDL_SCANCODE_F, KMOD_RGUI, false, false},     {SDL_SCANCODE_F, 0, true, false},
        {SDL_SCANCODE_G, 0, false, false},
    };
    for (const key_case& c : cases) {
        settings.players[1].keys[3] = c.f_bound ? SDL_SCANCODE_F : 0;
        EXPECT_EQ(loop::is_fullscreen_key(settings, c.scancode, c.mod), c.toggles)
            << c.scancode << " mod " << c.mod << (c.f_bound ? " F bound" : "");
    }
}

TEST(main_loop, a_failed_picture_draw_ends_the_program_at_once)
{
    loop_rig rig;
    rig.picture.draw_fails = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rig.loop->pass());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CRT colours: picture draw failed: shader gone\n");
    EXPECT_EQ(rig.loop->state().exit_status, 1);
    EXPECT_TRUE(rig.loop->state().fatal);
    EXPECT_EQ(rig.picture.presents, 0);
}

// A window destroyed by another client ends the run in order: the pass
// that hears of it, with its events (its quit) or while its frames run, is
// the last to do anything, and nothing more is drawn, read back or shown in
// that window, not even the window capture a timed run asks for.
TEST_F(in_temp_folder, a_window_destroyed_by_another_client_is_drawn_into_no_more)
{
    for (const bool while_frames_run : {false, true}) {
        SCOPED_TRACE(while_frames_run ? "gone while the frames run" : "gone with the events");
        loop::loop_switches s;
        s.shot_at = 4;
        loop_rig rig(s);
        rig.run_passes(3, 20.0);
        ASSERT_GT(rig.picture.presents, 0);
        const int clears = rig.picture.clears, draws = rig.picture.draws, presents = rig.picture.presents;
        if (while_frames_run) {
            rig.board.frame_work = [&rig] { rig.picture.gone = true; };
        } else {
            rig.picture.gone = true;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            rig.events.queue.push_back(quit);
        }
        const int64_t frames = rig.board.frames;
        rig.run_passes(3, 20.0);
        if (!while_frames_run) {
            EXPECT_EQ(rig.board.frames, frames) << "no frames run after the quit";
        }
        EXPECT_EQ(rig.picture.clears, clears);
        EXPECT_EQ(rig.picture.draws, draws);
        EXPECT_EQ(rig.picture.presents, presents);
        EXPECT_FALSE(std::filesystem::exists("build/host_window_at.png"));
        EXPECT_FALSE(rig.loop->pass()) << "the run is over";
        EXPECT_EQ(rig.loop->state().exit_status, 0);
        EXPECT_FALSE(rig.loop->state().fatal);
    }
}

TEST(recording, video_frames_follow_game_time_at_the_recordings_rate)
{
    struct due_case {
        double position;  // the picture's game time, board frames
        double start;
        int fps;
        uint64_t recorded;
        uint64_t due;
    };
    const due_case cases[] = {
        {100.0, 100.0, 60, 0, 1},       // the first frame at once
        {100.0, 100.0, 60, 1, 0},       // and no more
        {157.5, 100.0, 60, 1, 60},      // 57.5 game frames: 59.98 video frames, the nearest 60 + 1
        {157.0, 100.0, 60, 1, 59},      // 57 game frames: 59.45, the nearest 59 + 1
        {160.0, 100.0, 30, 0, 32},      // 60 game frames: 31.29, the nearest 31 + 1
        {95.0, 100.0, 60, 0, 1},        // before the start: nothing but the first
        {1000.0, 0.0, 240, 5000, 0},    // ahead: nothing
    };
    for (const due_case& c : cases)
        EXPECT_EQ(loop::video_frames_due(c.position, c.start, c.fps, c.recorded), c.due) << c.position;
}

// The game time of a pass's picture moves on evenly whether the frame the
// game thread ran early is counted yet or not: after 100 frames with 0.6 of
// the next due, and after that next frame ran early with 0.08 more due.
TEST(recording, the_pictures_game_time_moves_on_across_an_early_frame)
{
    EXPECT_DOUBLE_EQ(loop::picture_position(100, 100.6), 100.6);
    EXPECT_DOUBLE_EQ(loop::picture_position(101, 101.08), 101.08);
    EXPECT_DOUBLE_EQ(loop::picture_position(101, 100.6), 101.0) << "never behind the frames run";
    EXPECT_DOUBLE_EQ(loop::picture_position(100, 102.5), 101.0) << "at most one frame ahead";
}

}  // namespace
