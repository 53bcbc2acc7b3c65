#pragma once

// The single-cabinet loop's state and the parts it drives. The start-up
// builds the parts and hands them over; the loop, the frame step and the
// resets share the state.

#include "host/single_cabinet/loop/frame_timings.h"
#include "host/single_cabinet/loop/game_thread.h"
#include "host/single_cabinet/loop/loop_board.h"
#include "host/single_cabinet/loop/loop_ports.h"
#include "host/single_cabinet/loop/pacer.h"
#include "host/single_cabinet/loop/picture_hold.h"
#include "host/single_cabinet/loop/sound_output.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct app_settings;
struct command_script;
class game_host;
struct game_host_context;
class menu_ui;

namespace platform {
class clock;
class focus_keys;
class keyboard;
}  // namespace platform

namespace loop {

struct loop_parts {
    platform::clock& clock;
    loop_board& board;
    game_host& host;
    frame_input& input;
    event_queue& events;
    picture_output& picture;
    sound_output& sound;
    const platform::keyboard& keyboard;
    app_settings& settings;
    game_thread& thread;

    game_host_context* context = nullptr;  // its replay flag ends with a reset
    menu_ui* menu = nullptr;               // null: running without the menu
    // Every event passes through it as it comes in, so that a key held
    // through the window losing the focus and getting it back is its
    // repeat; `keyboard` reads through it. Null: events as SDL gives them.
    platform::focus_keys* focus_keys = nullptr;
    std::function<void()> render_menu{};     // draws the menu or its overlay
    // The renderer's device was reset: the menu's drawing makes its
    // textures again.
    std::function<void()> menu_device_reset{};
    std::function<void()> open_pause_menu{};
    // The 60-second save check; empty in runs that never save.
    std::function<void(uint64_t now_ns)> save_check{};
    // Work beside the game once per pass (the course builds); empty: none.
    std::function<void()> pass_work{};
    // Copies the render scale and picture shape into the settings and writes
    // settings.ini; false when it failed.
    std::function<bool()> save_settings{};
    // The free-camera script's timed commands at game time t.
    std::function<void(double t, bool& paused, bool& running)> timed_actions{};
    // CV_EVENTS_AT's "hold <key>" and "release <key>": the scancode held
    // down (or let go) for the live input; empty: the words do nothing.
    std::function<void(uint32_t scancode, bool down)> hold_key{};
    video_recording* recording = nullptr;
    camera_path* camera = nullptr;
    const command_script* script = nullptr;  // CV_CAPTURE's frame range
    // The frame-timings file when the start-up opened it (its header
    // written); otherwise the loop opens CV_TRACE itself.
    std::FILE* trace = nullptr;
    const uint8_t* pc_play_style = nullptr;  // 1: PC play style (fast boot)

    // Native code: empty on the interpreter. `recompile` builds it again
    // after code patches; `bind` ties the CPU to it at each boot; `unbind`
    // gives the CPU back to the interpreter for the rest of the run.
    std::function<bool()> recompile{};
    std::function<void()> bind{};
    std::function<void()> unbind{};

    std::string data_folder{};
    std::string game_name{};   // the short name (screenshot files)
    std::string game_title{};  // window title
    bool replaying = false;  // the run started as an input replay
    bool free_camera_supported = false;
};

struct loop_state {
    bool running = true;
    bool paused = false;
    bool quick_restart_requested = false;
    bool reset_requested = false;  // a menu row asked for a reset when the menu closes
    bool settings_changed = false;
    bool interpreted = true;
    int exit_status = 0;
    bool fatal = false;  // ended at once: no saves
    // The main CPU stopped for good: the run ends as a normal quit does
    // (saves written), with this text told and status 1.
    std::string cpu_fault;
    int64_t passes_done = 0;

    picture_hold hold;
    int64_t hold_frame = 0;        // the newest logic frame when the hold began
    bool upload_pending = false;   // the board's picture goes to the frame texture this pass
    bool frame_since_picture = false;
    int64_t next_picture_frame = 0;  // without smoothing: the frame count of the next picture

    frame_stats stats;
};

}  // namespace loop
