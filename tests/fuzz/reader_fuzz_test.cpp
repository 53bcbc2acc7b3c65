// The readers' fuzz harnesses over their small corpus, as a quick run in the
// suite: every seed whole, cut short at lengths through it, and with bytes
// flipped in turn. The long runs under libFuzzer are scripts/fuzz.sh.

#include "reader_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace reader_fuzz;

class reader_fuzz_smoke : public ::testing::TestWithParam<target> {};

TEST_P(reader_fuzz_smoke, the_corpus_cut_and_flipped_breaks_nothing)
{
    const target t = GetParam();
    const auto corpus = seeds(t);
    ASSERT_GE(corpus.size(), 3u);
    for (const auto& seed : corpus) {
        ASSERT_EQ(fuzz_one(t, seed.data(), seed.size()), "");
        // At most some 200 cuts and flips a seed: the long seeds are lines
        // at the reader's limit, whose every byte is alike.
        const std::size_t step = std::max<std::size_t>(1, seed.size() / 200);
        for (std::size_t n = 0; n < seed.size(); n += step) {
            ASSERT_EQ(fuzz_one(t, seed.data(), n), "") << "cut at " << n;
            auto flipped = seed;
            flipped[n] ^= static_cast<uint8_t>(0x5A + n);
            ASSERT_EQ(fuzz_one(t, flipped.data(), flipped.size()), "") << "byte " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(readers, reader_fuzz_smoke, ::testing::ValuesIn(targets),
                         [](const auto& info) { return std::string(name(info.param)); });

}  // namespace
