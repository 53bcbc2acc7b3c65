/*
 * Checks the courses page by the texts and notes its rows give and by what Enter and value steps
 * do to the game, the folder and the builds. The fixture answers the page's dialogs from scripted
 * strings and records toasts and refreshes, over a temporary data folder and a fake builder that
 * keeps a build running. The tests open the page from its root row and then read the same rows
 * again after changing files, answers or the clock, since a row works out its value when asked.
 * Time moves only when a test adds to the shared clock.
 */
#include "courses_fixture.h"

#include "host/menus/courses_menu/courses_menu.h"

#include <gtest/gtest.h>

using namespace courses_menu;

namespace {

// Row positions on the page.
enum { course_set_row, heading_row, velmor_row, ombra_row, unified_row, zenix_set_row, custom_row, cars_row, rom_row };

class courses_page_test : public course_test::session_test {
protected:
    courses_page_test() : state(builds)
    {
        // The clock is a global that outlives a test, so it is set back to the same value for each
        // one. Page and builder read this one clock.
        course_test::test_clock_ms = 1000000;
        services.show_toast = [this](const std::string& text, double) { toasts.push_back(text); };
        services.refresh = [this] { ++refreshes; };
        services.now_ms = course_test::read_test_clock;
        // An empty answer stands for a cancelled dialog. Otherwise a file of that name is written
        // with the asking disc's key as its content, so one script serves whichever disc row asks.
        services.choose_disc = [this](const course_sets::disc_source& source) {
            return dialog_answer.empty() ? std::string() : dir.write(dialog_answer, std::string(source.key)).string();
        };
        services.choose_rom = [this](const course_sets::disc_source&) { return rom_answer; };
        state.course_pack_setting = &course_pack;
        state.running = &running;
        state.restart_requested = &restart;
    }
    menu_page open()
    {
        menu_page page;
        // The callback fills a local, so it has to run inside on_activate; run any later it would
        // write to a page that is gone.
        courses_root_row(state, services, [&](menu_page p) { page = std::move(p); }).on_activate();
        return page;
    }
    // Rows are found by position: a row added to or moved on the page needs the same change in the
    // enum above, or these helpers read its neighbour.
    static std::string value(const menu_page& page, int row) { return page.rows[std::size_t(row)].value(); }
    static std::string note(const menu_page& page, int row) { return page.rows[std::size_t(row)].error(); }
    static void enter(const menu_page& page, int row) { page.rows[std::size_t(row)].on_activate(); }

    courses_state state;
    page_services services;
    std::vector<std::string> toasts;
    int refreshes = 0;
    std::string dialog_answer;
    std::string rom_answer;
    std::string course_pack;
    bool running = true;
    bool restart = false;
};

}  // namespace

TEST_F(courses_page_test, course_set_steps_through_arcade_and_the_built_sets_both_ways)
{
    menu_page page = open();
    // With nothing built the list has one entry, so a step lands on it again.
    page.rows[course_set_row].on_change(+1);
    EXPECT_EQ(value(page, course_set_row), "Arcade (3 courses)") << "nothing built";
    EXPECT_EQ(note(page, course_set_row), "");

    build_set("unified");
    build_set("custom");
    const std::vector<std::string> right = {"Arcade, Velmor and Ombra (13 courses)", "Arcade and custom tracks",
                                            "Arcade (3 courses)"};
    // Three steps over three entries end back at Arcade. The sets were built after the page was
    // opened and are still found.
    for (const std::string& label : right) {
        page.rows[course_set_row].on_change(+1);
        EXPECT_EQ(value(page, course_set_row), label);
    }
    page = open();
    page.rows[course_set_row].on_change(-1);
    EXPECT_EQ(value(page, course_set_row), "Arcade and custom tracks");
}

TEST_F(courses_page_test, enter_on_course_set_restarts_only_with_another_set)
{
    build_set("velmor");
    menu_page page = open();
    // The choice has not moved from the courses in play, so Enter must leave the game running.
    enter(page, course_set_row);
    EXPECT_EQ(toasts, std::vector<std::string>{"These courses are the ones in play."});
    EXPECT_TRUE(running);
    page.rows[course_set_row].on_change(+1);
    EXPECT_EQ(note(page, course_set_row), "Press Enter to start the game again with these courses.");
    enter(page, course_set_row);
    EXPECT_EQ(course_pack, "velmor");
    EXPECT_FALSE(running);
    EXPECT_TRUE(restart);
}

TEST_F(courses_page_test, a_running_build_shows_its_minutes_and_a_queued_one_waits)
{
    const menu_page page = open();
    dialog_answer = "discs/velmor.cue";
    enter(page, velmor_row);
    // The fake builder sleeps until stopped, so velmor still holds the builder when ombra asks and
    // has to queue.
    ASSERT_TRUE(builds.building()) << builds.failures["velmor"];
    dialog_answer = "discs/ombra.cue";
    enter(page, ombra_row);
    course_test::test_clock_ms += 61000;
    EXPECT_EQ(value(page, velmor_row), "Building: 1 min");
    EXPECT_EQ(value(page, ombra_row), "Waiting");
    enter(page, velmor_row);
    EXPECT_EQ(toasts.back(), "These courses are being built.");
    enter(page, unified_row);
    EXPECT_EQ(toasts.back(), "A build is running.");
}

TEST_F(courses_page_test, two_presses_within_eight_seconds_rebuild_a_current_set)
{
    add_track("hill");
    set_time("tracks/hill/track.obj", 0);
    build_set("custom", "18\n");
    build_set("unified", "27\n");
    build_set("velmor");
    build_set("ombra");
    remember_disc("velmor");
    remember_disc("ombra");
    dir.write("packs/custom/pack-version.txt", std::string("18 cars\n"));
    for (const char* f : {"packs/velmor.disc", "packs/ombra.disc"})
        set_time(f, 0);
    set_time("packs/unified/kv.zip", 100);
    // Both rows must read as current before the presses start, because the double press is the
    // rule for rebuilding such a set.
    const menu_page page = open();
    ASSERT_EQ(value(page, custom_row), "1 track, added");
    ASSERT_EQ(value(page, unified_row), "Added");

    enter(page, custom_row);
    EXPECT_EQ(note(page, custom_row), "Press Enter again to build this set again (10 to 30 minutes).");
    // The limit is exclusive: a press exactly 8000 ms after the first one is too late to confirm
    // and counts as a new first press.
    course_test::test_clock_ms += 8000;
    enter(page, custom_row);
    EXPECT_FALSE(builds.busy()) << "8 seconds later the second press only arms again";
    course_test::test_clock_ms += 1000;
    enter(page, unified_row);
    course_test::test_clock_ms += 1000;
    // This comes 2000 ms after the last custom press and would have confirmed it, had the unified
    // press in between not taken its place. It arms custom anew, and the press 7999 ms later
    // builds.
    enter(page, custom_row);
    EXPECT_FALSE(builds.busy()) << "the unified press replaced the armed custom one";
    course_test::test_clock_ms += 7999;
    enter(page, custom_row);
    EXPECT_TRUE(builds.building());
    EXPECT_EQ(builds.build.set, "custom");
}

TEST_F(courses_page_test, the_cars_and_custom_rows_follow_what_is_built)
{
    const menu_page page = open();
    EXPECT_EQ(value(page, custom_row), "No track");
    enter(page, custom_row);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tracks"));
    add_track("hill");
    EXPECT_EQ(value(page, custom_row), "1 track, not built");

    EXPECT_EQ(value(page, cars_row), "0 of 2 discs added");
    build_set("velmor");
    EXPECT_EQ(value(page, cars_row), "1 of 2 discs added");
    build_set("ombra");
    EXPECT_EQ(value(page, cars_row), "The one list is not built yet");
    build_set("unified");
    EXPECT_EQ(value(page, cars_row), "All added");
}

TEST_F(courses_page_test, a_copied_rom_is_reported_on_its_row_and_rearms_the_builds)
{
    const menu_page page = open();
    EXPECT_EQ(value(page, rom_row), "Not in the ROM folder");
    EXPECT_EQ(value(page, zenix_set_row), "Needs the Zenix ROM");
    rom_answer = dir.write("in/kv.zip", std::string("zip")).string();
    enter(page, rom_row);
    EXPECT_EQ(note(page, rom_row), "Not the Zenix ROM: choose the .znx file of 3 MB, not a .zip.");

    const std::string rom = place_zenix_rom();
    // The ROM leaves the ROM folder but keeps its registered checksum, so the row has to recognise
    // the chosen file and bring it in.
    std::filesystem::rename(rom, dir / "in/deluxe.znx");
    rom_answer = (dir / "in/deluxe.znx").string();
    // Stands for an earlier attempt in this run; the build has to start in spite of it once the
    // ROM arrives.
    builds.arcadezenix_build_tried = true;
    enter(page, rom_row);
    EXPECT_EQ(note(page, rom_row), "");
    EXPECT_EQ(value(page, rom_row), "Found (USA)");
    EXPECT_TRUE(builds.building());
    EXPECT_EQ(builds.build.set, "arcadezenix");
    EXPECT_EQ(value(page, zenix_set_row), "Building: 0 min");
}
