#pragma once

#include "host/games/controls/player_bindings.h"

#include <array>
#include <string>

// Every user choice of one cabinet, as kept in settings.ini. The reader
// clamps each number to the range in its comment. The front end replaces
// both players' bindings with the game's defaults before reading the file.
struct app_settings {
    int scale = 2;            // 1..6: drawn at this multiple of 496 x 384
    int picture_shape = 0;    // 0..5: fit the window, 4:3, 16:10, 16:9, 21:9, 32:9
    int volume = 100;         // 0..100 percent: the gain of the sound stream
    int music_volume = 100;   // 0..100 percent, within the volume
    int effects_volume = 100; // 0..100 percent, within the volume
    int antialiasing = 1;     // 0..3: 0 Low (edge smoothing), 1 Off, 2 and 3 the 3D drawn at 2x or 3x
    int screen_filter = 0;    // 0..2: Off, Scanlines, CRT
    int crt_colours = 0;      // 0..5: monitor colour preset, 0 Off
    int brightness = 100;     // 50..150 percent
    int gamma = 100;          // 50..200 percent
    int renderer_3d = 2;      // 0..2: CPU, GPU, Auto
    int graphics = 0;         // 0..1: GPU driver Auto (Vulkan first), Direct3D 12
    int fps = 120;            // 30, 60 or 120 pictures a second
    int live_monitor = 0;     // 0..2: the two-cabinet Live Monitor mode
    std::string auto_3d;      // what Auto found on this computer; kept only for the build that found it
    bool courses_asked = false;
    std::string course_pack;
    std::string roms_folder;
    std::string lan_name;  // 1..10 of A-Z, 0-9, space, "-", "."; no space at either end
    bool fullscreen = false;
    bool frame_timings = false;
    bool arcade_mode = false;  // play style: false PC, true Arcade
    bool background_filter = false;
    bool show_fps = false;
    std::array<player_bindings, 2> players;

    bool operator==(const app_settings&) const = default;
};
