// The model against the chip's reference output: every probe in the vector
// folder replayed register write by register write, compared sample by
// sample for exact equality.

#include "vector_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

const std::filesystem::path vector_folder = CV_YM2612_VECTORS;

// Every probe in the folder (each .txt file), sorted so that the test names
// come out in the same order everywhere. A clone checked out on its own has
// no vector folder beside it and gets none.
std::vector<std::string> probe_names()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(vector_folder, ec))
        if (entry.path().extension() == ".txt")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A probe's name as a test name: letters, digits and underscores only.
std::string test_name(const std::string& probe)
{
    std::string name = probe;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

std::string row_text(const std::vector<int>& row)
{
    std::ostringstream s;
    for (int v : row)
        s << ' ' << v;
    return s.str();
}

// Without the folder there is nothing to compare with, and only then the
// comparison is skipped; a folder that is there but holds no probe (a wrong
// CV_YM2612_VECTORS) fails rather than passing on nothing.
TEST(VectorFolder, HoldsProbes)
{
    if (!std::filesystem::is_directory(vector_folder))
        GTEST_SKIP() << "no YM2612 reference vectors at " << vector_folder.string()
                     << " (set CV_YM2612_VECTORS when configuring to point at them)";
    EXPECT_FALSE(probe_names().empty()) << "no .txt probe in " << vector_folder.string();
}

class Vectors : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Vectors);

TEST_P(Vectors, MatchTheReferenceExactly)
{
    ym_vectors::probe p;
    std::string error;
    ASSERT_TRUE(ym_vectors::load_probe((vector_folder / (GetParam() + ".txt")).string(), p, error)) << error;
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

INSTANTIATE_TEST_SUITE_P(Probes, Vectors, ::testing::ValuesIn(probe_names()),
                         [](const auto& info) { return test_name(info.param); });

}  // namespace
