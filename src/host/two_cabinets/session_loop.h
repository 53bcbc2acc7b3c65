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

#include "host/cabinets/cabinet_session.h"
#include "host/two_cabinets/display_stages.h"
#include "host/frame_textures/frame_texture.h"
#include "host/loop/sound_output.h"
#include "host/screen_filter/colour_pass.h"
#include "host/screen_filter/filter_texture.h"
#include "host/two_cabinets/session_perf.h"
#include "host/two_cabinets/view_geometry.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class menu_view;

namespace two_cabinets {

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
    // The screen filter's mask of each view slot.
    std::array<screen_filter::filter_texture, session_slot_count> filters;
};

// What the session's pictures keep of one cabinet: its window, the texture
// its picture is uploaded into and the colour pass over it.
class cabinet_view final : public cabinet_pictures {
public:
    ~cabinet_view() override;
    std::shared_ptr<cabinet_window> window;  // first: goes last, after the textures
    frame_textures::frame_texture frame;
    screen_filter::colour_pass colour;
    bool has_picture = false;
    std::string notice;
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

struct loop_options {
    bool hidden = false;
    bool attract_trace = false;
    bool input_trace = false;
    bool side_thread = false;      // CV_MULTIPLAYER_GAME_THREAD without CV_NO_GAME_THREAD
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
    lan_steps lan;
    int result = 0;

    // What the pacing and stepping of the last pass did (tests, benchmarks).
    int frames_last_pass = 0;
    uint64_t presents = 0;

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
    bool toggle_fullscreen();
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
    bool m_skipped_drawing = false;

    // Pictures.
    std::array<uint64_t, session_slot_count> m_next_redraw{};
    std::array<bool, session_slot_count> m_prepared{};
    std::array<view_place, session_slot_count> m_places{};
    bool m_shot_pass = false;
    bool m_shot_requested = false;  // scripted "shot"
    bool m_shot_taken = false;      // CV_SHOT_AT's
    bool m_f12 = false;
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
