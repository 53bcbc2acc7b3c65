#pragma once

// Where a game's own code map is: the one its profile names, in the assets;
// a game whose profile names none (the synthetic board program) carries it
// beside its region files as "code_map.txt". Read when it exists. Header
// only, so that the start-up and the session share the rule without
// linking the recompiler.

#include <string>
#include <string_view>

namespace native_code {

inline std::string own_code_map(const std::string& assets_folder, std::string_view profile_map,
                                const std::string& region_folder)
{
    if (!profile_map.empty())
        return assets_folder + "/" + std::string(profile_map);
    return region_folder + "/code_map.txt";
}

}  // namespace native_code
