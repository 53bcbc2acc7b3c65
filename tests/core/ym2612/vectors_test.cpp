// The model against the chip's reference output: every probe in the vector
// folder replayed register write by register write, compared sample by
// sample for exact equality.

#include "vector_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

const char* const probes[] = {
    "alg012_basic",       "alg012_detune_fb", "feedback_67",    "timing_key_tl_freq", "timing_dac",
    "csm_basic",          "csm_alg4_timers",  "csm_toggle",     "ssg_release_1",      "ssg_release_2",
    "ssg_release_3",      "lfo_pm_rate7",     "lfo_pm_rate6",   "lfo_am_rate6",       "lfo_am_rate7",
    "mix_carriers",       "mix_clip",         "mix_pan",        "mix_dac_channel",
};

std::string row_text(const std::vector<int>& row)
{
    std::ostringstream s;
    for (int v : row)
        s << ' ' << v;
    return s.str();
}

class Vectors : public ::testing::TestWithParam<const char*> {};

TEST_P(Vectors, MatchTheReferenceExactly)
{
    const std::filesystem::path folder = CV_YM2612_VECTORS;
    // A clone checked out on its own has no vector folder beside it: that is
    // the only case that skips. A folder that is there but lacks a probe fails.
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no YM2612 reference vectors at " << folder.string()
                     << " (set CV_YM2612_VECTORS when configuring to point at them)";

    ym_vectors::probe p;
    std::string error;
    ASSERT_TRUE(ym_vectors::load_probe((folder / (std::string(GetParam()) + ".txt")).string(), p, error)) << error;
    const ym_vectors::replay_result got = ym_vectors::replay(p);

    // The host's own timer requests must overflow where the reference's did.
    EXPECT_EQ(p.timers, got.timers) << "timer overflows differ";

    int differing = 0;
    int first = -1;
    for (int n = 0; n < p.samples; ++n) {
        if (got.rows[size_t(n)] == p.expected[size_t(n)])
            continue;
        if (differing++ == 0)
            first = n;
    }
    if (differing != 0) {
        ADD_FAILURE() << differing << " of " << p.samples << " samples differ; first at sample " << first
                      << (p.mix ? " (left right code1..code6)" : " (ch1..ch6)")
                      << "\n  expected: " << row_text(p.expected[size_t(first)])
                      << "\n  model:    " << row_text(got.rows[size_t(first)]);
    }
}

INSTANTIATE_TEST_SUITE_P(Probes, Vectors, ::testing::ValuesIn(probes),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
