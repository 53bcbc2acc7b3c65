// The race the course screen is answered with and the car handed to the
// game.

#include "host/games/kartova_host/racing_host.h"

#include "core/game_api/records.h"
#include "game/kartova/registration/gameplay.h"

#include <algorithm>

namespace game::kv {

namespace {

// While a race is prepared or run the game keeps the cars it loaded.
constexpr uint8_t first_race_scene = 17, last_race_scene = 29;

int position_of(const std::vector<std::string>& names, const std::string& name)
{
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

}  // namespace

void host::update_course_request()
{
    int index = position_of(active_courses, race.course);
    int direction = race.course_direction;
    int weather = race.course_weather;
    // A cup races every course in the normal direction, in its own weather.
    if (const std::optional<std::string> next = cup_next_course()) {
        const int cup_index = position_of(active_courses, *next);
        if (cup_index >= 0) {
            index = cup_index;
            direction = 0;
            weather = running_cup.is_rain_race(running_cup.races) ? 1 : 0;
        }
    }
    course_request.wanted_course = index;
    course_request.direction = direction;
    course_request.weather = weather;
    course_request.course_count = int(active_courses.size());
}

int host::chosen_car_index() const
{
    if (race.car.empty())
        return 0;
    return position_of(extra_cars, race.car) + 1;
}

bool host::race_holds_the_cars() const
{
    corvin& b = board();
    if (!b.game_ready())
        return false;
    const game::profile* p = b.profile;
    const bool in_test_menu = p && p->mode_address && b.game_mode() == p->mode_value;
    const uint8_t sc = b.scene_byte();
    return !in_test_menu && sc >= first_race_scene && sc <= last_race_scene;
}

void host::apply_car_choice(bool notify)
{
    if (!context)
        return;
    corvin& b = board();
    if (race_holds_the_cars()) {
        if (notify && !race.car_change_waiting && context->notice)
            context->notice("The cars change at the next race.");
        race.car_change_waiting = true;
        return;
    }
    race.car_change_waiting = false;
    select_extra_car(b, chosen_car_index());
    set_other_cars(b, uint32_t(race.other_cars));
}

}  // namespace game::kv
