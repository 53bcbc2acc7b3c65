#pragma once

// The multi-cabinet session's loop on SDL: its windows and renderers, the
// pictures of every cabinet, the sound stream, SDL's events and hot keys,
// the scripted timeline and the diagnostics, around the window-free
// cabinet operations of `cabinet_session`.
//
// One pass runs its steps in a fixed order: LAN status and pump, scripted
// events, SDL events, menu transitions, frame work (pacing and stepping),
// pictures and presents, the performance summary, periodic saves, sleep.
// Each step is a function of its own; a step that fails sets the result and
// ends the loop after the pass.

#include "host/session/cabinets/cabinet_session.h"
#include "host/session/front_end/display_stages.h"
#include "host/media/frame_textures/frame_texture.h"
#include "host/single_cabinet/loop/sound_output.h"
#include "host/media/screen_filter/colour_pass.h"
#include "host/single_cabinet/window/fullscreen.h"
#include "host/media/screen_filter/filter_texture.h"
#include "host/session/front_end/session_perf.h"
#include "host/session/front_end/view_geometry.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class menu_view;

namespace two_cabinets {

struct cabinet_graphics;

// A window and its renderer; cabinets drawn into one window share it.
struct cabinet_window {
    cabinet_window() = default;
    ~cabinet_window();
    cabinet_window(const cabinet_window&) = delete;
    cabinet_window& operator=(const cabinet_window&) = delete;

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    int vsync = 0;
    std::string renderer_name;
    // Its borderless full screen (what leaving it puts back); a video
    // driver without window borders uses SDL's own full screen instead.
    window::fullscreen_state fullscreen;
    // The window system full screen goes through; null: the window's own
    // (tests hand in theirs, which must outlive the window).
    window::window_system* system = nullptr;
    bool is_fullscreen() const;
    // What a press of the full-screen key asks for (window::press_enters).
    bool press_enters();
    // Enters or leaves full screen; false with `window_error`.
    bool set_fullscreen(bool on);
    std::string window_error() const;
    // The screen filter's mask of each view slot.
    std::array<screen_filter::filter_texture, session_slot_count> filters;
};

// What the session's pictures keep of one cabinet: its window, the texture
// its picture is uploaded into and the colour pass over it.
class cabinet_view final : public cabinet_pictures {
public:
    cabinet_view();
    ~cabinet_view() override;
    std::shared_ptr<cabinet_window> window;  // first: goes last, after the textures
    frame_textures::frame_texture frame;
    screen_filter::colour_pass colour;
    // The composer and the GPU 3D (null: both on the CPU).
    std::unique_ptr<cabinet_graphics> graphics;
    bool has_picture = false;
    std::string notice;
    // The texture that shows this cabinet's picture (null: none yet).
    SDL_Texture* shown() const;
};

// The LAN module's steps of a pass (empty: no LAN play). They run first in
// each pass; false ends the session with result 1.
struct lan_steps {
    std::function<bool(cabinet_session& s)> status;  // tell the room this machine's state
    std::function<bool(cabinet_session& s)> pump;    // datagrams, starts, resets, the notice
};

// The device index of the joystick with this instance id; -1 when it is
// not connected (device indices move as joysticks come and go).
int test_pad_index(int instance_id);

// Whether this build's last GPU start in the cabinet's folder crashed, for
// its window's renderer (never with the CPU chosen). Read once no other
// program's GPU start in that folder runs, waiting for one a short while:
// the marker of a start still going is no crash.
bool window_gpu_crashed(const session_cabinet& c);

struct loop_options {
    bool hidden = false;
    bool attract_trace = false;
    bool input_trace = false;
    bool side_thread = false;      // CV_MULTIPLAYER_GAME_THREAD without CV_NO_GAME_THREAD
    bool no_early_frame = false;   // CV_NO_EARLY_FRAME: no early frame from inside the drawing
    int64_t shot_at = -1;          // CV_SHOT_AT
    std::string game_short_name;   // screenshots' names
};

class session_loop {
public:
    session_loop(cabinet_session& s, loop_options options);
    ~session_loop();
    session_loop(const session_loop&) = delete;
    session_loop& operator=(const session_loop&) = delete;

    // The windows of the first `count` cabinets, their renderers, the
    // menu's drawing; false after the message.
    bool open_windows(int fullscreen_option, const std::function<bool(SDL_Window*, std::string&)>& set_icon);
    bool open_audio();
    bool start_menu(const std::string& assets_folder, const std::string& version_text);

    // Runs passes until the session ends; the session's result.
    int run();
    // One pass; false once the loop is to end.
    bool pass();

    // The pass's steps, in their order.
    bool step_lan();
    bool step_scripted_events();
    bool step_events();
    bool step_menu_transitions();
    bool step_frame_work();
    bool step_pictures();
    bool step_performance();
    void step_periodic_saves();
    void step_sleep();

    // Releases every window, texture and the sound before SDL goes.
    void close();

    cabinet_session& session() { return s; }
    // The first window's renderer (null before the windows open).
    SDL_Renderer* first_renderer() const { return m_windows.empty() ? nullptr : m_windows.front()->renderer; }
    // The first window (null before the windows open).
    cabinet_window* first_window() const { return m_windows.empty() ? nullptr : m_windows.front().get(); }
    lan_steps lan;
    int result = 0;

    // What the pacing and stepping of the last pass did (tests, benchmarks).
    int frames_last_pass = 0;
    uint64_t presents = 0;       // of the first window, the held pictures of joins among them
    uint64_t held_pictures = 0;  // presented while a player joined
    bool waited_for_peers = false;     // the last pass's stepping stopped for a LAN peer
    bool skipped_drawing = false;      // ... and it drew nothing for it
    uint64_t slept_ns = 0;             // what the last pass slept

private:
    friend struct scripted_events;
    bool fail(int code = 1)
    {
        result = code;
        m_failed = true;
        return false;
    }
    // Events.
    bool handle_event(const SDL_Event& e);
    bool hot_key(const SDL_KeyboardEvent& key);
    bool join_poll();
    void free_camera(uint64_t now);
    // Full screen on or off; a change that fails is logged and the
    // session goes on.
    void toggle_fullscreen();
    // The first cabinet's 3D renderer as the Display page shows it.
    std::string renderer_text() const;
    // Pacing and stepping.
    bool pace();
    bool stepping_loop();
    bool early_frame_allowed();
    // Pictures.
    bool prepare_view(int slot, const view_place& place, bool shot);
    bool present_windows(bool shot);
    bool screenshot(SDL_Renderer* renderer, const std::string& path);
    bool f12_screenshot(SDL_Renderer* renderer);
    view_request view_parameters(int slot, int width, int height) const;
    cabinet_view* view_of(int slot) const;
    std::shared_ptr<cabinet_window> window_of(int slot) const;
    bool set_up_renderer(int slot);
    // A renderer for a new window, tried in the order the cabinet's
    // settings ask; null after the message (`area` starts it).
    SDL_Renderer* make_renderer(SDL_Window* window, const session_cabinet& c, const char* area);
    // The cabinet's composer and 3D renderer choice on its window's
    // renderer; false only when the cabinet has no renderer.
    bool set_up_graphics(int slot);
    // A cabinet whose GPU failed draws everything on the CPU from now on.
    void cpu_for_session(session_cabinet& c, cabinet_view& view);
    // The Live Monitor above the players or in a window of its own.
    bool update_live_monitor_window();
    bool draw_filter(cabinet_window& w, int slot, const view_place& place);
    // The overlay's notice: each cabinet's renderer message on its line.
    std::string renderer_notice();
    // Holds cabinet 0's picture on the first window during a join; false
    // after its message.
    bool hold_picture();
    // Cabinet 0's early frame from inside its drawing: its input read and,
    // when nothing stops it, the board's one-shot call set to post the frame
    // from the drawing. True when the call was set.
    bool arm_early_frame_in_drawing();
    // The board's drawing of the view in `slot` returned: an early frame it
    // started is waited for, and the stage lines told.
    void parts_returned(int slot, bool collected);
    void release_pictures(session_cabinet& c);
    void redraw_all();
    void log_attract();
    // A stage line of the cabinet in `slot`'s window (display_stages.cpp).
    void stage(const char* name, int slot = 0) const;
    void note_display_event(const SDL_Event& e);
    void status_lines();
    void new_perf_window();

    cabinet_session& s;
    loop_options m_options;
    bool m_failed = false;

    std::vector<std::shared_ptr<cabinet_window>> m_windows;
    std::shared_ptr<cabinet_window> m_monitor_window;  // the Live Monitor's own (null: none)
    std::function<bool(SDL_Window*, std::string&)> m_set_icon;
    std::unique_ptr<menu_view> m_menu_view;
    loop::sound_output m_sound;
    loop::playback_watchdog m_watchdog;
    uint64_t m_noted_bytes = 0;  // the sound the watchdog was told of

    // Passes and time.
    uint64_t m_pass = 0;
    uint64_t m_loop_start_ns = 0;
    uint64_t m_previous_ms = 0;
    uint64_t m_last_pass_ns = 0;
    uint64_t m_last_frame_start_ns = 0;
    uint64_t m_camera_ns = 0;
    uint64_t m_rescan_due_ns = 0;
    uint64_t m_fps_text_ns = 0;
    uint64_t m_fps_presents = 0;
    bool m_menu_was_open = false;
    uint64_t m_peer_wait_start_ns = 0;  // when the stepping began waiting for a LAN peer; 0 none

    // Pictures.
    std::array<uint64_t, session_slot_count> m_next_redraw{};
    std::array<bool, session_slot_count> m_prepared{};
    std::array<view_place, session_slot_count> m_places{};
    bool m_shot_pass = false;
    bool m_early_input_taken = false;  // this pass's drawing read cabinet 0's input for an early frame
    bool m_parts_returned = false;     // the view's drawing has returned this pass
    bool m_parts_collected = false;    // ... and handed its picture over as parts
    bool m_early_armed = false;        // the board's one-shot call posts an early frame
    bool m_shot_requested = false;  // scripted "shot"
    bool m_shot_taken = false;      // CV_SHOT_AT's
    bool m_f12 = false;
    bool m_perf_title_failed = false;  // told once
    int m_screenshot_number = 0;

    // Diagnostics.
    display_stages m_display;
    bool m_icon_set = false;
    std::array<std::pair<uint32_t, uint32_t>, session_slot_count> m_attract{};
    std::array<bool, session_slot_count> m_attract_logged{};
    perf_window m_perf;
    uint64_t m_perf_frames_start = 0;

    // Test controllers attached by the timeline: their instance ids.
    std::array<int, 4> m_test_pads{-1, -1, -1, -1};
    SDL_Joystick* m_test_joystick = nullptr;
    SDL_GameController* m_test_gamepad = nullptr;
};

}  // namespace two_cabinets
