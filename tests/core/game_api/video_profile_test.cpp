// Which objects a game's picture parameters list.

#include "core/game_api/records.h"

#include <gtest/gtest.h>

namespace {

TEST(video_profile, an_object_is_listed_by_a_half_open_range_or_by_its_own_address)
{
    game::video_profile v;
    v.listed_object_ranges[0] = {0x1020000, 0x1050000};
    v.listed_object_ranges[3] = {0x20000, 0x40000};
    v.listed_object_ranges[4] = {0x500, 0x500};  // empty: holds nothing
    v.listed_objects = {0x108126B, 0xD05A6};
    const struct {
        uint32_t address;
        bool listed;
    } cases[] = {
        {0x1020000, true}, {0x104FFFF, true}, {0x1050000, false}, {0x101FFFF, false}, {0x3FFFF, true},
        {0x500, false},    {0x108126B, true}, {0xD05A6, true},    {0xD05A7, false},   {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v.lists_object(c.address), c.listed) << std::hex << c.address;

    // A profile that lists nothing (six empty ranges).
    EXPECT_FALSE(game::video_profile{}.lists_object(0));
}

}  // namespace
