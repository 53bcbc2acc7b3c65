#pragma once

// Pictures saved as files. The screenshot key's files: "<data folder>/Screenshots/<game>_NNNN.png",
// numbered on from a counter kept for the whole run. An existing file is
// never overwritten: past 9999 the numbers simply grow a digit.

#include "host/system/platform/read_back.h"

#include <string>

namespace loop {

// Raises `counter` until "<folder>/<game>_<counter>.png" names no file and
// answers that path; empty when no free name is found within a million
// tries (a folder that cannot be read answers every name as taken).
std::string next_screenshot_path(const std::string& folder, const std::string& game, int& counter);

// Creates the folder when missing and writes `picture` under the next free
// name; the path written, or empty with the reason on standard error.
std::string write_screenshot(const std::string& data_folder, const std::string& game, int& counter,
                             const platform::pixel_buffer& picture);

// Writes a picture where a test switch asks (over any file there), making
// its folder first. False when it could not, told on standard error with
// the file and the reason.
bool write_capture(const std::string& path, const platform::pixel_buffer& picture);

}  // namespace loop
