// The VEXARO page: the rival-temper switches and what each rival driver
// thinks of the player. The page keeps nothing of its own; the rows that
// change its shape build it again.

#include "host/games/kartova_host/racing_host.h"

#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/vexaro/vexaro_native.h"

namespace game::kv {

namespace {

// Zero-based place of the Level row: VEXARO is row 0 and In the race is row 1. It goes to
// replace_page when the level changes, so a row added or moved above Level must change this number
// too.
constexpr int level_row = 2;

std::string on_off(bool on) { return on ? "On" : "Off"; }

}  // namespace

// The set of rows is fixed when the page is built, but their values are not: the callbacks read
// the settings through this each time they are called.
menu_page host::vexaro_page()
{
    menu_page page{"VEXARO", "", {}};
    // The returned reference points into page.rows, and the next push may move the rows. Each
    // caller therefore finishes its row before it adds another.
    auto add = [&page](const char* label, const char* help) -> menu_item& {
        menu_item r;
        r.label = label;
        r.help = help;
        page.rows.push_back(std::move(r));
        return page.rows.back();
    };
    // The callbacks capture the member pointer by value and never the row reference, which is good
    // only while the page is being built. The step is ignored, so either direction flips the
    // switch.
    auto toggle = [this, &add](const char* label, const char* help, bool vexaro_settings::*member) {
        menu_item& r = add(label, help);
        r.value = [this, member] { return on_off(vexaro.*member); };
        r.on_change = [this, member](int) {
            vexaro.*member = !(vexaro.*member);
            context->settings_changed();
        };
    };

    toggle("VEXARO",
           "On: the opinions of the other drivers change their pace near you, and your races change their opinions. "
           "Off: the drivers race as in the arcade game, and the opinions stay as they are.",
           &vexaro_settings::on);

    menu_item& notes = add("In the race",
                           "Notes and marks: a note in the letters of the game above the speed when a driver's opinion "
                           "changes much or when a driver blocks you or gives you room, and a mark after each name of "
                           "the standings: \"!\" Hostile or Cold, \"+\" Friendly or Ally. Marks only: no notes. Off: "
                           "no notes and no marks. With Game > Standings off, the notes show at the corner of the "
                           "window.");
    notes.value = [this] {
        return std::string(vexaro.notes == 0 ? "Notes and marks" : vexaro.notes == 1 ? "Marks only" : "Off");
    };
    notes.on_change = [this](int step) {
        // Adding 3 before the second remainder keeps a backward step in 0 to 2: from 0, a step of
        // -1 gives -1, then 2, then 2, which is Off.
        vexaro.notes = ((vexaro.notes + step) % 3 + 3) % 3;
        context->settings_changed();
    };

    // This build has no native rival-driver routine for level 2 to run:
    // the page says so rather than offer switches that change nothing.
    const bool level2_available = vexaro_level2_available();
    std::string level_help = "2: the other drivers act on their opinion of you, with the four changes below. "
                             "1: only their pace and their line change, as in the first version of VEXARO.";
    if (!level2_available)
        level_help += " Level 2 is not available in this build: the drivers race as at level 1, and the four "
                      "changes wait for it.";
    menu_item& level = add("Level", "");
    level.help = level_help;
    level.value = [this, level2_available] {
        std::string text = std::to_string(vexaro.level);
        if (vexaro.level == 2 && !level2_available)
            text += " (not available)";
        return text;
    };
    level.on_change = [this](int) {
        vexaro.level = vexaro.level == 2 ? 1 : 2;
        context->settings_changed();
        // The rebuild adds or drops the four rows below Level. It comes last because the callback
        // now running belongs to the page being replaced.
        context->replace_page(vexaro_page(), level_row);
    };

    // The four switches keep their values while level 1 hides them; a race frame copies them to
    // the drivers only at level 2.
    if (vexaro.level == 2) {
        toggle("Mistakes", "A cold or hostile driver near you brakes late and goes wide in some turns.",
               &vexaro_settings::mistakes);
        toggle("Defend", "A cold or hostile driver in front of you moves into your lane.", &vexaro_settings::defend);
        toggle("Attack", "A cold or hostile driver behind you does not lift when it tries to pass.",
               &vexaro_settings::attack);
        toggle("Give room", "A friendly driver in front of you moves to its side of the road.",
               &vexaro_settings::give_room);
    }

    menu_item& heading = add("What the drivers think of you", "");
    heading.info = true;
    heading.heading = true;

    // The next cup course sets the count first, then the extended program's own number of cars,
    // then the default. The cap keeps each row's index inside the opinions.
    int drivers = default_cars_in_race;
    if (cup_next_course())
        drivers = running_cup.drivers;
    else if (context && has_extended_program(board()))
        drivers = race.cars_in_race;
    drivers = std::min(drivers, vexaro_drivers);
    // Index 0 gets no row, and the race code ignores it too; a count of 8 gives rows for 1 to 7.
    for (int d = 1; d < drivers; ++d) {
        menu_item& r = add("", "");
        r.label = driver_log_name(d);
        r.info = true;
        r.value = [this, d] {
            const int32_t o = vexaro.opinions[std::size_t(d)];
            // Only a positive opinion needs a sign added: 12 shows as (+12), 0 as (0), and -12
            // brings its own minus.
            return std::string(vexaro_level_name(o)) + " (" + (o > 0 ? "+" : "") + std::to_string(o) + ")";
        };
    }

    menu_item& forget = add("Forget all opinions", "Each driver goes back to its own temper.");
    forget.on_activate = [this] {
        vexaro.opinions.fill(0);
        // This covers every driver slot from 1 up, including those the page does not list for a
        // smaller field; slot 0 stays at zero.
        for (int d = 1; d < vexaro_drivers; ++d)
            vexaro.opinions[std::size_t(d)] = driver_temperament(d);
        context->settings_changed();
        context->replace_page(vexaro_page(), 0);
    };

    page.rows.push_back(context->make_back_row());
    return page;
}

}  // namespace game::kv
