// The Championship page: choose and start a cup, follow the running one
// (next race, places, standings), save it into one of five places, stop or
// close it, and resume or delete saved cups. Race tracking adds the results;
// the actions here only change which cup runs.

#include "host/games/kartova_host/racing_host.h"

#include "game/kartova/hooks/extended_program.h"

#include <algorithm>
#include <random>

namespace game::kv {

namespace {

// Seeds drawn in start_cup run from 1 to this value, which keeps 0 for a cup with no random
// weather.
constexpr uint32_t seed_range = 1000000000;

// An empty value leaves r.value unset, so the row has no value column. A given text is copied into
// the callback, because the page outlives this call.
menu_item info_row(std::string label, std::string value = {}, bool heading = false)
{
    menu_item r;
    r.label = std::move(label);
    r.info = true;
    r.heading = heading;
    if (!value.empty())
        r.value = [value] { return value; };
    return r;
}

std::string join(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The result points into `available`, so it is valid only as long as that vector lives unchanged;
// null means that no cup has this name.
const cup_courses* find_cup(const std::vector<cup_courses>& available, const std::string& name)
{
    const auto it =
        std::find_if(available.begin(), available.end(), [&name](const cup_courses& c) { return c.name == name; });
    return it == available.end() ? nullptr : &*it;
}

}  // namespace

// The courses are looked up by the cup's name in the active course set at each call. The result is
// empty when no cup runs, and also when this set has no cup of that name.
std::optional<cup_courses> host::running_cup_definition() const
{
    if (running_cup.name.empty())
        return std::nullopt;
    std::vector<cup_courses> available = cups_for_courses(active_courses);
    if (const cup_courses* c = find_cup(available, running_cup.name))
        return *c;
    return std::nullopt;
}

// The count of finished races doubles as the index of the next course: after 2 races it is
// courses[2], the third. A complete cup has no next course.
std::optional<std::string> host::cup_next_course() const
{
    const std::optional<cup_courses> definition = running_cup_definition();
    if (!definition || running_cup.races < 0 || std::size_t(running_cup.races) >= definition->courses.size())
        return std::nullopt;
    return definition->courses[std::size_t(running_cup.races)];
}

// Shows the running cup if its definition is found, else the cup chooser and the saved cups.
// Labels and the choice of rows are fixed here, so an action that changes the cup must replace the
// page; only value callbacks that read through `this` follow later changes.
menu_page host::championship_page()
{
    menu_page page{"Championship", "", {}};
    const std::vector<cup_courses> available = cups_for_courses(active_courses);
    // The inner max is for an empty list: size - 1 is -1 there, and std::clamp needs an upper
    // bound that is not below the lower one.
    chosen_cup = std::clamp(chosen_cup, 0, std::max(int(available.size()) - 1, 0));
    auto rebuild = [this](int row) { context->replace_page(championship_page(), row); };

    if (const std::optional<cup_courses> definition = running_cup_definition()) {
        const int total = int(definition->courses.size());
        const int done = running_cup.races;
        page.rows.push_back(info_row(definition->name, {}, true));

        menu_item next;
        next.label = done < total ? "Next race" : "The cup is complete";
        next.help = done < total ? "The standings are below."
                                 : "The standings are below. Close the championship to start a new cup.";
        // The label is fixed now, but the value is asked at every render. This flag keeps a page
        // built for a complete cup on the final place, even if running_cup.races drops before the
        // page is replaced.
        const bool complete_when_built = done >= total;
        // `definition` is captured by copy, so the course names outlive this call, while
        // running_cup is read live. With 2 of 5 races done the text starts "3 of 5: "; the k <
        // total test also keeps the index inside the list.
        next.value = [this, definition, total, complete_when_built] {
            const int k = running_cup.races;
            if (!complete_when_built && k < total)
                return std::to_string(k + 1) + " of " + std::to_string(total) + ": " +
                       definition->courses[std::size_t(k)] +
                       (running_cup.is_rain_race(k) ? ", in the rain" : ", on a dry road");
            return "You are " + ordinal_text(running_cup.player_place());
        };
        page.rows.push_back(std::move(next));

        if (done < total) {
            menu_item start;
            start.label = done == 0 ? "Start the first race" : "Start the next race";
            start.help = "The race starts when this menu closes. A race that you leave before its end does not "
                         "count: you race it again.";
            // The request is set before the menu closes, because closing is what lets the race
            // start.
            start.on_activate = [this] {
                cup_race_requested = true;
                if (context->close_menu)
                    context->close_menu();
            };
            page.rows.push_back(std::move(start));
        }

        if (!running_cup.places.empty()) {
            std::vector<std::string> places;
            for (const int32_t p : running_cup.places)
                places.push_back(p == 0 ? std::string("DNF") : ordinal_text(p));
            page.rows.push_back(info_row("Your places", join(places)));
        }

        page.rows.push_back(info_row("Standings", {}, true));
        int position = 0;
        for (const standing& s : running_cup.standings()) {
            std::string value = std::to_string(s.points);
            if (vexaro.on && s.driver != 0 && s.driver < vexaro.opinions.size())
                value = std::string(vexaro_level_name(vexaro.opinions[s.driver])) + ", " + value;
            page.rows.push_back(
                info_row(std::to_string(++position) + ". " + driver_log_name(int(s.driver)), std::move(value)));
        }

        if (done < total) {
            // An empty name marks a free place, and the first one is used. Its index is captured
            // for the save, so the page must be rebuilt whenever the places change.
            const auto empty = std::find_if(saved_cups.begin(), saved_cups.end(),
                                            [](const cup& c) { return c.name.empty(); });
            menu_item save;
            save.label = "Save and stop";
            if (empty != saved_cups.end()) {
                const int place = int(empty - saved_cups.begin());
                save.help = "Keeps this cup with its points, the opinions of the drivers and your car. Resume it later "
                            "on this page. Meanwhile you can race freely, or start another cup.";
                save.on_activate = [this, place] { save_and_stop_cup(place); };
            } else {
                // With no free place the row cannot be selected and has no action, so no saved cup
                // is overwritten. The 5 in the text is written out and has to follow
                // saved_cup_places.
                save.info = true;
                save.help = "Each save place has a cup. Delete a saved cup first: stop this cup with no save, or "
                            "resume a saved cup and stop it.";
                save.value = [] { return std::string("5 cups saved"); };
            }
            page.rows.push_back(std::move(save));

            menu_item stop;
            stop.label = "Stop the championship";
            stop.help = "Ends this cup and removes its points, with no save.";
            stop.on_activate = [this] { stop_cup(); };
            page.rows.push_back(std::move(stop));
        } else {
            menu_item close;
            close.label = "Close the championship";
            close.help = "Removes this cup's result, so that you can start a new cup.";
            close.on_activate = [this] { stop_cup(); };
            page.rows.push_back(std::move(close));
        }
    } else {
        // With no cup in this course set the three cup rows have nothing to
        // show; the saved cups and Back stay.
        if (!available.empty()) {
            const cup_courses chosen = available[std::size_t(chosen_cup)];
            const int count = int(available.size());

            menu_item cup_row;
            cup_row.label = "Cup";
            cup_row.help = "The list of courses to race. Each race is in the normal direction.";
            cup_row.value = [chosen] {
                return chosen.name + " (" + std::to_string(chosen.courses.size()) + " races)";
            };
            // Adding count before the second % wraps backward steps, as C++ gives a negative
            // remainder: from cup 0 of 4, step -1 gives -1, then 3. The rebuild renews the Courses
            // row and the index that the start row holds.
            cup_row.on_change = [this, count, rebuild](int step) {
                chosen_cup = ((chosen_cup + step) % count + count) % count;
                rebuild(0);
            };
            page.rows.push_back(std::move(cup_row));

            page.rows.push_back(info_row("Courses", join(chosen.courses)));

            menu_item weather;
            weather.label = "Weather";
            weather.help = "Random: about one race of three is in the rain. The cup decides it for each race at its "
                           "start. Dry: each race is on a dry road.";
            weather.value = [this] { return std::string(random_weather ? "Random" : "Dry"); };
            weather.on_change = [this, rebuild](int) {
                random_weather = !random_weather;
                rebuild(2);
            };
            page.rows.push_back(std::move(weather));

            menu_item start;
            start.label = "Start the championship";
            start.help = "The first race starts when this menu closes, and each next race starts by itself. Your car "
                         "is the one of the Car row, and it stays the same to the end of the cup.";
            const int index = chosen_cup;
            start.on_activate = [this, available, index] { start_cup(available, index); };
            page.rows.push_back(std::move(start));
        }
        add_saved_cups(page, available);
    }
    page.rows.push_back(context->make_back_row());
    return page;
}

// Adds nothing when all places are free, not even the heading. Cups that this course set lacks are
// listed too, with a total of 0 that makes them not resumable.
void host::add_saved_cups(menu_page& page, const std::vector<cup_courses>& available)
{
    if (std::all_of(saved_cups.begin(), saved_cups.end(), [](const cup& c) { return c.name.empty(); }))
        return;
    page.rows.push_back(info_row("Saved cups", {}, true));
    for (int place = 0; place < saved_cup_places; ++place) {
        const cup& saved = saved_cups[std::size_t(place)];
        if (saved.name.empty())
            continue;
        const cup_courses* definition = find_cup(available, saved.name);
        const int total = definition ? int(definition->courses.size()) : 0;
        // The race to come is shown, capped at the total: 2 of 5 raced gives "race 3 of 5", and 5
        // of 5 stays "race 5 of 5".
        std::string description =
            total > 0 ? "race " + std::to_string(std::min(saved.races + 1, total)) + " of " + std::to_string(total)
                      : std::string("needs another course set");
        description += ", you are " + ordinal_text(saved.player_place()) + ", " +
                       (saved.car.empty() ? std::string("F-1") : saved.car);

        menu_item resume;
        resume.label = "Resume: " + saved.name;
        resume.help = total > 0 ? "The cup continues with its points, the opinions of the drivers at its save, and its "
                                  "car. The opinions of now are replaced."
                                : "This cup has courses that this course set does not have. Choose its course set on "
                                  "the Courses page first.";
        resume.value = [description] { return description; };
        const bool resumable = total > 0;
        // The row stays selectable for a cup that cannot be resumed, so its help can be read;
        // resume_saved_cup then does nothing.
        resume.on_activate = [this, place, resumable] { resume_saved_cup(place, resumable); };
        page.rows.push_back(std::move(resume));
    }
    menu_item remove;
    remove.label = "Delete a saved cup";
    remove.help = "Choose the cup to delete. A deleted cup cannot come back.";
    remove.on_activate = [this] { context->push_page(delete_saved_cup_page()); };
    page.rows.push_back(std::move(remove));
}

// Free places are skipped, so a row's position can differ from its place: with places 0 and 2
// filled, the second row deletes place 2. Each action therefore captures the place.
menu_page host::delete_saved_cup_page()
{
    menu_page page{"Delete a saved cup", "", {}};
    for (int place = 0; place < saved_cup_places; ++place) {
        const cup& saved = saved_cups[std::size_t(place)];
        if (saved.name.empty())
            continue;
        menu_item r;
        r.label = "Delete: " + saved.name;
        r.help = "Deletes this saved cup.";
        const std::string value = std::to_string(saved.places.size()) + " races raced";
        r.value = [value] { return value; };
        r.on_activate = [this, place] { delete_saved_cup(place); };
        page.rows.push_back(std::move(r));
    }
    page.rows.push_back(context->make_back_row());
    return page;
}

// An index outside the list changes nothing. Otherwise the new cup and the race request are set
// before update_course_request and settings_changed are called, and the menu closes last.
void host::start_cup(const std::vector<cup_courses>& available, int index)
{
    if (index < 0 || std::size_t(index) >= available.size())
        return;
    uint32_t seed = 0;
    if (random_weather) {
        std::random_device device("default");
        seed = device() % seed_range + 1;
    }
    // Only a board with the extended program uses race.cars_in_race. A count outside the allowed
    // range becomes the minimum, even one above the maximum.
    int drivers = context && has_extended_program(board()) ? race.cars_in_race : cup_min_drivers;
    if (drivers < cup_min_drivers || drivers > cup_max_drivers)
        drivers = cup_min_drivers;

    cup fresh;
    fresh.name = available[std::size_t(index)].name;
    fresh.drivers = drivers;
    fresh.weather_seed = seed;
    running_cup = std::move(fresh);

    cup_race_requested = true;
    update_course_request();
    context->settings_changed();
    if (context->close_menu)
        context->close_menu();
}

// The opinions and the car are kept outside running_cup while it runs, so they are added to the
// saved copy, which must be complete before running_cup is emptied. `place` must be free, or the
// cup in it is lost.
void host::save_and_stop_cup(int place)
{
    cup& saved = saved_cups[std::size_t(place)];
    saved = running_cup;
    saved.opinions = vexaro_opinions_to_text(vexaro.opinions);
    saved.car = race.car;
    running_cup = cup{};
    cup_race_requested = false;
    update_course_request();
    context->settings_changed();
    if (context->notice)
        context->notice("The cup is saved. Resume it on the Championship page.");
    context->replace_page(championship_page(), 0);
}

// Reverses save_and_stop_cup: the cup moves out of its place, which becomes free, and its opinions
// and car go back to vexaro and race. No race is requested; the player starts it from the page.
void host::resume_saved_cup(int place, bool resumable)
{
    if (!resumable)
        return;
    cup taken = std::move(saved_cups[std::size_t(place)]);
    saved_cups[std::size_t(place)] = cup{};
    const std::string opinions = std::move(taken.opinions);
    std::string car = std::move(taken.car);
    taken.opinions.clear();
    taken.car.clear();
    running_cup = std::move(taken);

    // A text that does not print back the same is not trusted.
    const vexaro_opinions parsed = vexaro_opinions_from_text(opinions);
    // An empty text, or one that fails the round trip, leaves the present opinions in force; the
    // cup resumes all the same.
    if (!opinions.empty() && vexaro_opinions_to_text(parsed) == opinions)
        vexaro.opinions = parsed;

    race.car = std::move(car);
    apply_car_choice(true);
    cup_race_requested = false;
    update_course_request();
    context->settings_changed();
    context->replace_page(championship_page(), 0);
}

void host::stop_cup()
{
    running_cup.reset();
    cup_race_requested = false;
    update_course_request();
    context->settings_changed();
    context->replace_page(championship_page(), 0);
}

// A default cup has an empty name, which marks the place as free. The other cups keep their
// places, so no index shifts.
void host::delete_saved_cup(int place)
{
    saved_cups[std::size_t(place)] = cup{};
    context->settings_changed();
    context->replace_page(delete_saved_cup_page(), 0);
}

}  // namespace game::kv
