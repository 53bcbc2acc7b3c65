/*
 * Decides whether the driver SDL settled on can show a window, and words the reason when it can't.
 * The driver is checked first, then whether the run chose to be unseen; only after both are the
 * display variables read and handed to the function that builds the text.
 */
#include "host/system/platform/video_screen.h"

#include "host/system/platform/dialogs.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// SDL2's video drivers that draw nowhere a user looks.
bool driver_without_screen(const char* driver)
{
    for (const char* name : {"offscreen", "dummy", "evdev"})
        if (std::strcmp(driver, name) == 0)
            return true;
    return false;
}

bool named(const char* value) { return value && *value; }

}  // namespace

std::string no_screen_reason(const char* display, const char* wayland_display)
{
    const std::string x = named(display) ? std::string("the display ") + display + " (DISPLAY)" : "";
    const std::string wayland =
        named(wayland_display) ? std::string("the display ") + wayland_display + " (WAYLAND_DISPLAY)" : "";
    if (!x.empty() && !wayland.empty())
        return "neither " + x + " nor " + wayland + " could be opened";
    // At most one text is non-empty here, so joining them gives that one: ":0" in DISPLAY alone
    // yields "the display :0 (DISPLAY) could not be opened".
    if (!x.empty() || !wayland.empty())
        return x + wayland + " could not be opened";
    return display ? "no display is named: DISPLAY is empty" : "no display is named: DISPLAY is not set";
}

bool video_has_screen(std::string& why)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !driver_without_screen(driver))
        return true;
    if (hidden_run() || named(std::getenv("SDL_VIDEODRIVER")))
        return true;
    why = no_screen_reason(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    return false;
}

}  // namespace platform
