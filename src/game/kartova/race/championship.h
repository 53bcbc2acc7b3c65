#pragma once

// Kartova's championship: a cup is a list of courses raced in order by the
// player and the rival drivers. Each race gives every driver points by
// place; the standings order the drivers by points. Here are the cup
// definitions, the cup record and its arithmetic, the reading of a race's
// finishing order from the game's RAM, the rule that makes some races rainy
// and the two text forms in which the racing host keeps the running cup and
// its saved cups. Driver 0 is the player, drivers 1 and up the other cars in
// car-record order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class corvin;

namespace game::kv {

inline constexpr int cup_max_drivers = 40;
inline constexpr int cup_min_drivers = 16;

struct cup_courses {
    std::string name;
    std::vector<std::string> courses;  // in race order
};

// The definitions whose courses are all available, a custom cup of the
// courses no definition lists, and with more than 12 courses a cup of all.
std::vector<cup_courses> cups_for_courses(const std::vector<std::string>& available);

// "You" for driver 0, else "Driver " and the driver's number counted from 1.
std::string default_driver_name(int driver);

struct race_result {
    bool finished = false;  // the player finished
    int32_t racers = 0;
    std::array<int32_t, cup_max_drivers> place{};  // counted from 0; entry 0 the player's
};

struct standing {
    uint32_t driver = 0;
    int32_t points = 0;
};

struct cup {
    std::string name;  // empty: no cup
    int32_t drivers = cup_min_drivers;
    int32_t races = 0;
    std::array<int32_t, cup_max_drivers> points{};
    std::vector<int32_t> places;  // the player's place per race from 1, 0 not finished
    uint32_t weather_seed = 0;    // 0: every race dry
    std::array<int32_t, cup_max_drivers> last_place{};  // in the latest race, from 0
    std::string opinions;  // VEXARO opinions text of a saved cup
    std::string car;       // the player's car of a saved cup

    void add_race_result(const race_result& result);
    bool is_rain_race(int32_t race) const;
    std::vector<standing> standings() const;
    int32_t player_place() const;

    std::string to_text() const;
    static cup from_text(std::string_view text);
    std::string to_saved_text() const;
    static cup from_saved_text(std::string_view text);

    // Back to a new cup, keeping the opinions and the car.
    void reset();
};

// Points for a place counted from 0.
int32_t points_for_place(int32_t place);

// Once a frame: a result on the frame the scene leaves the race (scene 20),
// when the finishing order in the game's RAM holds together.
std::optional<race_result> read_race_result(uint8_t& previous_scene, corvin& board);

// Comma-separated decimal numbers from 0 to 2,000,000,000; {-1} when any
// item is bad.
std::vector<int> parse_int_list(std::string_view text);

}  // namespace game::kv
