// A headless scripted run: the synthetic board through the loop on SDL's
// dummy video and sound drivers, a hidden window and a software renderer,
// driven only by the test switches; the frame-timings rows, the pictures
// the timed quit leaves and the exit status are checked.

#include "core/board/corvin.h"
#include "host/game_host/game_host.h"
#include "host/loop/sdl/single_cabinet.h"
#include "host/platform/audio_output.h"
#include "host/settings/app_settings.h"
#include "synthetic_board.h"
#include "temp_dir.h"
#include "test_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The five switches the tests below set. The fixture's destructor unsets each of them, so a switch
// used by a new test has to be added here or it would carry over into the next test.
const char* const switch_names[] = {"CV_HIDDEN", "CV_QUIT_AFTER", "CV_TRACE", "CV_EVENTS_AT", "CV_HZ"};

// A recording whose encoder cannot start.
struct refused_recording final : loop::video_recording {
    // The range from 0 to UINT64_MAX leaves out no frame, so the run has no frame number at which
    // the recording would not be wanted.
    uint64_t first_frame() const override { return 0; }
    uint64_t last_frame() const override { return UINT64_MAX; }
    int fps() const override { return 60; }
    const std::string& folder() const override { return where; }
    // A non-empty string is the failure report; the last test looks for this same text in the log.
    std::string start(int, int) override { return "couldn't start ffmpeg"; }
    bool active() const override { return false; }
    loop::wav_output* wav() override { return nullptr; }
    std::string add_video_frame() override { return {}; }
    std::string add_silence(uint64_t) override { return {}; }
    uint64_t video_frames() const override { return 0; }
    std::string finish() override { return {}; }
    std::string where = "rec";
};

class scripted_run : public test_support::temp_dir_test {
protected:
    scripted_run() : m_previous(std::filesystem::current_path())
    {
        // The driver names have to be in the environment before run() calls SDL_Init, which picks
        // the drivers from them.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The loop's pictures go to relative paths such as build/host_last.png, so working in the
        // temporary directory gives each test its own. The old directory was saved in the
        // initialiser, before this change.
        std::filesystem::current_path(dir.path());
    }
    ~scripted_run() override
    {
        for (const char* name : switch_names)
            unsetenv(name);
        // This runs before the base class and its directory are destroyed, so the process has left
        // the directory by then.
        std::filesystem::current_path(m_previous);
    }

    // Starts SDL as the start-up does, runs the loop to its end and quits.
    int run(loop::video_recording* recording = nullptr)
    {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
            ADD_FAILURE() << SDL_GetError();
            // Differs from the statuses 0 and 1 that the tests expect, so a failed start can't
            // pass for a finished run.
            return -1;
        }
        SDL_Window* window = SDL_CreateWindow("scripted", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        EXPECT_TRUE(renderer) << SDL_GetError();
        std::string error;
        std::unique_ptr<platform::audio_output> stream = platform::open_audio_output({}, error);
        EXPECT_TRUE(stream) << error;
        stream->set_gain(0);
        stream->set_paused(false);

        std::unique_ptr<corvin> board = synth::make_board();
        host_test::minimal_host host;
        game_host_context context;
        app_settings settings;
        uint8_t pc_style = 1;
        loop::single_cabinet_setup setup{*board, host, context, settings};
        setup.window = window;
        setup.renderer = renderer;
        // The setup owns the audio output from here on and the local pointer is empty, so gain and
        // pause are set before the move.
        setup.stream = std::move(stream);
        setup.sound_started = true;
        // Passed by address, so pc_style has to outlive the loop.
        setup.pc_play_style = &pc_style;
        setup.recording = recording;
        setup.data_folder = dir.path().string();
        setup.game_name = "cvsynth";
        setup.game_title = "Synthetic";
        // The environment is read here, so a test must set its switches before it calls run().
        setup.switches = loop::loop_switches::from_environment();
        const int status = loop::run_single_cabinet(setup);

        // The renderer belongs to the window and goes first, and both go before SDL_Quit. The
        // status is kept aside so that this also happens after a failed run.
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return status;
    }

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
    // Each entry is a pass number and an event. The p at pass 20 pauses and the p at pass 30
    // resumes, which gives the ten paused rows checked below.
    setenv("CV_EVENTS_AT", "10:sleep,20:p,30:p", 1);
    testing::internal::CaptureStderr();
    const int status = run();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << log;

    std::ifstream in(trace);
    std::vector<std::vector<std::string>> rows;
    std::string header;
    std::getline(in, header);
    // Searching backwards from position 0 can only match at the start, so this tests the header's
    // beginning and leaves its later columns open.
    EXPECT_EQ(header.rfind("# pass t_ms due frame", 0), 0u);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        rows.emplace_back();
        for (std::string f; fields >> f;)
            rows.back().push_back(f);
    }
    // One row for each of the 40 passes that CV_QUIT_AFTER allows, numbered 0 to 39.
    ASSERT_EQ(rows.size(), 40u);
    int frames = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // This 40 is the number of columns and has nothing to do with the number of passes. It is
        // asserted because the checks below index up to column 23.
        ASSERT_EQ(rows[i].size(), 40u) << "row " << i;
        EXPECT_EQ(rows[i][0], std::to_string(i));
        // An event already counts in the row of its own pass: row 20 is paused and row 30 is not.
        const bool paused = i >= 20 && i < 30;
        EXPECT_EQ(rows[i][23], paused ? "1" : "0") << "row " << i;
        if (paused) {
            EXPECT_EQ(rows[i][9], "X");
            EXPECT_EQ(rows[i][2], "0");
        }
        // Column 2 is the header's "due". Paused rows add 0, so the sum comes from the 30 running
        // passes alone.
        frames += std::stoi(rows[i][2]);
    }
    EXPECT_GT(frames, 0);
    // The three lines are searched as one string, so they must follow each other in this order
    // with nothing in between.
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
    EXPECT_FALSE(std::filesystem::exists("build/host_last.png")) << "the run ended before its timed quit";
}

}  // namespace
