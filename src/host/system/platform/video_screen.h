#pragma once

// Whether SDL's video shows anything to anyone. Where the X display cannot
// be opened (DISPLAY names no server, or is not set) SDL2 falls back, without
// a word, to a video driver that has no screen: windows, renderers and
// message boxes then all "work" where nobody sees them, and a game runs that
// the user can neither see nor stop. A run that asks for no window to be
// seen (CV_HIDDEN, or a driver named in SDL_VIDEODRIVER, as scripts and
// tests do) gets what it asked for.

#include <string>

namespace platform {

// True when SDL's video is not started, runs on a driver with a screen, or
// the run asked for no window to be seen; otherwise false with why, naming
// the display that could not be opened (or saying that none is named).
bool video_has_screen(std::string& why);

// The reason itself, from the display variables' values (null when unset).
std::string no_screen_reason(const char* display, const char* wayland_display);

}  // namespace platform
