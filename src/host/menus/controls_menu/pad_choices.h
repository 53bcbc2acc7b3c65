#pragma once

// The controller choices a player steps through: "auto" (any free
// controller), each connected controller by its GUID text, then "none".

#include "host/games/controls/pad_assignment.h"

#include <optional>
#include <string>
#include <vector>

// The choices for the controllers connected now; nothing when they cannot
// be listed (`error` then says why). Controllers of one model share a GUID
// and so make a single choice: a player bound to the model gets one of
// them, and stepping never sticks on a repeated entry.
std::optional<std::vector<std::string>> pad_choices(platform::gamepad_system& system, std::string& error);

// The choice `step` places from `current`, wrapping at both ends; a current
// choice that is not listed counts as the first.
const std::string& step_pad_choice(const std::vector<std::string>& choices, const std::string& current, int step);

// A choice naming one controller (neither "auto" nor "none").
bool names_a_pad(const std::string& choice);
