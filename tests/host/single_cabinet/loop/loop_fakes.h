/*
 * Lets a test run the frame loop with no window, sound device or real time. The test sets public
 * fields to script the answers, runs passes, then reads the counters and lists the fakes kept.
 * Time comes from one fake_clock, from which draining_stream works out what has been played.
 * fake_input's job runs the frame on fake_board, and fake_picture reads the same board's bitmap
 * when it uploads, so work on two threads meets in the board, where the overlap check sits.
 */
#pragma once

// The loop's world in a test: a clock that moves only when told (sleeps
// move it too), a playback stream that drains at a set byte rate on that
// clock, a board whose frames are counted and whose every call checks that
// no other thread is inside it, and recording stand-ins for the input, the
// picture, the events and the host.

#include "fake_devices.h"
#include "core/smoothing/picture_weight.h"
#include "host/single_cabinet/loop/loop_board.h"
#include "host/single_cabinet/loop/loop_ports.h"
#include "host/single_cabinet/loop/loop_state.h"
#include "host/single_cabinet/loop/picture_moment.h"
#include "host/system/platform/audio_output.h"
#include "host/system/platform/clock.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace loop_test {

class fake_clock final : public platform::clock {
public:
    uint64_t now_ns() const override { return t; }
    void sleep_ns(uint64_t ns) override { t += ns; }
    // Whole nanoseconds, with the fraction cut off: 1000.0 / 120 ms moves the clock by 8,333,333
    // ns. The value must not be negative, since it is converted to an unsigned number.
    void advance_ms(double ms) { t += uint64_t(ms * 1e6); }
    uint64_t t = 1'000'000'000;
};

// A device that plays `bytes_per_second` from its queue while not paused,
// reckoned from the clock at each look.
class draining_stream final : public platform::audio_output {
public:
    // Draining is reckoned from the moment of construction, so time already on the clock takes
    // nothing from the first sound queued. The clock is held by reference and must outlive the
    // stream.
    draining_stream(const platform::clock& clock, double bytes_per_second)
        : m_clock(clock), m_rate(bytes_per_second), m_last(clock.now_ns())
    {
    }
    // The count is in 16-bit samples, two bytes each, so a board frame's 1668 samples add 3336
    // bytes. Draining comes first, so the time already gone by is charged to the old sound and not
    // to the new. A refused call adds nothing to either total.
    bool queue(const int16_t*, std::size_t count) override
    {
        drain();
        if (fail_queue) {
            m_error = "queue refused";
            return false;
        }
        m_queued += double(count * 2);
        queued_total += count * 2;
        return true;
    }
    // Rounded down to a whole stereo sample frame of four bytes: 3335.7 bytes left are told as
    // 3332.
    std::size_t queued_bytes() const override
    {
        drain();
        return std::size_t(m_queued) & ~std::size_t(3);
    }
    void clear() override
    {
        drain();
        m_queued = 0;
        ++clears;
    }
    void set_gain(float g) override { m_gain = g; }
    float gain() const override { return m_gain; }
    // The time up to now is settled under the old state before the flag changes. Otherwise a pause
    // would cancel the draining since the last look, and a resume would drain the whole pause at
    // once.
    void set_paused(bool p) override
    {
        drain();
        m_paused = p;
    }
    bool paused() const override { return m_paused; }
    const std::string& error() const override { return m_error; }

    // Stops draining (a stalled device) while set.
    bool stalled = false;
    bool fail_queue = false;
    std::size_t queued_total = 0;
    int clears = 0;

private:
    // Takes off what was played since the last look, never below empty: at 1000 bytes a second,
    // 500 queued bytes are 200 after 0.3 s and 0 after 0.5 s more. The stamp moves on even while
    // paused or stalled, so that time isn't made up later. The stalled flag is read here, not when
    // it is set, so it governs the whole span since the last look.
    void drain() const
    {
        const uint64_t now = m_clock.now_ns();
        if (!m_paused && !stalled)
            m_queued = std::max(0.0, m_queued - m_rate * double(now - m_last) / 1e9);
        m_last = now;
    }
    const platform::clock& m_clock;
    double m_rate;
    mutable double m_queued = 0;
    mutable uint64_t m_last;
    float m_gain = 1;
    bool m_paused = false;
    std::string m_error;
};

// The board: each frame leaves one frame of sound (834 stereo sample
// frames: 3336 bytes) and its quad count and background from the scripts.
class fake_board final : public loop::loop_board {
public:
    // Marks the board as in use for one call. exchange returns the former mark, so finding it
    // already set means two calls overlap. That is counted, not failed on the spot, and a test
    // compares overlaps with 0 at the end. The mark doesn't know its thread: a guarded method that
    // calls another guarded one counts as an overlap too.
    struct guard {
        explicit guard(const fake_board& b) : board(b)
        {
            if (board.inside.exchange(true))
                board.overlaps.fetch_add(1);
        }
        ~guard() { board.inside.store(false); }
        const fake_board& board;
    };

    // Boot frames count only while drawing is off, and logic frames are numbered only while
    // smoothing is on. frame_work runs last and under the guard, so it must not call a guarded
    // method of this board.
    void run_frame() override
    {
        guard g(*this);
        ++frames;
        if (!drawing)
            ++boot_frames;
        if (smoothing) {
            // A logic frame every `logic_every` board frames, numbered by
            // the frame counter it is captured at.
            if (logic_every > 0 && newest % logic_every == 0) {
                // The number is taken before newest goes up. With logic_every 2, the calls that
                // find newest at 0 and 2 capture, leaving older 0 and newer 2. Until the second
                // capture older is -1, which weight_at passes on as having no older frame.
                older = newer;
                newer = newest;
            }
            ++newest;
        }
        // 834 stereo sample frames are 1668 samples, each holding the frame's number, so sound can
        // be told apart by frame. Assigning replaces whatever the last frame left here.
        audio.assign(1668, int16_t(frames));
        if (frame_work)
            frame_work();
    }
    std::vector<int16_t>& samples() override { return audio; }
    int quad_count() override
    {
        guard g(*this);
        return quads;
    }
    int match_sky_art() override { return art; }
    uint8_t game_mode() override { return 18; }
    bool smoothing_on() override { return smoothing; }
    void set_smoothing(bool on) override { smoothing = on; }
    int64_t newest_logic_frame() override { return newest; }
    void render_smooth(double time) override
    {
        guard g(*this);
        ++smooth_draws;
        last_smooth_time = time;
        weights.push_back({older, newer, weight_at(loop::render_position(time, older, newer))});
        // The call is moved out and the member emptied before it runs, so it runs once for each
        // time it is set, and may itself set the next one without that being wiped.
        if (early_call) {
            auto call = std::move(early_call);
            early_call = nullptr;
            call();
        }
    }
    void render_newest() override
    {
        guard g(*this);
        ++newest_draws;
        newest_weights.push_back(weight_at(loop::newest_position(newest, older, newer)));
    }
    // Uses the same rule and logic frames as render_smooth, so the position told here agrees with
    // the weight noted there.
    double render_position_at(double time) override { return loop::render_position(time, older, newer); }
    double newest_render_position() override { return loop::newest_position(newest, older, newer); }
    // The board's own weight rule over the modelled logic frames.
    double weight_at(double x) const { return smoothing::picture_weight(x, older >= 0, int32_t(older), int32_t(newer)); }
    loop::blend_state last_blend() override { return blend; }
    void clear_logic_frames() override { ++logic_clears; }
    void draw_pending_frame() override { guard g(*this); }
    void set_early_frame_call(std::function<void()> call) override { early_call = std::move(call); }
    // Counts the request even with no draw_whole set; the bitmap then keeps its earlier contents.
    void update_screen() override
    {
        guard g(*this);
        ++whole_draws;
        if (draw_whole)
            draw_whole(picture);
    }
    const bitmap_rgb32& screen() override
    {
        guard g(*this);
        return picture;
    }
    float aspect() override { return board_aspect; }
    void set_aspect(float a) override { board_aspect = a; }
    void set_scale(int f) override { scale = f; }
    void reset() override
    {
        ++resets;
        boot_frames = 0;
    }
    // Arms the readiness answer from ready_after. With ready_after 3, a reset, this call and three
    // frames run with drawing off make game_ready true; with -1 it stays false. reset alone sets
    // the boot count back but leaves ready_at as it was.
    void clear_boot_flag() override { ready_at = ready_after; }
    bool game_ready() override { return ready_at >= 0 && boot_frames >= ready_at; }
    void set_drawing(bool on) override { drawing = on; }
    bool free_camera_on() override { return camera; }
    void set_free_camera(bool on) override { camera = on; }
    void reset_free_camera() override { ++camera_resets; }
    void set_free_camera_pose(const float*) override { ++poses; }
    void move_free_camera(float f, float s, float u, float t, float p) override
    {
        moves.push_back({f, s, u, t, p});
    }
    loop::board_counters take_counters() override { return {}; }

    bool smoothing = false;
    // Board frames run while smoothing is on. Unlike frames, it stands still while smoothing is
    // off.
    int64_t newest = 0;
    int quads = 0;
    int art = -1;
    int64_t frames = 0;
    int smooth_draws = 0;
    double last_smooth_time = 0;
    int logic_every = 0;  // board frames per logic frame; 0: none modelled
    int64_t older = -1, newer = -1;  // the modelled two newest logic frames
    // Enough to work out a picture's game time as older + weight * (newer - older): logic frames 4
    // and 6 with weight 0.5 give 5.
    struct picture {
        int64_t older, newer;  // the logic frames it lies between
        double weight;
    };
    std::vector<picture> weights;  // each presented picture's weight
    int newest_draws = 0;
    std::vector<double> newest_weights;
    int whole_draws = 0;
    int logic_clears = 0;
    loop::blend_state blend;
    std::function<void()> early_call;
    std::function<void()> frame_work;
    // Draws the whole picture into the screen bitmap (empty: it stays).
    std::function<void(bitmap_rgb32&)> draw_whole;
    std::vector<int16_t> audio;
    bitmap_rgb32 picture{496, 384, 0x123456};
    float board_aspect = 4.0f / 3.0f;
    int scale = 1;
    int resets = 0;
    int ready_after = -1;  // boot frames until the game is ready; -1 never
    int ready_at = -1;
    int boot_frames = 0;  // frames run with drawing off
    bool drawing = true;
    bool camera = false;
    int camera_resets = 0;
    int poses = 0;
    std::vector<std::array<float, 5>> moves;
    // Mutable because a guard holds the board as const, and atomic because the main thread and the
    // game thread can both reach them.
    mutable std::atomic<bool> inside{false};
    mutable std::atomic<int> overlaps{0};
};

// Frames fed and recorded; the game thread's job runs the board's frame.
class fake_input final : public loop::frame_input {
public:
    explicit fake_input(fake_board& b) : board(b) {}
    bool feed() override
    {
        ++feeds;
        return feeds_allowed;
    }
    void record() override { ++records; }
    // A refused feed records nothing, though the attempt still counts in feeds.
    bool feed_and_record() override
    {
        const bool fed = feed();
        if (fed)
            record();
        return fed;
    }
    // Recording done by the job is counted apart from record(), so a test can tell which way the
    // input was recorded. jobs goes up only after the frame has run.
    uint64_t run_frame_job(bool record_frame) override
    {
        if (record_frame)
            ++worker_records;
        board.run_frame();
        ++jobs;
        return 1'000'000;
    }
    bool reassign_pads() override
    {
        ++pad_checks;
        return false;
    }
    void reset_live_states(bool from_hold) override { live_resets.push_back(from_hold); }
    bool making_recording() const override { return recording; }
    void save_recording(const char* reason, bool end) override
    {
        saved.push_back(reason);
        if (end)
            recording = false;
    }
    bool recorded_play() const override { return false; }
    uint8_t* test_menu_request() override { return &request; }

    fake_board& board;
    bool feeds_allowed = true;
    bool recording = false;
    int feeds = 0, records = 0, worker_records = 0, pad_checks = 0;
    std::atomic<int> jobs{0};
    std::vector<bool> live_resets;
    std::vector<std::string> saved;
    uint8_t request = 0;
};

class fake_picture final : public loop::picture_output {
public:
    loop::display_facts display() override { return facts; }
    void note_event(const SDL_Event&) override {}
    void note_stage(const char*) override {}
    // Reads the board's picture, as the real upload does.
    void upload_frame() override
    {
        ++uploads;
        if (board)
            board->screen();
    }
    void clear() override { ++clears; }
    // A failed draw counts as well, and the error text is written only then.
    bool draw_picture(std::string& error) override
    {
        ++draws;
        if (draw_fails)
            error = "shader gone";
        return !draw_fails;
    }
    // on_present runs inside the call, after the count, so a test can act or look around in the
    // middle of a present.
    bool present(std::string&) override
    {
        ++presents;
        if (on_present)
            on_present();
        return true;
    }
    void toggle_fullscreen() override { ++fullscreen_toggles; }
    // The scale, shape and reset calls share one list, so a test checks their order as well as
    // their arguments.
    void apply_scale(int s) override { calls.push_back("scale " + std::to_string(s)); }
    void set_picture_shape(int s) override { calls.push_back("shape " + std::to_string(s)); }
    void shape_changed() override { calls.push_back("shape changed"); }
    bool resized() override { return resize_changes_aspect; }
    void set_title(const std::string& t) override { title = t; }
    void restore_title() override { title = "restored"; }
    void raise_window() override { ++raises; }
    void targets_reset(bool device) override { calls.push_back(device ? "device reset" : "targets reset"); }
    // A fixed picture of 4 by 2, hence 8 pixels, so window captures can be written to a file
    // without a window.
    bool read_output(platform::pixel_buffer& out, std::string&) override
    {
        out.width = 4;
        out.height = 2;
        out.pixels.assign(8, 0x00FF00);
        return true;
    }
    platform::pixel_buffer board_picture() override { return {2, 2, {1, 2, 3, 4}}; }
    std::array<uint32_t, 2> take_upload_counts() override { return {}; }
    // Adding the bool counts only the pictures drawn here; false leaves the drawing to the board.
    bool draw_board_picture() override
    {
        board_pictures += draws_board_picture;
        return draws_board_picture;
    }
    // Smoothed and held pictures go the set route; each is noted.
    loop::picture_route draw_smoothed_picture(double moment) override
    {
        smoothed_moments.push_back(moment);
        return smoothed_route;
    }
    loop::picture_route draw_held_picture() override
    {
        ++held_pictures;
        return smoothed_route;
    }
    void log_render_state(const char* reason) override { render_states.push_back(reason); }
    std::string take_notice() override { return std::exchange(notice, std::string()); }
    bool window_gone() override { return gone; }

    loop::display_facts facts{60, true, true, true, 1280, 720};
    bool gone = false;  // another client destroyed the window
    fake_board* board = nullptr;
    bool draw_fails = false;
    bool resize_changes_aspect = false;
    bool draws_board_picture = false;  // the output draws whole-frame pictures itself
    int board_pictures = 0;
    loop::picture_route smoothed_route = loop::picture_route::board;
    std::vector<double> smoothed_moments;
    int held_pictures = 0;
    std::vector<std::string> render_states;
    std::string notice;  // taken once
    int uploads = 0, clears = 0, draws = 0, presents = 0, fullscreen_toggles = 0, raises = 0;
    std::vector<std::string> calls;
    std::string title;
    std::function<void()> on_present;
};

class fake_events final : public loop::event_queue {
public:
    bool poll(SDL_Event& e) override
    {
        if (queue.empty())
            return false;
        e = queue.front();
        queue.pop_front();
        return true;
    }
    // Kept twice: queue is used up by poll, while pushed stays as the record. An event a test puts
    // straight into queue is delivered but not recorded.
    void push(const SDL_Event& e) override
    {
        queue.push_back(e);
        pushed.push_back(e);
    }
    // Names must match exactly, in lower case; an unknown one gives 0.
    uint32_t scancode_from_name(const std::string& name) override
    {
        const auto it = names.find(name);
        return it == names.end() ? 0 : it->second;
    }
    // The offset keeps key codes apart from scancodes: P's 19 becomes 1019.
    int32_t key_from_scancode(uint32_t s) override { return int32_t(s) + 1000; }

    std::deque<SDL_Event> queue;
    std::vector<SDL_Event> pushed;
    std::map<std::string, uint32_t> names{{"p", 19}, {"f12", 69}, {"tab", 43}};
};

// A host whose answers a test sets.
class scripted_host final : public host_test::minimal_host {
public:
    bool quick_restart() override { return restart_allowed; }
    // True for the first boots_again calls and false from then on: with 2 the answers are true,
    // true, false.
    bool after_boot() override { return ++after_boots <= boots_again; }
    void after_fast_boot() override { ++fast_boots; }
    void apply_machine_settings() override { ++machine_settings; }
    int apply_pending_settings() override { return pending; }
    bool view_hold_restarts() const override { return hold_restarts; }
    void frame_step_begin() override { ++steps; }
    bool code_patches_changed() override { return std::exchange(patches_changed, false); }

    bool restart_allowed = false;
    int boots_again = 0;
    int after_boots = 0;
    int fast_boots = 0;
    int machine_settings = 0;
    int pending = 0;
    bool hold_restarts = false;
    int steps = 0;
    bool patches_changed = false;  // answered once
};

// Defined in loop_rig.cpp, so a test that calls it must link that file too.
SDL_Event key_down(uint32_t scancode, uint16_t mod = 0);

}  // namespace loop_test
