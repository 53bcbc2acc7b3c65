// Race tracking frame by frame on a board whose RAM the test writes: the
// cabinet bytes the game sees, the time trial's best times, championship
// results with their log lines, and the rivals' opinions after a race.

#include "host_fixture.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/vexaro/vexaro_temper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace kv = game::kv;
using kv_host_test::cabinet;
using strings = std::vector<std::string>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// One frame as the host sees it. The scene is written first because before_machine_frame reads it
// in the same call. Tests pass the same scene twice to check that something done on entering it
// happens only once.
void frame(cabinet& cab, uint8_t scene)
{
    kv_test::put8(*cab.board, kv::scene_address, scene);
    cab.host.before_machine_frame();
}

// A solo race of `places.size()` cars in the board's RAM, the player's car
// in `player_slot`; places count from 0.
void lay_out_race(corvin& b, int player_slot, const std::vector<int>& places)
{
    b.write8(kv::link_setting_address, 0);
    b.write8(kv::raced_cars_address, uint8_t(places.size()));
    // The player's record points at the chosen slot, so the player's place is places[player_slot]:
    // slot 1 with {1, 0, 2, 3} gives place 0, the winner.
    b.write32(kv::player_record_address, kv::car_record(player_slot));
    for (std::size_t s = 0; s < places.size(); ++s)
        b.write8(kv::car_record(int(s)) + kv::car::place, uint8_t(places[s]));
}

std::vector<std::string> lines_with(const std::string& log, const std::string& prefix)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < log.size()) {
        // On a last line without a newline, end is npos; substr then stops at the end of the text,
        // and the step below moves past it to end the loop.
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        // rfind from position 0 can match only at the start of the line, so the prefix elsewhere
        // in a line does not count.
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
}

TEST(race_tracking, camera_and_look_back_never_reach_the_game)
{
    cabinet cab;
    corvin& b = *cab.board;
    // Buttons read 0 while pressed. 0xBF presses bit 6, 0x7F bit 7, 0x00 everything, and 0xFF
    // nothing.
    for (const uint8_t pressed : {uint8_t(0xFF), uint8_t(0xBF), uint8_t(0x7F), uint8_t(0x00)}) {
        b.inputs = {0xFF, pressed, pressed};
        frame(cab, kv::scene_race);
        // The host puts both top bits back to 1, so the game sees them released. A byte of 0x00
        // reaches it as 0xC0, with look back still switched on from bit 7.
        EXPECT_EQ(b.inputs[1] & 0xC0, 0xC0) << int(pressed);
        EXPECT_EQ(b.inputs[2] & 0xC0, 0xC0) << int(pressed);
        EXPECT_EQ(b.inputs[1] & 0x3F, pressed & 0x3F) << "the game's own bits stay";
        EXPECT_EQ(b.look_back, (pressed & 0x80) == 0 ? 1 : 0) << int(pressed);
    }

    // Look back works on the grid and in the race, never on the fourth link
    // mode's cabinet.
    const struct {
        uint8_t scene;
        int link_role;
        // The button is held in every row, so the scene and the link role alone decide. Scene 19
        // follows a row that switched look back on, which shows that it is worked out anew each
        // frame and not left over.
        uint8_t look_back;
    } cases[] = {{kv::scene_grid, 0, 1}, {19, 0, 0}, {kv::scene_race, 2, 1}, {kv::scene_race, 3, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        cab.context.link_role = c.link_role;
        b.inputs = {0xFF, 0xFF, 0x7F};  // player 2 holds look back
        frame(cab, c.scene);
        EXPECT_EQ(b.look_back, c.look_back) << int(c.scene) << " role " << c.link_role;
    }
}

TEST(race_tracking, the_automatic_start_presses_start_for_eight_frames)
{
    const struct {
        const char* why;
        uint8_t play_style;
        int link_role;
        // The limit is strict: 241 starts, 240 does not. The loop below leaves the count alone, so
        // the twelve frames of the 240 case stay too early throughout.
        uint64_t frame_count;
        bool presses;
    } cases[] = {
        {"PC style, standalone, after 240 frames", 1, 0, 241, true},
        {"too early after the boot", 1, 0, 240, false},
        {"Arcade style", 0, 0, 1000, false},
        {"linked", 1, 1, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        cabinet cab;
        corvin& b = *cab.board;
        cab.play_style = c.play_style;
        cab.context.link_role = c.link_role;
        cab.host.race.course_autostart_armed = true;
        b.frame_count = c.frame_count;
        int pressed_frames = 0;
        for (int i = 0; i < 12; ++i) {
            // Released again before each frame, because the host's press clears a bit in this same
            // byte and would otherwise still be there on the next frame.
            b.inputs[0] = 0xFF;
            frame(cab, 3);
            // Bit 0x10 reads 0 while Start is down, and the comparison adds 1 for each such frame.
            pressed_frames += (b.inputs[0] & 0x10) == 0;
        }
        // Twelve frames are more than the press needs, so the count also shows that Start is let
        // go after eight.
        EXPECT_EQ(pressed_frames, c.presses ? 8 : 0);
        // A finished press disarms the start and reports one settings change; a start that was
        // held back stays armed for later.
        EXPECT_EQ(cab.host.race.course_autostart_armed, !c.presses);
        EXPECT_EQ(cab.settings_changes, c.presses ? 1 : 0);
    }

    // Manual gears hold Start while the host confirms a course.
    cabinet cab;
    cab.host.race.manual = true;
    // With a course request in progress, the accelerator fully down and manual gears, Start must
    // read as pressed in scene 16.
    cab.host.course_request.stage = 1;
    cab.host.course_request.accelerator = 255;
    cab.board->inputs[0] = 0xFF;
    frame(cab, 16);
    EXPECT_EQ(cab.board->inputs[0] & 0x10, 0);
}

TEST(race_tracking, scripted_camera_presses)
{
    std::set<int> pressed;
    int counter = 0;
    // The call moves the counter on by itself, so f follows it from 1. Two presses give two runs
    // of four frames, beginning at 30 and 70.
    for (int f = 1; f <= 120; ++f)
        if (kv::scripted_camera_press(2, counter, kv::scene_race))
            pressed.insert(f);
    EXPECT_EQ(pressed, (std::set<int>{30, 31, 32, 33, 70, 71, 72, 73}));
    // Any frame outside the race scene, here the grid, sets the counter back to 0, so the presses
    // are timed from the start of each race.
    EXPECT_FALSE(kv::scripted_camera_press(2, counter, kv::scene_grid));
    EXPECT_EQ(counter, 0);
    // One frame short of the first press above, so the next call would press if any presses had
    // been asked for.
    counter = 29;
    EXPECT_FALSE(kv::scripted_camera_press(0, counter, kv::scene_race)) << "none asked for";
}

TEST(race_tracking, time_trial_best_times_by_course_direction_weather_and_car)
{
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "kv_time_trial";
    // Times left by an earlier run would be loaded as stored bests, so the folder starts empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    cabinet cab;
    corvin& b = *cab.board;
    cab.context.data_folder = folder.string();
    cab.host.set_course_sets("arcade", {});
    kv::gameplay_state& s = kv_test::state(b);
    s.time_trial_active = 1;
    // A course number without a name goes into the key as "COURSE 12". The two bytes after it
    // choose reverse and rain.
    b.write8(0x501940, 12);  // beyond the three courses
    b.write8(0x502294, 1);
    b.write8(0x502296, 1);
    // One table entry belongs to one combination of course set, course, direction, weather and
    // car, joined with bars in that order.
    const std::string key = "arcade|COURSE 12|reverse|rain|F-1";

    CaptureStderr();
    // Two grid frames but a single expected line: the key is announced on entering the countdown,
    // not on each of its frames. A best time of -1 means none is stored.
    frame(cab, kv::scene_grid);
    frame(cab, kv::scene_grid);
    EXPECT_EQ(GetCapturedStderr(), "time trial: " + key + ", best lap -1 frames, best race of 5 laps -1 frames\n");
    EXPECT_EQ(cab.host.time_trial_key, key);
    EXPECT_EQ(s.hud.stored_best_lap, -1);

    frame(cab, kv::scene_race);
    // A lap of 0 and a race of -1 both count as not measured. Taking either as a time would store
    // a best that no real lap could beat.
    s.hud.race_best_lap = 0;  // nothing measured yet
    s.hud.race_end_frames = -1;
    frame(cab, kv::scene_finished);
    EXPECT_FALSE(std::filesystem::exists(folder / "time_trial.txt"));

    s.hud.race_best_lap = 900;
    s.hud.race_end_frames = 5000;
    // The scene was already the finished one, so the times are picked up on a later frame of it,
    // not only on the first.
    frame(cab, kv::scene_finished);
    kv::best_times_map written;
    kv::read_best_times((folder / "time_trial.txt").string(), written);
    // The race entry carries its number of laps in the name, so races of different lengths do not
    // share a best; the lap entry has none.
    EXPECT_EQ(written, (kv::best_times_map{{"lap " + key, 900}, {"race 5 " + key, 5000}}));

    // A better race with a worse lap changes the race entry alone.
    s.hud.race_best_lap = 950;
    // Fewer frames are better, and each entry is judged alone: 950 does not beat 900 and is
    // dropped, 4800 beats 5000 and replaces it.
    s.hud.race_end_frames = 4800;
    frame(cab, kv::scene_finished);
    kv::read_best_times((folder / "time_trial.txt").string(), written);
    EXPECT_EQ(written, (kv::best_times_map{{"lap " + key, 900}, {"race 5 " + key, 4800}}));

    // The next countdown on this course shows the stored bests.
    s.time_trial_active = 0;
    // Leaving with the time trial off clears the key, so the next grid frame has to build it and
    // look up the stored bests again.
    frame(cab, 3);
    EXPECT_EQ(cab.host.time_trial_key, "");
    s.time_trial_active = 1;
    frame(cab, kv::scene_grid);
    EXPECT_EQ(s.hud.stored_best_lap, 900);
    EXPECT_EQ(s.hud.stored_best_race, 4800);
    std::filesystem::remove_all(folder);
}

TEST(race_tracking, a_best_times_file_that_cannot_be_read_is_never_written_over)
{
    // A file far too large to be a table of best times: it is not read, and
    // the run's improvements stay in memory instead of replacing it.
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "kv_time_trial_unread";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "time_trial.txt";
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the file is resized.
    std::ofstream(file) << "lap a = 100\n";
    // 17 << 20 is 17825792 bytes, above the 16777216 named in the message.
    std::filesystem::resize_file(file, 17u << 20);
    // Taken after the resize, so a later difference could come only from a write during the race.
    const auto stamp = std::filesystem::last_write_time(file);
    cabinet cab;
    cab.context.data_folder = folder.string();
    cab.host.set_course_sets("arcade", {});
    kv::gameplay_state& s = kv_test::state(*cab.board);
    s.time_trial_active = 1;

    CaptureStderr();
    frame(cab, kv::scene_grid);
    EXPECT_EQ(lines_with(GetCapturedStderr(), "time trial: " + file.string()),
              strings{"time trial: " + file.string() +
                      " is larger than 16777216 bytes; it is kept as it is, and new best times are not written to it "
                      "in this run"});
    frame(cab, kv::scene_race);
    s.hud.race_best_lap = 900;
    s.hud.race_end_frames = 5000;
    frame(cab, kv::scene_finished);
    EXPECT_EQ(std::filesystem::file_size(file), 17u << 20);
    EXPECT_EQ(std::filesystem::last_write_time(file), stamp);
    // One lap entry and one race entry from this run; the "lap a" line in the file was not taken
    // in.
    EXPECT_EQ(cab.host.best_times.size(), 2u) << "the run keeps its times";
    std::filesystem::remove_all(folder);
}

TEST(race_tracking, championship_results_and_the_podium)
{
    cabinet cab;
    corvin& b = *cab.board;
    cab.host.running_cup.name = "Arcade Cup";
    cab.host.running_cup.drivers = 16;

    const struct {
        // The player's entry is the second one: places 0, 3 and 2 over the three races. Because
        // the clock ran out in the second, its place earns nothing, and the points run 25, 0, 15
        // for a total of 40.
        std::vector<int> places;  // the player in slot 1
        uint8_t end_scene;        // 25 finished, else the clock ran out
        const char* log;
        bool podium;
    } races[] = {
        {{1, 0, 2, 3}, kv::scene_finished,
         "championship: Arcade Cup, race 1 of 3 (PINEHOLT): 1st place, 25 points. You are 1st with 25 points. The "
         "next race starts by itself. (a race on a dry road)",
         false},
        {{0, 3, 1, 2}, 26,
         "championship: Arcade Cup, race 2 of 3 (TIDESPAN): did not finish, 0 points. You are 4th with 25 points. The "
         "next race starts by itself. (the time ended before the finish) (a race on a dry road)",
         false},
        {{0, 2, 1, 3}, kv::scene_finished,
         "championship: Arcade Cup, race 3 of 3 (HILLKEEP): 3rd place, 15 points. The cup is complete: you are 3rd "
         "with 40 points. (a race on a dry road)",
         true},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.log);
        // Cleared before each race, so the check at the end sees what this race armed and not what
        // the one before it did.
        cab.host.race.course_autostart_armed = false;
        lay_out_race(b, 1, race.places);
        const int changes = cab.settings_changes;
        CaptureStderr();
        frame(cab, kv::scene_race);
        frame(cab, kv::scene_race);
        frame(cab, race.end_scene);
        frame(cab, race.end_scene);  // counted once
        const std::string log = GetCapturedStderr();
        EXPECT_EQ(lines_with(log, "championship: "), strings{race.log});
        EXPECT_FALSE(lines_with(log, "cup table: ").empty());
        const strings podium = lines_with(log, "cup podium: ");
        if (race.podium) {
            // A heading, an empty line and three places. The player's line is last here because 40
            // points gave third place.
            ASSERT_EQ(podium.size(), 5u);
            EXPECT_EQ(podium[0], "cup podium: ARCADE CUP  3RD PLACE");
            EXPECT_EQ(podium[1], "cup podium: ");
            EXPECT_EQ(podium[4], "cup podium: 3RD  YOU   40 PTS");
        } else {
            EXPECT_TRUE(podium.empty());
        }
        ASSERT_FALSE(cab.notices.empty());
        // The line is rebuilt from the notice up to the bracket that opens the first note, so the
        // log must begin with the notice word for word. In the second race both notes are left
        // out.
        EXPECT_EQ(std::string(race.log).rfind("championship: " + cab.notices.back() + " (", 0), 0u)
            << "the notice is the line without its notes";
        EXPECT_EQ(cab.host.race.course_autostart_armed, !race.podium) << "the last race starts nothing";
        EXPECT_EQ(cab.settings_changes, changes + 1);
    }
    // Places are stored counting from 1, with 0 for a race not finished.
    EXPECT_EQ(cab.host.running_cup.places, (std::vector<int32_t>{1, 0, 3}));
    // All three races are done, so there is no next course to offer.
    EXPECT_FALSE(cab.host.cup_next_course());
}

TEST(race_tracking, a_quick_restart_counts_no_race_and_settles_no_opinion)
{
    cabinet cab;
    corvin& b = *cab.board;
    cab.host.running_cup.name = "Arcade Cup";
    cab.host.vexaro.on = true;
    lay_out_race(b, 0, {0, 1, 2, 3});

    frame(cab, kv::scene_grid);
    frame(cab, 19);
    frame(cab, kv::scene_race);
    frame(cab, kv::scene_race);
    ASSERT_TRUE(cab.host.vexaro_race_running);
    // Copied after the race frames, which may already have moved the opinions. What must hold is
    // that the restart itself moves nothing more.
    const kv::vexaro_opinions at_restart = cab.host.vexaro.opinions;
    ASSERT_TRUE(cab.host.quick_restart());
    ASSERT_EQ(b.scene_byte(), kv::scene_grid);
    CaptureStderr();
    // The scene goes from the race back to the grid. Taking that for the end of a race would count
    // a result and settle the opinions, so the checks below look for both.
    frame(cab, kv::scene_grid);
    EXPECT_EQ(GetCapturedStderr().find("VEXARO: the race ended"), std::string::npos);
    EXPECT_EQ(cab.host.running_cup.races, 0);
    EXPECT_TRUE(cab.host.running_cup.places.empty());
    EXPECT_EQ(cab.host.vexaro.opinions, at_restart);
    EXPECT_EQ(cab.settings_changes, 0);

    // The race run to its end counts once and settles the opinions.
    frame(cab, kv::scene_race);
    CaptureStderr();
    frame(cab, kv::scene_finished);
    EXPECT_NE(GetCapturedStderr().find("VEXARO: the race ended"), std::string::npos);
    // Place 0 is stored as 1, and it is the only entry: the race given up by the restart left
    // none.
    EXPECT_EQ(cab.host.running_cup.places, std::vector<int32_t>{1});
}

TEST(race_tracking, opinion_notes)
{
    // The size of a change does not decide alone: +4 from 2 to 6 gives no note, while +2 from 10
    // to 12 does. No change gives none either.
    const struct {
        int32_t before, after;
        const char* note;  // "" none
    } cases[] = {
        {2, 6, ""},
        {10, 12, "AAA: " "%s, +2 (Friendly, 12)"},
        {30, 20, "AAA: " "%s, -10 (Friendly, 20)"},
        {0, -6, "AAA: " "%s, -6 (Neutral, -6)"},
        {5, 5, ""},
    };
    for (const auto& c : cases) {
        std::string expected;
        if (*c.note) {
            char text[128];
            // The %s is filled from the game's own event name, so rewording that name does not
            // break the expected text.
            std::snprintf(text, sizeof text, c.note, kv::vexaro_event_name_for_player(kv::event_clean_pass));
            expected = text;
        }
        EXPECT_EQ(kv::opinion_note("AAA", kv::event_clean_pass, c.before, c.after), expected)
            << c.before << " to " << c.after;
    }
}

TEST(race_tracking, the_opinions_settle_when_a_vexaro_race_ends)
{
    cabinet cab;
    cab.host.vexaro.on = true;
    cab.host.vexaro.opinions[1] = 55;
    // Set by hand, as if a race had been running, so that the first frame in scene 3 is its end.
    // The second frame must not settle anything again.
    cab.host.vexaro_race_running = true;
    cab.host.level2_counters_taken = true;
    CaptureStderr();
    frame(cab, 3);
    frame(cab, 3);
    const std::string log = GetCapturedStderr();
    const std::size_t level2 = log.find("VEXARO level 2: the race ended: 0 calls, 0 late brakes, 0 wide, 0 defends, "
                                        "0 no-lift, 0 room\n");
    const std::size_t settled = log.find("VEXARO: the race ended, the opinions after the move to each temper: ");
    ASSERT_NE(level2, std::string::npos);
    ASSERT_NE(settled, std::string::npos);
    // The level 2 counts have to be logged before the opinions settle.
    EXPECT_LT(level2, settled);
    EXPECT_EQ(log.find("VEXARO: the race ended", settled + 1), std::string::npos) << "once";
    // A quarter of the way back to driver 1's temper of -45.
    EXPECT_LT(cab.host.vexaro.opinions[1], 55);
    // From 55 to -45 is 100, so a quarter of the way lands near 30: below the old opinion and well
    // short of the temper.
    EXPECT_GT(cab.host.vexaro.opinions[1], -45);
    EXPECT_EQ(cab.settings_changes, 1);
}

// With every other car the player's, a car slower than the arcade car slows
// the rivals even with VEXARO off, and the ratio is logged once a race; the
// arcade car changes nothing.
TEST(race_tracking, the_your_car_speed_line_comes_once_a_race_with_vexaro_off)
{
    constexpr uint32_t arcade_top_speed = 0xFD37D2, handling = 0x330000;
    kv_test::program p;
    p.extra_car_table(1, 72);
    // 300 for the arcade car against 250 for the extra car gives 300 / 250 = 1.20, the ratio in
    // the expected line. The extra car's figure is reached through the handling pointer stored in
    // its table entry.
    p.put_float(arcade_top_speed, 300.0f);
    p.put32(p.extra_car(1, 72) + 64, handling);
    p.put_float(handling + 1176, 250.0f);
    cabinet cab(p);
    corvin& b = *cab.board;
    ASSERT_FALSE(cab.host.vexaro.on);
    cab.host.race.other_cars = 2;
    lay_out_race(b, 0, {0, 1, 2, 3});
    auto run_race = [&cab] {
        // Each run goes through the grid first, so it counts as a new race and may log its line
        // again.
        frame(cab, kv::scene_grid);
        for (int f = 0; f < 3; ++f)
            frame(cab, kv::scene_race);
        frame(cab, kv::scene_finished);
    };
    CaptureStderr();
    // Car 1 races twice and gives one line per race despite three race frames in each; car 0, the
    // arcade car, adds none. That makes the two lines expected below.
    for (const int car : {1, 1, 0}) {
        kv_test::state(b).chosen_car = car;
        run_race();
    }
    const std::string log = GetCapturedStderr();
    EXPECT_EQ(lines_with(log, "Other cars: "), strings(2, "Other cars: your car, at 1.20 of the arcade speed"));
    EXPECT_TRUE(lines_with(log, "VEXARO").empty());
}

}  // namespace

namespace {

// Four cars on one spot touch all the time: contacts move the opinions.
TEST(race_tracking, opinion_changes_are_logged_and_noted_as_the_notes_mode_says)
{
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        cabinet cab;
        cab.host.vexaro.on = true;
        cab.host.vexaro.notes = mode;
        lay_out_race(*cab.board, 0, {0, 1, 2, 3});
        frame(cab, kv::scene_grid);
        // Set after the grid frame, so that nothing done on entering the countdown can change it
        // before the race frames.
        cab.host.vexaro_frames = 500;  // well into the program's races: notes are due
        const kv::vexaro_opinions before = cab.host.vexaro.opinions;
        CaptureStderr();
        // 130 frames are just over one 120-frame gap, which leaves room for a second note but not
        // a third.
        for (int f = 0; f < 130; ++f)
            frame(cab, kv::scene_race);
        const std::string log = GetCapturedStderr();
        // The log of opinion changes does not depend on the notes mode; only the notes themselves
        // do.
        EXPECT_FALSE(lines_with(log, "VEXARO: driver ").empty());
        EXPECT_NE(cab.host.vexaro.opinions, before);
        const strings notes = lines_with(log, "VEXARO note: ");
        if (mode == 0) {
            // At most one note in any 120 race frames.
            EXPECT_GE(notes.size(), 1u);
            EXPECT_LE(notes.size(), 2u);
            const std::string& shown = kv_test::state(*cab.board).hud.note;  // cut to the note line
            EXPECT_FALSE(shown.empty());
            // The display may hold a shortened note, so the newest logged note only has to begin
            // with the displayed text.
            EXPECT_EQ(notes.back().rfind("VEXARO note: " + shown, 0), 0u);
        } else {
            // Modes 1 and 2 log no notes, although the opinions moved in them as well.
            EXPECT_TRUE(notes.empty());
        }
    }
}

}  // namespace
