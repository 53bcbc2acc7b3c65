/*
 * Checks the queries that look at a data folder and a ROM folder and answer which course sets are
 * built, how they are labelled and whether one is due for a new build. The tests lay out small
 * trees of packs, tracks, disc records and ROM files, then change one file or time and ask again,
 * so the steps within a test build on each other. Where a comparison of times decides the answer,
 * the times are set by hand and do not hang on how fast the test runs. The table behind
 * zenix_checksums() is shared state, which the ROM helper writes to.
 */
#include "course_sets_fixture.h"

#include "host/courses/course_sets/course_sets.h"
#include "host/courses/course_sets/zenix_rom.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

using namespace course_sets;
using course_test::data_folder_test;

namespace {

// A known Zenix ROM in the ROM folder, whatever the placeholder checksums.
void place_zenix_rom(const test_support::temp_dir& dir)
{
    // The length must be exact, since zenix_rom_crc answers 0 for a file one byte shorter or
    // longer; the fill byte is free.
    std::vector<uint8_t> bytes(zenix_rom_size, 0x5A);
    dir.write("roms/deluxe.znx", bytes);
    // Enters the checksum of these very bytes as the USA one, so the file just written counts as
    // known. The value stays in the table after the call, until something sets it again.
    zenix_checksums().usa = uint32_t(crc32(0L, bytes.data(), uInt(bytes.size())));
}

}  // namespace

// A name that is no set gets the arcade label. Being unbuilt is not enough to be due: the unified
// set also wants its discs remembered, and the custom set wants a track.
TEST_F(data_folder_test, no_packs_folder_means_nothing_built_and_labels_still_answer)
{
    EXPECT_TRUE(built_course_sets(data()).empty());
    EXPECT_EQ(course_set_label("arcade", data()), "Arcade (3 courses)");
    EXPECT_EQ(course_set_label("nonsense", data()), "Arcade (3 courses)");
    EXPECT_EQ(course_set_label("unified", data()), "Arcade, Velmor and Ombra (13 courses)");
    EXPECT_FALSE(unified_pack_needs_build(data(), roms()));
    EXPECT_FALSE(custom_pack_needs_build(data()));
}

// The sets are made in the order custom, velmor, unified and expected as unified, velmor, custom.
// That is neither the order of creation nor the alphabet, so the function must impose it.
TEST_F(data_folder_test, built_sets_come_in_fixed_order_and_only_with_a_regular_zip)
{
    build_set("custom");
    build_set("velmor");
    build_set("unified");
    std::filesystem::create_directories(dir / "packs/ombra/kv.zip");  // a folder is not a built set
    EXPECT_EQ(built_course_sets(data()), (std::vector<std::string>{"unified", "velmor", "custom"}));
}

// Three leftovers with three outcomes. velmor has no folder in its place, so the old set goes back
// there. ombra already has its new zip, so that one stays and only the save file comes over from
// the old folder. custom.old is a plain file and is left alone.
TEST_F(data_folder_test, a_set_left_aside_by_a_rebuild_that_did_not_end_is_put_back_at_start)
{
    namespace fs = std::filesystem;
    // The program ended between moving the old velmor set aside and moving
    // the new one in; the ombra rebuild ended after its second move, before
    // the set's saves had come over into the new set.
    dir.write("packs/velmor.old/kv.zip", std::string("old velmor"));
    dir.write("packs/velmor.old/extra/track.bin", std::string("t"));
    dir.write("packs/velmor.building/kv.zip", std::string("new velmor"));
    build_set("ombra");
    dir.write("packs/ombra.old/kv.zip", std::string("old ombra"));
    dir.write("packs/ombra.old/nvram.sav", std::string("best laps"));
    dir.write("packs/custom.old", std::string("a file, not a set"));

    testing::internal::CaptureStderr();
    // The listing call does the repair itself, before it answers. Only velmor is reported, as the
    // ombra set was already in its place.
    EXPECT_EQ(built_course_sets(data()), (std::vector<std::string>{"velmor", "ombra"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course pack velmor: put back " + (dir / "packs/velmor").string() +
                                                          ", left by a rebuild that did not end\n");
    EXPECT_EQ(test_support::read_file(dir / "packs/velmor/kv.zip").size(), std::string("old velmor").size());
    EXPECT_TRUE(fs::exists(dir / "packs/velmor/extra/track.bin"));
    EXPECT_FALSE(fs::exists(dir / "packs/velmor.old"));
    // "zip of ombra" has 12 characters and "old ombra" has 9, so the size alone tells which zip
    // was kept.
    EXPECT_EQ(test_support::read_file(dir / "packs/ombra/kv.zip").size(), std::string("zip of ombra").size());
    EXPECT_EQ(test_support::read_file(dir / "packs/ombra/nvram.sav").size(), std::string("best laps").size());
    EXPECT_FALSE(fs::exists(dir / "packs/ombra.old"));
    EXPECT_TRUE(fs::is_regular_file(dir / "packs/custom.old"));

    // custom.old is still there as a file, and it must cause no message either.
    testing::internal::CaptureStderr();
    built_course_sets(data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing more to put back";
}

// Both parts of the line are needed: "27" gives 13 courses, "27 znx" gives 15, and "znx" without a
// number counts as no Zenix.
TEST_F(data_folder_test, the_unified_label_names_zenix_only_with_a_number_and_the_word_znx)
{
    build_set("unified", "27\n");
    EXPECT_EQ(course_set_label("unified", data()), "Arcade, Velmor and Ombra (13 courses)");
    dir.write("packs/unified/pack-version.txt", std::string("27 znx\n"));
    EXPECT_EQ(course_set_label("unified", data()), "Arcade, Velmor, Ombra and Zenix (15 courses)");
    dir.write("packs/unified/pack-version.txt", std::string("znx\n"));
    EXPECT_FALSE(unified_pack_has_zenix(data()));
}

// The image is looked for at each call, not just the record. Once it is deleted the answer is the
// empty string, the same as for a set that has no record.
TEST_F(data_folder_test, a_disc_record_counts_only_while_its_image_is_there)
{
    const std::string image = remember_disc("velmor");
    EXPECT_EQ(known_disc_image(data(), "velmor"), image);
    std::filesystem::remove(image);
    EXPECT_EQ(known_disc_image(data(), "velmor"), "");
    EXPECT_EQ(known_disc_image(data(), "ombra"), "");
}

// The set's state files hold a line each: one that is a pipe, or holds a
// line past the limit, is refused at once with its line and counts as none.
TEST_F(data_folder_test, state_files_that_are_pipes_or_too_long_count_as_none_and_say_why)
{
    build_set("unified", "27 znx\n");
    const std::string version = data() + "/packs/unified/pack-version.txt";
    // The regular file has to go first, because mkfifo fails on a path that already exists.
    std::filesystem::remove(version);
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. That the query below returns at all is therefore part of the test.
    ASSERT_EQ(::mkfifo(version.c_str(), 0600), 0);
    const std::string record = data() + "/packs/velmor.disc";
    // remember_disc runs first, as an argument, and its record is then overwritten. The 4096 added
    // characters put the line past the limit however short the image path is.
    dir.write("packs/velmor.disc", remember_disc("velmor") + std::string(4096, 'x') + "\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(unified_pack_has_zenix(data()));
    EXPECT_EQ(known_disc_image(data(), "velmor"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "course pack: " + version + " is no readable file\ncourse pack: " + record +
                  " line 1 is longer than 4096 characters\n");
}

// The set goes through its states one change at a time, so the steps cannot be reordered without
// changing what each one proves.
TEST_F(data_folder_test, unified_set_out_of_date_rules)
{
    build_set("velmor");
    build_set("ombra");
    remember_disc("velmor");
    EXPECT_FALSE(unified_pack_needs_build(data(), roms())) << "the Ombra image is not remembered";
    remember_disc("ombra");
    EXPECT_TRUE(unified_pack_needs_build(data(), roms())) << "not built";

    build_set("unified", "26\n");
    // With both disc records at 0 and the zip at 100 the set is newer than its discs, which leaves
    // the version line to decide the next answers.
    set_time("packs/velmor.disc", 0);
    set_time("packs/ombra.disc", 0);
    set_time("packs/unified/kv.zip", 100);
    EXPECT_TRUE(unified_pack_needs_build(data(), roms())) << "format 26";
    dir.write("packs/unified/pack-version.txt", std::string("27\n"));
    EXPECT_FALSE(unified_pack_needs_build(data(), roms())) << "27, no Zenix ROM, discs older";

    place_zenix_rom(dir);
    EXPECT_TRUE(unified_pack_needs_build(data(), roms())) << "made without the Zenix ROM that is there now";
    dir.write("packs/unified/pack-version.txt", std::string("27 znx\n"));
    EXPECT_FALSE(unified_pack_needs_build(data(), roms()));

    // 200 against the zip's 100 makes the set due, although its version line is still right.
    set_time("packs/velmor.disc", 200);
    EXPECT_TRUE(unified_pack_needs_build(data(), roms())) << "the Velmor disc chosen again after the build";
}

// No disc is remembered here, so this set asks for none, unlike the unified one. With the ROM
// there it is due while unbuilt and at format 7, and no longer at 8.
TEST_F(data_folder_test, arcadezenix_set_needs_the_rom_and_format_8)
{
    EXPECT_FALSE(arcadezenix_pack_needs_build(data(), roms()));
    place_zenix_rom(dir);
    EXPECT_TRUE(arcadezenix_pack_needs_build(data(), roms()));
    build_set("arcadezenix", "7\n");
    EXPECT_TRUE(arcadezenix_pack_needs_build(data(), roms()));
    dir.write("packs/arcadezenix/pack-version.txt", std::string("8\n"));
    EXPECT_FALSE(arcadezenix_pack_needs_build(data(), roms()));
}

TEST_F(data_folder_test, tracks_are_folders_with_a_regular_track_obj)
{
    add_track("a");
    add_track("b");
    dir.write("tracks/c/readme.txt", std::string("no model"));
    dir.write("tracks/loose.obj", std::string("a file, not a track"));
    // The smallest value stands for no track time seen, so a larger result shows that a time was
    // stored. The pointer may also be left out, as in the last call, where a missing folder counts
    // as 0 tracks.
    int64_t newest = INT64_MIN;
    EXPECT_EQ(count_custom_tracks(data(), &newest), 2);
    EXPECT_GT(newest, INT64_MIN);
    EXPECT_EQ(count_custom_tracks((dir / "missing").string()), 0);
}

TEST_F(data_folder_test, custom_set_out_of_date_rules)
{
    add_track("a");
    dir.write("tracks/a/line.txt", std::string("line"));
    // Both files need a set time, because line.txt counts as well as the model: moving it alone to
    // 200 makes the set due further down.
    set_time("tracks/a/track.obj", 0);
    set_time("tracks/a/line.txt", 0);
    EXPECT_TRUE(custom_pack_needs_build(data())) << "not built";
    build_set("custom", "18\n");
    set_time("packs/custom/kv.zip", 100);
    EXPECT_FALSE(custom_pack_needs_build(data()));

    set_time("tracks/a/line.txt", 200);
    EXPECT_TRUE(custom_pack_needs_build(data())) << "a track file newer than the set";
    // 300 is past the track's 200, which rules out the times and leaves format 17 as the reason.
    set_time("packs/custom/kv.zip", 300);
    dir.write("packs/custom/pack-version.txt", std::string("17 cars\n"));
    EXPECT_TRUE(custom_pack_needs_build(data())) << "format 17";

    // Built without the disc cars, which became available since.
    dir.write("packs/custom/pack-version.txt", std::string("18\n"));
    // With the unified set built and both discs remembered the cars can be had. The custom set's
    // times have not changed, so the missing word "cars" is what makes it due.
    build_set("unified");
    remember_disc("velmor");
    remember_disc("ombra");
    EXPECT_TRUE(custom_pack_needs_build(data()));
    dir.write("packs/custom/pack-version.txt", std::string("18 cars\n"));
    EXPECT_FALSE(custom_pack_needs_build(data()));
}
