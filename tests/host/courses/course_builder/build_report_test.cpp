/*
 * Table-driven checks of the two functions that turn a builder's report into a short text. One
 * picks the reason for a failure out of the report's lines, which the rows hold in memory; the
 * other opens a report file and gives its latest progress note. Expected texts are written out in
 * full, so a change to a message's wording has to be made in the rows too.
 */
#include "host/courses/course_builder/pack_build.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace course_builder;

namespace {

// `name` becomes part of the test's name, so it must be unique in the table and hold nothing but
// letters, digits and underscores, as GoogleTest demands.
struct reason_case {
    const char* name;
    const char* set;
    std::vector<std::string> lines;
    std::string text;
};

// The length limits include the three dots: a disc set's reason may have 70 characters, so 80
// become 67 + 3, and a custom one 200, so 201 become 197 + 3. The lead-in sentence is not counted.
const reason_case reason_cases[] = {
    {"empty_report_of_a_disc_set", "velmor", {}, "The course builder did not start. It needs Python 3.12 or later with numpy."},
    {"empty_report_of_custom", "custom", {"", "  \r"}, "The course builder did not start."},
    {"last_line_cut_after_its_last_colon", "velmor", {"progress: x", "cannot open: disc.bin  \r", ""},
     "The build failed: disc.bin"},
    {"first_problem_line_wins", "ombra", {"problem: bad track", "problem: other", "build failed: late"},
     "Not the right disc file: bad track"},
    {"build_failed_counts_as_problem", "unified", {"noise", "build failed: no ISO"}, "Not the right disc file: no ISO"},
    {"colon_at_the_end_keeps_the_line", "velmor", {"broken:"}, "The build failed: broken:"},
    {"long_reason_cut_to_67", "velmor", {std::string(80, 'x')}, "The build failed: " + std::string(67, 'x') + "..."},
    {"seventy_stay_whole", "velmor", {std::string(70, 'y')}, "The build failed: " + std::string(70, 'y')},
    {"custom_path_shrinks_to_tracks", "custom",
     {"progress: a", "build failed: cannot read /home/u/data/tracks/hill/track.obj", "later line"},
     "cannot read tracks/hill/track.obj"},
    {"custom_path_without_a_blank_stays_whole", "custom", {"/home/u/tracks/hill/track.obj"},
     "/home/u/tracks/hill/track.obj"},
    {"custom_without_build_failed_takes_the_last_line", "custom", {"one", "two  ", ""}, "two"},
    {"custom_long_reason_cut_to_197", "custom", {std::string(201, 'z')}, std::string(197, 'z') + "..."},
};

class failure_text : public ::testing::TestWithParam<reason_case> {};

}  // namespace

TEST_P(failure_text, from_report_lines)
{
    EXPECT_EQ(builder_failure_text(GetParam().set, GetParam().lines), GetParam().text);
}

// Names each case after its row instead of its index, so a failure shows which rule broke.
INSTANTIATE_TEST_SUITE_P(cases, failure_text, ::testing::ValuesIn(reason_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(last_report_line, takes_the_last_progress_note_trimmed_and_shortened)
{
    test_support::temp_dir dir;
    struct row {
        std::string report;
        std::string note;
    } rows[] = {
        {"progress: one\nnoise\nprogress: two  \r\nproblem: x\n", "two"},
        {"progress: " + std::string(80, 'a') + "\n", std::string(67, 'a') + "..."},
        {"progress: " + std::string(70, 'b') + "\n", std::string(70, 'b')},
        {"progress:\nprogress:x\n", ""},
        {"", ""},
    };
    // The row `progress:x` gives no note because the blank after the colon belongs to the prefix.
    for (const row& r : rows)
        EXPECT_EQ(last_report_line(dir.write("set.log", r.report).string()), r.note) << r.report;
    // A missing report reads as no note, so the note may be asked for before the report exists.
    EXPECT_EQ(last_report_line((dir / "missing.log").string()), "");
}
