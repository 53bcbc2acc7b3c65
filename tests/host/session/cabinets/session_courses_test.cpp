// The racing game's course builds in a session of cabinets, over a
// synthetic pack of custom tracks and the fake course builder.

#include "cabinet_fixture.h"

#include "host/session/cabinets/session_courses.h"
#include "host/courses/course_builds/course_builds.h"
#include "host/menus/menu/pages/cabinet_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace cabinet_test;

// Drives the racing game's course builds with a fake builder whose exit code, delay and output
// come from environment variables, and checks what the cabinets and the menu then show. The build
// tests queue work in the process-wide pending_pack_builds list, and start_session_courses takes
// it into b.s.courses. Progress is seen by polling: step_session_courses is called again and
// again, and the notice, the toast and the failures are read from the session afterwards. The last
// test goes through the menu rows to pick a set that is already built.
course_builder::builder_setup fake_builder(const std::string& exit_code, const std::string& sleep = "0",
                                           const std::string& lines = "")
{
    course_builder::builder_setup setup;
    setup.logical_cores = 2;
    // FAKE_BUILDER must expand to a string literal, since it is joined to the text before it at
    // compile time.
    setup.environment = {"PATH=/usr/bin:/bin", "KV_BUILDER_EXE=" FAKE_BUILDER, "FAKE_SLEEP=" + sleep,
                         "FAKE_EXIT=" + exit_code, "FAKE_FILES=kv.zip,build-report.txt", "FAKE_LINES=" + lines};
    return setup;
}

void run_builds(session_bench& b)
{
    // The loop gives up after 2000 passes of at least 2 ms, about 4 s, so a build that never ends
    // fails the caller's busy() check instead of hanging the run.
    for (int i = 0; i < 2000 && b.s.courses->busy(); ++i) {
        step_session_courses(b.s, b.s.now_ns());
        usleep(2000);
    }
}

TEST(session_courses, a_pack_built_during_a_session_reaches_every_cabinet)
{
    struct row {
        const char* exit;
        const char* toast;
    } rows[] = {{"0", "The custom tracks are ready. Choose them in Menu > Courses."},
                {"1", "The custom tracks were not built. See Menu > Courses."}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.exit);
        session_bench b;
        b.start(2);
        b.dir.write("tracks/hill/track.obj", "o");
        course_builds::pending_pack_builds() = {{"custom", b.data() + "/tracks"}};
        course_builds::courses_asked_this_run() = true;
        start_session_courses(b.s, true, [exit = std::string(r.exit)] { return fake_builder(exit); });
        // The flag belongs to the process, not to the bench, so it is put back before the next row
        // or test can see it.
        course_builds::courses_asked_this_run() = false;
        ASSERT_TRUE(b.s.courses);
        EXPECT_TRUE(course_builds::pending_pack_builds().empty()) << "the session took the first start's builds";
        EXPECT_TRUE(b.s.slots[0]->settings.courses_asked);
        EXPECT_TRUE(b.s.settings_dirty(0));

        run_builds(b);
        EXPECT_FALSE(b.s.courses->busy());
        EXPECT_EQ(b.menu.toast_text(), r.toast);
        // Exit code "0" is the success row: both cabinets hear of "custom" and failures has no
        // entry for it. With "1" neither hears of it and failures has one. The active set stays
        // "arcade" in both rows, since a finished build is announced and not switched to.
        const bool built = std::string(r.exit) == "0";
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(b.host(slot).course_sets_heard, built ? std::vector<std::string>{"custom"}
                                                            : std::vector<std::string>{})
                << slot;
            EXPECT_EQ(b.host(slot).active_course_set, "arcade");
        }
        EXPECT_EQ(b.s.courses->failures.count("custom"), built ? 0u : 1u);
    }
}

TEST(session_courses, a_running_build_puts_its_report_line_over_the_window)
{
    session_bench b;
    b.start(1);
    b.dir.write("tracks/hill/track.obj", "o");
    course_builds::pending_pack_builds() = {{"custom", b.data() + "/tracks"}};
    course_builds::courses_asked_this_run() = true;
    // The long sleep keeps the builder running while its line is awaited. The doubled backslash
    // puts a backslash and an n into the environment, not a line break.
    start_session_courses(b.s, true, [] { return fake_builder("0", "30", "progress: Reading hill\\n"); });
    course_builds::courses_asked_this_run() = false;
    ASSERT_TRUE(b.s.courses);
    EXPECT_EQ(session_courses_notice(b.s, b.s.now_ns()), "") << "before the build runs";
    // The builder writes its line when it gets to it; the report is read
    // again once a second of the session's clock.
    const std::string expected = "Building your custom tracks: Reading hill";
    std::string notice;
    for (int i = 0; i < 500 && notice != expected; ++i) {
        // The session's clock jumps a whole second each pass, so every pass may read the report
        // again while the test itself waits only 10 ms, about 5 s at the most.
        b.clock.ms += 1000;
        step_session_courses(b.s, b.s.now_ns());
        notice = session_courses_notice(b.s, b.s.now_ns());
        if (notice != expected)
            usleep(10000);
    }
    EXPECT_EQ(notice, expected);
    EXPECT_EQ(session_courses_notice(b.s, b.s.now_ns()), expected) << "kept between reads";
    stop_session_courses(b.s);
    // The stop need not take effect at once, so building() is polled, without further step calls,
    // before the notice is expected to be empty.
    for (int i = 0; i < 500 && b.s.courses->building(); ++i)
        usleep(10000);
    EXPECT_EQ(session_courses_notice(b.s, b.s.now_ns()), "") << "no build runs";
}

TEST(session_courses, only_the_racing_game_builds_courses)
{
    session_bench b;
    b.start(1);
    course_builds::pending_pack_builds() = {{"custom", b.data() + "/tracks"}};
    start_session_courses(b.s, false, [] { return fake_builder("0"); });
    EXPECT_FALSE(b.s.courses);
    EXPECT_EQ(course_builds::pending_pack_builds().size(), 1u) << "left for no one";
    // The list outlives the bench, so the entry left in it would reach the next test that starts
    // courses.
    course_builds::pending_pack_builds().clear();
}

}  // namespace

namespace {

// The root page's Courses row opens the Courses page; choosing a built set
// there keeps it for the next start and ends the session to start again.
TEST(session_courses, the_root_pages_courses_row_opens_the_page_and_a_new_set_restarts)
{
    session_bench b;
    b.start(1);
    b.dir.write("packs/custom/kv.zip", "zip");
    b.s.menu_state.game_key = "kv";
    start_session_courses(b.s, true, [] { return fake_builder("0"); });
    ASSERT_TRUE(b.s.courses);
    bind_session_courses_page(b.s);

    b.menu.open(cabinet_root_page(b.s.menu_state));
    bool opened = false;
    for (const menu_item& row : b.menu.pages().back().rows)
        if (row.label == "Courses") {
            row.on_activate();
            opened = true;
        }
    ASSERT_TRUE(opened);
    // The page is copied, so the reference to its first row stays valid while the callbacks below
    // change the menu.
    const menu_page page = b.menu.pages().back();
    ASSERT_EQ(page.title, "Courses");
    const menu_item& sets = page.rows.front();
    EXPECT_EQ(sets.value(), "Arcade (3 courses)");
    sets.on_activate();
    EXPECT_EQ(b.menu.toast_text(), "These courses are the ones in play.");
    EXPECT_TRUE(b.s.menu_state.running);

    // Changing the row only moves the choice shown; nothing is stored until on_activate, which
    // writes course_pack, marks cabinet 0's settings dirty and ends the session.
    sets.on_change(+1);
    EXPECT_EQ(sets.value(), "Arcade and custom tracks");
    sets.on_activate();
    EXPECT_EQ(b.s.slots[0]->settings.course_pack, "custom");
    EXPECT_TRUE(b.s.settings_dirty(0));
    EXPECT_FALSE(b.s.menu_state.running) << "the session ends";
    EXPECT_TRUE(b.s.restart_program) << "and the program starts again with the set";
}

}  // namespace
