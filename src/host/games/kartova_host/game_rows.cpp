// The Game page: the options of the next race, the entries to the
// Championship and VEXARO pages, the game's language and the four machine
// settings it keeps in its EEPROM, and the arcade's test menu. One builder
// serves the single-cabinet page, a player's own page and the rows every
// linked cabinet shares. Rows read the host each time the menu draws them.

#include "host/games/kartova_host/racing_host.h"

#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "game/kartova/race/championship.h"
#include "game/kartova/race/cup_watch.h"
#include "game/kartova/settings/machine_settings.h"

#include <algorithm>
#include <cstdio>

namespace game::kv {

namespace {

// Builds the rows of the game's menu pages as menu_item objects whose closures capture the host,
// so the host must outlive the rows. Drawing a row calls its value closure, which reads the host's
// race or machine fields. A change writes the race fields at once, then refreshes the course
// request or the cars where the row affects them, and reports the changed settings. The language
// and the four machine settings work through a pending copy instead: it is filled once from the
// board, and a row changes only that copy. The course list merges the active set with the other
// sets, and the cup, when one runs, takes precedence over several rows.
constexpr int most_cars = 40;
constexpr int car_count_step = 4;
// The Race length row steps through this list as a ring and falls back to index 1, the 5 laps, for
// a length that is not here. Keep 5 at that index when adding lengths.
constexpr int race_lengths[] = {3, 5, 8, 10, 15, 20};

// The remainder in 0 .. n-1, also for a sum below 0.
int wrap(int value, int n) { return ((value % n) + n) % n; }

// -1 Ask, 0, 1 stepped as one ring of three.
int step_ask_ring(int value, int step) { return wrap(value + 1 + step, 3) - 1; }

// A value's position in the list is the number kept in the pending setting, so the order of the
// texts is part of the data.
struct machine_setting_names {
    const char* label;
    std::vector<const char*> values;
    const char* help;
};

// The position in this table is also the index into machine.settings and machine.pending and the
// number given to read_machine_setting. The page builder picks rows by the same number, so entries
// must not be reordered.
const std::array<machine_setting_names, 4>& machine_settings_table()
{
    // Built on the first call and kept to the end of the program, so references into it stay valid
    // after the page builder has returned.
    static const std::array<machine_setting_names, 4> table{{
        {"Car color",
         {"Red", "Blue", "Yellow", "Green", "Black", "Pink", "Sky blue", "Orange"},
         "Your car's color in a race, including standalone play. Demo cars keep their arcade colors. Changing it "
         "restarts the game when the menu closes."},
        {"Race type",
         {"Normal", "Grand Prix"},
         "The arcade's Normal or Grand Prix race mode for both players. Applies to linked races; solo races are "
         "unchanged. Changing it restarts the game when the menu closes."},
        {"Course select",
         {"Majority vote", "Beginner", "Medium", "Expert"},
         "Majority vote: you choose the course before each race (linked cabinets take the most votes). A course here "
         "is raced every time, skipping the course choice for the gears only. Changing it restarts the game when the "
         "menu closes."},
        {"Difficulty",
         {"Easy", "Normal", "Hard", "Hardest"},
         "How fast the arcade's automatic difficulty rises: the more the game is played, the less starting time races "
         "get, from 65 seconds down to 55 (Easy) or 50, sooner on harder settings. Changing it restarts the game when "
         "the menu closes."},
    }};
    return table;
}

// The text goes into the middle of the Course row's sentence "The game starts again with ..., then
// this race.", hence no capital and no full stop. A key that matches none of the tests, the empty
// one included, gets the last text.
const char* course_set_description(const std::string& key)
{
    if (key == "unified")
        return "the Arcade, Velmor, Ombra and Zenix set";
    if (key == "velmor")
        return "the Velmor courses";
    if (key == "ombra")
        return "the Ombra courses";
    if (key == "arcadezenix")
        return "the Arcade and Zenix set";
    if (key == "custom")
        return "the custom tracks";
    return "the arcade courses";
}

// Fills only the texts. The caller adds the closures the row needs: value and on_change for a
// setting, on_activate for a page or an action.
menu_item row(const char* label, const char* help)
{
    menu_item r;
    r.label = label;
    r.help = help;
    return r;
}

}  // namespace

// Takes the suffix from the last digit, except that 11, 12 and 13 keep "th". So 22 gives "22nd",
// 112 gives "112th" and 122 gives "122nd".
std::string ordinal_text(int n)
{
    const int last_two = wrap(n, 100);
    const char* suffix = "th";
    if (last_two < 11 || last_two > 13) {
        switch (last_two % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return std::to_string(n) + suffix;
}

std::vector<menu_item> host::game_menu_items() { return build_game_menu_items(true, true); }
std::vector<menu_item> host::player_menu_items() { return build_game_menu_items(false, true); }
std::vector<menu_item> host::shared_menu_items() { return build_game_menu_items(true, false); }

// Lists each course name once, together with the key of the set it would be raced from. The active
// set goes first, so a name that is also in another set is credited to the active one and choosing
// it asks for no change of set.
std::vector<course_choice> host::course_choices() const
{
    std::vector<course_choice> choices;
    // Holds the list by reference, so each test also sees the names added just before it.
    auto known = [&choices](const std::string& name) {
        return std::any_of(choices.begin(), choices.end(), [&name](const course_choice& c) { return c.course == name; });
    };
    for (const std::string& name : active_courses)
        if (!known(name))
            choices.push_back({name, course_pack});
    for (const course_set& set : course_sets) {
        // The active set is already covered by active_courses above. Its entry here would add
        // nothing but possible differences between the two lists.
        if (set.key == course_pack)
            continue;
        for (const std::string& name : set.course_names)
            if (!known(name))
                choices.push_back({name, set.key});
    }
    return choices;
}

// Tries the sources in order: "YOU" for driver 0, then the names kept in the settings, then the
// game's own table, then a default. The settings list leaves out the player, so driver 1 has entry
// 0.
std::string host::driver_log_name(int driver) const
{
    if (driver == 0)
        return "YOU";
    if (driver >= 1 && std::size_t(driver - 1) < race.driver_names.size())
        return race.driver_names[std::size_t(driver - 1)];
    // The bound also protects the index into the 40 names below, so cup_max_drivers must not
    // exceed 40. An empty name, or one that starts with '#', is passed over for the default.
    if (driver > 0 && driver < cup_max_drivers && context) {
        const std::array<std::string, 40> names = standings_short_names(board(), race.driver_names);
        const std::string& name = names[std::size_t(driver)];
        if (!name.empty() && name[0] != '#')
            return name;
    }
    return default_driver_name(driver);
}

// Prefers the name from the running game's HUD state. Without a context, without a state or with
// an empty name there, it falls back to driver_log_name, so the result follows the same order of
// sources from that point.
std::string host::driver_display_name(int driver) const
{
    if (context)
        if (const std::shared_ptr<gameplay_state> state = state_of(board())) {
            std::string name = driver_name(state->hud, driver);
            if (!name.empty())
                return name;
        }
    return driver_log_name(driver);
}

// Both flags are set for the single-cabinet page. With only player set, the language and the
// shared machine settings are left out; with only shared set, just those remain. Without a context
// there is no board to read, and the page is empty.
std::vector<menu_item> host::build_game_menu_items(bool shared, bool player)
{
    if (!context)
        return {};
    corvin& b = board();
    // The flag makes this a single read: building the page again must not overwrite a pending
    // choice that has not been applied yet.
    if (shared && !machine.language_filled) {
        machine.language_filled = true;
        machine.language = read_language(b);
        machine.pending_language = machine.language;
    }

    std::vector<menu_item> rows;
    // The rows that need this take a copy of it, because they run long after this function has
    // returned. The check is made at each call, as the context may have no notice function.
    auto notice = [this](const char* text) {
        if (context->notice)
            context->notice(text);
    };

    // This condition covers every row down to VEXARO, not just Course: a linked cabinet, or a host
    // with no course in any set, shows none of them.
    if (player && context->link_role == 0 && !course_choices().empty()) {
        menu_item course = row("Course", "The course of your next race, from every course set you added. The game "
                                         "selects it for you on its course screen. Ask: you choose there with the "
                                         "wheel.");
        // A saved course that no set offers now is shown as Ask, but race.course itself keeps the
        // name until the player changes the row.
        course.value = [this] {
            const std::vector<course_choice> choices = course_choices();
            const bool listed = std::any_of(choices.begin(), choices.end(),
                                            [this](const course_choice& c) { return c.course == race.course; });
            return listed && !race.course.empty() ? race.course : std::string("Ask");
        };
        // The ring has Ask at 0 and the courses at 1 to n. With three courses, a step up from the
        // third gives wrap(4, 4) = 0, which is Ask, and a step down from Ask gives wrap(-1, 4) =
        // 3, the last course.
        course.on_change = [this](int step) {
            const std::vector<course_choice> choices = course_choices();
            const int n = int(choices.size());
            int current = 0;
            for (int i = 0; i < n; ++i)
                if (choices[std::size_t(i)].course == race.course) {
                    current = i + 1;
                    break;
                }
            const int p = wrap(current + step, n + 1);
            if (p == 0) {
                race.course.clear();
                course_set_asked.clear();
            } else {
                const course_choice& c = choices[std::size_t(p - 1)];
                race.course = c.course;
                // An empty course_set_asked means the active set already has the course. Otherwise
                // it names the set that must be loaded first, and the error text below is built
                // from it.
                course_set_asked = c.course_set == course_pack ? std::string() : c.course_set;
            }
            // Must follow the change of race.course, which it reads. A course of another set is
            // not among the active ones, so the request then holds -1 as the wanted course, unless
            // a cup supplies its own.
            update_course_request();
            context->settings_changed();
        };
        // The cup is tested first because its course replaces the player's choice in the request,
        // whatever set that choice belongs to.
        course.error = [this] {
            if (cup_next_course())
                return std::string("A championship runs: its cup gives the course of the next race.");
            if (course_set_asked.empty())
                return std::string();
            if (context->request_course_pack)
                return std::string("The game starts again with ") + course_set_description(course_set_asked) +
                       ", then this race.";
            return std::string("In another course set: choose that set in Courses.");
        };
        rows.push_back(std::move(course));

        menu_item direction = row("Direction", "Normal or Reverse for your next race. Ask: you choose on the COURSE "
                                               "DIRECTION screen.");
        direction.value = [this] {
            return std::string(race.course_direction == 0 ? "Normal" : race.course_direction == 1 ? "Reverse" : "Ask");
        };
        // The ring runs Ask (-1), Normal (0), Reverse (1). A step up from Reverse gives wrap(3, 3)
        // - 1 = -1, so it returns to Ask.
        direction.on_change = [this](int step) {
            race.course_direction = step_ask_ring(race.course_direction, step);
            update_course_request();
            context->settings_changed();
        };
        rows.push_back(std::move(direction));

        if (!extra_cars.empty()) {
            menu_item car = row("Car", "Your car. The F-1 is the arcade car. The other cars come from the Ombra disc "
                                       "and the Velmor disc. The Stock car and the Prototype Zenix come from the Zenix "
                                       "ROM, when that file is in your ROM folder. Each car has its own top speed, "
                                       "engine, grip and brakes. These values are first estimates.");
            // Index 0 is the arcade car. A saved car that is missing from extra_cars also gives 0,
            // because its position of -1 is raised by one, so the row shows F-1 for it.
            car.value = [this] {
                const int index = chosen_car_index();
                return index == 0 ? std::string("F-1") : extra_cars[std::size_t(index - 1)];
            };
            car.on_change = [this, notice](int step) {
                if (cup_next_course()) {
                    notice("A championship runs: your car stays the same to its end.");
                    return;
                }
                // With three extra cars the ring has four places: a step down from F-1 gives
                // wrap(-1, 4) = 3, which is extra_cars[2].
                const int p = wrap(chosen_car_index() + step, int(extra_cars.size()) + 1);
                race.car = p == 0 ? std::string() : extra_cars[std::size_t(p - 1)];
                // Reads race.car, so it comes after the assignment. While a race holds the cars it
                // only marks the change as waiting and may show a notice; otherwise the new car is
                // selected at once.
                apply_car_choice(true);
                context->settings_changed();
            };
            rows.push_back(std::move(car));

            menu_item others = row("Other cars",
                                   "The cars of the other drivers. F-1: the arcade cars. Mixed: the Ombra cars, the "
                                   "Velmor cars and the arcade car in turn, with the speed of the arcade cars. Your "
                                   "car: each driver has your car, and drives at the top speed of your car.");
            others.value = [this] {
                return std::string(race.other_cars == 1 ? "Mixed" : race.other_cars == 2 ? "Your car" : "F-1");
            };
            others.on_change = [this](int step) {
                // Only the sign of the step counts here, so a larger step still moves to the
                // neighbouring choice.
                race.other_cars = wrap(race.other_cars + (step < 0 ? -1 : 1), 3);
                apply_car_choice(true);
                context->settings_changed();
            };
            rows.push_back(std::move(others));
        }

        if (has_extended_program(b)) {
            menu_item cars = row(
                "Cars",
                "How many cars race, with yours: 16 as in the arcade game, up to 40. A linked race always has 16 cars. "
                "A cup keeps the count that it started with. A first version: the cars after the 16th do not have "
                "correct models, lines and start places yet. Time trial: you race alone, with no time limit. A line "
                "under TIME shows your best lap on this course, and after each lap the lap time and the gap to your "
                "best lap. The program keeps the best laps for each course, direction, weather and car in "
                "time_trial.txt in the data folder. A cup races with the other cars.");
            cars.value = [this] {
                return race.time_trial ? std::string("Time trial") : std::to_string(race.cars_in_race);
            };
            // This row is a line with two ends, not a ring. Time trial lies below the default
            // count: a step down from the default enters it, a further step down does nothing, and
            // a step up leaves it with the count unchanged. At 40 a step up stays at 40.
            cars.on_change = [this, notice](int step) {
                if (cup_next_course()) {
                    notice("A championship runs: the count of cars stays the same to its end.");
                    return;
                }
                int& count = race.cars_in_race;
                if (race.time_trial) {
                    if (step > 0)
                        race.time_trial = false;
                } else if (step >= 0) {
                    // Holds the result between the default count and most_cars, also for a saved
                    // count that is off the steps of four: 38 becomes 42 and is cut to 40.
                    count = std::max(std::min(count + car_count_step, most_cars), default_cars_in_race);
                } else if (count == default_cars_in_race) {
                    race.time_trial = true;
                } else {
                    count = std::max(std::min(count - car_count_step, most_cars), default_cars_in_race);
                }
                context->settings_changed();
                // The new count is already stored at this point; the notice only tells the player
                // that the race in progress does not take it.
                if (race_holds_the_cars())
                    notice("The count of cars changes at the next race.");
            };
            rows.push_back(std::move(cars));
        }

        menu_item transmission = row(
            "Transmission",
            "The gears of your car when the program answers the course screen for you: a course from this menu, or a "
            "race of a cup. Manual has 7 gears, and you change them with Shift Up and Shift Down. When you answer the "
            "course screen yourself, hold Start and press the accelerator for Manual, as in the arcade game.");
        transmission.value = [this] { return std::string(race.manual ? "Manual" : "Automatic"); };
        transmission.on_change = [this](int) {
            race.manual = !race.manual;
            context->settings_changed();
        };
        rows.push_back(std::move(transmission));

        menu_item clock = row("Race clock",
                              "The time limit of your own race. For your car: the clock is slower for a car that is "
                              "slower than the arcade F-1, by the share of its top speed. Arcade: the clock of the "
                              "arcade game for each car. No time limit: the clock stands still, and the race ends at "
                              "its last lap.");
        clock.value = [this] {
            // Any value other than 1 and 2 reads as "For your car", the choice stored as 0.
            return std::string(race.race_clock == 1   ? "Arcade"
                               : race.race_clock == 2 ? "No time limit"
                                                      : "For your car");
        };
        clock.on_change = [this](int step) {
            race.race_clock = wrap(race.race_clock + step, 3);
            context->settings_changed();
        };
        rows.push_back(std::move(clock));

        menu_item length = row("Race length",
                               "The laps of your own race. 5 is the length of the arcade game. A longer or shorter "
                               "race has no time limit, because the time tables of the game are for 5 laps. A new "
                               "length starts with the next race.");
        length.value = [this] { return std::to_string(race.race_laps) + (race.race_laps == 1 ? " lap" : " laps"); };
        length.on_change = [this](int step) {
            constexpr int n = int(std::size(race_lengths));
            const int* found = std::find(std::begin(race_lengths), std::end(race_lengths), race.race_laps);
            // A saved length outside the list is treated as standing at 5 laps. From 7 laps, a
            // step up therefore gives 8 and a step down gives 3.
            const int current = found == std::end(race_lengths) ? 1 : int(found - std::begin(race_lengths));
            race.race_laps = race_lengths[wrap(current + (step < 0 ? -1 : 1), n)];
            context->settings_changed();
        };
        rows.push_back(std::move(length));

        menu_item standings = row(
            "Standings",
            "In a race of one cabinet, five lines in place of the lap times: the leader with the race time, the car in "
            "front of you, you, the car behind and the last car, each with the gap to the leader. Your line also shows "
            "the gap to the car in front. The names come from the ranking table of the game the first time (and a "
            "list of the program for the drivers after it), and then stay in settings.ini (driver_names = "
            "ABC,DEF,...), where you can change them. The VEXARO and Championship pages use the same names.");
        standings.value = [this] { return std::string(race.race_standings ? "On" : "Off"); };
        standings.on_change = [this](int) {
            race.race_standings = !race.race_standings;
            context->settings_changed();
        };
        rows.push_back(std::move(standings));

        menu_item weather = row("Weather", "Dry or Rain for your next race. A race in the rain saves no best time. "
                                           "Ask: you choose on the COURSE WEATHER screen.");
        weather.value = [this] {
            return std::string(race.course_weather == 0 ? "Dry" : race.course_weather == 1 ? "Rain" : "Ask");
        };
        weather.on_change = [this](int step) {
            race.course_weather = step_ask_ring(race.course_weather, step);
            update_course_request();
            context->settings_changed();
        };
        rows.push_back(std::move(weather));

        // Looks at the active set only, unlike the Course row: cups made of another set's courses
        // do not bring up this row.
        if (!cups_for_courses(active_courses).empty()) {
            menu_item championship = row("Championship", "A cup is a list of courses. Each race gives points to the "
                                                         "drivers by their places. The cup continues when you start "
                                                         "the program again.");
            championship.value = [this] {
                const std::optional<cup_courses> definition = running_cup_definition();
                if (!definition)
                    return std::string("Off");
                // The count of finished races is also the index of the next one. With 2 of 5 done
                // the text is "race 3 of 5"; when the count reaches the total, the player's final
                // place is shown instead.
                const int done = running_cup.races;
                const int total = int(definition->courses.size());
                if (done < total)
                    return definition->name + ": race " + std::to_string(done + 1) + " of " + std::to_string(total);
                return definition->name + ": complete, you are " + ordinal_text(running_cup.player_place());
            };
            // The page is built when the row is activated, so it shows the cup as it stands then.
            championship.on_activate = [this] { context->push_page(championship_page()); };
            rows.push_back(std::move(championship));
        }

        menu_item vexaro_row = row(
            "VEXARO",
            "VEXARO. The other drivers get an opinion of you from how you race them: a clean pass and a fair fight "
            "make friends, a hit makes enemies. A hostile driver defends and attacks harder. A friendly driver lets "
            "you pass. The top 7 of a race always defend hard. After each race, each driver goes part of the way "
            "back to its own temper.");
        vexaro_row.value = [this] { return std::string(vexaro.on ? "On" : "Off"); };
        vexaro_row.on_activate = [this] { context->push_page(vexaro_page()); };
        rows.push_back(std::move(vexaro_row));
    }

    if (shared) {
        menu_item language = row("Language", "The game's own text for all players and the Live Monitor: Japanese or "
                                             "English. Changing it restarts the game when the menu closes.");
        language.value = [this] {
            // A negative number means that no language could be read from the board, and the row
            // shows a dash.
            const int l = machine.pending_language;
            return std::string(l < 0 ? "-" : l == 0 ? "Japanese" : "English");
        };
        language.on_change = [this](int step) {
            if (machine.pending_language < 0) {
                std::fprintf(stderr, "KV: cannot change language before the game initializes its EEPROM settings\n");
                return;
            }
            // The lowest bit makes a ring of two: 1 + 1 = 2 gives 0, and 0 - 1 = -1 gives 1.
            // machine.language keeps the value that was read, so the two can be compared.
            machine.pending_language = (machine.pending_language + step) & 1;
        };
        rows.push_back(std::move(language));
    }

    if (player) {
        // Added as the last row before the machine settings, which rely on that: on a player's
        // page they are inserted in front of it.
        menu_item service = row("Service menu", "The arcade's own test menu: machine settings, input and sound tests, "
                                                "coin settings and bookkeeping. Use 9 to move and F2 to select. "
                                                "Choose EXIT to return.");
        service.on_activate = [this] { context->close_and_request(); };
        rows.push_back(std::move(service));
    }

    // Like the language, read once, so that opening the page again keeps the pending changes. Here
    // it happens for either kind of page, since both show some of these settings.
    if (!machine.settings_filled) {
        machine.settings_filled = true;
        for (std::size_t i = 0; i < machine.settings.size(); ++i) {
            machine.settings[i] = read_machine_setting(b, int(i));
            machine.pending[i] = machine.settings[i];
        }
    }
    for (std::size_t i = 0; i < machine_settings_table().size(); ++i) {
        // By table index: the player gets Car color (0) and Difficulty (3), the shared page gets
        // Course select (2), and Race type (1) appears there only on a linked cabinet. The
        // single-cabinet page thus shows 0, 2 and 3.
        const bool shown = (player && (i == 0 || i == 3)) || (shared && (i == 2 || (i == 1 && context->link_role != 0)));
        if (!shown)
            continue;
        const machine_setting_names& names = machine_settings_table()[i];
        menu_item setting = row(names.label, names.help);
        // Captures the index by value and looks the entry up again at each draw, so nothing
        // depends on the loop's variables.
        setting.value = [this, i] {
            const int v = machine.pending[i];
            const std::vector<const char*>& values = machine_settings_table()[i].values;
            // A number below 0 or past the end of the list is shown as a dash, which also keeps
            // the index within the list.
            return v < 0 || std::size_t(v) >= values.size() ? std::string("-") : std::string(values[std::size_t(v)]);
        };
        setting.on_change = [this, i](int step) {
            const machine_setting_names& setting_names = machine_settings_table()[i];
            // Without a valid reading there is no value to step from, so the change is refused
            // with a line on stderr and the pending value stays negative.
            if (machine.pending[i] < 0) {
                std::fprintf(stderr, "KV: cannot change %s before valid EEPROM settings are available\n",
                             setting_names.label);
                return;
            }
            // The size is cast to int so that wrap works with signed numbers when the sum is below
            // 0. From "Red" (0) a step down gives wrap(-1, 8) = 7, "Orange".
            machine.pending[i] = wrap(machine.pending[i] + step, int(setting_names.values.size()));
        };
        // Keeps Service menu at the bottom and the settings above it in table order. The position
        // before the end exists because the player branch has always added that row by now; a
        // purely shared page has no such row and appends.
        if (player)
            rows.insert(rows.end() - 1, std::move(setting));
        else
            rows.push_back(std::move(setting));
    }
    return rows;
}

}  // namespace game::kv
