#pragma once

// The Courses page of a session whose game is the racing game, the Zenix
// ROM row's action, and the questions of the first start. Everything they
// need of the world comes in through small function records, so the page
// runs headless with a test's clock, dialogs and toasts.

#include "host/courses/course_builds/course_builds.h"
#include "host/courses/course_sets/course_sets.h"
#include "host/games/game_host/menu_page.h"

#include <cstdint>
#include <functional>
#include <string>

namespace courses_menu {

// The session's state that the page reads and changes.
struct courses_state {
    explicit courses_state(course_builds::course_builds& b) : builds(b) {}
    course_builds::course_builds& builds;
    std::string set_in_play = "arcade";
    std::string chosen_course_set = "arcade";
    std::string* course_pack_setting = nullptr;  // the first cabinet's course_pack
    std::function<void()> settings_changed;
    bool* running = nullptr;            // cleared: the session ends
    bool* restart_requested = nullptr;  // set: the program starts again afterwards
    std::string rebuild_key;            // the two-press rebuild's armed set
    uint64_t rebuild_time = 0;          // and when it was armed (ms)
    std::string addon_rom_message;      // the Zenix ROM row's note
};

struct page_services {
    std::function<void(const std::string&, double)> show_toast;
    std::function<void()> refresh;
    std::function<uint64_t()> now_ms;
    std::function<std::string(const course_sets::disc_source&)> choose_disc;
    // The Zenix ROM file, chosen like a disc image.
    std::function<std::string(const course_sets::disc_source&)> choose_rom;
    std::function<menu_item()> back_row;
};

// The record of the Zenix ROM for the file dialog.
extern const course_sets::disc_source addon_rom_source;

// The root page's row that opens the Courses page through `push_page`.
menu_item courses_root_row(courses_state& state, const page_services& services,
                           std::function<void(menu_page)> push_page);
menu_page make_courses_page(courses_state& state, const page_services& services);

// The Zenix ROM row's Enter: choose the file, copy it, re-arm the builds
// that take it.
void choose_addon_rom(courses_state& state, const page_services& services);

// The first start's questions, before the window opens.
struct first_start_services {
    bool hidden = false;
    std::string rom_folder;
    // Shows a box with "Not now" (0) and `second` (1); -1: not shown.
    std::function<int(const std::string& text, const std::string& second)> ask;
    std::function<std::string(const course_sets::disc_source&)> choose;
    std::function<void(const std::string& text)> warn;  // the copy's failure
};
first_start_services system_first_start_services(const std::string& rom_folder);
void first_start_course_prompts(const first_start_services& services);

}  // namespace courses_menu
