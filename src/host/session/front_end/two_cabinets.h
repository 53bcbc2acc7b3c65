#pragma once

// The program's second front end: two to four cabinets (one board per
// player) and an optional Live Monitor in one process, in one window split
// side by side or top and bottom (players join a running game by pressing
// Start) or one window per cabinet. The start-up hands over the ROM set and
// the command line's display values; the result is the program's exit
// status: 0 success, 1 failure, 2 the game has no local multiplayer (or a
// scripted timeline could not be carried out).

#include "core/board/corvin.h"
#include "host/courses/course_builder/pack_build.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class game_host;
struct SDL_Window;
namespace platform {
class clock;
}

namespace two_cabinets {

struct session_start {
    corvin::regions regions;
    std::string data_folder;
    std::string assets_folder;
    int scale = 0;        // --scale; 0 not given
    int aspect = -1;      // --aspect's index 0..5; -1 not given
    bool interpreted = false;
    int layout = 1;       // 0 one window per cabinet, 1 side by side, 2 top and bottom
    int fullscreen = -1;  // 1 --fullscreen, 0 --window, -1 the settings say
    int renderer_3d = -1; // the CV_3D variable: 0 CPU, 1 GPU, 2 Auto; -1 the settings say
    std::string game_title;
    std::string version_text;  // the menu's version line
    std::string build;         // the build's identifier, for the log
    // A new game host for each cabinet (and for the players' defaults).
    std::function<std::unique_ptr<game_host>()> make_host;
    // The program-wide play-style byte the menus show (null: none).
    uint8_t* play_style = nullptr;
    // Sets the window's icon (empty: none); false with the reason.
    std::function<bool(SDL_Window* window, std::string& error)> set_icon;
    // Starts the program again (the course-set switch).
    std::function<void()> start_program_again;
    // How the racing game's course builds run (empty: no builds).
    std::function<course_builder::builder_setup()> course_setup;
    // --link-player: 1 hosts a LAN room and starts the linked race, 2
    // searches and joins the room with the lowest id that is not playing;
    // 0 none. --link-port: the room's port (0: the game's own).
    int link_player = 0;
    int link_port = 0;
    // The session's clock (null: the program's). A test hands in one it
    // moves itself, so that pacing never depends on how fast the machine
    // runs the boards.
    platform::clock* clock = nullptr;
};

int run_two_cabinets(session_start start);

}  // namespace two_cabinets
