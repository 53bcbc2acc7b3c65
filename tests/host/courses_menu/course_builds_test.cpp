/*
 * Checks the session's queue of course set builds, its automatic rebuilds and its record of
 * failures. The state is in builds: the waiting requests, the current build, the failures by set
 * name, and flags that keep an automatic build from being tried over and over. Queueing a request
 * does not start it; that takes start_next_pack_build or poll, and poll also notices the end of a
 * build. Tests that need a finished build therefore have to wait or poll for it.
 */
#include "courses_fixture.h"

#include <gtest/gtest.h>

using course_builds::pack_build_request;
using course_test::session_test;

// The named image does not exist, so each start fails at once and the same call goes on to the
// next request. The old ombra failure is overwritten, which is why three entries are expected and
// the new text is found.
TEST_F(session_test, failed_starts_are_all_tried_in_one_call_and_recorded)
{
    builds.failures["ombra"] = "an old failure";
    for (const char* set : {"velmor", "ombra", "custom"})
        builds.queue_pack_build({set, (dir / "missing").string()});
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
    // The flag must stay false: velmor was held back and not tried, so its one try is still to
    // come.
    EXPECT_FALSE(builds.velmor_rebuild_tried);
    builds.poll();  // the session's pass starts the queued build
    EXPECT_TRUE(builds.building());
    EXPECT_EQ(builds.build.set, "ombra");
}

// A set with no version line or with format 3 is rebuilt. Format 4 is current until a ROM is there
// that the set was made without, and "4 znx" is current with the ROM.
TEST_F(session_test, the_velmor_set_is_rebuilt_when_its_format_or_the_rom_asks_for_it)
{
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
        // The flag allows a single try, so without this reset the rows after the first rebuild
        // would start nothing. For the same reason stop() ends the row's build, leaving the next
        // row idle.
        builds.velmor_rebuild_tried = false;
        builds.auto_rebuild_velmor_pack();
        EXPECT_EQ(builds.building() && builds.build.set == "velmor", r.rebuilt) << r.version << r.rom;
        builds.stop();
    }
}

TEST_F(session_test, a_failed_automatic_zenix_build_is_not_tried_again_in_the_session)
{
    // Makes the build end at once with exit code 1, which is how it fails.
    exit_code = "1";
    sleep = "0";
    place_zenix_rom();
    builds.auto_build_arcadezenix_pack();
    ASSERT_TRUE(builds.building());
    wait_for_end();
    EXPECT_EQ(builds.failures.count("arcadezenix"), 1u);
    // The ROM is still there and the set still unbuilt, so the set remains due. Only the tried
    // flag holds it back, as clearing it shows.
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
    builds.queue_pack_build({"velmor", remember_disc("velmor")});
    builds.start_next_pack_build();
    // The loop ends on the very poll that finishes velmor. No poll follows it, yet custom must
    // already be running, so reporting the end, finding the newer track and starting the next
    // build all happen in one pass.
    while (builds.build.set == "velmor" && builds.building())
        builds.poll([&](const auto& done) { finished_seen = done.ended && done.built && done.set == "velmor"; });
    EXPECT_TRUE(finished_seen);
    EXPECT_TRUE(builds.building());
    EXPECT_EQ(builds.build.set, "custom");
}
