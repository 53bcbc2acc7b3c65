/*
 * Drives the watch that decides which GPU pictures are compared with the CPU's and when to give up
 * on the GPU. The tests call due() once per picture, since that call advances the count, and
 * follow a true answer with compared() and a made-up difference. The outcome holds the log line,
 * whether to write the pictures and whether to turn composition off. Sizes that failed are
 * remembered separately.
 */
#include "host/media/composer/composition_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace composer;
using renderer_choice::picture_difference;

TEST(composition_watch, pictures_1_60_and_600_are_compared)
{
    composition_watch w;
    std::vector<int> compared;
    for (int i = 1; i <= 700; ++i)
        if (w.due())
            compared.push_back(w.picture());
    EXPECT_EQ(compared, (std::vector<int>{1, 60, 600}));
    w.restart();
    EXPECT_TRUE(w.due()) << "the count starts again";
}

TEST(composition_watch, three_failures_in_a_row_turn_composition_off)
{
    composition_watch w;
    // As the log line below shows, the first three numbers are the pixels that differ, those off
    // by more than 8 and the largest colour difference.
    const picture_difference bad{500, 300, 40, true};
    ASSERT_TRUE(w.due());
    composition_watch::outcome o = w.compared(bad, 992, 768);
    EXPECT_TRUE(o.write_pictures);
    EXPECT_FALSE(o.turn_off);
    EXPECT_EQ(o.line, "the GPU's picture 1 differs from the CPU's (500 of 992 x 768 pixels, 300 by more than 8, "
                      "colours by 40 at most)\n");
    ASSERT_TRUE(w.due()) << "a failing picture makes the next one compared";
    o = w.compared(bad, 992, 768);
    EXPECT_FALSE(o.write_pictures) << "only the run's first failure is written";
    EXPECT_FALSE(o.turn_off);
    ASSERT_TRUE(w.due());
    o = w.compared(bad, 992, 768);
    EXPECT_TRUE(o.turn_off);
    EXPECT_EQ(o.line.rfind("pictures drawn on the CPU from now on: the GPU's picture 3 differs", 0), 0u);
}

TEST(composition_watch, a_passing_picture_resets_the_run_of_failures)
{
    composition_watch w;
    const picture_difference bad{500, 300, 40, true}, rounding{20, 0, 3, false};
    // Pictures 1 and 2 fail, which makes 2 and 3 due at once. Picture 3 then passes, so one more
    // failure later must not count as the third.
    w.due();
    w.compared(bad, 10, 10);
    w.due();
    w.compared(bad, 10, 10);
    ASSERT_TRUE(w.due());
    const composition_watch::outcome o = w.compared(rounding, 10, 10);
    EXPECT_FALSE(o.turn_off);
    EXPECT_EQ(o.line, "the GPU's picture 3: 20 of 10 x 10 pixels differ by rounding (0 by more than 8, colours by 3 "
                      "at most)\n");
    EXPECT_FALSE(w.due()) << "picture 4 is not checked after a pass";
    // Picture 4 was used up by the check above, so these calls pass over 5 to 59 and the next one
    // is the scheduled picture 60.
    for (int i = 0; i < 55; ++i)
        w.due();
    ASSERT_TRUE(w.due());
    EXPECT_FALSE(w.compared(bad, 10, 10).turn_off) << "the count of failures started again";
    // An unreadable picture turns composition off at once, although the run stands at one failure.
    EXPECT_TRUE(w.unreadable().turn_off);
}

TEST(composition_watch, a_failed_size_stays_on_the_cpu)
{
    composition_watch w;
    EXPECT_EQ(w.failed_at(6, "out of memory"),
              "arcade picture composition failed at 6x (out of memory); drawing whole pictures at this scale\n");
    EXPECT_TRUE(w.failed_size(6));
    EXPECT_FALSE(w.failed_size(4));
    // At 1x there is no lower scale to suggest, so that notice has a different second sentence.
    EXPECT_EQ(failed_size_notice(6).second, "A lower Display > Render scale puts it back on the GPU.");
    EXPECT_EQ(failed_size_notice(1).second, "The next start tries the GPU again.");
}

}  // namespace
