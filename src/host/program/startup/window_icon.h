#pragma once

// The window's icon: "icon.png" beside the program, else the game's icon: in
// the assets folder ("games/<key>/icon/icon.png"), or, for the synthetic
// board program, which the build writes with its icon, "icon.png" in the
// program's own folder (the data folder). A missing or broken icon is told
// on standard error and never stops the start-up.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class startup_services;

// Loads the icon and hands its RGBA bytes (a row of width x 4) to `set`,
// which answers false with the reason when it cannot set them.
using icon_setter = std::function<bool(const uint8_t* rgba, int width, int height, std::string& error)>;
bool load_window_icon(const std::string& base_folder, const std::string& assets_folder, std::string_view game_key,
                      const std::string& data_folder, const icon_setter& set);

bool set_window_icon(startup_services& sys, const std::string& base_folder, const std::string& assets_folder,
                     std::string_view game_key, const std::string& data_folder);

// Where the game's own icon is (see above).
std::string game_icon_path(const std::string& assets_folder, std::string_view game_key,
                           const std::string& data_folder);
