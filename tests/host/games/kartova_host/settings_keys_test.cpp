// The racing host's keys of settings.ini: each key read (bad values with
// their "KV:" line), the lines written back, and the driver names the host
// takes from the game's ranking table.

#include "host_fixture.h"

#include "game/kartova/hooks/gameplay_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

namespace kv = game::kv;
using kv_host_test::cabinet;
using settings = std::map<std::string, std::string>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Ray tracing nobody chose is not written: the board's own switches decide.
const char* const default_lines = "draw_distance = extended\n"
                                  "lod = off\n"
                                  "rival_cars = arcade\n"
                                  "course = ask\n"
                                  "course_direction = ask\n"
                                  "course_weather = ask\n";

// Captures what the host would put into settings.ini without touching a real file, by letting it
// write to a stream in memory.
std::string written(kv::host& h)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    h.write_settings(f);
    // The pointer and size are brought up to date by a flush or close, so the stream must be
    // closed before they are read.
    std::fclose(f);
    std::string out(text, size);
    // The stream's buffer is allocated with malloc and belongs to the caller, also after the
    // close.
    std::free(text);
    return out;
}

// Written lines as the settings file's reader hands them back.
std::map<std::string, std::string> keys_of(const std::string& lines)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        // The first separator splits the line, so a value may hold " = " itself. For "lod = off"
        // it is found at 3, and the value starts at 6. A line without a separator is not expected
        // here.
        const std::size_t eq = line.find(" = ");
        keys[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return keys;
}

// The written lines that a host with every default would not write.
std::vector<std::string> lines_beyond_defaults(kv::host& h)
{
    // Whole lines are compared, not keys: "lod = on" is reported because the defaults hold "lod =
    // off". A default line that is absent is not reported. The result keeps the order in which the
    // host wrote the lines.
    std::set<std::string> defaults;
    std::istringstream d(default_lines);
    for (std::string line; std::getline(d, line);)
        defaults.insert(line);
    std::vector<std::string> out;
    std::istringstream w(written(h));
    for (std::string line; std::getline(w, line);)
        if (!defaults.count(line))
            out.push_back(line);
    return out;
}

// The full text is compared, so an extra key written for an untouched option fails here, as does a
// changed order.
TEST(settings_keys, a_default_file_writes_exactly_the_display_and_course_keys)
{
    kv::host h;
    h.read_settings({});
    EXPECT_EQ(written(h), default_lines);
}

TEST(settings_keys, each_key_read_and_written_back)
{
    // The text comes from the cup's own to_text, so the test need not spell out the format. The
    // line must come back exactly as it went in.
    const std::string cup_text = [] {
        kv::cup c;
        c.name = "Velmor Cup";
        c.races = 1;
        c.places = {2};
        c.points[0] = 18;
        return c.to_text();
    }();
    // An empty list of lines can mean a default or a refused value; the message tells some of them
    // apart. A race_laps of 7 is dropped silently, while an arcade_coins of 27 is dropped with a
    // line on standard error. Out-of-range car counts are clamped instead: 50 becomes 40, and 2
    // becomes 16, the default, which is not written.
    const struct {
        const char* why;
        settings keys;
        std::vector<std::string> lines;  // written beyond the defaults
        const char* message;             // on standard error
    } cases[] = {
        {"race_laps 7 is no choice", {{"race_laps", "7"}}, {}, ""},
        {"race_laps 20", {{"race_laps", "20"}}, {"race_laps = 20"}, ""},
        {"race_laps -3", {{"race_laps", "-3"}}, {}, ""},
        {"cars_in_race 50 held to 40", {{"cars_in_race", "50"}}, {"cars_in_race = 40"}, ""},
        {"cars_in_race 2 raised to 16", {{"cars_in_race", "2"}}, {}, ""},
        {"cars_in_race without digits", {{"cars_in_race", "many"}}, {}, ""},
        {"time trial", {{"cars_in_race", "time_trial"}}, {"cars_in_race = time_trial"}, ""},
        {"arcade_coins 27", {{"arcade_coins", "27"}}, {}, "KV: invalid arcade_coins '27'; expected 0 through 26\n"},
        {"arcade_coins -5", {{"arcade_coins", "-5"}}, {}, "KV: invalid arcade_coins '-5'; expected 0 through 26\n"},
        {"arcade_coins 12x", {{"arcade_coins", "12x"}}, {}, "KV: invalid arcade_coins '12x'; expected 0 through 26\n"},
        {"arcade_coins lone minus", {{"arcade_coins", "-"}}, {}, "KV: invalid arcade_coins '-'; expected 0 through 26\n"},
        {"arcade_coins huge", {{"arcade_coins", "99999999999999999999"}}, {},
         "KV: invalid arcade_coins '99999999999999999999'; expected 0 through 26\n"},
        {"arcade_coins -0", {{"arcade_coins", "-0"}}, {"arcade_coins = 0"}, ""},
        {"arcade_coins 26", {{"arcade_coins", "26"}}, {"arcade_coins = 26"}, ""},
        {"legacy reflections at half",
         {{"raytrace_reflections", "on"}, {"reflection_resolution", "half"}}, {"raytracing = half"}, ""},
        {"legacy shadows off at half", {{"raytrace_shadows", "off"}, {"shadow_resolution", "half"}},
         {"raytracing = off"}, ""},
        {"legacy resolution alone keeps it unchosen", {{"shadow_resolution", "half"}}, {}, ""},
        {"legacy bad switch counts as absent", {{"raytrace_shadows", "yes"}}, {},
         "KV: invalid raytrace_shadows 'yes'; expected on or off\n"},
        {"legacy bad resolution counts as full", {{"raytrace_shadows", "on"}, {"shadow_resolution", "quarter"}},
         {"raytracing = full"}, "KV: invalid shadow_resolution 'quarter'; expected half or full\n"},
        {"raytracing wins over legacy keys", {{"raytracing", "off"}, {"raytrace_shadows", "on"}},
         {"raytracing = off"}, ""},
        {"raytracing bad", {{"raytracing", "on"}}, {}, "KV: invalid raytracing 'on'; expected off, half or full\n"},
        {"lod bad", {{"lod", "high"}}, {}, "KV: invalid lod 'high'; expected on or off\n"},
        {"rival_cars bad", {{"rival_cars", "all"}}, {}, "KV: invalid rival_cars 'all'; expected arcade or player\n"},
        {"draw_distance bad", {{"draw_distance", "far"}}, {},
         "KV: invalid draw_distance 'far'; expected arcade or extended\n"},
        {"picture keys", {{"draw_distance", "arcade"}, {"lod", "on"}, {"rival_cars", "player"}},
         {"draw_distance = arcade", "lod = on", "rival_cars = player"}, ""},
        {"driver names between commas and blanks", {{"driver_names", "ACE, ,BOB,,CAT"}},
         {"driver_names = ACE,BOB,CAT"}, ""},
        {"course keys", {{"course", "TIDESPAN"}, {"course_direction", "reverse"}, {"course_weather", "dry"}},
         {"course = TIDESPAN", "course_direction = reverse", "course_weather = dry"}, ""},
        {"course keys that ask", {{"course", "ask"}, {"course_direction", "sideways"}, {"course_weather", "snow"}}, {}, ""},
        {"autostart is for this run only", {{"course_autostart", "1"}}, {}, ""},
        {"car options",
         {{"car", "TRUCK"}, {"other_cars", "yours"}, {"transmission", "manual"}, {"race_clock", "off"},
          {"race_standings", "off"}},
         {"car = TRUCK", "other_cars = yours", "transmission = manual", "race_clock = off", "race_standings = off"},
         ""},
        {"unknown option words are the defaults",
         {{"other_cars", "some"}, {"transmission", "auto"}, {"race_clock", "fast"}, {"race_standings", "no"}}, {}, ""},
        {"championship", {{"championship", cup_text}}, {"championship = " + cup_text}, ""},
        {"vexaro",
         {{"vexaro", "on"}, {"vexaro_notes", "marks"}, {"vexaro_level", "1"}, {"vexaro_defend", "off"},
          {"vexaro_give_room", "off"}},
         {"vexaro = on", "vexaro_notes = marks", "vexaro_level = 1", "vexaro_defend = off", "vexaro_give_room = off"},
         ""},
        {"vexaro opinions", {{"vexaro_opinions", "5,0,0,0,0,0,0,0,0,0,0,0,0,0,-7"}},
         {"vexaro_opinions = 5,0,0,0,0,0,0,0,0,0,0,0,0,0,-7"}, ""},
        {"vexaro opinions of all zero", {{"vexaro_opinions", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}}, {}, ""},
        {"keys of other rooms are ignored", {{"fps", "60"}, {"p1_pad", "auto"}}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh host for each row, so no value or kept line carries over from the row before.
        kv::host h;
        // Capturing starts just before the read and ends right after it. Only one capture of
        // standard error may be open at a time, so each start needs its matching
        // GetCapturedStderr.
        CaptureStderr();
        h.read_settings(c.keys);
        EXPECT_EQ(GetCapturedStderr(), c.message);
        EXPECT_EQ(lines_beyond_defaults(h), c.lines);
    }
}

// Sets a value in nearly every group of options, so that the order of the whole file is fixed by
// one comparison.
TEST(settings_keys, every_line_in_its_order)
{
    kv::host h;
    // The braces fill the members in their declared order, so a member added or moved changes the
    // meaning of this line. The expected text shows the result: arcade distance, lod on, player's
    // paint, full ray tracing.
    h.quality = {false, true, true, true, true, false};
    h.arcade_coins = 4;
    h.race.course = "HILLKEEP";
    // 0 is "normal" and a real choice, not an unset value; unset is written as "ask".
    h.race.course_direction = 0;
    h.race.course_weather = 1;
    // This flag is what makes the host write the line. Reading course_autostart does not set it,
    // as the row about this run only shows.
    h.race.course_autostart_stored = true;
    h.race.car = "TRUCK";
    // 1 is written as "mixed", a word of its own beside the "yours" used in the rows above.
    h.race.other_cars = 1;
    h.race.cars_in_race = 24;
    h.race.manual = true;
    // 1 stands for "arcade", the third state of the clock beside its default and "off".
    h.race.race_clock = 1;
    h.race.race_laps = 8;
    h.race.race_standings = false;
    h.race.driver_names = {"ACE", "BOB"};
    // A name is enough for the running cup to be written; with an empty name its line is left out.
    h.running_cup.name = "Arcade Cup";
    // Saved cups count from 0 in the array but from 1 in the file, so index 2 becomes
    // championship_save_3.
    h.saved_cups[2].name = "Ombra Cup";
    h.saved_cups[2].car = "TRUCK";
    h.vexaro.on = true;
    h.vexaro.notes = 2;
    // Index 0 is not written: the line has fifteen numbers, for indexes 1 to 15. Index 3 therefore
    // shows up as the third number, "0,0,9,...".
    h.vexaro.opinions[3] = 9;
    h.vexaro.level = 1;
    // These four are on by default and a default is not written, so they are switched off to make
    // their lines appear.
    h.vexaro.mistakes = h.vexaro.defend = h.vexaro.attack = h.vexaro.give_room = false;
    // The text is compared as a whole, so the order of the lines is checked along with their
    // values.
    EXPECT_EQ(written(h), "draw_distance = arcade\n"
                          "lod = on\n"
                          "rival_cars = player\n"
                          "raytracing = full\n"
                          "arcade_coins = 4\n"
                          "course = HILLKEEP\n"
                          "course_direction = normal\n"
                          "course_weather = rain\n"
                          "course_autostart = 1\n"
                          "car = TRUCK\n"
                          "other_cars = mixed\n"
                          "cars_in_race = 24\n"
                          "transmission = manual\n"
                          "race_clock = arcade\n"
                          "race_laps = 8\n"
                          "race_standings = off\n"
                          "driver_names = ACE,BOB\n"
                          "championship = " + h.running_cup.to_text() + "\n"
                          "championship_save_3 = " + h.saved_cups[2].to_saved_text() + "\n"
                          "vexaro = on\n"
                          "vexaro_notes = off\n"
                          "vexaro_opinions = 0,0,9,0,0,0,0,0,0,0,0,0,0,0,0\n"
                          "vexaro_level = 1\n"
                          "vexaro_mistakes = off\n"
                          "vexaro_defend = off\n"
                          "vexaro_attack = off\n"
                          "vexaro_give_room = off\n");

    // What was written reads back to the same lines.
    kv::host again;
    again.race.course_autostart_stored = true;  // read, the line only arms this run
    // The round trip goes through a map, which loses the order of the lines. The same text can
    // come out again only because the host writes in its own fixed order.
    again.read_settings(keys_of(written(h)));
    EXPECT_EQ(written(again), written(h));
}

// A championship, saved cup or opinions line that cannot be read is the player's data, so it is
// reported and carried through saves instead of being lost. Other bad values, such as those of
// lod, simply give way to the default.
TEST(settings_keys, a_line_that_cannot_be_read_is_said_and_written_back_unchanged)
{
    const std::string good_cup = [] {
        kv::cup c;
        c.name = "Velmor Cup";
        c.races = 1;
        c.places = {2};
        return c.to_text();
    }();
    // One damaged field each: a place list that is not numbers, a seed of
    // 0, an opinion of 101.
    const settings damaged = {
        {"championship", "Arcade Cup|1|0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0|0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0|x"},
        {"championship_save_2", good_cup + "|0;1,2;TRUCK"},
        {"vexaro_opinions", "5,0,0,0,0,0,0,0,0,0,0,0,0,0,101"},
    };
    kv::host h;
    CaptureStderr();
    h.read_settings(damaged);
    std::string said;
    // The map is walked in key order: championship, championship_save_2, vexaro_opinions. The
    // host's messages are expected in that same order.
    for (const auto& [key, value] : damaged)
        said += "KV: invalid " + key + " '" + value + "'; the line is kept as it is\n";
    EXPECT_EQ(GetCapturedStderr(), said);
    // Nothing is taken from a line that fails. The opinions start with a valid 5, yet the whole
    // set must stay at its defaults because of the 101 at the end.
    EXPECT_TRUE(h.running_cup.name.empty());
    // championship_save_2 belongs to index 1, as the file counts the saves from 1.
    EXPECT_TRUE(h.saved_cups[1].name.empty());
    EXPECT_EQ(h.vexaro.opinions, kv::vexaro_opinions{});
    const std::vector<std::string> kept = {"championship = " + damaged.at("championship"),
                                           "championship_save_2 = " + damaged.at("championship_save_2"),
                                           "vexaro_opinions = " + damaged.at("vexaro_opinions")};
    EXPECT_EQ(lines_beyond_defaults(h), kept) << "each in its place";
    // Writing must not use up the kept text; otherwise the second save would lose the line.
    EXPECT_EQ(lines_beyond_defaults(h), kept) << "and at every save";

    // A value of the host's own takes the key's place for good; a line that
    // reads replaces the kept one.
    h.running_cup = kv::cup::from_text(good_cup);
    // Index 1 is the first number of the line, so the expected text begins with 7.
    h.vexaro.opinions[1] = 7;
    // The second save has got no value of its own, so its damaged text is still written, between
    // the two lines that were replaced.
    EXPECT_EQ(lines_beyond_defaults(h),
              (std::vector<std::string>{"championship = " + good_cup, kept[1],
                                        "vexaro_opinions = 7,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}));
    // Emptying the cup and the opinions again must not bring the damaged lines back: once
    // replaced, they are forgotten.
    h.running_cup = {};
    h.vexaro.opinions = {};
    // This line is readable, so it takes the place of the kept one. It is also the sole line
    // expected, which shows that the other two are gone.
    h.read_settings({{"championship_save_2", good_cup + ";;TRUCK"}});
    EXPECT_EQ(lines_beyond_defaults(h), (std::vector<std::string>{"championship_save_2 = " + good_cup + ";;TRUCK"}));
}

TEST(settings_keys, what_the_board_draws_unchosen_is_not_saved_as_a_choice)
{
    // The board draws shadows for its own reasons (a one-off CV_RT_SHADOWS,
    // say) while settings.ini holds no ray-tracing choice.
    cabinet cab({}, false);
    // Set on the board directly and before start, so the switch does not come from the host's
    // settings.
    cab.board->rt_host_shadows = true;
    cab.host.start(&cab.context);
    EXPECT_EQ(cab.board->rt_host_shadows, true);
    EXPECT_FALSE(cab.board->rt_host_reflections.has_value()) << "start leaves the board's switches alone";
    // Row 3 of the menu is ray tracing. It shows the board's actual state, so what the menu
    // displays must not be taken as proof of a choice.
    EXPECT_EQ(cab.host.display_quality_menu_items()[3].value(), "Full") << "the row shows what is drawn";
    // Saving the displayed "Full" would turn a one-off switch into a lasting setting.
    EXPECT_EQ(written(cab.host), default_lines);
    // The settings handed over by the menu must leave the key out as well, or the choice would be
    // stored by that way instead.
    EXPECT_EQ(cab.host.display_quality_settings().count("raytracing"), 0u);

    // The next run reads what was written: still no choice, and its board
    // keeps its own switches.
    cabinet next({}, false);
    // An optional holding false, not an empty one. It has to come through start still holding
    // false, so a start that clears the switches would be caught.
    next.board->rt_host_reflections = false;
    next.host.read_settings(keys_of(written(cab.host)));
    next.host.start(&next.context);
    EXPECT_FALSE(next.host.quality.raytracing_chosen);
    // The first cabinet's shadows must not have travelled through the written settings to this
    // board.
    EXPECT_FALSE(next.board->rt_host_shadows.has_value());
    EXPECT_EQ(next.board->rt_host_reflections, false);
    EXPECT_EQ(written(next.host), default_lines);
}

// The cabinet has already started, so no later start will hand these values over. The read itself
// must pass them to the board.
TEST(settings_keys, read_after_start_reaches_the_board_at_once)
{
    cabinet cab;
    cab.host.read_settings({{"lod", "on"}, {"rival_cars", "player"}, {"draw_distance", "arcade"}, {"raytracing", "full"}});
    const kv::gameplay_state& s = kv_test::state(*cab.board);
    EXPECT_EQ(s.arcade_lod, 1);
    EXPECT_EQ(s.rival_paint, 1);
    EXPECT_EQ(s.extended_draw_distance, 0);
    EXPECT_EQ(cab.board->rt_host_shadows, true);
    EXPECT_EQ(cab.board->rt_host_reflections, true);
    // "full" turns the effects on but leaves the half-resolution flag off.
    EXPECT_FALSE(cab.board->rt_half_shadows);
}

// The settings hold names and words, while the request to the game holds numbers. They are brought
// into line by the read, without another start.
TEST(settings_keys, the_course_request_follows_the_course_keys)
{
    cabinet cab;
    cab.host.read_settings({{"course", "HILLKEEP"}, {"course_direction", "reverse"}, {"course_weather", "rain"}});
    EXPECT_EQ(cab.host.course_request.wanted_course, 2);
    EXPECT_EQ(cab.host.course_request.direction, 1);
    EXPECT_EQ(cab.host.course_request.weather, 1);
    cab.host.read_settings({{"course", "FROSTHOLM"}});  // a course of another set
    // A name that is not among the cabinet's courses gives -1. The earlier 2 must not linger, or
    // the game would be sent to a course nobody asked for.
    EXPECT_EQ(cab.host.course_request.wanted_course, -1);
}

// The game's ranking table: table 0, entry e at byte 57,364 + 24 e of the
// RAM at 0x400000.
void put_ranking_names(corvin& b, int count)
{
    // Makes names that differ from each other: entry 0 is "AA0", entry 14 is "AB4" at byte 57,364
    // + 336 = 57,700. Three bytes of each 24-byte entry are written and the rest stays as it was.
    for (int e = 0; e < count; ++e) {
        uint8_t* entry = b.ram_a.data() + 57364 + 24 * e;
        entry[0] = 'A';
        entry[1] = uint8_t('A' + e / 10);
        entry[2] = uint8_t('0' + e % 10);
    }
}

// The host looks at the ranking table once every 600 frames and tops its list of driver names up
// to 39.
TEST(settings_keys, driver_names_come_from_the_filled_ranking_table)
{
    // Each refused row breaks one condition. Frame 1201 is no multiple of 600; frame 0 is one but
    // comes too early; 14 names leave the table one short of the 15 needed; and a list of 39 is
    // already full.
    const struct {
        const char* why;
        uint64_t frame;
        int ranking_names;
        std::size_t names_before;
        bool filled;
    } cases[] = {
        {"every ten seconds", 1200, 15, 0, true},
        {"not between", 1201, 15, 0, false},
        {"not before frame 600", 0, 15, 0, false},
        {"the table not filled yet", 600, 14, 0, false},
        {"already 39 names", 600, 15, 39, false},
        {"38 names are not enough", 600, 15, 38, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        cabinet cab;
        put_ranking_names(*cab.board, c.ranking_names);
        cab.board->frame_count = c.frame;
        // The names kept before are all alike, so the row depends on their count and not on their
        // being different.
        cab.host.race.driver_names.assign(c.names_before, "ZZZ");
        CaptureStderr();
        cab.host.before_machine_frame();
        const std::string err = GetCapturedStderr();
        // New names are reported as a change of settings exactly once, so that they get saved; a
        // frame without new names must not cause a save.
        EXPECT_EQ(cab.settings_changes, c.filled ? 1 : 0);
        if (!c.filled) {
            EXPECT_EQ(cab.host.race.driver_names.size(), c.names_before);
            continue;
        }
        // The total is 39 whatever was there before: an empty list gains 39 names, one of 38 gains
        // a single name. The size is asserted because the next line reads at names_before.
        ASSERT_EQ(cab.host.race.driver_names.size(), 39u);
        EXPECT_EQ(cab.host.race.driver_names[c.names_before], "AA0") << "after the names already kept";
        // Searching backwards from position 0 can match at the very start alone, so this checks
        // how the message begins.
        EXPECT_EQ(err.rfind("driver names: ", 0), 0u) << err;
        EXPECT_NE(err.find(" (kept in settings.ini)\n"), std::string::npos) << err;
    }
}

}  // namespace
