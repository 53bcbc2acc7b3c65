/*
 * Checks the functions that turn frame counts, gaps and names into the short texts of the race
 * displays. The number formats are tried at their edges: negative input, rounding, and values too
 * wide for their digits. The name tests follow initials from a typed name or a ranking table in
 * RAM into one list of rivals, where a driver without a name falls back to a number.
 */
#include "game/kartova/race/race_texts.h"

#include "board_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace kv = game::kv;

namespace {

TEST(race_texts, time_and_gap_formats)
{
    // Frames are divided by 64: 4832 / 64 = 75.5 seconds. The gap picks its form after rounding:
    // 6397 frames are 99.953 seconds, which round to 100.0 and so show as 1'40, while 6396 are
    // 99.94 and stay in tenths.
    const struct {
        std::function<std::string(int32_t)> format;
        int32_t frames;
        const char* text;
    } cases[] = {
        {kv::format_race_time, 4832, "1'15.5"},
        {kv::format_race_time, 0, "0'00.0"},
        {kv::format_race_time, -64, "0'00.0"},
        {kv::format_race_time, 38399, "9'59.9"},
        {kv::format_race_time, 38400, "0'00.0"},  // minutes show one digit
        {kv::format_lap_time, 4832, "1'15.50"},
        {kv::format_lap_time, 63, "0'00.98"},    // truncated, not rounded
        {kv::format_lap_time, -1, "0'00.00"},
        {kv::format_gap, 6397, "+1'40"},
        {kv::format_gap, 6396, "+99.9"},
        {kv::format_gap, 63, "+1.0"},          // rounded tenths
        {kv::format_gap, 3, "+0.0"},
        {kv::format_gap, 0, "+0.0"},
        {kv::format_gap, -7, "+0.0"},
        {kv::format_gap, 38400 * 3, "+0'00"},  // a minute wraps at ten
        {kv::format_lap_delta, -32, "-0.50"},
        {kv::format_lap_delta, 7000, "+99.38"},  // seconds stop at 99
        {kv::format_lap_delta, 0, "+0.00"},
        {kv::format_lap_delta, 1, "+0.02"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format(c.frames), c.text) << c.frames;
}

TEST(race_texts, battle_text)
{
    // Places count from zero. The ending looks at the last two digits, so 11, 12, 13 and 111 take
    // TH though 21 takes ST. The gap loses its sign and stops at 9.999, which keeps it to one
    // digit before the point.
    const struct {
        int32_t place;
        char trend;
        float gap;
        const char* text;
    } cases[] = {
        {0, ' ', 0.25f, "BATTLE FOR 1ST  0.250"},
        {1, '^', -1.5f, "BATTLE FOR 2ND ^1.500"},
        {2, 'v', 0.5f, "BATTLE FOR 3RD v0.500"},
        {3, ' ', 0.0004f, "BATTLE FOR 4TH  0.000"},
        {10, ' ', 1.0f, "BATTLE FOR 11TH  1.000"},
        {11, ' ', 1.0f, "BATTLE FOR 12TH  1.000"},
        {12, ' ', 1.0f, "BATTLE FOR 13TH  1.000"},
        {20, ' ', 1.0f, "BATTLE FOR 21ST  1.000"},
        {21, ' ', 1.0f, "BATTLE FOR 22ND  1.000"},
        {110, ' ', 1.0f, "BATTLE FOR 111TH  1.000"},
        {5, ' ', 12.0f, "BATTLE FOR 6TH  9.999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::format_battle(c.place, c.trend, c.gap), c.text);
}

TEST(race_texts, initials)
{
    // Letters become capitals, digits and dots stay, and the rest is skipped until three
    // characters are found. The slash, colon and at sign are the direct neighbours of the digits
    // and capitals in ASCII, so they catch a range check that is off by one. Both bytes of the
    // accented letter are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"Anna", "ANN"}, {"b.c", "B.C"}, {"X Y", "XY"}, {"a/b:c@d1", "ABC"}, {"", ""}, {"7 of 9", "7OF"},
        {"\xC3\xA9mile", "MIL"},
    };
    for (const auto& [text, initials] : cases)
        EXPECT_EQ(kv::initials_of(text), initials) << text;
}

// Puts a three-byte name into entry `entry` of ranking table `table`.
void ranking_name(corvin& board, int table, int entry, const char* name)
{
    // A table is 24 entries of 24 bytes, 576 in all. Three bytes are copied without a terminator,
    // so the name must have at least three.
    std::memcpy(board.ram_a.data() + 57364 + 576 * table + 24 * entry, name, 3);
}

TEST(race_texts, ranking_and_driver_initials)
{
    auto board = board_test::make_board();
    std::fill(board->ram_a.begin() + 57364, board->ram_a.end(), 0);
    ranking_name(*board, 0, 0, "ZED");
    ranking_name(*board, 0, 1, "A C");  // a blank leaves two letters: not taken
    ranking_name(*board, 0, 5, "ZED");  // once
    ranking_name(*board, 1, 0, "X.9");
    ranking_name(*board, 1, 1, "abc");  // the game writes capitals only
    ranking_name(*board, 13, 23, "LST");  // the last table the RAM holds
    EXPECT_EQ(kv::ranking_initials(*board), (std::vector<std::string>{"ZED", "X.9", "LST"}));

    const std::vector<std::string> names{"Anna", "Bo", "anna", "Xavier Nine"};
    const std::vector<std::string> plain = kv::driver_initials(*board, names, false);
    // Given names come first and may repeat, so Anna and anna both give ANN, while "Bo" is too
    // short and leaves no gap. The ranking names follow in table order.
    EXPECT_EQ(plain, (std::vector<std::string>{"ANN", "ANN", "XAV", "ZED", "X.9", "LST"}));

    const std::vector<std::string> all = kv::driver_initials(*board, names, true);
    // There are 39 fallback names, one for each rival of a field of 40. One that is already in the
    // list is not added again, which leaves 38.
    ASSERT_EQ(all.size(), 6u + 38u);  // ZED is among the fallbacks already
    EXPECT_EQ(all[6], "ACE");
    EXPECT_EQ(all.back(), "MAX");
    EXPECT_EQ(std::count(all.begin(), all.end(), "ZED"), 1);

    EXPECT_EQ(kv::rival_short_name(all, 1), "ANN");
    // A driver past the end of the list shows its number counted from one, in two digits: driver 2
    // is #03.
    EXPECT_EQ(kv::rival_short_name({"ANN"}, 2), "#03");
    EXPECT_EQ(kv::rival_short_name({}, 39), "#40");
}

}  // namespace
