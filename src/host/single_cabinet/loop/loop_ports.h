#pragma once

// What the frame loop drives besides the board, each behind a small
// interface so that the loop runs headless in tests: the frame input with
// its recording, the events, the picture on screen, a video recording and a
// free-camera path.

#include "host/single_cabinet/loop/wav_output.h"
#include "host/system/platform/read_back.h"

#include <SDL_events.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace loop {

// The input of each board frame and its recording.
class frame_input {
public:
    virtual ~frame_input() = default;
    // Puts the next frame's input into the board; false when no frame
    // should run (the menu opened, a restart was asked for).
    virtual bool feed() = 0;
    // Lets the host see the frame about to run, then appends the frame's
    // input to an input recording being made.
    virtual void record() = 0;
    // feed, then record when a frame is to run.
    virtual bool feed_and_record() = 0;
    // The game thread's job: record when asked, run the board's frame.
    // Returns the nanoseconds it took.
    virtual uint64_t run_frame_job(bool record) = 0;
    // The controllers may have changed; true when a player's pad did.
    virtual bool reassign_pads() = 0;
    // Fresh live-input states for both players; after a restart from the
    // View hold the held View button must not act again.
    virtual void reset_live_states(bool from_hold) = 0;
    virtual bool making_recording() const = 0;
    // Writes the input recording being made; `end` stops it.
    virtual void save_recording(const char* reason, bool end) = 0;
    // A recorded play or scenario player drives the inputs.
    virtual bool recorded_play() const = 0;
    // After each frame the loop ran: an attached player's check. False when
    // its run is over (a check failed or its frame budget is spent).
    virtual bool after_frame() { return true; }
    // The test-menu request byte the host context raises.
    virtual uint8_t* test_menu_request() = 0;
};

// Facts about the window and display.
struct display_facts {
    double refresh_hz = 0;  // 0: not known
    bool vsync = false;
    bool window_shown = true;  // neither hidden, occluded nor minimized
    bool keyboard_focus = true;
    int pixel_width = 0;
    int pixel_height = 0;
};

// Who drew a smoothed picture the picture output was asked for.
enum class picture_route {
    board,     // nobody yet: the board draws it into its screen bitmap
    drawn,     // the board drew it into its screen bitmap on the way
    composed,  // put together on the GPU, shown as it is
};

// The picture on screen: the window, the frame texture, the picture's draw
// and the present.
class picture_output {
public:
    virtual ~picture_output() = default;
    virtual display_facts display() = 0;
    // Every event passes here first (the display diagnostics).
    virtual void note_event(const SDL_Event& event) = 0;
    // The board's screen picture into the frame texture.
    virtual void upload_frame() = 0;
    // Clears the output to black.
    virtual void clear() = 0;
    // Draws the frame texture into the output; false with the reason.
    virtual bool draw_picture(std::string& error) = 0;
    virtual bool present(std::string& error) = 0;
    virtual void toggle_fullscreen() = 0;
    // The render scale (1..6) and the picture shape (0 auto, 1..5 fixed).
    virtual void apply_scale(int scale) = 0;
    virtual void set_picture_shape(int shape) = 0;
    // The board's aspect changed: remake the frame texture, the title and
    // the presentation.
    virtual void shape_changed() = 0;
    // The window size changed; true when the picture's aspect did.
    virtual bool resized() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void restore_title() = 0;
    virtual void raise_window() = 0;
    // The renderer lost its targets (or its device): textures are made
    // again.
    virtual void targets_reset(bool device) = 0;
    // The rendered output as it stands, for the window captures.
    virtual bool read_output(platform::pixel_buffer& out, std::string& error) = 0;
    // The board's picture at the output's size (screenshots, captures).
    virtual platform::pixel_buffer board_picture() = 0;
    // The display diagnostics' stage lines around each step of a pass.
    virtual void note_stage(const char* stage) = 0;
    // Textures made and kilopixels uploaded since the last call.
    virtual std::array<uint32_t, 2> take_upload_counts() = 0;
    // Draws the board's picture of a whole-frame pass itself (put together
    // on the GPU where it can); false leaves the drawing to the board.
    virtual bool draw_board_picture() { return false; }
    // Likewise a smoothed picture at the loop's `moment`, and the held
    // picture of the newest logic frame; the upload that follows shows it.
    virtual picture_route draw_smoothed_picture(double) { return picture_route::board; }
    virtual picture_route draw_held_picture() { return picture_route::board; }
    // The "render state" line.
    virtual void log_render_state(const char*) {}
    // A notice for the player that the picture is drawn on the CPU (once;
    // empty when none is pending).
    virtual std::string take_notice() { return {}; }
    // Another client destroyed the window (as far as the window system has
    // said by now): nothing is drawn into it or asked of it any more.
    virtual bool window_gone() { return false; }
};

// The events of the window and the keys the test switches inject.
class event_queue {
public:
    virtual ~event_queue() = default;
    virtual bool poll(SDL_Event& event) = 0;
    virtual void push(const SDL_Event& event) = 0;
    // 0 for an unknown name.
    virtual uint32_t scancode_from_name(const std::string& name) = 0;
    virtual int32_t key_from_scancode(uint32_t scancode) = 0;
};

// A video recording made by the loop (the encoder and "sound.wav").
class video_recording {
public:
    virtual ~video_recording() = default;
    // The board frame range and picture rate asked for.
    virtual uint64_t first_frame() const = 0;
    virtual uint64_t last_frame() const = 0;
    virtual int fps() const = 0;
    virtual const std::string& folder() const = 0;
    // Starts at the given even size; empty, or the error.
    virtual std::string start(int width, int height) = 0;
    // Recording and no error yet.
    virtual bool active() const = 0;
    // The wave file the frame step appends to, while active.
    virtual wav_output* wav() = 0;
    // Sends the rendered output as one video frame; empty or the error.
    virtual std::string add_video_frame() = 0;
    virtual std::string add_silence(uint64_t sample_frames) = 0;
    virtual uint64_t video_frames() const = 0;
    // Completes both files (again: nothing); empty or the error.
    virtual std::string finish() = 0;
};

// A free-camera path: a pose (x, y, z, yaw, pitch) at a time in frames.
class camera_path {
public:
    virtual ~camera_path() = default;
    virtual std::optional<std::array<float, 5>> sample(double t) = 0;
};

}  // namespace loop
