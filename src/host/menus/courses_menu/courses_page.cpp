/*
 * Builds the menu page where the player picks the course set to play and adds more sets from
 * discs, a ROM or their own tracks. Each row is a menu_item whose lambdas refer to one shared
 * courses_state and page_services, so both must outlive the page, and a row reads the current
 * state whenever its value or error text is asked for. A row that starts a build first checks what
 * it needs, may ask for a file, and then hands a request to queue_and_start. For a joined or
 * custom set that is already up to date, a two-press confirmation held in rebuild_key and
 * rebuild_time comes before that.
 */
#include "host/courses/course_sets/zenix_rom.h"
#include "host/menus/courses_menu/courses_menu.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace courses_menu {

// The first-start questions use this object too, for their prompt text and file chooser. A const
// object at namespace scope is private to its source file unless an extern declaration comes
// first, so the header has to be included above it.
const course_sets::disc_source addon_rom_source = {
    "deluxe", "Zenix ROM", "Choose the .znx file of the Zenix ROM Kartova Deluxe (Japan or USA, 3 MB).",
    "Zenix ROM (znx)", "znx"};

namespace {

constexpr double toast_seconds = 4.0;
// Compared with <= in both places: a second press 7999 ms after the first still counts, one at
// 8000 ms does not.
constexpr uint64_t rebuild_window_ms = 7999;

bool is_built(const courses_state& s, const std::string& key)
{
    return course_sets::set_built(s.builds.data_folder(), key);
}

// "Building: n min" or "Waiting" while a build of the set runs or waits.
std::string build_value(const courses_state& s, const page_services& sv, const std::string& key)
{
    const course_builder::pack_build& build = s.builds.build;
    // Whole minutes, rounded down: 59999 ms shows "0 min" and 119999 ms shows "1 min".
    if (build.running() && build.set == key)
        return "Building: " + std::to_string((sv.now_ms() - build.start_ms) / 60000) + " min";
    if (s.builds.waiting(key))
        return "Waiting";
    // An empty text tells the calling row that no build concerns it, and the row then shows its
    // own status.
    return {};
}

// Picks one note by priority: the progress of a running build, then the request for a second
// press, then the stored failure text. An armed rebuild therefore hides an earlier failure until
// its time window ends.
std::string row_build_note(const courses_state& s, const page_services& sv, const std::string& key)
{
    const course_builder::pack_build& build = s.builds.build;
    if (build.running() && build.set == key)
        return course_builder::last_report_line(build.report_path);
    if (s.rebuild_key == key && sv.now_ms() - s.rebuild_time <= rebuild_window_ms)
        return "Press Enter again to build this set again (10 to 30 minutes).";
    const auto failure = s.builds.failures.find(key);
    return failure != s.builds.failures.end() ? failure->second : std::string();
}

// The first press on a built and current set only arms the rebuild; a
// second press on the same row within eight seconds goes on to build.
bool confirm_rebuild(courses_state& s, const page_services& sv, const std::string& key)
{
    const uint64_t now = sv.now_ms();
    if (s.rebuild_key == key && now - s.rebuild_time <= rebuild_window_ms) {
        // Disarming here makes each confirmation good for one build; the next press on the row has
        // to arm it again.
        s.rebuild_key.clear();
        return true;
    }
    // There is one key for all rows, so arming this row disarms any other. A second press that
    // comes too late also lands here and starts a new window.
    s.rebuild_key = key;
    s.rebuild_time = now;
    sv.refresh();
    return false;
}

// The disc rows come here without asking whether another set is being built, so a request may be
// queued while a build runs. The refresh lets the row show its new status.
void queue_and_start(courses_state& s, const page_services& sv, course_builds::pack_build_request request)
{
    s.builds.queue_pack_build(std::move(request));
    s.builds.start_next_pack_build();
    sv.refresh();
}

// True means that the caller must stop; the player has already been told why. The joined sets and
// the custom tracks use this, the disc rows do not.
bool refuse_when_busy(courses_state& s, const page_services& sv)
{
    if (!s.builds.busy())
        return false;
    sv.show_toast("A build is running.", toast_seconds);
    return true;
}

// Left and Right change only chosen_course_set. Nothing reaches the settings or the running game
// until Enter is pressed.
menu_item course_set_row(courses_state& s, const page_services& sv)
{
    menu_item row;
    row.label = "Course set";
    row.help = "Left / Right chooses the courses. Enter starts the game again with them. Each set keeps its own "
               "best times.";
    row.value = [&s] { return course_sets::course_set_label(s.chosen_course_set, s.builds.data_folder()); };
    row.on_change = [&s](int step) {
        // Made anew at each step, so a set that was finished while the page is open can be chosen.
        // "arcade" is always in it, which keeps n at 1 or more for the remainder below.
        std::vector<std::string> list{"arcade"};
        for (std::string& key : course_sets::built_course_sets(s.builds.data_folder()))
            list.push_back(std::move(key));
        const int n = int(list.size());
        const auto at = std::find(list.begin(), list.end(), s.chosen_course_set);
        // A chosen set that is no longer in the list counts as position 0, so a step to the right
        // goes to the second entry.
        const int i = at == list.end() ? 0 : int(at - list.begin());
        // Adding n before the second remainder keeps the index from being negative. With n = 3, i
        // = 0 and step = -1, the inner remainder is -1 and the result is 2, the last set.
        s.chosen_course_set = list[std::size_t((n + (i + step) % n) % n)];
    };
    row.on_activate = [&s, &sv] {
        if (s.chosen_course_set == s.set_in_play) {
            sv.show_toast("These courses are the ones in play.", toast_seconds);
            return;
        }
        // The setting is written before settings_changed is called, so the callback finds the new
        // value. The pointers may be null and the callback empty; each is tested by itself.
        if (s.course_pack_setting)
            *s.course_pack_setting = s.chosen_course_set;
        if (s.settings_changed)
            s.settings_changed();
        // The restart is requested before running is cleared, so the request is already in place
        // when the game loop is told to end.
        if (s.restart_requested)
            *s.restart_requested = true;
        if (s.running)
            *s.running = false;
    };
    // The error line serves as a hint here: it appears while the choice differs from the set in
    // play.
    row.error = [&s] {
        return s.chosen_course_set == s.set_in_play ? std::string()
                                                    : "Press Enter to start the game again with these courses.";
    };
    return row;
}

// The lambda for Enter keeps a reference to source, so the caller must pass an object that lives
// as long as the row, not a temporary or a loop copy.
menu_item disc_row(courses_state& s, const page_services& sv, const course_sets::disc_source& source)
{
    const std::string key = source.key;
    menu_item row;
    row.label = source.title;
    row.help = std::string(source.prompt) + " The build takes 10 to 30 minutes and runs while you play.";
    row.value = [&s, &sv, key] {
        std::string value = build_value(s, sv, key);
        if (value.empty())
            value = is_built(s, key) ? "Added" : "Not added";
        return value;
    };
    row.on_activate = [&s, &sv, &source, key] {
        // Only a running build of this same set is refused. With another set being built, the
        // player can still choose a disc and queue it.
        if (s.builds.build.running() && s.builds.build.set == key) {
            sv.show_toast("These courses are being built.", toast_seconds);
            return;
        }
        const std::string path = sv.choose_disc(source);
        // An empty path means that no file was chosen, and nothing is queued.
        if (path.empty())
            return;
        queue_and_start(s, sv, {key, path});
    };
    row.error = [&s, &sv, key] { return row_build_note(s, sv, key); };
    return row;
}

menu_item unified_row(courses_state& s, const page_services& sv)
{
    menu_item row;
    row.label = "Arcade, Velmor, Ombra and Zenix in one set";
    row.help = "When the Velmor and the Ombra courses are added, the program joins them with the arcade courses in "
               "one set of 13, or 15 with the Zenix ROM. Custom tracks are not in this set. It builds this set by "
               "itself, while you play. Press Enter two times to build it again.";
    row.value = [&s, &sv] {
        std::string value = build_value(s, sv, "unified");
        if (!value.empty())
            return value;
        const std::string& data = s.builds.data_folder();
        if (course_sets::unified_pack_built(data))
            return std::string("Added");
        // Reached only when the set is neither being built, waiting nor built.
        return std::string(course_sets::unified_pack_needs_build(data, s.builds.rom_folder()) ? "Not built"
                                                                                              : "Press Enter");
    };
    row.on_activate = [&s, &sv] {
        if (refuse_when_busy(s, sv))
            return;
        const std::string& data = s.builds.data_folder();
        if (!is_built(s, "velmor") || !is_built(s, "ombra")) {
            sv.show_toast("Add the Velmor and the Ombra courses first.", toast_seconds);
            return;
        }
        // confirm_rebuild has to stay last in this condition, because calling it arms the rebuild.
        // A set that is missing or out of date skips it and builds at the first press.
        if (course_sets::unified_pack_built(data) &&
            !course_sets::unified_pack_needs_build(data, s.builds.rom_folder()) &&
            !confirm_rebuild(s, sv, "unified"))
            return;
        // Asks only for discs without a known image. Cancelling any chooser ends the whole action,
        // but paths chosen before that have already been remembered. A confirmed rebuild cancelled
        // here needs its two presses again.
        for (const course_sets::disc_source& source : course_sets::disc_sources) {
            if (!course_sets::known_disc_image(data, source.key).empty())
                continue;
            const std::string path = sv.choose_disc(source);
            if (path.empty())
                return;
            course_builder::remember_disc_source(data, source.key, path);
        }
        queue_and_start(s, sv, {"unified", course_sets::known_disc_image(data, "velmor")});
    };
    row.error = [&s, &sv] { return row_build_note(s, sv, "unified"); };
    return row;
}

menu_item arcadezenix_row(courses_state& s, const page_services& sv)
{
    menu_item row;
    row.label = "Arcade and Zenix in one set";
    row.help = "With the Zenix ROM, the program joins Moorvale and Dunecourt with the arcade courses in one set of "
               "5, with the Stock car and the Prototype of the Zenix version. This set needs no disc. It builds "
               "this set by itself, while you play. Press Enter two times to build it again.";
    row.value = [&s, &sv] {
        std::string value = build_value(s, sv, "arcadezenix");
        if (!value.empty())
            return value;
        // Tested before the built state: without the ROM the row says so even when the set was
        // built earlier.
        if (course_sets::addon_rom_path(s.builds.rom_folder()).empty())
            return std::string("Needs the Zenix ROM");
        const bool stale = !is_built(s, "arcadezenix") ||
                           course_sets::arcadezenix_pack_needs_build(s.builds.data_folder(), s.builds.rom_folder());
        return std::string(stale ? "Not built" : "Added");
    };
    row.on_activate = [&s, &sv] {
        if (refuse_when_busy(s, sv))
            return;
        const std::string rom = course_sets::addon_rom_path(s.builds.rom_folder());
        if (rom.empty()) {
            sv.show_toast("Add the Zenix ROM first: the row Zenix ROM below.", toast_seconds);
            return;
        }
        if (is_built(s, "arcadezenix") &&
            !course_sets::arcadezenix_pack_needs_build(s.builds.data_folder(), s.builds.rom_folder()) &&
            !confirm_rebuild(s, sv, "arcadezenix"))
            return;
        // The same flag that choose_addon_rom clears before it calls auto_build_arcadezenix_pack.
        s.builds.arcadezenix_build_tried = true;
        queue_and_start(s, sv, {"arcadezenix", rom});
    };
    row.error = [&s, &sv] { return row_build_note(s, sv, "arcadezenix"); };
    return row;
}

menu_item custom_row(courses_state& s, const page_services& sv)
{
    // Worked out once as the page is made; the help text, the toast and the build request all use
    // this one path.
    const std::string folder = course_sets::custom_tracks_folder(s.builds.data_folder());
    menu_item row;
    row.label = "Custom tracks";
    row.help = "Your own tracks, with the arcade courses in one set. A track is a folder with a model (track.obj), "
               "a line and settings: the guide is docs/CUSTOM-TRACKS.md. Put each track folder in " +
               folder + ". The program builds the set by itself, while you play. Press Enter two times to build it "
                        "again.";
    row.value = [&s, &sv] {
        std::string value = build_value(s, sv, "custom");
        if (!value.empty())
            return value;
        const int n = course_sets::count_custom_tracks(s.builds.data_folder());
        if (n == 0)
            return std::string("No track");
        const bool stale = !is_built(s, "custom") || course_sets::custom_pack_needs_build(s.builds.data_folder());
        // Gives "1 track, added" or "3 tracks, not built".
        return std::to_string(n) + (n == 1 ? " track, " : " tracks, ") + (stale ? "not built" : "added");
    };
    row.on_activate = [&s, &sv, folder] {
        if (refuse_when_busy(s, sv))
            return;
        if (course_sets::count_custom_tracks(s.builds.data_folder()) == 0) {
            // With an error_code, a folder that cannot be created does not throw out of the menu's
            // handler. The toast names the folder in either case.
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            sv.show_toast("No track yet. Put a folder for each track in " + folder + ".", 12.0);
            return;
        }
        // As in unified_row, the call that arms the rebuild comes last, so only a built and
        // current set needs two presses.
        if (is_built(s, "custom") && !course_sets::custom_pack_needs_build(s.builds.data_folder()) &&
            !confirm_rebuild(s, sv, "custom"))
            return;
        queue_and_start(s, sv, {"custom", folder});
    };
    row.error = [&s, &sv] { return row_build_note(s, sv, "custom"); };
    return row;
}

menu_item cars_row(courses_state& s, const page_services& sv)
{
    menu_item row;
    row.label = "Cars and the courses of each version";
    row.help = "The championship and VEXARO are on the Game page in each course set. The Velmor disc and the Ombra "
               "disc add their courses and their cars, and the program joins every course in one list with the "
               "cups of each version.";
    row.value = [&s] {
        if (course_sets::unified_pack_built(s.builds.data_folder()))
            return std::string("All added");
        // Counts the two sets as 0 or 1 each: Velmor alone gives "1 of 2 discs added". A count of
        // 2 means that only the joined set is still to be built.
        const int m = int(is_built(s, "velmor")) + int(is_built(s, "ombra"));
        return m == 2 ? std::string("The one list is not built yet") : std::to_string(m) + " of 2 discs added";
    };
    row.on_activate = [&s, &sv] {
        sv.show_toast(course_sets::unified_pack_built(s.builds.data_folder())
                          ? "Every course and every car is there. The Championship is on the Game page."
                          : "Add the Velmor and the Ombra courses for their courses and cars.",
                      toast_seconds);
    };
    return row;
}

menu_item zenix_row(courses_state& s, const page_services& sv)
{
    menu_item row;
    row.label = "Zenix ROM";
    row.help = "The Zenix ROM Kartova Deluxe (Japan or USA, a .znx file of 3 MB) adds Moorvale, Dunecourt and two "
               "cars to the set of Arcade, Velmor, Ombra and Zenix courses. The program takes it from your ROM "
               "folder: " +
               s.builds.rom_folder() + ". Enter chooses the file and copies it there. That set is then built again.";
    row.value = [&s] {
        // One search answers both questions, and a recognised ROM takes priority over an unknown
        // file in the same result.
        const course_sets::addon_rom rom = course_sets::find_addon_rom(s.builds.rom_folder());
        if (!rom.path.empty())
            return "Found (" + rom.version + ")";
        if (!rom.unknown_file.empty())
            return "Not a known version: " + rom.unknown_file;
        return std::string("Not in the ROM folder");
    };
    row.on_activate = [&s, &sv] { choose_addon_rom(s, sv); };
    row.error = [&s] { return s.addon_rom_message; };
    return row;
}

}  // namespace

menu_item courses_root_row(courses_state& state, const page_services& services,
                           std::function<void(menu_page)> push_page)
{
    menu_item row;
    row.label = "Courses";
    row.help = "Choose the course set, and add the Velmor and Ombra courses from your own discs.";
    // push_page is captured by value because the row outlives this call; state and services stay
    // references.
    row.on_activate = [&state, &services, push_page] {
        // Drops a choice that was changed on an earlier visit but never confirmed with Enter.
        state.chosen_course_set = state.set_in_play;
        push_page(make_courses_page(state, services));
    };
    return row;
}

menu_page make_courses_page(courses_state& s, const page_services& sv)
{
    menu_page page;
    page.title = "Courses";
    page.help = "Courses from your own Velmor and Ombra discs are built one time and kept.";
    page.rows.push_back(course_set_row(s, sv));
    menu_item heading;
    heading.label = "Add courses";
    // The menu's selection skips info rows, and clicks on them do nothing.
    heading.info = true;
    heading.heading = true;
    page.rows.push_back(std::move(heading));
    // Must loop by reference: disc_row keeps the address of source, and a copy would be gone after
    // each pass.
    for (const course_sets::disc_source& source : course_sets::disc_sources)
        page.rows.push_back(disc_row(s, sv, source));
    page.rows.push_back(unified_row(s, sv));
    page.rows.push_back(arcadezenix_row(s, sv));
    page.rows.push_back(custom_row(s, sv));
    page.rows.push_back(cars_row(s, sv));
    page.rows.push_back(zenix_row(s, sv));
    if (sv.back_row)
        page.rows.push_back(sv.back_row());
    return page;
}

void choose_addon_rom(courses_state& s, const page_services& sv)
{
    const std::string path = sv.choose_rom(addon_rom_source);
    if (path.empty())
        return;
    const std::string error = course_sets::copy_addon_rom(s.builds.rom_folder(), path);
    std::fprintf(stderr, "the Zenix ROM %s: %s\n", path.c_str(),
                 error.empty() ? "copied to the ROM folder" : error.c_str());
    // Also assigned on success, when it is empty, which clears the message of an earlier failed
    // copy. It is set before the refresh so that the row shows the new result.
    s.addon_rom_message = error;
    sv.refresh();
    if (!error.empty())
        return;
    sv.show_toast("The Zenix ROM is in your ROM folder. The Arcade and Zenix set is built now. The set of Arcade, "
                  "Velmor, Ombra and Zenix courses is built again when the Velmor and Ombra courses are there.",
                  12.0);
    // Reached only after a successful copy. Each tried flag is cleared before the automatic build
    // it belongs to, so an earlier try does not count against the new ROM.
    s.builds.velmor_rebuild_tried = false;
    s.builds.auto_rebuild_velmor_pack();
    s.builds.auto_build_unified_pack();
    s.builds.arcadezenix_build_tried = false;
    s.builds.auto_build_arcadezenix_pack();
}

}  // namespace courses_menu
