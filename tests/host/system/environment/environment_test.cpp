// The environment's readings that take a value format: the recording
// switches, the window size, the 3D choice, the menu keys.

#include "host/system/environment/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct record_row {
    const char* name;
    std::map<std::string, std::string> env;
    bool ok;
    const char* messages;
    env::record_request want;
};

class record_table : public ::testing::TestWithParam<record_row> {};

TEST_P(record_table, switches)
{
    const record_row& r = GetParam();
    env::record_request got;
    std::string messages;
    EXPECT_EQ(env::record_switches(fixed_environment(r.env), got, messages), r.ok);
    EXPECT_EQ(messages, r.messages);
    EXPECT_EQ(got.requested, r.want.requested);
    if (r.ok) {
        EXPECT_EQ(got.folder, r.want.folder);
        EXPECT_EQ(got.first_frame, r.want.first_frame);
        EXPECT_EQ(got.last_frame, r.want.last_frame);
        EXPECT_EQ(got.frames_per_second, r.want.frames_per_second);
    }
}

env::record_request req(bool requested, const char* folder = "", uint64_t from = 0, uint64_t to = INT64_MAX,
                        int fps = 60)
{
    return {requested, folder, from, to, fps};
}

const char expected[] = "record: expected CV_RECORD=directory and a nonnegative frame range with TO >= FROM\n";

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

INSTANTIATE_TEST_SUITE_P(cases, record_table, ::testing::ValuesIn(record_rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(environment, game_choice_is_kartova_unless_named)
{
    EXPECT_EQ(env::game_choice(fixed_environment()), "kv");
    EXPECT_EQ(env::game_choice(fixed_environment({{"CV_GAME", ""}})), "kv");
    EXPECT_EQ(env::game_choice(fixed_environment({{"CV_GAME", "bk"}})), "bk");
}

TEST(environment, window_size_needs_both_numbers)
{
    EXPECT_EQ(env::window_size(fixed_environment({{"CV_WINDOW", "800x600"}})), (std::pair{800, 600}));
    EXPECT_FALSE(env::window_size(fixed_environment({{"CV_WINDOW", "800"}})));
    EXPECT_FALSE(env::window_size(fixed_environment()));
}

TEST(environment, renderer_3d_choice)
{
    EXPECT_EQ(env::renderer_3d_choice(fixed_environment({{"CV_3D", "cpu"}})), 0);
    EXPECT_EQ(env::renderer_3d_choice(fixed_environment({{"CV_3D", "gpu"}})), 1);
    EXPECT_EQ(env::renderer_3d_choice(fixed_environment({{"CV_3D", "GPU"}})), 2);
    EXPECT_FALSE(env::renderer_3d_choice(fixed_environment()));
}

TEST(environment, menu_keys_skip_empty_words)
{
    EXPECT_EQ(env::menu_keys_list(fixed_environment({{"CV_MENU_KEYS", "down,,enter"}})),
              (std::vector<std::string>{"down", "enter"}));
    EXPECT_TRUE(env::menu_keys_list(fixed_environment({{"CV_MENU_KEYS", ""}})).empty());
}

TEST(environment, presence_counts_also_when_empty)
{
    const fixed_environment env({{"CV_HIDDEN", ""}, {"CV_QUIT_AFTER", "12"}});
    EXPECT_TRUE(env::hidden(env));
    EXPECT_FALSE(env::perf(env));
    EXPECT_EQ(env::quit_after_passes(env), 12);
    EXPECT_EQ(env::quit_after_passes(fixed_environment()), -1);
}

}  // namespace

namespace {

// Each variable's form: values its reader takes pass, and values it would
// take silently as something else (a number that is no number, a range cut
// short, a word for a switch) are refused with the variable's own line.
TEST(environment, check_values_passes_good_forms_and_names_each_bad_one)
{
    const std::pair<const char*, std::vector<std::string>> good[] = {
        {"CV_QUIT_AFTER", {"0", "100", "+7"}},
        {"CV_HZ", {"120", "59.94", "1e2"}},
        {"CV_STEP_HZ", {"0", "30.5"}},
        {"CV_WINDOW", {"800x600"}},
        {"CV_TEST_LOAD", {"0.5:2", "1:0"}},
        {"CV_GPU3D_CHECK", {"-3", "2"}},
        {"CV_TILE_SKIP", {"ff", "0x1F"}},
        {"CV_WATCHW", {"500000", "500000-5000ff"}},
        {"CV_PICK", {"10,20,300"}},
        {"CV_RT_SHADOWS", {"0", "1"}},
        {"KV_PILOT_VIA", {"", "1 2", "1.5 -2  3 4"}},
        {"KV_PILOT_DEBUG", {"", "30"}},
        {"BK_DUMP_FIGHTER", {"120", "120:/tmp/fighter.txt"}},
        {"CV_HIDDEN", {"anything at all"}},  // a flag
        {"CV_3D", {"vulkan"}},                // another word is automatic
        {"CV_MENU_KEYS", {"down,,enter,p,Left Shift,escape,F12"}},  // short names and SDL's, any case
    };
    for (const auto& [name, values] : good)
        for (const std::string& value : values) {
            std::string messages;
            EXPECT_TRUE(env::check_values(fixed_environment({{name, value}}), messages)) << name << "=" << value;
            EXPECT_EQ(messages, "");
        }

    const std::pair<std::map<std::string, std::string>, std::string> bad[] = {
        {{{"CV_QUIT_AFTER", "abc"}}, "CV_QUIT_AFTER: \"abc\" is not a whole number from 0 up\n"},
        {{{"CV_QUIT_AFTER", "10 "}}, "CV_QUIT_AFTER: \"10 \" is not a whole number from 0 up\n"},
        {{{"CV_QUIT_AFTER", "-1"}}, "CV_QUIT_AFTER: \"-1\" is not a whole number from 0 up\n"},
        {{{"CV_QUIT_AFTER", "99999999999999999999"}},
         "CV_QUIT_AFTER: \"99999999999999999999\" is not a whole number from 0 up\n"},
        {{{"CV_HZ", "0"}}, "CV_HZ: \"0\" is not a number above 0\n"},
        {{{"CV_HZ", "inf"}}, "CV_HZ: \"inf\" is not a number above 0\n"},
        {{{"CV_WINDOW", "800x"}}, "CV_WINDOW: \"800x\" is not <width>x<height>, both whole numbers from 1 up\n"},
        {{{"CV_TEST_LOAD", "0.5"}}, "CV_TEST_LOAD: \"0.5\" is not <load>:<delay>, both numbers from 0 up\n"},
        {{{"GPU3D_REPEAT", "0"}}, "GPU3D_REPEAT: \"0\" is not a whole number from 1 up\n"},
        {{{"CV_TILE_SKIP", "0x"}}, "CV_TILE_SKIP: \"0x\" is not a hexadecimal number\n"},
        {{{"CV_WATCHW", "500000-"}}, "CV_WATCHW: \"500000-\" is not a hexadecimal address, or a range <first>-<last>\n"},
        {{{"CV_PICK", "10,20"}}, "CV_PICK: \"10,20\" is not <x>,<y>,<frame>, three whole numbers\n"},
        {{{"CV_RT_GPU", "yes"}}, "CV_RT_GPU: \"yes\" is not 0 or 1\n"},
        {{{"KV_PILOT_GAIN", "fast"}}, "KV_PILOT_GAIN: \"fast\" is not a number\n"},
        {{{"KV_PILOT_VIA", "1 2 3"}}, "KV_PILOT_VIA: \"1 2 3\" is not pairs of numbers <x> <z>, separated by blanks\n"},
        {{{"BK_DUMP_FIGHTER", ":out.txt"}},
         "BK_DUMP_FIGHTER: \":out.txt\" is not <frame> or <frame>:<file>, the frame a whole number from 0 up\n"},
        {{{"BK_SEED", "3000000000"}}, "BK_SEED: \"3000000000\" is not a whole number\n"},
        {{{"CV_MENU_KEYS", "down,nokey,enter,ESC"}},
         "CV_MENU_KEYS: \"nokey\" is not a key name (esc, up, down, left, right, enter, or SDL's name of a key)\n"
         "CV_MENU_KEYS: \"ESC\" is not a key name (esc, up, down, left, right, enter, or SDL's name of a key)\n"},
        // Every bad value has its line, in the table's order.
        {{{"CV_SHOT_AT", "x"}, {"CV_QUIT_AFTER", "y"}},
         "CV_QUIT_AFTER: \"y\" is not a whole number from 0 up\nCV_SHOT_AT: \"x\" is not a whole number from 0 up\n"},
    };
    for (const auto& [values, message] : bad) {
        std::string messages;
        EXPECT_FALSE(env::check_values(fixed_environment(values), messages)) << message;
        EXPECT_EQ(messages, message);
    }
}

TEST(environment, readings_take_only_whole_values)
{
    EXPECT_EQ(env::quit_after_passes(fixed_environment({{"CV_QUIT_AFTER", "250"}})), 250);
    EXPECT_EQ(env::quit_after_passes(fixed_environment({{"CV_QUIT_AFTER", "abc"}})), -1);
    EXPECT_EQ(env::quit_after_passes(fixed_environment()), -1);
    EXPECT_FALSE(env::window_size(fixed_environment({{"CV_WINDOW", "800x600junk"}})));
    EXPECT_EQ(env::test_load_figures(fixed_environment({{"CV_TEST_LOAD", "0.25:3"}})), (std::pair{0.25, 3.0}));
    EXPECT_FALSE(env::test_load_figures(fixed_environment({{"CV_TEST_LOAD", "0.25:"}})));
}

}  // namespace
