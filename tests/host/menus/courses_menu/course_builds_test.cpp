/*
 * Exercises the course pack builder: its request queue, the automatic builds and the report to the
 * front end. Requests wait in a queue while one build runs at a time; start_next_pack_build() or
 * poll() starts the next, and poll() also notices when a build has ended. The automatic builds
 * keep flags of what was already tried, so tests that want another attempt clear the flag first.
 */
#include "courses_fixture.h"

#include "host/courses/course_builds/front_end_builds.h"

#include <gtest/gtest.h>

using course_builds::pack_build_request;
using course_test::session_test;

TEST_F(session_test, failed_starts_are_all_tried_in_one_call_and_recorded)
{
    // An old entry for one of the three sets: the count of 3 below shows that a new failure
    // replaces it instead of adding to it.
    builds.failures["ombra"] = "an old failure";
    for (const char* set : {"velmor", "ombra", "custom"})
        builds.queue_pack_build({set, (dir / "missing").string()});
    // A start that fails leaves no build to wait for, so the same call goes on to the next request
    // until the queue is empty.
    builds.start_next_pack_build();
    EXPECT_TRUE(builds.queue.empty());
    EXPECT_FALSE(builds.building());
    ASSERT_EQ(builds.failures.size(), 3u);
    EXPECT_EQ(builds.failures["ombra"], "No such disc image: " + (dir / "missing").string());
}

TEST_F(session_test, a_queued_request_holds_back_every_automatic_build)
{
    build_set("velmor");  // no pack-version.txt: due for a rebuild
    remember_disc("velmor");
    builds.queue_pack_build({"ombra", remember_disc("ombra")});
    builds.start_automatic_builds();
    EXPECT_EQ(builds.queue.size(), 1u);
    EXPECT_FALSE(builds.building());
    // Being held back does not use up the set's one attempt, so the rebuild can still happen
    // later.
    EXPECT_FALSE(builds.velmor_rebuild_tried);
    builds.poll();  // the session's pass starts the queued build
    EXPECT_TRUE(builds.building());
    EXPECT_EQ(builds.build.set, "ombra");
}

TEST_F(session_test, the_velmor_set_is_rebuilt_when_its_format_or_the_rom_asks_for_it)
{
    // Without the ROM, format 4 is current and anything older or absent is rebuilt. With the ROM,
    // plain "4" is out of date too, and only "4 znx" is left alone.
    struct row {
        const char* version;  // "" : no pack-version.txt
        bool rom;
        bool rebuilt;
    } rows[] = {{"", false, true}, {"3\n", false, true}, {"4\n", false, false},
                {"4\n", true, true}, {"4 znx\n", true, false}};
    for (const row& r : rows) {
        std::filesystem::remove_all(dir / "packs");
        std::filesystem::remove_all(dir / "roms");
        build_set("velmor", r.version);
        remember_disc("velmor");
        if (r.rom)
            place_zenix_rom();
        // The flag allows one attempt, so without clearing it only the first rebuild in the table
        // could start.
        builds.velmor_rebuild_tried = false;
        builds.auto_rebuild_velmor_pack();
        EXPECT_EQ(builds.building() && builds.build.set == "velmor", r.rebuilt) << r.version << r.rom;
        builds.stop();
    }
}

TEST_F(session_test, a_failed_automatic_zenix_build_is_not_tried_again_in_the_session)
{
    exit_code = "1";
    sleep = "0";
    place_zenix_rom();
    builds.auto_build_arcadezenix_pack();
    ASSERT_TRUE(builds.building());
    wait_for_end();
    EXPECT_EQ(builds.failures.count("arcadezenix"), 1u);
    // The failed attempt left its flag set, so this call starts nothing.
    builds.auto_build_arcadezenix_pack();
    EXPECT_FALSE(builds.building());
    builds.arcadezenix_build_tried = false;  // what a copied ROM does
    builds.auto_build_arcadezenix_pack();
    EXPECT_TRUE(builds.building());
}

TEST_F(session_test, a_touched_track_queues_a_new_custom_build_after_a_finished_one)
{
    sleep = "0";
    add_track("hill");
    set_time("tracks/hill/track.obj", 0);
    builds.auto_build_custom_pack();
    ASSERT_TRUE(builds.building());
    wait_for_end();
    EXPECT_FALSE(builds.building()) << "the same tracks are built once";

    // The new set's zip is older than the track's new time.
    set_time("packs/custom/kv.zip", 10);
    set_time("tracks/hill/track.obj", 20);
    bool finished_seen = false;
    // Another set's build is run so that its end makes poll() look at the tracks again: the
    // track's time 20 is later than the zip's 10, so a custom build follows.
    builds.queue_pack_build({"velmor", remember_disc("velmor")});
    builds.start_next_pack_build();
    // One poll() both reports the finished velmor build and starts the custom one, so the loop
    // ends when the set's name changes.
    while (builds.build.set == "velmor" && builds.building())
        builds.poll([&](const auto& done) { finished_seen = done.ended && done.built && done.set == "velmor"; });
    EXPECT_TRUE(finished_seen);
    EXPECT_TRUE(builds.building());
    EXPECT_EQ(builds.build.set, "custom");
}

TEST_F(session_test, a_finished_build_is_told_to_the_front_end)
{
    // A finished unified build replaces the chosen pack when that was velmor but leaves arcade
    // alone. A custom build never changes the choice, whether it succeeds or fails.
    struct row {
        const char* set;
        const char* exit;
        const char* pack_before;
        const char* pack_after;
        const char* toast;
    } rows[] = {
        {"unified", "0", "velmor", "unified", "The courses in one list are ready. (ready)"},
        {"unified", "0", "arcade", "arcade", "The courses in one list are ready. (ready)"},
        {"custom", "0", "velmor", "velmor", "The custom tracks are ready. (ready)"},
        {"custom", "1", "velmor", "velmor", "The custom tracks were not built. (failed)"},
    };
    sleep = "0";
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.set) + " exit " + r.exit + " " + r.pack_before);
        exit_code = r.exit;
        std::string pack = r.pack_before;
        int refreshes = 0, changes = 0;
        std::vector<std::string> toasts;
        course_builds::front_end f;
        f.refresh_sets = [&] { ++refreshes; };
        f.course_pack = &pack;
        f.settings_changed = [&] { ++changes; };
        f.toast = [&](const std::string& text) { toasts.push_back(text); };
        f.ready_hint = " (ready)";
        f.failed_hint = " (failed)";

        remember_disc("ombra");
        // The comma expression adds the track first and then yields the tracks folder as the
        // source; other sets are built from a disc.
        const std::string source = std::string(r.set) == "custom" ? (add_track("hill"), (dir / "tracks").string())
                                                                   : remember_disc("velmor");
        builds.queue_pack_build({r.set, source});
        bool ended = false;
        // At most 2000 polls with 2 ms between them, about four seconds, so a build that never
        // ends fails the assertion below instead of hanging the test.
        for (int i = 0; i < 2000 && !ended; ++i) {
            ended = course_builds::poll_front_end_builds(builds, f);
            usleep(2000);
        }
        builds.stop();
        ASSERT_TRUE(ended);
        const bool built = std::string(r.exit) == "0";
        EXPECT_EQ(refreshes, built ? 1 : 0);
        EXPECT_EQ(pack, r.pack_after);
        // The settings count as changed only when the pack choice really moved, which is the first
        // row alone.
        EXPECT_EQ(changes, pack != r.pack_before ? 1 : 0);
        EXPECT_EQ(toasts, std::vector<std::string>{r.toast});
        // Removes this row's output, so the next row does not find a set already built.
        std::filesystem::remove_all(dir / "packs");
    }
}
