// A headless scripted run: the synthetic board through the loop on SDL's
// dummy video and sound drivers, a hidden window and a software renderer,
// driven only by the test switches; the frame-timings rows, the pictures
// the timed quit leaves and the exit status are checked.

#include "core/board/corvin.h"
#include "host/games/game_host/game_host.h"
#include "host/single_cabinet/loop/sdl/single_cabinet.h"
#include "host/system/platform/audio_output.h"
#include "host/courses/backgrounds/picture_file.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/read_back.h"
#include "host/media/renderer_choice/gpu3d_choice.h"
#include "host/media/renderer_choice/start_marker.h"
#include "host/user_data/settings/settings_file.h"
#include "host/user_data/settings/app_settings.h"
#include "synthetic_board.h"
#include "temp_dir.h"
#include "test_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const char* const switch_names[] = {"CV_HIDDEN", "CV_QUIT_AFTER", "CV_TRACE", "CV_EVENTS_AT", "CV_HZ",
                                    "CV_STEP_HZ", "CV_MENU_KEYS", "CV_SHOT_AT"};

// A recording whose encoder cannot start.
struct refused_recording final : loop::video_recording {
    uint64_t first_frame() const override { return 0; }
    uint64_t last_frame() const override { return UINT64_MAX; }
    int fps() const override { return 60; }
    const std::string& folder() const override { return where; }
    std::string start(int, int) override { return "couldn't start ffmpeg"; }
    bool active() const override { return false; }
    loop::wav_output* wav() override { return nullptr; }
    std::string add_video_frame() override { return {}; }
    std::string add_silence(uint64_t) override { return {}; }
    uint64_t video_frames() const override { return 0; }
    // As the recorder: finishing answers its first error.
    std::string finish() override { return "couldn't start ffmpeg"; }
    std::string where = "rec";
};

// A recording that keeps, of each video frame, a hash of what the renderer
// holds and whether it is all black.
struct hashing_recording final : loop::video_recording {
    uint64_t first_frame() const override { return first; }
    uint64_t last_frame() const override { return INT64_MAX; }  // the range CV_RECORD_TO leaves open
    int fps() const override { return rate; }
    const std::string& folder() const override { return where; }
    std::string start(int, int) override
    {
        started = true;
        return {};
    }
    bool active() const override { return started; }
    loop::wav_output* wav() override { return nullptr; }
    std::string add_video_frame() override
    {
        platform::pixel_buffer out;
        std::string error;
        if (!platform::read_pixels(*renderer, out, error))
            return error;
        uint64_t h = 0xcbf29ce484222325ull;
        bool all_black = true;
        for (uint32_t p : out.pixels) {
            h = (h ^ (p & 0xFFFFFF)) * 0x100000001b3ull;
            all_black = all_black && (p & 0xFFFFFF) == 0;
        }
        hashes.push_back(h);
        black.push_back(all_black);
        return {};
    }
    std::string add_silence(uint64_t) override { return {}; }
    uint64_t video_frames() const override { return hashes.size(); }
    std::string finish() override { return {}; }

    SDL_Renderer** renderer = nullptr;
    uint64_t first = 0;
    int rate = 60;
    bool started = false;
    std::vector<uint64_t> hashes;
    std::vector<bool> black;
    std::string where = "rec";
};

// What a run is given besides the test switches.
struct run_options {
    loop::video_recording* recording = nullptr;
    bool sound = true;
    // The pause menu, without drawing (the keys reach its pages).
    menu_ui* menu = nullptr;
    renderer_choice::gpu3d_choice* choice = nullptr;
    int fps = 0;  // the frame-rate setting; 0: the default
    // The board's picture blended between its logic frames.
    bool smoothed = false;
    // Points the board's main CPU at code it cannot run.
    bool cpu_stops = false;
    // Player 1's keys as the game's layout gives them (none otherwise).
    bool default_keys = false;
    // Once a pass, with the pass's number (from 0).
    std::function<void(int pass)> each_pass{};
    std::function<void(const std::string&)> fatal_message{};
};

// The trace file's rows after its header, split into fields.
std::vector<std::vector<std::string>> trace_rows(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        rows.emplace_back();
        for (std::string f; fields >> f;)
            rows.back().push_back(f);
    }
    return rows;
}

class scripted_run : public test_support::temp_dir_test {
protected:
    scripted_run() : m_previous(std::filesystem::current_path())
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::filesystem::current_path(dir.path());
    }
    ~scripted_run() override
    {
        for (const char* name : switch_names)
            unsetenv(name);
        std::filesystem::current_path(m_previous);
    }

    // Starts SDL as the start-up does, runs the loop to its end and quits.
    int run(loop::video_recording* recording = nullptr)
    {
        run_options o;
        o.recording = recording;
        return run(o);
    }
    int run(const run_options& o)
    {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
            ADD_FAILURE() << SDL_GetError();
            return -1;
        }
        window = SDL_CreateWindow("scripted", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        EXPECT_TRUE(renderer) << SDL_GetError();
        std::unique_ptr<platform::audio_output> stream;
        if (o.sound) {
            std::string error;
            stream = platform::open_audio_output({}, error);
            EXPECT_TRUE(stream) << error;
            stream->set_gain(0);
            stream->set_paused(false);
        }

        std::unique_ptr<corvin> board = synth::make_board();
        game::video_profile blended;
        if (o.smoothed) {
            blended.blend_layers = 1;
            blended.picture_rate = 120;
            board->video_profile = &blended;
            board->set_smoothing(true);
        }
        if (o.cpu_stops) {
            // 0x30 is no instruction of the V60's.
            std::fill(board->roms.maincpu.begin(), board->roms.maincpu.end(), uint8_t(0x30));
            board->cpu.reset();
        }
        host_test::minimal_host host;
        game_host_context context;
        app_settings settings;
        if (o.fps)
            settings.fps = o.fps;
        if (o.default_keys)
            default_player_bindings(settings.players[0], 0, host.controls());
        if (o.menu)
            o.menu->set_has_assets(true);
        uint8_t pc_style = 1;
        loop::single_cabinet_setup setup{*board, host, context, settings};
        setup.window = window;
        setup.renderer = renderer;
        setup.stream = std::move(stream);
        setup.sound_started = o.sound;
        setup.pc_play_style = &pc_style;
        setup.recording = o.recording;
        setup.menu = o.menu;
        setup.choice = o.choice;
        setup.fatal_message = o.fatal_message;
        setup.data_folder = dir.path().string();
        setup.game_name = "cvsynth";
        setup.game_title = "Synthetic";
        setup.switches = loop::loop_switches::from_environment();
        int pass = 0;
        if (o.each_pass)
            setup.pass_work = [&] { o.each_pass(pass++); };
        const int status = loop::run_single_cabinet(setup);

        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        SDL_Quit();
        return status;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;

private:
    std::filesystem::path m_previous;
};

TEST_F(scripted_run, runs_its_passes_writes_a_trace_row_each_and_exits_with_status_0)
{
    const std::string trace = (dir / "trace.txt").string();
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_QUIT_AFTER", "40", 1);
    setenv("CV_HZ", "240", 1);
    setenv("CV_TRACE", trace.c_str(), 1);
    setenv("CV_EVENTS_AT", "10:sleep,20:p,30:p", 1);
    testing::internal::CaptureStderr();
    const int status = run();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << log;

    std::string header;
    std::getline(std::ifstream(trace), header);
    EXPECT_EQ(header.rfind("# pass t_ms due frame", 0), 0u);
    const std::vector<std::vector<std::string>> rows = trace_rows(trace);
    ASSERT_EQ(rows.size(), 40u);
    int frames = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 40u) << "row " << i;
        EXPECT_EQ(rows[i][0], std::to_string(i));
        const bool paused = i >= 20 && i < 30;
        EXPECT_EQ(rows[i][23], paused ? "1" : "0") << "row " << i;
        if (paused) {
            EXPECT_EQ(rows[i][9], "X");
            EXPECT_EQ(rows[i][2], "0");
        }
        frames += std::stoi(rows[i][2]);
    }
    EXPECT_GT(frames, 0);
    EXPECT_NE(log.find("test: pass 10: sleep\nclock: sleep-inclusive clock detected a gap; restarting playback\n"
                       "sound: resuming after suspension; reopening the default playback device\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(std::filesystem::exists("build/host_window.png"));
    EXPECT_TRUE(std::filesystem::exists("build/host_last.png"));
}

TEST_F(scripted_run, a_recording_that_cannot_start_ends_the_run_with_status_1)
{
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_QUIT_AFTER", "30", 1);
    setenv("CV_HZ", "240", 1);
    refused_recording recording;
    testing::internal::CaptureStderr();
    const int status = run(&recording);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(log.find("record: couldn't start ffmpeg\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("record: couldn't start ffmpeg\n"), log.rfind("record: couldn't start ffmpeg\n"))
        << "told once:\n" << log;
    EXPECT_FALSE(std::filesystem::exists("build/host_last.png")) << "the run ended before its timed quit";
}

TEST_F(scripted_run, a_run_that_ends_before_the_recording_starts_says_nothing_was_recorded)
{
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_QUIT_AFTER", "30", 1);
    setenv("CV_HZ", "240", 1);
    hashing_recording recording;
    recording.first = 100000;
    testing::internal::CaptureStderr();
    const int status = run(&recording);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << log;
    EXPECT_FALSE(recording.started);
    EXPECT_NE(log.find("record: the run ended before game frame 100000, where the recording was to start; nothing "
                       "was recorded in rec\n"),
              std::string::npos)
        << log;
}

TEST_F(scripted_run, a_recording_over_an_earlier_one_says_it_replaces_it)
{
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_QUIT_AFTER", "10", 1);
    setenv("CV_HZ", "240", 1);
    for (const bool earlier : {false, true}) {
        if (earlier)
            dir.write("rec/sound.wav", "an earlier recording");
        hashing_recording recording;
        recording.renderer = &renderer;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(&recording), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("record: the earlier recording in rec is replaced (its video.mp4 and sound.wav)\n") !=
                      std::string::npos,
                  earlier)
            << log;
    }
}

// A hidden run draws its smoothed pictures as a shown window does, so its
// recording holds them.
TEST_F(scripted_run, a_hidden_run_draws_and_records_its_smoothed_pictures)
{
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_QUIT_AFTER", "60", 1);
    hashing_recording recording;
    recording.renderer = &renderer;
    run_options o;
    o.recording = &recording;
    o.smoothed = true;
    o.fps = 60;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(o), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_GT(recording.black.size(), 20u) << log;
    EXPECT_EQ(std::count(recording.black.begin() + 10, recording.black.end(), true), 0)
        << "black frames after the first few";
    EXPECT_NE(log.find("record: finished " + std::to_string(recording.hashes.size()) + " video frames in rec\n"),
              std::string::npos)
        << log;
}

// A picture a pass at the recording's rate, the game thread running frames
// early: each video frame holds the next picture, never the one before it
// again.
TEST_F(scripted_run, a_recording_at_the_picture_rate_holds_a_new_picture_in_every_frame)
{
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_STEP_HZ", "120", 1);
    setenv("CV_QUIT_AFTER", "240", 1);
    hashing_recording recording;
    recording.renderer = &renderer;
    recording.rate = 120;
    run_options o;
    o.recording = &recording;
    o.smoothed = true;
    o.fps = 120;
    o.sound = false;  // the game's pace follows the step alone
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(o), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_GT(recording.hashes.size(), 200u) << log;
    int repeats = 0;
    for (std::size_t i = 20; i < recording.hashes.size(); ++i)
        repeats += recording.hashes[i] == recording.hashes[i - 1];
    EXPECT_EQ(repeats, 0) << "of " << recording.hashes.size() << " frames";
}

// A Display change while the pause menu is open shows at once behind it:
// the stopped picture is drawn again, not left black.
TEST_F(scripted_run, a_display_change_under_the_pause_menu_keeps_the_picture_behind_it)
{
    setenv("CV_HIDDEN", "1", 1);
    // Esc opens the menu, Display, its Picture page, the next picture shape.
    setenv("CV_MENU_KEYS", "esc,down,enter,enter,right", 1);
    setenv("CV_SHOT_AT", "70", 1);
    setenv("CV_QUIT_AFTER", "72", 1);
    menu_ui menu;
    run_options o;
    o.menu = &menu;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(o), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(decode_picture("build/host_window_at.png", pixels, width, height)) << log;
    const auto lit = std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; });
    EXPECT_GT(lit, std::ptrdiff_t(pixels.size() / 10)) << "the picture behind the menu is black";
}

// The 3D renderer row reaches the running loop: after a GPU crash at the
// last start the first press clears the crash and the notice's toast and
// changes nothing else.
TEST_F(scripted_run, after_a_gpu_crash_the_renderer_row_first_only_clears_it)
{
    struct no_gpu final : renderer_choice::gpu3d_factory {
        bool has_hardware_gpu() override { return false; }
        std::unique_ptr<renderer_choice::gpu3d> make(const char*) override { return nullptr; }
    } factory;
    struct board_view final : renderer_choice::choice_board {
        int picture_width() override { return 496; }
        int picture_height() override { return 384; }
        renderer_choice::gpu_check check_gpu3d(renderer_choice::gpu3d&) override { return {}; }
        void attach_gpu3d(renderer_choice::gpu3d*) override {}
        void set_gpu3d_on(bool) override {}
        void set_player_chose_gpu(bool) override {}
        void set_target_mode(bool) override {}
        void set_gpu3d_checks(int, int) override {}
        uint64_t gpu_failures() override { return 0; }
        bool counted_wrong_pictures() override { return false; }
    } view;
    const std::string marker = renderer_choice::gpu_start_marker_path(dir.path().string());
    std::ofstream(marker, std::ios::binary) << build_identifier();
    app_settings choice_settings;  // the loop's own settings are the run's
    renderer_choice::gpu3d_choice choice(choice_settings, view, factory, {}, marker, {});
    choice.start();
    ASSERT_TRUE(choice.crashed());

    setenv("CV_HIDDEN", "1", 1);
    // The menu, Display, Quality, its third row, one step right.
    setenv("CV_MENU_KEYS", "esc,down,enter,down,enter,down,down,right", 1);
    setenv("CV_QUIT_AFTER", "80", 1);
    menu_ui menu;
    run_options o;
    o.menu = &menu;
    o.choice = &choice;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(o), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the notice: Drawing on the CPU: the graphics driver closed the game"), std::string::npos)
        << log;
    EXPECT_FALSE(choice.crashed());
    EXPECT_EQ(choice_settings.renderer_3d, 2) << "the first press only clears the crash";
    EXPECT_EQ(menu.toast_text(), "") << "the notice's toast is cleared";
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// A main CPU that meets code it cannot run ends the run as a quit does:
// its message told, status 1.
TEST_F(scripted_run, a_main_cpu_that_stops_ends_the_run_with_its_message_and_status_1)
{
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_QUIT_AFTER", "100", 1);
    run_options o;
    o.cpu_stops = true;
    std::vector<std::string> told;
    o.fatal_message = [&told](const std::string& text) { told.push_back(text); };
    testing::internal::CaptureStderr();
    const int status = run(o);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(log.find("main CPU: Unhandled OpCode found : "), std::string::npos) << log;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("The game stopped: its main CPU can't go on (Unhandled OpCode found : ", 0), 0u)
        << told[0];
    EXPECT_FALSE(std::filesystem::exists("build/host_last.png")) << "the run ended before its timed quit";
}

}  // namespace

namespace {

// The key's state as SDL's keyboard holds it. The dummy video driver has
// no keyboard of its own, so the test sets the array SDL reads it from, as
// a driver would.
void set_sdl_key(SDL_Scancode code, bool down)
{
    const_cast<Uint8*>(SDL_GetKeyboardState(nullptr))[code] = down ? 1 : 0;
}

// The program's own loop, as the start-up hands it over: F12, P and the
// Escape key (player 1's Menu key too, which the loop also polls) pressed,
// then held while the window loses the focus and gets it back (SDL lets
// the key go as the focus goes, and hands it back down before the focus
// is back or just after). Held through, it acts no more; let go and
// pressed again, it acts again.
TEST_F(scripted_run, a_key_held_through_a_focus_round_trip_acts_once)
{
    struct case_t {
        SDL_Scancode key;
        std::vector<int> downs;  // the passes it goes down at before the round trip (up in between)
        std::array<int, 4> want;  // after those, after the round trip, let go, pressed again
    };
    const case_t cases[] = {
        {SDL_SCANCODE_F12, {10}, {1, 1, 1, 2}},     // screenshots
        {SDL_SCANCODE_P, {10}, {1, 1, 1, 0}},       // paused
        {SDL_SCANCODE_ESCAPE, {10, 26}, {0, 0, 0, 1}},  // the menu open: opened, then closed
    };
    const std::array<int, 4> seen_at{40, 60, 68, 76};
    setenv("CV_HIDDEN", "1", 1);
    setenv("CV_HZ", "240", 1);
    setenv("CV_QUIT_AFTER", "80", 1);
    for (const bool down_first : {true, false}) {
        for (const case_t& c : cases) {
            SCOPED_TRACE(std::string(SDL_GetScancodeName(c.key)) +
                         (down_first ? ": down before the focus is back" : ": down just after the focus is back"));
            std::filesystem::remove_all(dir / "Screenshots");
            const std::string trace = (dir / "trace.txt").string();
            setenv("CV_TRACE", trace.c_str(), 1);
            menu_ui menu;
            std::map<int, int> seen;  // pass: screenshots or the menu open
            const auto push = [&](SDL_EventType type, bool down = false) {
                SDL_Event e{};
                e.type = type;
                if (type == SDL_WINDOWEVENT) {
                    e.window.event = uint8_t(down ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
                } else {
                    e.key.keysym.scancode = c.key;
                    set_sdl_key(c.key, type == SDL_KEYDOWN);
                }
                SDL_PushEvent(&e);
            };
            run_options o;
            o.menu = &menu;
            o.sound = false;
            o.default_keys = true;
            o.each_pass = [&](int pass) {
                seen[pass] = c.key == SDL_SCANCODE_ESCAPE ? int(menu.is_open())
                                                          : test_support::entries_in(dir / "Screenshots");
                for (std::size_t i = 0; i < c.downs.size(); ++i) {
                    if (pass == c.downs[i])
                        push(SDL_KEYDOWN);
                    if (pass == c.downs[i] + 8 && i + 1 < c.downs.size())
                        push(SDL_KEYUP);
                }
                if (pass == 40) {
                    push(SDL_KEYUP);
                    push(SDL_WINDOWEVENT, false);
                } else if (pass == 48) {
                    push(down_first ? SDL_KEYDOWN : SDL_WINDOWEVENT, true);
                    push(down_first ? SDL_WINDOWEVENT : SDL_KEYDOWN, true);
                } else if (pass == 60) {
                    push(SDL_KEYUP);
                } else if (pass == 68) {
                    push(SDL_KEYDOWN);
                }
            };
            testing::internal::CaptureStderr();
            const int status = run(o);
            const std::string log = testing::internal::GetCapturedStderr();
            set_sdl_key(c.key, false);
            ASSERT_EQ(status, 0) << log;
            if (c.key == SDL_SCANCODE_P) {
                // The pause shows in the trace's rows.
                const std::vector<std::vector<std::string>> rows = trace_rows(trace);
                for (std::size_t pass = 0; pass < rows.size(); ++pass)
                    seen[int(pass)] = rows[pass].size() > 23 && rows[pass][23] == "1";
            }
            for (std::size_t i = 0; i < seen_at.size(); ++i)
                EXPECT_EQ(seen[seen_at[i]], c.want[i]) << "at pass " << seen_at[i];
        }
    }
}

}  // namespace
