/*
 * Runs the course builds beside a session's cabinets and shows how they go in the menu and a
 * notice. The start function makes `s.courses`; until then the step, stop and page functions
 * return at once and the notice is empty. The builds work with cabinet 0's settings, while the
 * refreshed sets go to every cabinet's host. The menu refresh and the notice each keep a due time
 * in the session, where 0 means that none is running.
 */
#include "host/session/cabinets/session_courses.h"

#include "host/courses/course_builds/front_end_builds.h"
#include "host/courses/course_sets/course_names.h"
#include "host/courses/course_sets/disc_dialog.h"
#include "host/menus/courses_menu/courses_menu.h"
#include "host/menus/menu/menu_ui.h"

#include <memory>

namespace {

constexpr uint64_t menu_refresh_ns = 5'000'000'000ull;
constexpr uint64_t notice_refresh_ns = 1'000'000'000ull;
constexpr double toast_seconds = 15.0;

// Every cabinet's host hears the built sets, with the set its own board
// plays.
void refresh_every_cabinet(cabinet_session& s)
{
    s.for_each_cabinet([&](int, session_cabinet& c) {
        course_sets::refresh_course_sets(true, s.data_folder, course_builds::set_in_play(c.board.roms.variant),
                                         *c.host, c.board.roms);
    });
}

}  // namespace

void start_session_courses(cabinet_session& s, bool racing, std::function<course_builder::builder_setup()> setup)
{
    if (!racing || !setup || !s.slots[0])
        return;
    s.courses = std::make_unique<course_builds::course_builds>(s.data_folder, true, std::move(setup));
    if (course_builds::courses_asked_this_run() && !s.slots[0]->settings.courses_asked) {
        s.slots[0]->settings.courses_asked = true;
        s.mark_settings_dirty(0);
    }
    refresh_every_cabinet(s);
    course_builds::start_front_end_builds(*s.courses);
}

void step_session_courses(cabinet_session& s, uint64_t now_ns)
{
    if (!s.courses || !s.slots[0])
        return;
    // Filled anew each pass, so its pointer into slot 0's settings stays right even after
    // create_cabinet has put another cabinet there.
    course_builds::front_end f;
    f.refresh_sets = [&s] { refresh_every_cabinet(s); };
    f.course_pack = &s.slots[0]->settings.course_pack;
    f.settings_changed = [&s] { s.mark_settings_dirty(0); };
    if (s.menu_state.menu && s.menu_state.menu->has_assets())
        f.toast = [&s](const std::string& text) { s.menu_state.menu->show_toast(text, toast_seconds); };
    f.ready_hint = " Choose them in Menu > Courses.";
    f.failed_hint = " See Menu > Courses.";
    course_builds::poll_front_end_builds(*s.courses, f);

    const bool menu_open = s.menu_state.menu && s.menu_state.menu->is_open();
    if (s.courses->building() && menu_open) {
        // A due time of 0 marks the first pass with both a build and an open menu, which only sets
        // the time. Opened at 2 s, the menu is first refreshed at 7 s, then 5 s after each
        // refresh.
        if (now_ns >= s.courses_menu_refresh_ns) {
            if (s.courses_menu_refresh_ns != 0)
                s.menu_state.menu->refresh();
            s.courses_menu_refresh_ns = now_ns + menu_refresh_ns;
        }
    } else {
        s.courses_menu_refresh_ns = 0;
    }
}

const std::string& session_courses_notice(cabinet_session& s, uint64_t now_ns)
{
    if (!s.courses || !s.courses->building()) {
        s.courses_notice.clear();
        // With 0 the next build's text is read on its first pass instead of waiting out the old
        // second.
        s.courses_notice_due_ns = 0;
    } else if (s.courses_notice_due_ns == 0 || now_ns >= s.courses_notice_due_ns) {
        s.courses_notice = s.courses->progress_text();
        s.courses_notice_due_ns = now_ns + notice_refresh_ns;
    }
    return s.courses_notice;
}

void stop_session_courses(cabinet_session& s)
{
    if (s.courses)
        s.courses->stop();
}

namespace {

struct courses_page_parts {
    explicit courses_page_parts(course_builds::course_builds& builds) : state(builds) {}
    courses_menu::courses_state state;
    courses_menu::page_services services;
};

}  // namespace

void bind_session_courses_page(cabinet_session& s)
{
    if (!s.courses || !s.slots[0] || !s.menu_state.menu)
        return;
    auto parts = std::make_shared<courses_page_parts>(*s.courses);
    courses_menu::courses_state& st = parts->state;
    st.set_in_play = course_builds::set_in_play(s.slots[0]->board.roms.variant);
    st.chosen_course_set = st.set_in_play;
    st.course_pack_setting = &s.slots[0]->settings.course_pack;
    st.settings_changed = [&s] { s.mark_settings_dirty(0); };
    st.running = &s.menu_state.running;
    st.restart_requested = &s.restart_program;
    courses_menu::page_services& sv = parts->services;
    menu_ui& menu = *s.menu_state.menu;
    sv.show_toast = [&menu](const std::string& text, double seconds) { menu.show_toast(text, seconds); };
    sv.refresh = [&menu] { menu.refresh(); };
    sv.now_ms = [&s] { return s.now_ms(); };
    sv.choose_disc = [](const course_sets::disc_source& source) { return course_sets::choose_disc_image(source); };
    sv.choose_rom = sv.choose_disc;
    sv.back_row = [&menu] { return make_cabinet_back_row(menu); };
    s.menu_state.courses_page = [&st, &sv] {
        // Each time the page is made the choice starts from the set in play, so one left from an
        // earlier visit is dropped.
        st.chosen_course_set = st.set_in_play;
        return courses_menu::make_courses_page(st, sv);
    };
    // The page callback holds only references into the parts, so the session must own them. Moving
    // the pointer leaves their address as it was. On a second binding the callback is replaced
    // first, then the old parts are let go.
    s.courses_page = std::move(parts);
}
