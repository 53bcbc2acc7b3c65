#pragma once

// The start-up of the single-cabinet program, from `main` to the first pass
// of the frame loop: the command line, the ROM regions (unpacked region
// files, or the ROM-set path with its data folder, log file, ROM folder and
// course set), the save folder and settings, the board and its saves, the
// game host, the boot, the window and sound, the menu, the test switches,
// and the hand-over to the loop. Each step runs in a fixed order and every
// way it can end the program has its exit status:
//
// | status | when                                                              |
// |--------|-------------------------------------------------------------------|
// | 2      | a command-line mistake (a message on standard error, no dialog)    |
// | 1      | --link-player; a missing region file; no save folder; no video,    |
// |        | window, full screen or renderer; a wrong free-camera or recording  |
// |        | switch; a refused replay                                           |
// | 0 or 1 | no ROM set found or chosen: 0, or 1 under CV_HIDDEN                |
// | 0 or 1 | --build-pack: 0 when the build succeeded                           |
// | mode's | a two-cabinet mode ran: its status                                 |

#include "core/board/corvin.h"
#include "host/media/camera_path/camera_script.h"
#include "host/games/controls/pad_assignment.h"
#include "host/games/game_host/game_host.h"
#include "host/input/input_replay/recording.h"
#include "host/input/live_input/command_script.h"
#include "host/input/live_input/live_input.h"
#include "host/media/renderer_choice/board_choice.h"
#include "host/media/renderer_choice/gpu3d_choice.h"
#include "host/user_data/settings/app_settings.h"
#include "host/program/startup/command_line.h"
#include "host/system/environment/environment.h"
#include "host/program/startup/startup_services.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class bg_saver;
class host_save;
class menu_ui;
class save_keeper;

namespace game {
class auto_play_runner;
}

// Everything start-up leaves for the frame loop.
struct loop_handover {
    loop_handover();
    ~loop_handover();
    loop_handover(const loop_handover&) = delete;
    loop_handover& operator=(const loop_handover&) = delete;

    game_host* host = nullptr;
    const environment* env = nullptr;
    command_options options;
    std::string data_folder;
    std::string save_folder;
    std::string assets_folder;
    std::string backdrops_folder;  // "" unless a course set brought backdrops
    std::string settings_path;
    app_settings settings;
    bool settings_changed = false;

    std::unique_ptr<corvin> board;
    // Set while the board's CPU runs native code: lets the recompiler's
    // runtime go of the CPU, at the latest when the handover (and with it
    // the board) goes, whatever path the run ended on.
    std::function<void()> stop_native{};
    bool interpreted = true;
    bool replaying = false;
    bool recordings_supported = false;
    bool backgrounds_supported = false;
    input_replay::recording recording;  // the replayed recording, cut to --replay-until
    command_script script;              // CV_SCRIPT
    std::unique_ptr<game::auto_play_runner> auto_player;  // --auto-play or CV_AUTO_PLAY
    std::optional<camera_script> camera;  // CV_TEST_FREECAM_PATH, read and checked

    std::unique_ptr<bg_saver> saver;
    std::unique_ptr<host_save> host_saves;
    std::unique_ptr<save_keeper> saves;
    uint64_t save_hash = 0;  // the saves' hash after they were read

    // The GPU: pictures put together on it, and the 3D renderer's choice
    // (the choice goes before the board view and factory it uses).
    bool composer_on = false;
    std::unique_ptr<renderer_choice::gpu3d_factory> gpu3d_factory;
    std::unique_ptr<renderer_choice::corvin_choice_board> choice_board;
    std::vector<std::string> choice_env_texts;  // the choice's environment values
    std::unique_ptr<renderer_choice::gpu3d_choice> choice;

    game_host_context context;
    std::unique_ptr<menu_ui> menu;
    // The menu's drawing, whatever the front end made of it; it goes before
    // the menu it draws.
    std::shared_ptr<void> menu_view;
    bool menu_loaded = false;

    // The loop's state that the host context's actions reach.
    bool paused = false;
    uint8_t test_menu_request = 0;  // raised by close_and_request for the game's test menu
    player_pads pads;
    std::array<player_input_state, 2> input_states{};

    // Test switches.
    int64_t quit_after = -1;  // CV_QUIT_AFTER passes; -1: none
    bool save_at_timed_end = false;
    bool frame_timings = false;
    std::optional<std::pair<double, double>> test_load;
    std::vector<std::string> menu_keys;
    env::record_request record;
    std::FILE* trace = nullptr;  // CV_TRACE, its header written
    std::string version_text;
};

// The program-wide values start-up sets for other parts of the program.
// The play style: 1 PC play style, 0 Arcade play style.
uint8_t& pc_play_style();
// Every argument from the program name on, without "--pack" and its value:
// the course-pack code starts the program again with it.
std::vector<std::string>& kept_command_line();
// The ROM folder in use (the data folder's "roms" when none was given).
std::string& current_rom_folder();

// The game's title from the registry, and the application's (the game's
// title followed by " Ostrel"; it names the per-user folder and opens the
// log's banner).
const char* current_game_title(std::string_view game_key);
std::string application_title(std::string_view game_key);
// The version line of both front ends' menus: the application's title, the
// version and the build ("Kartova Ostrel 0.1.0 · corvin-v0.1.0 <commit>").
std::string menu_version_text(std::string_view game_key, const build_texts& version);

// The host's message box: under CV_HIDDEN the line
// "(hidden: no dialog) <text>" on standard error and false, else SDL's.
bool show_message_box(startup_services& sys, const environment& env, message_kind kind, const std::string& title,
                      const std::string& text);

// A start-up failure: "<text>: <SDL's error>" on standard error and as an
// error dialog titled with the game's title; returns 1, the exit status.
int fatal_start_error(startup_services& sys, const environment& env, std::string_view game_key, const char* text);

// Runs the whole start-up and the loop; returns the exit status.
int run_program(const std::vector<std::string>& args, game_host& host, startup_services& sys,
                const environment& env, const build_texts& version);
