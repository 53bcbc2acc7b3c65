#pragma once

// The start-up's hand-over to the single-cabinet loop: given the board,
// its host, the window and renderer, the sound stream and the menu that the
// start-up made, it builds the loop's parts on SDL, runs the loop and then
// the shutdown with its saves. Returns the program's exit status.

#include "host/single_cabinet/loop/loop_ports.h"
#include "host/single_cabinet/window/fullscreen.h"
#include "host/games/controls/pad_assignment.h"
#include "host/single_cabinet/loop/loop_switches.h"

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class bg_saver;
class corvin;
class game_host;
class menu_ui;
class menu_view;
class save_keeper;
struct app_settings;
struct camera_script_command;
struct command_script;
struct game_host_context;
struct menu_page;
struct player_input_state;

namespace game {
class auto_play_runner;
}
namespace composer {
class picture_composer;
}
namespace renderer_choice {
class gpu3d_choice;
}
namespace input_replay {
struct input_recorder;
}
namespace platform {
class audio_output;
class clock;
}

struct SDL_Renderer;
struct SDL_Window;

namespace loop {

class main_loop;
struct picture_joins;

// What the picture output reaches in the running loop: the loop's timing
// history and pacing, its wait for the window (no suspend of the machine),
// the redraw of a stopped picture and the game's reset.
picture_joins loop_picture_joins(main_loop& loop, platform::clock& clock);

struct single_cabinet_setup {
    corvin& board;
    game_host& host;
    game_host_context& context;
    app_settings& settings;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The window's full screen as the start-up entered it (the size and
    // place that leaving it puts back).
    window::fullscreen_state fullscreen{};
    // The composer on that renderer, admitted at start or not; the 3D
    // renderer's choice (null: none).
    composer::picture_composer* composer = nullptr;
    bool composer_on = false;
    renderer_choice::gpu3d_choice* choice = nullptr;
    std::unique_ptr<platform::audio_output> stream{};  // null: no sound for now
    bool sound_started = false;  // SDL's audio part is up: a lost stream is reopened
    menu_ui* menu = nullptr;     // null: no menu
    menu_view* view = nullptr;
    uint8_t* pc_play_style = nullptr;
    // A replay handed over paused: the loop starts paused, showing the
    // hand-off's picture.
    bool start_paused = false;
    input_replay::input_recorder* recorder = nullptr;  // null: no input recording
    game::auto_play_runner* player = nullptr;          // an automatic player drives the inputs
    command_script* script = nullptr;
    std::vector<camera_script_command>* timed_actions = nullptr;
    video_recording* recording = nullptr;
    camera_path* camera = nullptr;
    std::FILE* trace = nullptr;  // CV_TRACE opened by the start-up; null: the loop opens it
    // The players' pads and live input as the start-up assigned them; null:
    // the loop keeps its own, none assigned.
    player_pads* pads = nullptr;
    std::array<player_input_state, 2>* input_states = nullptr;
    bool settings_changed = false;  // the start-up already changed settings.ini's values
    // The saves; both null: the run writes none.
    bg_saver* saver = nullptr;
    save_keeper* saves = nullptr;
    // Copies the scale and picture shape into the settings and writes
    // settings.ini; false when it failed.
    std::function<bool()> save_settings{};
    // Ends SDL once the saves are written (the shutdown's last step). The
    // loop has let go of its own textures by then; whatever else was made on
    // the renderer (the menu's drawing, the composer) goes here, before the
    // renderer and its window. Empty: SDL stays up (its owner ends it).
    std::function<void()> quit_sdl{};
    // Shows the text that ends a run gone wrong (a message box); empty: the
    // log line is all.
    std::function<void(const std::string& text)> fatal_message{};
    std::function<menu_page()> display_page{};
    std::function<menu_page()> controls_page{};
    std::function<void()> pass_work{};  // once per pass of the loop; empty: none
    std::string data_folder{};
    std::string game_name{};
    std::string game_title{};
    bool replaying = false;
    bool interpreted = true;
    // Native code (empty on the interpreter): build again after code
    // patches, bind at each boot, give the CPU back to the interpreter.
    std::function<bool()> recompile{};
    std::function<void()> bind{};
    std::function<void()> unbind{};
    bool free_camera_supported = false;
    loop_switches switches{};
};

int run_single_cabinet(single_cabinet_setup& setup);

}  // namespace loop
