#pragma once

// `cabinet_session`: the state of one multi-cabinet session that its loop,
// its menus and the cabinet operations share, and the operations on its
// cabinets that need no window: making cabinets with their folders,
// settings and saves, the local link between their boards, the settings
// every cabinet shares, each cabinet's per-frame input, the session frame
// with its sound mix, and players joining and leaving.
//
// The session's loop, windows, pictures, pacing and LAN play live above
// this room; they reach in through the fields below and hand in what only
// they can do through `session_hooks` (every hook may be empty: the
// operations then skip that step, as a headless session does).
//
// Everything here runs on the main thread while no session frame is posted
// to the side thread; only `step_session_frame` runs on the side thread,
// one frame at a time, and `wait_side_job_idle` is the only wait for it.

#include "core/board/corvin.h"
#include "core/workers/side_job.h"
#include "host/session/cabinets/session_cabinet.h"
#include "host/menus/controls_menu/cabinet_controls.h"
#include "host/games/game_host/cabinet_layout.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/system/platform/focus_keys.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class bg_saver;
class cabinet_native;
class local_cabinet_link;
class menu_ui;

namespace rec {
struct hints;
}
namespace course_builds {
class course_builds;
}

namespace platform {
class audio_output;
class clock;
class keyboard;
}  // namespace platform

// The board's frame as the session paces it, and its sound.
inline constexpr double session_frame_hz = 57.52416014726185;
inline constexpr uint64_t session_frame_ns = 17'384'000;
// Frames of boot before a board counts as not booting.
inline constexpr int session_boot_frame_limit = 900;

// The sound pacer's state (its rule is the session loop's): frames due,
// the smoothed queue level in frames, the top-up budget spent, and whether
// the next known queue level tops up at once.
struct audio_pacer {
    double frame_rate = session_frame_hz;
    double credit = 0.0;
    double level = 3.0;
    double catch_up = 0.0;
    bool underrun = true;

    void reset()
    {
        credit = 0.0;
        level = 3.0;
        catch_up = 0.0;
        underrun = true;
    }
    // `elapsed` seconds passed with `queued` frames of sound waiting for the
    // device (negative: not measured, the clock alone paces). Keeps about
    // three frames queued: below 2.5 whole frames are topped up at once,
    // above 0.3 s nothing is due, in between the speed bends by at most 1%
    // (session_pacing.cpp).
    void advance(double elapsed, double queued);
};

// What the session's loop counts while measuring: emulation time per frame
// and the mixing time.
struct session_measure {
    bool on = false;
    uint64_t emulation_ns = 0;
    std::vector<uint64_t> emulation_samples;
    int late_frames = 0;  // above one frame of 17,384,000 ns
    uint64_t mix_ns = 0;
    uint64_t mixes = 0;
};

// LAN play as the cabinet operations see it (the LAN room and the linked
// race over it fill these in).
struct session_lan {
    // A LAN context exists and is not idle (0 idle, 1 searching, 2 joining,
    // 3 in a room, 4 playing).
    std::function<int()> state;
    int own_cabinet = 0;  // the linked race's own cabinet; 0: no LAN race set up
    // The LAN start ran and cabinet 0's boot is not complete yet.
    bool boot_pending = false;
    uint64_t boot_start_ns = 0;
    // Cabinet 0's link page exchange with the peers before line 384 of a
    // LAN-linked frame.
    std::function<void(corvin& board)> step_board;
    // Whether cabinet 0 may run its next LAN-linked frame (every live peer
    // has reached its link frame); empty: always.
    std::function<bool(const corvin& board)> all_ready;
    // The link exchange after a frame; false when it failed.
    std::function<bool(uint64_t now_ms, corvin& board)> exchange;
    // Ends the race and goes back to a standalone cabinet (closing the LAN
    // context when `close`); false when that failed.
    std::function<bool(bool close)> end_race;
    // The linked race runs and is paused or counts down.
    std::function<bool()> running_and_held;
    // The master pauses (true) or resumes the race.
    std::function<void(bool paused, uint64_t now_ms)> set_paused;
    // The "status" event's LAN line ("" while LAN is closed or idle).
    std::function<std::string()> status_line;
    // Cabinet 0's own EEPROM image and the game's settings block of its
    // RAM 0x400000 as they were before the LAN host's settings came: while
    // not empty, cabinet 0's saves keep the machine's own settings.
    std::vector<uint8_t> set_aside_eeprom;
    std::vector<uint8_t> set_aside_nvram;

    int current_state() const { return state ? state() : 0; }
    bool active() const { return current_state() != 0; }
    bool race_set_up() const { return own_cabinet != 0; }
};

// What only the session's windows and loop can do.
struct session_hooks {
    // Every view is redrawn at once.
    std::function<void()> redraw_all;
    // The session's frame clock starts again from now.
    std::function<void()> restart_timer;
    // A new performance window while measuring.
    std::function<void()> new_perf_window;
    // Holds cabinet 0's current picture on the window while a player joins;
    // false (after its own message) when it cannot.
    std::function<bool()> hold_picture;
    // The new cabinet of this slot shares cabinet 0's window.
    std::function<void(int slot)> share_window;
    // Makes the renderer of the cabinet in this slot and chooses its 3D
    // renderer; false (after its message) when it cannot.
    std::function<bool(int slot)> set_up_renderer;
    // Releases what the session's pictures keep of a cabinet that goes.
    std::function<void(session_cabinet& cabinet)> release_pictures;
    // Brings the Live Monitor's window up to date; false when it failed.
    std::function<bool()> update_live_monitor_window;
    // The first window's title back to the game's title; false with the
    // reason.
    std::function<bool(std::string& error)> reset_window_title;
    // Closes the test controllers the session attached.
    std::function<void()> close_test_controllers;
    // After every session frame (the attract trace).
    std::function<void()> after_session_frame;
    // Loads the stage backgrounds and course-set backdrops of a new board.
    std::function<void(session_cabinet& cabinet)> load_backgrounds;
    // Starts the program again with its arguments (the course-set switch).
    std::function<void()> start_program_again;
};

struct cabinet_session {
    cabinet_session();
    ~cabinet_session();
    cabinet_session(const cabinet_session&) = delete;
    cabinet_session& operator=(const cabinet_session&) = delete;

    // Given at the start.
    corvin::regions regions;  // every cabinet's board gets a copy
    std::string data_folder;
    std::string assets_folder;
    std::string game_title;
    cabinet_layout layout = cabinet_layout::side_by_side;
    bool interpreted = true;  // no native code (also when this build has no recompiler)
    int fullscreen_option = -1;  // -1 none, else 0 or 1
    int scale_option = 0;        // 0 none, else 1..6
    int shape_option = -1;       // -1 none, else 0..5
    int renderer_3d_option = -1; // -1 none, else 0..2 (CPU, GPU, Auto)
    bool steam_deck = false;     // the SteamDeck variable: full screen at 16:10 unless settings.ini says
    // The command line's linked play (--link-player): cabinet 0 races in PC
    // play style with the Live Monitor off for this run, whatever
    // settings.ini holds (see hold_command_line_lan_style).
    bool command_line_lan = false;
    // The Live Monitor mode settings.ini held that this run keeps off; 0
    // none, or once the monitor is turned on in the menu.
    int kept_live_monitor = 0;
    // CV_QUIT_AFTER without CV_SAVE: joins, retirements, resets and the end
    // of the session write nothing.
    bool automated_run = false;
    int64_t quit_after = -1;  // CV_QUIT_AFTER: the session ends after this many frames; -1 never
    std::function<std::unique_ptr<game_host>()> make_host;
    std::function<std::unique_ptr<cabinet_native>()> make_native;  // default: this build's recompiler
    // The code map every cabinet's native code is built with (null: none).
    std::shared_ptr<const rec::hints> code_map;
    const local_multiplayer_info* multiplayer = nullptr;
    int max_players = 1;

    // The cabinets: players in slots 0..3, the Live Monitor in slot 4; the
    // players that left while their boards had to keep running, until the
    // link is next rebuilt.
    std::array<std::unique_ptr<session_cabinet>, session_slot_count> slots;
    std::vector<std::unique_ptr<session_cabinet>> retired;
    int players = 1;
    std::unique_ptr<local_cabinet_link> link;
    int link_players = 0;  // the player count the link was made for; 0 without a link

    // Per player slot: the settings of a player with no cabinet (read from
    // "two-cabinets/<n>/settings.ini"), and whether the cabinet's native
    // code is to be built again. The players' bindings, gamepads, their
    // ids, the pads they joined with and a queued join's pad are the
    // Controls pages' record `controls`.
    std::array<app_settings, session_player_slots> stored_settings;
    std::array<bool, session_player_slots> recompile{};
    cabinet_controls controls;

    // The menu's view of the session: each slot's settings and host (place
    // i is slot i, and keeps that cabinet's settings-dirty mark and renderer
    // flags), the play style, and the requests the pages raise (running,
    // reset, restart all, LAN, back to solo, Live Monitor change; the
    // cabinet whose own page closed the menu).
    // Its `menu` is the first window's menu; it must exist (without its
    // drawing it never opens).
    cabinet_menu_state menu_state;

    // Input and the clock. Every window event passes through `focus_keys`
    // as it comes in; the per-frame input reads the keyboard through it.
    const platform::keyboard* keyboard = nullptr;
    platform::focus_keys focus_keys;
    platform::clock* clock = nullptr;

    // Flags of the loop that the cabinet operations read or set.
    bool paused = false;
    bool turbo = false;
    bool join_queued = false;
    bool join_key_held = false;
    bool first_start_seen = false;
    bool quick_restart_request = false;
    bool menu_hold = false;        // the menu was opened by a player and holds the game
    bool menu_paused_lan = false;  // the menu paused the LAN race on this master
    bool restart_program = false;  // the session ends and the program starts again (course set)
    // A LAN race ended in this pass (the page's Leave, a failed exchange):
    // the pass draws and presents nothing more; the next one shows the
    // standalone cabinet and the LAN page.
    bool lan_reset_done = false;
    bool after_boot_request = false;       // every host's after_boot when the menu closes
    bool monitor_rebuild_request = false;  // the Live Monitor's session is made again
    uint64_t autosave_due_ns = 0;          // the next periodic saves
    uint64_t last_pacing_ns = 0;           // the pacer's clock starts again from here

    // Frames, sound and pacing.
    uint64_t frames = 0;
    uint64_t fast_frames = 0;
    audio_pacer pacer;
    platform::audio_output* audio = nullptr;  // null: no sound
    uint64_t queued_bytes = 0;
    std::vector<int16_t> mix;
    session_measure measure;

    // The early frame on the side thread.
    side_job side;
    bool early_posted = false;
    bool early_picture_pending = false;
    uint64_t early_job_ns = 0;
    // What went wrong in the frame on the side thread (empty: nothing); the
    // main thread reports it when it completes the frame.
    std::string early_error;
    uint64_t ahead_frames = 0;
    uint64_t ahead_lan_frames = 0;
    uint64_t ahead_pictures = 0;

    bg_saver* saver = nullptr;
    // The racing game's course builds (null: none in this session) and when
    // an open menu is next refreshed while one runs.
    std::unique_ptr<course_builds::course_builds> courses;
    // The Courses page's state and services (they outlive its pages).
    std::shared_ptr<void> courses_page;
    uint64_t courses_menu_refresh_ns = 0;
    // The running build's line of the window's notice, and when the
    // builder's report is next read for it (0: at once).
    std::string courses_notice;
    uint64_t courses_notice_due_ns = 0;
    session_lan lan;
    session_hooks hooks;

    // Split on demand: one cabinet at the start, players join with Start.
    bool split_on_demand() const { return layout != cabinet_layout::windows; }
    // The slots every per-cabinet operation visits: all five while the Live
    // Monitor runs, else the players'.
    int visited_slots() const { return slots[live_monitor_slot] ? session_slot_count : players; }
    // The slot of a cabinet; -1 for a retired or unknown one.
    int slot_of(const session_cabinet* cabinet) const;
    game_host& first_host() const { return *slots[0]->host; }
    menu_ui& menu() const { return *menu_state.menu; }
    uint64_t now_ns() const;
    uint64_t now_ms() const { return now_ns() / 1'000'000; }

    template <typename F>
    void for_each_cabinet(F f)
    {
        const int n = visited_slots();
        for (int i = 0; i < n; ++i)
            if (slots[size_t(i)])
                f(i, *slots[size_t(i)]);
    }
    template <typename F>
    void for_each_player(F f)
    {
        for (int i = 0; i < players && i < session_player_slots; ++i)
            if (slots[size_t(i)])
                f(i, *slots[size_t(i)]);
    }

    // The menu's places follow the slots (settings, host, folder, player
    // count, monitor); each place's marks stay with its slot.
    void sync_menu_places();
    bool settings_dirty(int slot) const { return menu_state.places[size_t(slot)].settings_dirty; }
    void mark_settings_dirty(int slot) { menu_state.places[size_t(slot)].settings_dirty = true; }

    // Small steps every operation shares.
    void redraw_all() const;
    void clear_audio() const;
    void reset_pacer() { pacer.reset(); }
    void restart_timer() const;
    void new_perf_window() const;
};

// ---------------------------------------------------------------------------
// Cabinet set-up and saves (cabinet_setup.cpp, cabinet_saves.cpp)
// ---------------------------------------------------------------------------

// The folder a new cabinet of this slot keeps its saves and the host's
// files in for its whole life: the slot's own (`cabinet_folder_for`), or,
// when a running cabinet that moved up a slot still uses that one, the
// first player slot's folder that no running cabinet uses. A cabinet's
// saves stay where they were loaded from, and no two cabinets share them.
std::string own_cabinet_folder(const cabinet_session& s, int slot);
// Where the settings.ini of the cabinet in `slot` goes: the data folder's
// for cabinet 0, else the slot's folder.
std::string cabinet_settings_path(const cabinet_session& s, int slot);

// Builds the cabinet of a slot (0..3 players, 4 the Live Monitor): its
// board, folders, settings, saves, host and context, native code and, for
// a cabinet that joins others, a first boot on its own. The record is in
// its slot from the first step on: after a false result the caller destroys
// it or gives up the session.
bool create_cabinet(cabinet_session& s, int slot);
// Releases the cabinet's pictures, then the cabinet.
void destroy_cabinet(cabinet_session& s, std::unique_ptr<session_cabinet>& cabinet);
// Reads one save of the cabinet in `slot` into `destination`; false (after
// its message) when a file exists that cannot be taken.
bool load_cabinet_save(cabinet_session& s, int slot, const char* name, void* destination, std::size_t size,
                       bool eeprom);
// Boots the cabinet of `slot` on its own with the game's link mode cleared;
// false (after the message) when it does not boot.
bool boot_cabinet_standalone(cabinet_session& s, int slot);

// Queues every visited cabinet's saves to the background writer; the number
// of slots gone through.
int queue_cabinet_saves(cabinet_session& s);
// Writes every save and settings file now (after the background writer has
// gone idle); false when any write failed.
bool write_session_saves(cabinet_session& s);
// At the session's start, before anything writes: finishes a save set and
// removes the temporary files that a killed run left in every cabinet's
// folder (see clear_crashed_saves).
void clear_crashed_session_saves(const cabinet_session& s);
// The save rule of joins, retirements and resets: every save first, except
// in an automated run.
bool save_before_change(cabinet_session& s);
void copy_player_bindings(player_bindings& to, const player_bindings& from);
void swap_app_settings(app_settings& a, app_settings& b);

// The bytes of the cabinet's RAM 0x400000 and EEPROM image as its saves
// hold them: cabinet 0's keep the machine's own settings that a LAN start
// set aside.
std::vector<uint8_t> cabinet_nvram_image(const cabinet_session& s, int slot, const session_cabinet& cabinet);
std::vector<uint8_t> cabinet_eeprom_image(const cabinet_session& s, int slot, const session_cabinet& cabinet);

// ---------------------------------------------------------------------------
// The local link (cabinet_link.cpp)
// ---------------------------------------------------------------------------

// The link cabinet 0's host makes over the first `count` players and the
// Live Monitor; null (after the message) when the game has none.
std::unique_ptr<local_cabinet_link> make_session_link(cabinet_session& s, int count);
// Keeps the link in step with the players, the retired cabinets and the
// Live Monitor wish, making or dropping the monitor; false when a step
// failed.
bool update_local_link(cabinet_session& s);
bool live_monitor_wanted(const cabinet_session& s);

// ---------------------------------------------------------------------------
// The command line's linked play (lan_run_settings.cpp)
// ---------------------------------------------------------------------------

// For cabinet 0's settings just read, in a run of the command line's linked
// play: PC play style and the Live Monitor off for this run, with one line
// naming what settings.ini keeps for later runs. Nothing otherwise.
void hold_command_line_lan_style(cabinet_session& s, app_settings& settings);
// What settings.ini gets of the settings of the cabinet in `slot`: the
// run's own, with the Live Monitor mode this run keeps off put back.
app_settings cabinet_settings_to_store(const cabinet_session& s, int slot, const app_settings& settings);

// ---------------------------------------------------------------------------
// Per-cabinet settings, input and menus (cabinet_settings.cpp,
// cabinet_input.cpp)
// ---------------------------------------------------------------------------

// The board's drawn-at factor for a scale and antialiasing (2x or 3x
// supersampling within 8x).
int cabinet_drawn_at(int scale, int antialiasing);
// The aspect the board draws a picture shape at (shape 0: 4:3).
float cabinet_board_aspect(int shape);
// The aspect the host hears for a picture shape (shape 0: 0).
float cabinet_host_aspect(int shape);

// Applies the shared picture and sound settings to every visited cabinet.
void apply_cabinet_settings(cabinet_session& s);
void step_cabinet_scale(cabinet_session& s, int step);
void step_cabinet_antialiasing(cabinet_session& s, int step);
void step_cabinet_frame_rate(cabinet_session& s, int step);
void step_cabinet_volume(cabinet_session& s, int step);
void step_cabinet_music_volume(cabinet_session& s, int step);
void step_cabinet_effects_volume(cabinet_session& s, int step);
void set_cabinet_picture_shape(cabinet_session& s, int shape);
void set_free_camera_all(cabinet_session& s, bool on);
// The session's antialiasing step on its own: along 1, 0, 2, 3, wrapping
// both ways (the frame rate steps as the Display page's, 30, 60, 120).
int cycle_cabinet_antialiasing(int current, int step);

// The live input of the cabinet in `slot` for the coming frame, and the hot
// key it gives (0 none, 1 menu, 2 scale, 3 picture shape, 4 free camera,
// 5 quick restart), after acting on it.
int cabinet_input_step(cabinet_session& s, int slot);
void open_session_menu(cabinet_session& s);
// Hands the session's menu pages and Controls pages what they reach of the
// cabinets: applying the shared settings, redrawing, the free camera, the
// LAN state, the Controls page, and a player's input state started afresh
// when its gamepad changes. The window's own services stay the session's.
void bind_session_menu(cabinet_session& s);
// The menu services of the cabinet's host context, all on the session's
// one menu; again whenever the cabinet's slot changes.
void bind_cabinet_menu(cabinet_session& s, int slot);
// Cabinet 0's course-set service: with one player and no LAN room the
// session ends and the program starts again with that set.
void take_host_course_set(cabinet_session& s, const std::string& set);

// ---------------------------------------------------------------------------
// Session frames (session_frame.cpp)
// ---------------------------------------------------------------------------

// One session frame of every board on the calling thread.
void step_session_frame(cabinet_session& s);
// Resets every board and runs session frames until every host reports its
// boot complete; false (after a line per board) when they do not within
// 900 frames.
bool boot_cabinets_together(cabinet_session& s);
// Every board reset once more in the Arcade play style, so that the boot
// screens run as on the arcade.
void reset_for_arcade_style(cabinet_session& s);
// The players' sound of the frame mixed: each player at its volume, all
// divided by the number of players.
std::vector<int16_t> mix_player_sound(const std::vector<const std::vector<int16_t>*>& sounds,
                                      const std::vector<int>& volumes);
// Counts the frame, mixes and queues the players' sound (none in turbo or
// for a fast frame) and completes a pending LAN boot; false when the sound
// could not be queued.
bool finish_session_frame(cabinet_session& s, bool fast, uint64_t interval_ns);
// Posts the next session frame to the side thread; `from_drawing` when the
// board's drawing posts it and leaves that frame's picture pending.
void post_cabinet_frame(cabinet_session& s, bool from_drawing);
void wait_side_job_idle(cabinet_session& s);
// Completes a frame that ran early on the side thread; false (after the
// message) when that frame failed there or its sound could not be queued.
bool complete_early_frame(cabinet_session& s);

// ---------------------------------------------------------------------------
// Players joining and leaving (cabinet_players.cpp)
// ---------------------------------------------------------------------------

bool request_join(cabinet_session& s, uint32_t pad_id);
bool claim_controller(cabinet_session& s, int pad_slot);
bool rescan_controllers(cabinet_session& s);
bool join_player(cabinet_session& s);
bool retire_player(cabinet_session& s, int slot);
bool reset_cabinets(cabinet_session& s, bool back_to_one_player);
void restart_solo_race(cabinet_session& s, bool notify);
void close_session_controllers(cabinet_session& s);
// Every active cabinet's host is at a point where a player may join.
bool all_at_join_point(const cabinet_session& s);
// The cabinets whose native code is to be built again at a reset: a host
// whose code patches changed, or a slot asked to; each request is cleared.
std::vector<int> cabinets_to_recompile(cabinet_session& s);
