// The first start's questions: the two discs, then the Zenix ROM when the
// ROM folder has none. Chosen discs wait in the pending builds for the
// session; a chosen ROM is copied into the ROM folder at once.

#include "host/courses/course_sets/disc_dialog.h"
#include "host/courses/course_sets/zenix_rom.h"
#include "host/menus/courses_menu/courses_menu.h"
#include "host/system/platform/dialogs.h"

#include <cstdio>

namespace courses_menu {

// Binds the questions to the platform's message boxes and file dialog. first_start_course_prompts
// reaches the user only through this struct, so other callbacks can take their place.
first_start_services system_first_start_services(const std::string& rom_folder)
{
    first_start_services services;
    services.hidden = platform::hidden_run();
    services.rom_folder = rom_folder;
    services.ask = [](const std::string& text, const std::string& second) {
        // The prompts below take the answer 1 as the second button; any other result counts as
        // "Not now".
        return platform::show_two_button_box(platform::message_kind::information, "Kartova: more courses", text,
                                             "Not now", second);
    };
    services.choose = [](const course_sets::disc_source& source) { return course_sets::choose_disc_image(source); };
    services.warn = [](const std::string& text) {
        platform::show_simple_message_box(platform::message_kind::warning, "Kartova: the Zenix ROM", text);
    };
    return services;
}

void first_start_course_prompts(const first_start_services& sv)
{
    // Leaves before the flag below is set, so a hidden run does not count as having asked.
    if (sv.hidden)
        return;
    // Set before the first question, so declining everything still counts as asked.
    course_builds::courses_asked_this_run() = true;
    for (const course_sets::disc_source& source : course_sets::disc_sources) {
        const std::string text = "Do you have the disc for the " + std::string(source.title) + "?\n\n" +
                                 source.prompt +
                                 "\n\nThe courses are built one time from your own disc, while you play. This takes "
                                 "10 to 30 minutes. You can also add them later: Menu > Courses.";
        // A refusal skips this disc only; the next one is still asked for.
        if (sv.ask(text, "Choose the disc") != 1)
            continue;
        const std::string path = sv.choose(source);
        // Cancelling the file dialog adds nothing and does not repeat the question.
        if (!path.empty())
            course_builds::pending_pack_builds().push_back({source.key, path});
    }
    // Only a recognised ROM has a path. A folder with just an unknown file still leads to the
    // question.
    if (!course_sets::find_addon_rom(sv.rom_folder).path.empty())
        return;
    const std::string text =
        "Do you have the Zenix ROM of Kartova Deluxe?\n\n" + std::string(addon_rom_source.prompt) +
        "\n\nIt adds the courses Moorvale and Dunecourt and two cars to the set of Arcade, Velmor, Ombra and Zenix "
        "courses, which also needs the Velmor and Ombra discs. The program copies the file into your ROM folder:\n" +
        sv.rom_folder + "\n\nYou can also add it later: Menu > Courses, or put the .znx file in that folder.";
    if (sv.ask(text, "Choose the file") != 1)
        return;
    const std::string path = sv.choose(addon_rom_source);
    if (path.empty())
        return;
    const std::string error = course_sets::copy_addon_rom(sv.rom_folder, path);
    std::fprintf(stderr, "the Zenix ROM %s: %s\n", path.c_str(),
                 error.empty() ? "copied to the ROM folder" : error.c_str());
    // Success is only logged, while a failure also opens a box. Unlike choose_addon_rom, no build
    // is started from here.
    if (!error.empty())
        sv.warn(error);
}

}  // namespace courses_menu
