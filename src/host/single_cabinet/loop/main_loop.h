#pragma once

// The single-cabinet frame loop. Each pass handles the events (the menu
// first, then the host's hot keys), polls the pads, asks the pacer how many
// board frames are due and runs them, prepares the picture, draws it with
// the menu over it and presents, while the game thread may run the next
// frame. The test switches drive it without a user; CV_TRACE gets a row a
// pass.
//
// The board is touched by one thread at a time: an early frame is posted
// only after everything of the pass that reads the board is done (the
// picture upload included), just before the present, and the main thread
// waits for the game thread before it reads the board again.

#include "host/single_cabinet/loop/game_session.h"
#include "host/single_cabinet/loop/loop_state.h"
#include "host/single_cabinet/loop/loop_switches.h"
#include "host/single_cabinet/loop/pacer.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace loop {

// The full-screen key: Return with either Alt, or F without Ctrl, Alt or
// GUI when no player binds F to an action.
bool is_fullscreen_key(const app_settings& settings, uint32_t scancode, uint16_t modifiers);

// The game time of the picture a pass shows, in board frames: the frames
// run and the part of the next one already due. Read once the pass's frames
// have run, it moves on evenly from pass to pass, also across a frame the
// game thread ran early; a smoothed picture's moment is this less one.
double picture_position(int64_t frames_run, double frame_due);

// The video frames a recording still needs once the picture at game time
// `position` is on screen, counting from the first recorded picture's
// `start`, with `recorded` frames of game time in already: every video frame
// up to the one nearest `position`.
uint64_t video_frames_due(double position, double start, int fps, uint64_t recorded);

class main_loop {
public:
    main_loop(loop_parts& parts, const loop_switches& switches);
    ~main_loop();
    main_loop(const main_loop&) = delete;
    main_loop& operator=(const main_loop&) = delete;

    // Runs passes until the loop ends.
    void run();
    // One pass; false when the loop has ended (nothing of the pass ran).
    bool pass();

    loop_state& state() { return m_state; }
    pacer& pacing() { return m_pacer; }
    game_session& session() { return m_session; }

    // The pause or the menu stops the picture; a change made then redraws
    // it.
    bool picture_stopped() const { return m_state.paused || menu_open(); }
    void redraw_stopped_frame();

private:
    bool menu_open() const;
    pass_facts facts();
    void inject_menu_keys();
    void pass_events();
    void handle_events();
    void handle_event(const SDL_Event& event);
    void hot_key(const SDL_KeyboardEvent& key);
    void after_menu_change(bool menu_was_open);
    void follow_frame_rate_setting();
    void free_camera_keys();
    void start_recording();
    void recording_counts(bool stopped);
    // The video frames of game time the pass's picture needs.
    void game_time_video_frames();
    void fail_recording(const std::string& error);
    void simulate();
    // Ends the run once the main CPU stopped for good.
    void check_cpu_fault();
    // The pass's picture is drawn: a hidden run draws as a shown window
    // does, so that its recordings and captures hold the pictures.
    bool window_drawn() const { return m_display.window_shown || m_switches.hidden; }
    void prepare_picture();
    void arm_early_frame();
    bool can_start_early_frame();
    void after_preparation();
    // Another client destroyed the window: the run ends (true from then
    // on), and nothing more is drawn into the window.
    bool window_gone();
    bool draw();
    void add_video_frames(bool stopped);
    void window_captures();
    // A test picture that could not be saved ends the run with status 1:
    // the run that asked for it would otherwise pass without it.
    bool capture(const std::string& path, const platform::pixel_buffer& picture);
    void fail_capture();
    void present();
    void after_present();
    void trace_row();
    void end_of_pass();
    void screenshot();
    void post_game_job(bool record);
    void push_key(uint32_t scancode);

    loop_parts& m_parts;
    loop_switches m_switches;
    loop_state m_state;
    pacer m_pacer;
    game_session m_session;
    std::FILE* m_trace = nullptr;
    bool m_owns_trace = false;

    // This pass.
    int64_t m_pass_number = 0;
    uint64_t m_pass_start = 0;
    frame_timings_row m_row;
    frames_due m_due;
    int m_frames_this_pass = 0;
    bool m_tab = false;
    bool m_pads_changed = false;
    bool m_fed = false;           // the early frame's input is in the board
    bool m_hide_picture = false;  // the host's after-input-poll answer
    bool m_picture_drawn = false;
    bool m_early_posted = false;
    uint64_t m_preparation_end = 0;
    uint64_t m_pass_picture_ns = 0;
    // Set by the board's one-shot call during its draw, on the main thread.
    bool m_early_ready = false;
    uint64_t m_job_ns = 0;  // the game thread's job time, read after wait_idle

    // Across passes.
    uint64_t m_loop_start = 0;
    uint64_t m_first_pass = 0;
    bool m_started = false;
    bool m_window_gone = false;
    int m_smoothing_fps = -1;  // the frame-rate setting last given to the board; -1 before the first pass
    int64_t m_stopped_passes = 0;
    uint64_t m_camera_clock = 0;
    double m_camera_dt = 0;
    uint64_t m_next_pad_check_ms = 0;
    int m_focus_countdown = 600;
    bool m_focus_logged = false;
    int m_screenshot_counter = 0;
    std::size_t m_capture_sequence = 0;
    uint64_t m_fps_label_time = 0;
    int m_fps_label_shown = 0;
    display_facts m_display;
    uint64_t m_display_read = 0;
    bool m_display_known = false;
    uint64_t m_gulp_until = 0;
    bool m_recording_started = false;
    bool m_recording_failed = false;
    double m_recording_start = -1;   // the first recorded picture's game time; -1: none yet
    uint64_t m_game_video_frames = 0;  // video frames of game time recorded (the rest while stopped)
    uint64_t m_video_frames_due = 0;
    double m_stopped_video = 0;  // video frames owed while stopped (fraction kept)
    uint64_t m_stopped_video_frames = 0;
    uint64_t m_silence_written = 0;
};

}  // namespace loop
