/*
 * Decodes a picture file to RGBA and passes it to a setter. load_window_icon does the work against
 * a callback, and set_window_icon supplies one that forwards to the start-up services. Each
 * failure prints one line on standard error and returns false. The pixels are freed on return, so
 * a setter must not keep the pointer.
 */
#include "host/program/startup/window_icon.h"

#include "game/synthetic/layout.h"
#include "host/program/startup/startup_services.h"

#include <stb/stb_image.h>

#include <cstdio>
#include <memory>

namespace {

struct stb_free {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

std::string game_icon_path(const std::string& assets_folder, std::string_view game_key,
                           const std::string& data_folder)
{
    if (game_key == synth::game_key)
        return data_folder + "/" + synth::icon_file;
    return assets_folder + "/games/" + std::string(game_key) + "/icon/icon.png";
}

bool set_window_icon(startup_services& sys, const std::string& base_folder, const std::string& assets_folder,
                     std::string_view game_key, const std::string& data_folder)
{
    return load_window_icon(base_folder, assets_folder, game_key, data_folder,
                            [&sys](const uint8_t* rgba, int width, int height, std::string& error) {
                                return sys.set_window_icon(rgba, width, height, error);
                            });
}

bool load_window_icon(const std::string& base_folder, const std::string& assets_folder, std::string_view game_key,
                      const std::string& data_folder, const icon_setter& set)
{
    int width = 0, height = 0, channels = 0;
    // No separator is added here, so base_folder must end with one or be empty.
    std::string path = base_folder + "icon.png";
    // The 4 makes stb_image deliver RGBA whatever the file holds; channels receives the file's own
    // count.
    std::unique_ptr<stbi_uc, stb_free> pixels(stbi_load(path.c_str(), &width, &height, &channels, 4));
    if (!pixels) {
        // A missing first file and an undecodable one are treated alike; only this second path's
        // failure is printed.
        path = game_icon_path(assets_folder, game_key, data_folder);
        pixels.reset(stbi_load(path.c_str(), &width, &height, &channels, 4));
        if (!pixels) {
            std::fprintf(stderr, "window icon: couldn't load %s: %s\n", path.c_str(), stbi_failure_reason());
            return false;
        }
    }
    // A row of width x 4 bytes must fit in 31 bits.
    if (width < 1 || height < 1 || width > 536870911) {
        // 536870911 x 4 is 2147483644, which fits below 2147483647; one pixel more gives
        // 2147483648.
        std::fprintf(stderr, "window icon: invalid image dimensions in %s\n", path.c_str());
        return false;
    }
    std::string error;
    if (!set(pixels.get(), width, height, error)) {
        std::fprintf(stderr, "window icon: %s\n", error.c_str());
        return false;
    }
    return true;
}
