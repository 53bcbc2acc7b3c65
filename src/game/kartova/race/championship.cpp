/*
 * Decides which cups can be offered, reads a race's finishing order from the game's RAM and keeps
 * the score of a cup. read_race_result gives the order with the player moved to entry 0,
 * add_race_result turns it into points and latest places, and standings sorts by those two.
 * read_race_result has to be called frame by frame, because it acts on the change out of the race
 * scene.
 */
#include "game/kartova/race/championship.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>

namespace game::kv {

namespace {

const std::vector<cup_courses> cup_table{
    {"Arcade Cup", {"PINEHOLT", "TIDESPAN", "HILLKEEP"}},
    {"Velmor Cup",
     {"FROSTHOLM", "VERDANT REACH", "EMBERGORGE", "NEONHURST", "SALTMARSH RUN", "BREAKWATER RING",
      "BREAKWATER DRIVE"}},
    {"Ombra Cup", {"TARNWICK", "CRAGMERE", "LOOPGATE"}},
    {"Zenix Cup", {"MOORVALE", "DUNECOURT"}},
};

// A cup of every course when there are more than this many.
constexpr std::size_t grand_championship_after = 12;

constexpr std::array<int32_t, 10> scoring_places{25, 18, 15, 12, 10, 8, 6, 4, 2, 1};

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// A course whose own cup is incomplete goes into neither that cup nor the custom one: PINEHOLT
// without TIDESPAN brings no Arcade Cup, and the custom cup takes only courses outside cup_table.
std::vector<cup_courses> cups_for_courses(const std::vector<std::string>& available)
{
    std::vector<cup_courses> cups;
    for (const cup_courses& definition : cup_table) {
        if (std::all_of(definition.courses.begin(), definition.courses.end(),
                        [&](const std::string& c) { return contains(available, c); }))
            cups.push_back(definition);
    }
    cup_courses custom{"Custom Cup", {}};
    for (const std::string& course : available) {
        if (std::none_of(cup_table.begin(), cup_table.end(),
                         [&](const cup_courses& d) { return contains(d.courses, course); }))
            custom.courses.push_back(course);
    }
    if (custom.courses.size() >= 2)
        cups.push_back(std::move(custom));
    if (available.size() > grand_championship_after)
        cups.push_back({"Grand Championship", available});
    return cups;
}

std::string default_driver_name(int driver)
{
    return driver == 0 ? std::string("You") : "Driver " + std::to_string(driver + 1);
}

int32_t points_for_place(int32_t place)
{
    return place >= 0 && place < int32_t(scoring_places.size()) ? scoring_places[std::size_t(place)] : 0;
}

std::optional<race_result> read_race_result(uint8_t& previous_scene, corvin& board)
{
    const uint8_t scene = scene_of(board);
    const uint8_t previous = previous_scene;
    // Stored before the checks below, so a refused result is not tried again on the next frame.
    previous_scene = scene;
    if (previous != scene_race || scene == scene_race)
        return std::nullopt;
    // Only a race the cabinet ran alone counts.
    if (board.read8(link_setting_address) != 0)
        return std::nullopt;
    const uint32_t player = player_record(board);
    if (!is_car_record(player))
        return std::nullopt;
    const int player_car = slot_of_record(player);
    const int count = race_car_count(board);
    if (player_car >= count)
        return std::nullopt;

    race_result result;
    result.finished = scene == scene_finished;
    result.racers = count;
    std::array<bool, cup_max_drivers> taken{};
    int next_rival = 1;
    for (int i = 0; i < count; ++i) {
        const int place = board.read8(car_record(i) + car::place);
        // The order is accepted when places 0 to count - 1 occur once each; 0, 2, 2 for three cars
        // gives no result.
        if (place >= count || taken[std::size_t(place)])
            return std::nullopt;
        taken[std::size_t(place)] = true;
        // With the player in car 3, cars 0 to 2 become drivers 1 to 3 and car 4 stays driver 4.
        result.place[std::size_t(i == player_car ? 0 : next_rival++)] = place;
    }
    return result;
}

void cup::add_race_result(const race_result& r)
{
    const int32_t n = std::clamp(drivers, 1, int32_t(cup_max_drivers));
    const int32_t last = n - 1;
    const int32_t p = std::clamp(r.place[0], 0, last);
    for (int32_t i = 0; i < n; ++i) {
        const std::size_t k = std::size_t(i);
        // Drivers without a car in the race score nothing and share the last place.
        if (i >= r.racers) {
            last_place[k] = last;
            continue;
        }
        int32_t c = std::clamp(r.place[k], 0, last);
        // A player who did not finish goes last without points. With the player in place 4,
        // counted from 0, the driver in place 5 moves up to 4 and scores 10 instead of 8.
        if (!r.finished) {
            if (i == 0) {
                last_place[0] = last;
                continue;
            }
            // Without the player the cars behind it move up one place.
            if (c > p)
                --c;
        }
        last_place[k] = c;
        points[k] += points_for_place(c);
    }
    // One entry per race, in step with races; from_text refuses a text where the two disagree.
    places.push_back(r.finished ? p + 1 : 0);
    ++races;
}

bool cup::is_rain_race(int32_t race) const
{
    if (weather_seed == 0)
        return false;
    // The same seed and race number give the same weather whenever it is asked. The remainder test
    // makes roughly 35 races in 100 wet.
    uint32_t x = weather_seed * 1103515245u + uint32_t(race) * 0x85EBCA77u + 12345u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return x % 100 < 35;
}

std::vector<standing> cup::standings() const
{
    std::vector<standing> list;
    const int32_t n = std::clamp(drivers, 0, int32_t(cup_max_drivers));
    for (int32_t d = 0; d < n; ++d)
        list.push_back({uint32_t(d), points[std::size_t(d)]});
    // Equal points are settled by the latest race. Drivers who share a place there stay in driver
    // order, as the sort is stable and the list starts in that order.
    std::stable_sort(list.begin(), list.end(), [this](const standing& a, const standing& b) {
        if (a.points != b.points)
            return a.points > b.points;
        return last_place[a.driver] < last_place[b.driver];
    });
    return list;
}

int32_t cup::player_place() const
{
    const std::vector<standing> list = standings();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].driver == 0)
            return int32_t(i + 1);
    }
    return drivers;
}

void cup::reset()
{
    // Fields are copied one by one because opinions and car must survive; a field added to cup
    // keeps its old value unless it is copied here too.
    const cup fresh;
    name = fresh.name;
    drivers = fresh.drivers;
    races = fresh.races;
    points = fresh.points;
    places = fresh.places;
    weather_seed = fresh.weather_seed;
    last_place = fresh.last_place;
}

}  // namespace game::kv
