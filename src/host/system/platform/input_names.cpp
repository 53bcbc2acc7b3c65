/*
 * Translates between key or button numbers and their names, mostly through SDL's own tables, with
 * a small fixed table for the short menu words.
 */
#include "host/system/platform/input_names.h"

#include <SDL.h>

namespace platform {

std::string scancode_name(uint32_t scancode)
{
    // Checked before the cast, as the number may lie outside SDL's enum.
    if (scancode >= SDL_NUM_SCANCODES)
        return {};
    return SDL_GetScancodeName(SDL_Scancode(scancode));
}

uint32_t scancode_from_name(const std::string& name)
{
    const SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
    return code == SDL_SCANCODE_UNKNOWN ? 0 : uint32_t(code);
}

uint32_t menu_key_short_name(const std::string& word)
{
    static const struct {
        const char* word;
        uint32_t scancode;
    } names[] = {{"esc", SDL_SCANCODE_ESCAPE}, {"up", SDL_SCANCODE_UP},       {"down", SDL_SCANCODE_DOWN},
                 {"left", SDL_SCANCODE_LEFT},  {"right", SDL_SCANCODE_RIGHT}, {"enter", SDL_SCANCODE_RETURN}};
    // The comparison is exact, so "Esc" gives 0 although "esc" is found.
    for (const auto& n : names)
        if (word == n.word)
            return n.scancode;
    return 0;
}

const char* pad_button_name(int button)
{
    // Negative and too large numbers give null, so callers must check before making a string of
    // it.
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX)
        return nullptr;
    return SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
}

int pad_button_from_name(const std::string& name) { return SDL_GameControllerGetButtonFromString(name.c_str()); }

}  // namespace platform
