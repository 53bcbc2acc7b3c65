/*
 * Translates keys and pad buttons to SDL's names and back, checking numbers against SDL's ranges
 * before they are cast to its enums.
 */
#include "host/platform/input_names.h"

#include <SDL.h>

namespace platform {

std::string scancode_name(uint32_t scancode)
{
    if (scancode >= SDL_NUM_SCANCODES)
        return {};
    return SDL_GetScancodeName(SDL_Scancode(scancode));
}

uint32_t scancode_from_name(const std::string& name)
{
    const SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
    return code == SDL_SCANCODE_UNKNOWN ? 0 : uint32_t(code);
}

const char* pad_button_name(int button)
{
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX)
        return nullptr;
    return SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
}

// An unknown name gives SDL's invalid button, -1, where an unknown key name gives 0.
int pad_button_from_name(const std::string& name) { return SDL_GameControllerGetButtonFromString(name.c_str()); }

}  // namespace platform
