/*
 * Builds the list of controller choices from the gamepads connected at the call and steps through
 * it with wrap-around.
 */
#include "host/menus/controls_menu/pad_choices.h"

#include <algorithm>

std::optional<std::vector<std::string>> pad_choices(platform::gamepad_system& system, std::string& error)
{
    std::vector<uint32_t> ids;
    if (!system.list(ids, error))
        return std::nullopt;
    std::vector<std::string> choices{"auto"};
    for (uint32_t id : ids) {
        std::string guid = gamepad_guid_string(system, id);
        if (std::find(choices.begin(), choices.end(), guid) == choices.end())
            choices.push_back(std::move(guid));
    }
    choices.push_back("none");
    return choices;
}

const std::string& step_pad_choice(const std::vector<std::string>& choices, const std::string& current, int step)
{
    const int n = int(choices.size());
    const auto found = std::find(choices.begin(), choices.end(), current);
    const int p = found == choices.end() ? 0 : int(found - choices.begin());
    // Adding n lifts a negative remainder back into range: with four choices, p 0 and step -1 give
    // -1, then 3, the last. The list must not be empty.
    return choices[size_t(((step + p) % n + n) % n)];
}

bool names_a_pad(const std::string& choice) { return choice != "auto" && choice != "none"; }
