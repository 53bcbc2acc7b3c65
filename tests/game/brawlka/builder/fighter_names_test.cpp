// Names of made fighters from their donors' names.

#include "game/brawlka/builder/builder.h"

#include <gtest/gtest.h>

namespace {

using game::bk::fighter_names;

// The numbers in made_of are the donors' weights. The map sorts by name, so the order in which a
// case lists its donors has no effect.
struct name_case {
    const char* why;
    std::map<std::string, int> made_of;
    bool short_names;
    const char* name;
};

TEST(bk_fighter_names, worked_examples)
{
    // The heavier donor gives the start and the lightest the end: ULVEN 5 and NYMRO 3 make UL +
    // RO. With three donors the middle one goes between, but QUES + SCORE + VEN would have eleven
    // letters, so the middle one is dropped.
    const name_case cases[] = {
        {"one donor", {{"HOSK", 3}}, false, "HOSK"},
        {"no donor", {}, false, "???"},
        {"RENKO has three syllables: REN + RAN", {{"RENKO", 6}, {"DORAN", 4}}, false, "RENRAN"},
        {"MIL joined with VEN", {{"MILVA", 5}, {"ULVEN", 3}}, false, "MILVEN"},
        {"ZHARI joined with a single syllable drops the repeated M", {{"ZHARIM", 5}, {"MAVRE", 3}}, false, "ZHARIMAVRE"},
        {"UL joined with RO", {{"ULVEN", 5}, {"NYMRO", 3}}, false, "ULRO"},
        {"three donors, seven letters kept", {{"DORAN", 5}, {"NYMRO", 3}, {"RENKO", 1}}, false, "DONYMKO"},
        {"eleven letters fall back to first and last", {{"QUESSA", 5}, {"SCORE", 3}, {"ULVEN", 1}}, false, "QUESVEN"},
        {"short names, slices of BRANN and OSTO", {{"BRANN", 5}, {"OSTO", 3}}, true, "BRANTO"},
        {"equal weights order by name", {{"DORAN", 4}, {"BRANN", 4}}, false, "BRANNRAN"},
        {"short names, HOS joined with VA", {{"HOSK", 2}, {"TOVA", 1}}, true, "HOSVA"},
        {"short names, three donors", {{"RENKO", 5}, {"DORAN", 3}, {"HOSK", 1}}, true, "RENORSK"},
    };
    for (const name_case& c : cases)
        EXPECT_EQ(fighter_names(c.made_of, c.short_names), c.name) << c.why;
}

TEST(bk_fighter_names, syllables_and_joins)
{
    // A name can split into a lone letter, as the M here, or stay whole as one syllable, as KORVEL
    // does.
    EXPECT_EQ(game::bk::syllables_of("ZHARIM"), (std::vector<std::string>{"ZHA", "RI", "M"}));
    EXPECT_EQ(game::bk::syllables_of("KORVEL"), (std::vector<std::string>{"KORVEL"}));
    // The S that ends one half and starts the other is written once. DO and NYM share no letter,
    // so they are simply put together.
    EXPECT_EQ(game::bk::join_names("QUES", "SCORE"), "QUESCORE");
    EXPECT_EQ(game::bk::join_names("", "SCORE"), "SCORE");
    EXPECT_EQ(game::bk::join_names("DO", "NYM"), "DONYM");
}

}  // namespace
