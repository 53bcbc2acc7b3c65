#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The names that settings.ini stores for keys and gamepad buttons: SDL's
// own names, so a file stays readable by people and across versions.

// SDL's name of a scancode ("Up", "Left Shift"); empty for an unknown code.
std::string scancode_name(uint32_t scancode);
// The scancode of a name (any letter case); 0 for an unknown name.
uint32_t scancode_from_name(const std::string& name);

// The short key names of the scripted menu keys ("esc", "up", "down",
// "left", "right", "enter"), which stand beside SDL's names there; 0 for
// another word.
uint32_t menu_key_short_name(const std::string& word);

// SDL's name of a gamepad button ("a", "back", "dpup"); null for a number
// that is no button.
const char* pad_button_name(int button);
// The button of a name; -1 for an unknown name.
int pad_button_from_name(const std::string& name);

}  // namespace platform
