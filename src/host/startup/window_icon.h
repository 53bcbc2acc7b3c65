#pragma once

// The window's icon: "icon.png" beside the program, else the game's icon in
// the assets folder ("games/<key>/icon/icon.png"). A missing or broken icon
// is told on standard error and never stops the start-up.

#include <string>
#include <string_view>

class startup_services;

bool set_window_icon(startup_services& sys, const std::string& base_folder, const std::string& assets_folder,
                     std::string_view game_key);
