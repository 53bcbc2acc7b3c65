// The environment's readings that take a value format: the recording
// switches, the window size, the 3D choice, the menu keys.

#include "host/system/environment/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

// One case for the recording switches: the variables that are set, the verdict, the whole message
// text and the request. For a refused case only the requested flag of the wanted request is
// compared, so its other fields may stay at their defaults.
struct record_row {
    const char* name;
    std::map<std::string, std::string> env;
    bool ok;
    const char* messages;
    env::record_request want;
};

class record_table : public ::testing::TestWithParam<record_row> {};

// Runs once for each row. The request and the message text start fresh each time, so nothing
// carries over from one row to the next.
TEST_P(record_table, switches)
{
    const record_row& r = GetParam();
    env::record_request got;
    std::string messages;
    EXPECT_EQ(env::record_switches(fixed_environment(r.env), got, messages), r.ok);
    EXPECT_EQ(messages, r.messages);
    EXPECT_EQ(got.requested, r.want.requested);
    // Folder, range and rate are compared only for an accepted request; a refused row makes no
    // statement about what they hold.
    if (r.ok) {
        EXPECT_EQ(got.folder, r.want.folder);
        EXPECT_EQ(got.first_frame, r.want.first_frame);
        EXPECT_EQ(got.last_frame, r.want.last_frame);
        EXPECT_EQ(got.frames_per_second, r.want.frames_per_second);
    }
}

// The defaults are what the reader gives when nothing is set: no folder, frames from 0 to
// INT64_MAX, 60 frames per second. A row therefore spells out only what its variables change.
env::record_request req(bool requested, const char* folder = "", uint64_t from = 0, uint64_t to = INT64_MAX,
                        int fps = 60)
{
    return {requested, folder, from, to, fps};
}

// The closing line for a bad folder or range. Rows that expect another line before it repeat the
// text, because only string literals join by standing side by side, not a named array.
const char expected[] = "record: expected CV_RECORD=directory and a nonnegative frame range with TO >= FROM\n";

// The rate is read even without CV_RECORD. A readable number is clamped to 1 to 240, so 1000
// becomes 240 and -5 becomes 1, but text or a number too large to read is refused with its own
// line and no closing one. A bad bound gets its own line and then the closing line once, even when
// both bounds are bad. Equal bounds are a valid range of one frame; 9223372036854775808 is one
// past INT64_MAX and is refused.
const record_row record_rows[] = {
    {"unset", {}, true, "", req(false)},
    {"folder_whole_range", {{"CV_RECORD", "out"}}, true, "", req(true, "out")},
    {"range_and_rate", {{"CV_RECORD", "out"}, {"CV_RECORD_FROM", "10"}, {"CV_RECORD_TO", "10"}, {"CV_RECORD_HZ", "30"}},
     true, "", req(true, "out", 10, 10, 30)},
    {"rate_clamped_high", {{"CV_RECORD_HZ", "1000"}}, true, "", req(false, "", 0, INT64_MAX, 240)},
    {"rate_clamped_low", {{"CV_RECORD_HZ", "-5"}}, true, "", req(false, "", 0, INT64_MAX, 1)},
    {"rate_text_refused_without_record", {{"CV_RECORD_HZ", "abc"}}, false,
     "record: invalid CV_RECORD_HZ value 'abc'\n", req(false)},
    {"rate_overflow_refused", {{"CV_RECORD_HZ", "99999999999999999999"}}, false,
     "record: invalid CV_RECORD_HZ value '99999999999999999999'\n", req(false)},
    {"empty_folder", {{"CV_RECORD", ""}}, false, expected, req(true)},
    {"to_below_from", {{"CV_RECORD", "o"}, {"CV_RECORD_FROM", "5"}, {"CV_RECORD_TO", "4"}}, false, expected, req(true)},
    {"negative_from", {{"CV_RECORD", "o"}, {"CV_RECORD_FROM", "-1"}}, false,
     "record: invalid CV_RECORD_FROM value '-1'\n"
     "record: expected CV_RECORD=directory and a nonnegative frame range with TO >= FROM\n",
     req(true)},
    {"signed_and_padded_bounds", {{"CV_RECORD", "o"}, {"CV_RECORD_FROM", "+5"}, {"CV_RECORD_TO", "  7"}}, true, "",
     req(true, "o", 5, 7)},
    {"bound_with_text_after", {{"CV_RECORD", "o"}, {"CV_RECORD_FROM", "5x"}}, false,
     "record: invalid CV_RECORD_FROM value '5x'\n"
     "record: expected CV_RECORD=directory and a nonnegative frame range with TO >= FROM\n",
     req(true)},
    {"empty_bound", {{"CV_RECORD", "o"}, {"CV_RECORD_TO", ""}}, false,
     "record: invalid CV_RECORD_TO value ''\n"
     "record: expected CV_RECORD=directory and a nonnegative frame range with TO >= FROM\n",
     req(true)},
    {"bound_beyond_signed_64_bits", {{"CV_RECORD", "o"}, {"CV_RECORD_TO", "9223372036854775808"}}, false,
     "record: invalid CV_RECORD_TO value '9223372036854775808'\n"
     "record: expected CV_RECORD=directory and a nonnegative frame range with TO >= FROM\n",
     req(true)},
    {"both_bounds_bad", {{"CV_RECORD", "o"}, {"CV_RECORD_FROM", "x"}, {"CV_RECORD_TO", "1e3"}}, false,
     "record: invalid CV_RECORD_FROM value 'x'\nrecord: invalid CV_RECORD_TO value '1e3'\n"
     "record: expected CV_RECORD=directory and a nonnegative frame range with TO >= FROM\n",
     req(true)},
};

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(cases, record_table, ::testing::ValuesIn(record_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty CV_GAME counts as unset here, unlike the switches that go by presence alone.
TEST(environment, game_choice_is_kartova_unless_named)
{
    EXPECT_EQ(env::game_choice(fixed_environment()), "kv");
    EXPECT_EQ(env::game_choice(fixed_environment({{"CV_GAME", ""}})), "kv");
    EXPECT_EQ(env::game_choice(fixed_environment({{"CV_GAME", "bk"}})), "bk");
}

TEST(environment, window_size_takes_both_numbers_or_the_width_alone)
{
    const auto size = [](const char* text) { return env::window_size(fixed_environment({{"CV_WINDOW", text}})); };
    // Asserted rather than expected, because the lines below reach through the result and must not
    // run when it is empty.
    ASSERT_TRUE(size("800x600"));
    EXPECT_EQ(size("800x600")->width, 800);
    EXPECT_EQ(size("800x600")->height, 600);
    ASSERT_TRUE(size("800"));
    EXPECT_EQ(size("800")->width, 800);
    EXPECT_EQ(size("800")->height, 0);  // the default's, fitted to the display
    EXPECT_FALSE(size("800x"));
    EXPECT_FALSE(size("x600"));
    EXPECT_FALSE(env::window_size(fixed_environment()));
}

// The words are matched by exact case: "GPU" is not "gpu" and falls to 2, the automatic choice. An
// unset variable is told apart from all three words.
TEST(environment, renderer_3d_choice)
{
    EXPECT_EQ(env::renderer_3d_choice(fixed_environment({{"CV_3D", "cpu"}})), 0);
    EXPECT_EQ(env::renderer_3d_choice(fixed_environment({{"CV_3D", "gpu"}})), 1);
    EXPECT_EQ(env::renderer_3d_choice(fixed_environment({{"CV_3D", "GPU"}})), 2);
    EXPECT_FALSE(env::renderer_3d_choice(fixed_environment()));
}

// The empty word between two commas is dropped, and an empty value gives an empty list rather than
// a list with one empty word.
TEST(environment, menu_keys_skip_empty_words)
{
    EXPECT_EQ(env::menu_keys_list(fixed_environment({{"CV_MENU_KEYS", "down,,enter"}})),
              (std::vector<std::string>{"down", "enter"}));
    EXPECT_TRUE(env::menu_keys_list(fixed_environment({{"CV_MENU_KEYS", ""}})).empty());
}

TEST(environment, presence_counts_also_when_empty)
{
    // CV_HIDDEN is set to an empty string on purpose: being there is enough. The count of passes
    // does need its value, and -1 stands for no limit given.
    const fixed_environment env({{"CV_HIDDEN", ""}, {"CV_QUIT_AFTER", "12"}});
    EXPECT_TRUE(env::hidden(env));
    EXPECT_FALSE(env::perf(env));
    EXPECT_EQ(env::quit_after_passes(env), 12);
    EXPECT_EQ(env::quit_after_passes(fixed_environment()), -1);
}

}  // namespace

namespace {

// Runs the check on just the given variables and returns its message text. The text starts empty
// on each call, so comparing it whole also catches an extra line. The verdict comes back through
// ok, which a caller may read only after the call.
std::string check(const std::map<std::string, std::string>& values, bool& ok)
{
    std::string messages;
    ok = env::check_values(fixed_environment(values), messages);
    return messages;
}

// Each variable's form: values its reader takes pass, and values it would
// take silently as something else (a number that is no number, a range cut
// short) are refused with the variable's own line.
TEST(environment, check_values_passes_good_forms_and_names_each_bad_one)
{
    // Accepted spellings for each variable, among them a leading plus, an exponent, a hexadecimal
    // number with or without 0x, and a range whose last address carries no prefix.
    const std::pair<const char*, std::vector<std::string>> good[] = {
        {"CV_QUIT_AFTER", {"0", "100", "+7"}},
        {"CV_HZ", {"120", "59.94", "1e2"}},
        {"CV_STEP_HZ", {"0", "30.5"}},
        {"CV_WINDOW", {"800x600", "800"}},
        {"CV_TEST_LOAD", {"0.5:2", "1:0"}},
        {"CV_GPU3D_CHECK", {"-3", "2"}},
        {"CV_TILE_SKIP", {"ff", "0x1F"}},
        {"CV_WATCHW", {"500000", "500000-5000ff"}},
        {"CV_PICK", {"10,20,300"}},
        {"BK_DUMP_FIGHTER", {"0", "120", "120:/tmp/fighter.txt"}},
        {"CV_MENU_KEYS", {"down,,enter,p,Left Shift,escape,F12"}},  // short names and SDL's, any case
    };
    for (const auto& [name, values] : good)
        for (const std::string& value : values) {
            // Starts at the opposite of the wanted verdict, so a check that left it alone would
            // fail the test.
            bool ok = false;
            EXPECT_EQ(check({{name, value}}, ok), "") << name << "=" << value;
            EXPECT_TRUE(ok) << name << "=" << value;
        }

    // The variables are set together in one environment for each row, and the message must match
    // to the last newline. Near misses matter most here: a trailing blank, a missing second
    // number, a bare 0x, and a number too large to hold are each refused, not cut short or read as
    // 0.
    const std::pair<std::map<std::string, std::string>, std::string> bad[] = {
        {{{"CV_QUIT_AFTER", "abc"}}, "CV_QUIT_AFTER: \"abc\" is not a whole number from 0 up\n"},
        {{{"CV_QUIT_AFTER", "10 "}}, "CV_QUIT_AFTER: \"10 \" is not a whole number from 0 up\n"},
        {{{"CV_QUIT_AFTER", "99999999999999999999"}},
         "CV_QUIT_AFTER: \"99999999999999999999\" is not a whole number from 0 up\n"},
        {{{"CV_HZ", "inf"}}, "CV_HZ: \"inf\" is not a number above 0\n"},
        {{{"CV_WINDOW", "800x"}},
         "CV_WINDOW: \"800x\" is not <width>x<height> or <width> alone, each a whole number from 1 to 2147483647\n"},
        {{{"CV_TEST_LOAD", "0.5"}}, "CV_TEST_LOAD: \"0.5\" is not <load>:<delay>, both numbers from 0 up\n"},
        {{{"CV_TILE_SKIP", "0x"}}, "CV_TILE_SKIP: \"0x\" is not a hexadecimal number\n"},
        {{{"CV_WATCHW", "500000-"}}, "CV_WATCHW: \"500000-\" is not a hexadecimal address, or a range <first>-<last>\n"},
        {{{"CV_PICK", "10,20"}}, "CV_PICK: \"10,20\" is not <x>,<y>,<frame>, three whole numbers\n"},
        {{{"KV_PILOT_GAIN", "fast"}}, "KV_PILOT_GAIN: \"fast\" is not a number\n"},
        {{{"BK_DUMP_FIGHTER", ":out.txt"}},
         "BK_DUMP_FIGHTER: \":out.txt\" is not <frame> or <frame>:<file>, the frame a whole number from 0 up\n"},
        // Its reader takes the digits only: a sign would be frame 0.
        {{{"BK_DUMP_FIGHTER", "+5"}},
         "BK_DUMP_FIGHTER: \"+5\" is not <frame> or <frame>:<file>, the frame a whole number from 0 up\n"},
        // Every bad value has its line, in the table's order.
        {{{"CV_SHOT_AT", "x"}, {"CV_QUIT_AFTER", "y"}},
         "CV_QUIT_AFTER: \"y\" is not a whole number from 0 up\nCV_SHOT_AT: \"x\" is not a whole number from 0 up\n"},
    };
    for (const auto& [values, message] : bad) {
        bool ok = true;
        EXPECT_EQ(check(values, ok), message);
        EXPECT_FALSE(ok) << message;
    }
}

// Every checked variable whose line names a range takes exactly that range:
// both ends are taken, the whole number (or a little more) past each end is
// refused, and a range open upwards takes a number far beyond an int. Each
// probe puts the number where "#" stands; the range is read from the line
// the check gives for a value that is no number.
TEST(environment, each_check_takes_exactly_the_range_its_line_names)
{
    // A variable with two numbers has a probe for each, with the other number held at a good
    // value, so a refusal can only come from the probed one. CV_WINDOW has a third probe for the
    // width alone.
    const std::pair<const char*, const char*> probes[] = {
        {"CV_QUIT_AFTER", "#"},      {"CV_SHOT_AT", "#"},          {"CV_HZ", "#"},
        {"CV_STEP_HZ", "#"},         {"CV_WINDOW", "#x600"},       {"CV_WINDOW", "800x#"},
        {"CV_WINDOW", "#"},          {"CV_TEST_LOAD", "#:1"},      {"CV_TEST_LOAD", "1:#"},
        {"GPU3D_REPEAT", "#"},       {"CV_GPU3D_CHECK", "#"},      {"CV_GPU_CHECK", "#"},
        {"CV_GPU_MAX", "#"},         {"KV_COCKPIT_HIDE", "#"},     {"KV_TEST_CAMERA_PRESSES", "#"},
        {"KV_PILOT_STEP_ASIDE", "#"}, {"KV_PILOT_AHEAD", "#"},     {"KV_PILOT_UNSTICK", "#"},
        {"KV_PILOT_LIFT", "#"},      {"KV_PILOT_VIA_LAP", "#"},    {"KV_PILOT_BY_DISTANCE", "#"},
        {"BK_SEED", "#"},            {"BK_BUILD_DELAY", "#"},      {"BK_OUTFIT_THEME", "#"},
        {"BK_DUMP_FIGHTER", "#"},    {"BK_DUMP_FIGHTER", "#:f.txt"},
    };
    // Group 1 is set for whole numbers, 3 is the lower end, 4 is "up" or the "to" part, 5 the
    // upper end, and 6 a bound that is itself excluded. "a whole number from 1 to 2147483647"
    // gives 3 = 1 and 5 = 2147483647; "a number above 0" sets only 6 = 0 besides the enclosing
    // group 2. Rewording a message means changing this pattern too.
    const std::regex range(R"((whole )?numbers? (from (-?[0-9.]+) (up|to (-?[0-9]+))|above (-?[0-9.]+)))");
    for (const auto& [name, pattern] : probes) {
        // Works on its own copy of the pattern, so each call starts with the mark in place. A
        // pattern must hold a "#": without one, find gives npos and replace throws.
        const auto with = [pattern = std::string(pattern)](const std::string& number) {
            std::string text = pattern;
            return text.replace(text.find('#'), 1, number);
        };
        // Keeps only the verdict; the message is of no interest once the range has been read from
        // it.
        const auto takes = [&](const std::string& number) {
            bool ok = false;
            check({{name, with(number)}}, ok);
            return ok;
        };
        bool ok = true;
        // "x" is no number for any probe, so the check must refuse it and name the range in its
        // line.
        const std::string line = check({{name, with("x")}}, ok);
        ASSERT_FALSE(ok) << name;
        std::smatch m;
        // Stops here when no range is found, since the groups read below would be empty and
        // converting them would throw.
        ASSERT_TRUE(std::regex_search(line, m, range)) << "no range in " << line;
        // Adds the message line to each failure below, which otherwise would not show which
        // variable was being probed.
        SCOPED_TRACE(line);
        const bool whole = m[1].matched;
        // The bound itself is refused and anything over it taken: for "above 0", "0" fails while
        // "0.500000" and "1e12" pass.
        if (m[6].matched) {  // above a bound
            const double low = std::stod(m[6].str());
            EXPECT_FALSE(takes(m[6].str()));
            EXPECT_TRUE(takes(std::to_string(low + 0.5)));
            EXPECT_TRUE(takes("1e12"));
            continue;
        }
        // Kept as text so that the lower end is tried exactly as the message writes it.
        const std::string low = m[3].str();
        EXPECT_TRUE(takes(low));
        // The step past the end follows the kind of number: a whole range from 1 is tried with 0,
        // a fractional one from 0 with -0.500000. A fraction in a whole range could be refused for
        // its form and would prove nothing about the end.
        if (whole) {
            EXPECT_FALSE(takes(std::to_string(std::stoll(low) - 1)));
        } else {
            EXPECT_FALSE(takes(std::to_string(std::stod(low) - 0.5)));
        }
        if (m[4].str() == "up") {
            // 4000000000000000000 is far over an int yet still fits in signed 64 bits, so it tests
            // the open end and not the limit of the type.
            EXPECT_TRUE(takes(whole ? "4000000000000000000" : "1e12"));
        } else {
            EXPECT_TRUE(takes(m[5].str()));
            // The sum is made in long long, so the step past 2147483647 gives 2147483648 and does
            // not overflow.
            EXPECT_FALSE(takes(std::to_string(std::stoll(m[5].str()) + 1)));
        }
    }
}

// Values the program gives a meaning to pass the check: a switch that is
// on only for "1" is off for anything else, a thread count that is no
// number is 0, via points are read in pairs while they last, a debug switch
// is on whatever its value, any CV_3D word but cpu and gpu is automatic,
// and a width alone is a window size. A menu key that names none is told
// and skipped, not refused.
TEST(environment, values_with_a_meaning_are_never_refused)
{
    const std::pair<const char*, const char*> taken[] = {
        {"CV_RT_SHADOWS", "yes"},   {"CV_RT_REFLECTIONS", "11"}, {"CV_RT_GPU", "1 "},
        {"CV_THREADS", "four"},     {"KV_PILOT_VIA", "10 20 30"}, {"KV_PILOT_DEBUG", "yes"},
        {"CV_3D", "vulkan"},        {"CV_WINDOW", "800"},         {"CV_HIDDEN", "anything at all"},
    };
    for (const auto& [name, value] : taken) {
        bool ok = false;
        EXPECT_EQ(check({{name, value}}, ok), "") << name << "=" << value;
        EXPECT_TRUE(ok) << name << "=" << value;
    }
    bool ok = false;
    // Unknown names are told one line each, in list order, and the verdict stays true. "ESC" is
    // among them because the short names are matched in lower case only, while SDL's own names,
    // such as "escape", are found in any case.
    EXPECT_EQ(check({{"CV_MENU_KEYS", "down,nokey,enter,ESC"}}, ok),
              "CV_MENU_KEYS: \"nokey\" is not a key name (esc, up, down, left, right, enter, or SDL's name of a key); "
              "it is skipped\n"
              "CV_MENU_KEYS: \"ESC\" is not a key name (esc, up, down, left, right, enter, or SDL's name of a key); "
              "it is skipped\n");
    EXPECT_TRUE(ok);
}

// The readings take every value their checks take, as it stands.
TEST(environment, readings_take_the_checked_values_as_they_stand)
{
    EXPECT_EQ(env::quit_after_passes(fixed_environment({{"CV_QUIT_AFTER", "250"}})), 250);
    EXPECT_EQ(env::quit_after_passes(fixed_environment({{"CV_QUIT_AFTER", "0"}})), 0);  // ends before a pass
    // The count must come back in 64 bits; narrowed to an int it would no longer equal the text.
    EXPECT_EQ(env::quit_after_passes(fixed_environment({{"CV_QUIT_AFTER", "4000000000000000000"}})),
              4000000000000000000);
    // A value the check refuses reads the same as an unset variable, so the reader does not take
    // it for 0, which would end the run at once.
    EXPECT_EQ(env::quit_after_passes(fixed_environment({{"CV_QUIT_AFTER", "abc"}})), -1);
    EXPECT_EQ(env::quit_after_passes(fixed_environment()), -1);
    // Text after the height voids the whole size; the 800x600 in front of it is not used.
    EXPECT_FALSE(env::window_size(fixed_environment({{"CV_WINDOW", "800x600junk"}})));
    ASSERT_TRUE(env::window_size(fixed_environment({{"CV_WINDOW", "2147483647x1"}})));
    EXPECT_EQ(env::window_size(fixed_environment({{"CV_WINDOW", "2147483647x1"}}))->width, 2147483647);
    // 0.25 and 3 are exact in binary, so the pair can be compared with plain equality.
    EXPECT_EQ(env::test_load_figures(fixed_environment({{"CV_TEST_LOAD", "0.25:3"}})), (std::pair{0.25, 3.0}));
    EXPECT_FALSE(env::test_load_figures(fixed_environment({{"CV_TEST_LOAD", "0.25:"}})));
}

}  // namespace
