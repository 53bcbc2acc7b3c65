/*
 * Tells whether an object address is listed, searching the ranges first and then the single
 * addresses, both linearly.
 */
#include "core/game_api/records.h"

#include <algorithm>

namespace game {

bool video_profile::lists_object(uint32_t address) const
{
    for (const address_range& r : listed_object_ranges)
        if (address >= r.first && address < r.end)
            return true;
    return std::find(listed_objects.begin(), listed_objects.end(), address) != listed_objects.end();
}

}  // namespace game
