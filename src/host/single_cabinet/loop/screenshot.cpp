#include "host/single_cabinet/loop/screenshot.h"

#include "host/system/png/png_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace loop {

namespace {

constexpr int tries_at_most = 1'000'000;

}  // namespace

std::string next_screenshot_path(const std::string& folder, const std::string& game, int& counter)
{
    for (int i = 0; i < tries_at_most; ++i) {
        ++counter;
        char name[64];
        std::snprintf(name, sizeof name, "_%04d.png", counter);
        std::string path = folder + "/" + game + name;
        // Only a name that surely is free counts: one that cannot be looked
        // at may be a file.
        std::error_code error;
        if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found)
            return path;
    }
    return {};
}

std::string write_screenshot(const std::string& data_folder, const std::string& game, int& counter,
                             const platform::pixel_buffer& picture)
{
    const std::string folder = data_folder + "/Screenshots";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(folder, ignored);
    if (!std::filesystem::is_directory(status)) {
        // Say what is in the way: a file of that name, or what the system said.
        const bool in_the_way = std::filesystem::exists(status);
        std::fprintf(stderr, "screenshot: couldn't make the folder %s: %s\n", folder.c_str(),
                     in_the_way || !error ? "a file of that name is in the way" : error.message().c_str());
        return {};
    }
    const std::string path = next_screenshot_path(folder, game, counter);
    if (path.empty()) {
        std::fprintf(stderr, "screenshot: no free file name in %s\n", folder.c_str());
        return {};
    }
    errno = 0;
    if (!write_png(path.c_str(), picture.pixels.data(), picture.width, picture.height)) {
        const int reason = errno;
        std::fprintf(stderr, "screenshot: couldn't write %s: %s\n", path.c_str(),
                     reason ? std::strerror(reason) : "the picture could not be encoded");
        return {};
    }
    return path;
}

}  // namespace loop

namespace loop {

bool write_capture(const std::string& path, const platform::pixel_buffer& picture)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::create_directories(folder, error) && error) {
        std::fprintf(stderr, "couldn't write %s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    errno = 0;
    if (!write_png(path.c_str(), picture.pixels.data(), picture.width, picture.height)) {
        // The writer stops at the first failing call, so errno names it; none
        // set means the picture itself could not be packed.
        const int reason = errno;
        std::fprintf(stderr, "couldn't write %s: %s\n", path.c_str(),
                     reason ? std::strerror(reason) : "the picture could not be encoded");
        return false;
    }
    return true;
}

}  // namespace loop
