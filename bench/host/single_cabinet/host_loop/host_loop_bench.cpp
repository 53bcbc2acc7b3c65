// The host's own work in one pass of the frame loop: events, pads, pacing,
// the frame step with its sound and picture hold, the picture preparation
// and the early frame's hand-off to the game thread and back. The board,
// the picture output and the input do nothing, so what is measured is the
// loop itself; the counter `percent_of_120hz_pass` is its share of a pass at
// 120 Hz (8.33 ms), to be kept under 5 %.

#include "host/single_cabinet/loop/main_loop.h"
#include "host/games/controls/player_bindings.h"
#include "host/games/game_host/game_host.h"
#include "host/system/platform/input_devices.h"
#include "host/user_data/settings/app_settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

constexpr double pass_ns = 1e9 / 120.0;

// Time moves a 120 Hz pass at a time; sleeps only move it.
class pass_clock final : public platform::clock {
public:
    uint64_t now_ns() const override { return t; }
    // Returns at once, so a wait inside the loop costs no measured wall time, yet the next
    // now_ns() shows it as passed.
    void sleep_ns(uint64_t ns) override { t += ns; }
    uint64_t t = 1'000'000'000;
};

// Plays the board's sound rate from its queue as time moves.
class stream final : public platform::audio_output {
public:
    // The clock is held by reference and must outlive the stream. Starting m_last at the current
    // time keeps the first drain from charging for time before the stream existed.
    explicit stream(const platform::clock& c) : m_clock(c), m_last(c.now_ns()) {}
    bool queue(const int16_t*, std::size_t count) override
    {
        // Draining comes first so that the time already passed is charged to the old samples and
        // not to the ones being added. Each 16-bit sample then counts as two bytes.
        drain();
        m_queued += double(count * 2);
        return true;
    }
    std::size_t queued_bytes() const override
    {
        drain();
        return std::size_t(m_queued);
    }
    // m_last can stay as it is: the next drain works on an empty queue, stops at zero and brings
    // the time up to date.
    void clear() override { m_queued = 0; }
    void set_gain(float) override {}
    float gain() const override { return 1; }
    void set_paused(bool) override {}
    bool paused() const override { return false; }
    const std::string& error() const override { return m_error; }

private:
    // Called from the const queued_bytes(), hence the mutable fields. A second call at the same
    // clock time takes nothing away.
    void drain() const
    {
        // Takes off the bytes played since m_last; a 120 Hz pass removes 1/120 of
        // sound_bytes_per_second. The floor at zero means a queue that ran dry owes nothing to
        // later samples, and the double keeps fractions of a byte between calls.
        m_queued = std::max(0.0, m_queued - loop::sound_bytes_per_second * double(m_clock.now_ns() - m_last) / 1e9);
        m_last = m_clock.now_ns();
    }
    const platform::clock& m_clock;
    mutable double m_queued = 0;
    mutable uint64_t m_last;
    std::string m_error;
};

// A board that costs nothing but leaves a frame's samples and calls the
// early frame's hand-off during its draw, as the real one does.
class idle_board final : public loop::loop_board {
public:
    explicit idle_board(bool smooth) : smoothing(smooth) {}
    // Replaces the samples instead of appending, so a frame leaves exactly 1668 whether or not the
    // last ones were taken. The count in newest also gives the benchmark its frames_per_pass.
    void run_frame() override
    {
        audio.assign(1668, 0);
        ++newest;
    }
    std::vector<int16_t>& samples() override { return audio; }
    int quad_count() override { return 500; }
    int match_sky_art() override { return 2; }
    uint8_t game_mode() override { return 0; }
    bool smoothing_on() override { return smoothing; }
    void set_smoothing(bool on) override { smoothing = on; }
    int64_t newest_logic_frame() override { return newest; }
    void render_smooth(double) override
    {
        // Each registered call runs at most once. It is moved out and the member emptied before it
        // runs, so the call may register a successor through set_early_frame_call() without
        // destroying itself or having the new one wiped afterwards.
        if (call) {
            auto c = std::move(call);
            call = nullptr;
            c();
        }
    }
    void render_newest() override {}
    double render_position_at(double time) override { return time; }
    double newest_render_position() override { return 0; }
    loop::blend_state last_blend() override { return {}; }
    void clear_logic_frames() override {}
    void draw_pending_frame() override {}
    void set_early_frame_call(std::function<void()> c) override { call = std::move(c); }
    void update_screen() override {}
    const bitmap_rgb32& screen() override { return picture; }
    float aspect() override { return 4.0f / 3.0f; }
    void set_aspect(float) override {}
    void set_scale(int) override {}
    void reset() override {}
    void clear_boot_flag() override {}
    bool game_ready() override { return true; }
    void set_drawing(bool) override {}
    bool free_camera_on() override { return false; }
    void set_free_camera(bool) override {}
    void reset_free_camera() override {}
    void set_free_camera_pose(const float*) override {}
    void move_free_camera(float, float, float, float, float) override {}
    loop::board_counters take_counters() override { return {}; }

    bool smoothing;
    int64_t newest = 0;
    std::vector<int16_t> audio;
    bitmap_rgb32 picture{496, 384};
    std::function<void()> call;
};

// Passes frame jobs straight to the board and reports success for every feed. It must refer to the
// same idle_board the loop is given, or the loop would look for samples and frame counts on a
// board that never ran.
class idle_input final : public loop::frame_input {
public:
    explicit idle_input(idle_board& b) : board(b) {}
    bool feed() override { return true; }
    void record() override {}
    bool feed_and_record() override { return true; }
    uint64_t run_frame_job(bool) override
    {
        board.run_frame();
        return 0;
    }
    bool reassign_pads() override { return false; }
    void reset_live_states(bool) override {}
    bool making_recording() const override { return false; }
    void save_recording(const char*, bool) override {}
    bool recorded_play() const override { return false; }
    uint8_t* test_menu_request() override { return &request; }
    idle_board& board;
    uint8_t request = 0;
};

// Reports a fixed display and successful drawing and presenting, so neither a window nor a GPU
// adds to the measured time.
class idle_picture final : public loop::picture_output {
public:
    loop::display_facts display() override { return {60, true, true, true, 1920, 1080}; }
    void note_event(const SDL_Event&) override {}
    void note_stage(const char*) override {}
    void upload_frame() override {}
    void clear() override {}
    bool draw_picture(std::string&) override { return true; }
    bool present(std::string&) override { return true; }
    void toggle_fullscreen() override {}
    void apply_scale(int) override {}
    void set_picture_shape(int) override {}
    void shape_changed() override {}
    bool resized() override { return false; }
    void set_title(const std::string&) override {}
    void restore_title() override {}
    void raise_window() override {}
    void targets_reset(bool) override {}
    bool read_output(platform::pixel_buffer&, std::string&) override { return false; }
    platform::pixel_buffer board_picture() override { return {}; }
    std::array<uint32_t, 2> take_upload_counts() override { return {}; }
};

// An empty queue: the first poll already ends the loop's reading of events.
class no_events final : public loop::event_queue {
public:
    bool poll(SDL_Event&) override { return false; }
    void push(const SDL_Event&) override {}
    uint32_t scancode_from_name(const std::string&) override { return 0; }
    int32_t key_from_scancode(uint32_t) override { return 0; }
};

class no_keys final : public platform::keyboard {
public:
    bool key_down(uint32_t) const override { return false; }
};

// Has no game profile, and hands out a default-constructed control layout that lives as long as
// the host.
class bench_host final : public game_host {
public:
    const game::profile* profile() const override { return nullptr; }
    const control_layout& controls() const override { return layout; }
    control_layout layout;
};

void one_pass(benchmark::State& state)
{
    const bool smoothing = state.range(0) != 0;
    pass_clock clock;
    idle_board board(smoothing);
    idle_input input(board);
    idle_picture picture;
    no_events events;
    no_keys keys;
    bench_host host;
    app_settings settings;
    loop::sound_output sound;
    sound.stream = std::make_unique<stream>(clock);
    loop::game_thread thread;
    loop::loop_parts parts{clock, board, host, input, events, picture, sound, keys, settings, thread};
    loop::loop_switches switches;
    switches.hidden = true;  // no focus checks
    loop::main_loop loop(parts, switches);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Adds 8,333,333 ns, the fraction cut off; sleeps within the pass add to this.
        clock.t += uint64_t(pass_ns);
        if (!loop.pass())
            state.SkipWithError("the loop ended");
    }
    // Taken before the counters are worked out. For example, 1000 passes in 83.3 ms are 83,333 ns
    // each, which gives 1 percent.
    const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
    // The pass's wall time as a share of a 120 Hz pass's 8.33 ms.
    state.counters["percent_of_120hz_pass"] = 100.0 * ns / double(state.iterations()) / pass_ns;
    // The board is new in each run, so both counts start together; 60 frames in 120 passes give
    // 0.5.
    state.counters["frames_per_pass"] = double(board.newest) / double(state.iterations());
}
// Wall time includes waiting for another thread, which the calling thread's CPU time would leave
// out.
BENCHMARK(one_pass)->ArgName("smoothing")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
