// The display-list fuzz harness over its small corpus, as a quick run in the
// suite: every seed whole, cut short at a few lengths, and with bytes
// flipped in turn (the flips reach the setting bytes, headers, counts and
// floats). The long runs under libFuzzer are scripts/fuzz.sh.

#include "list_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(list_fuzz_smoke, the_corpus_cut_and_flipped_draws_only_within_its_rectangle)
{
    const auto corpus = list_fuzz::seeds();
    ASSERT_GE(corpus.size(), 3u);
    for (std::size_t s = 0; s < corpus.size(); ++s) {
        SCOPED_TRACE("seed " + std::to_string(s));
        const auto& seed = corpus[s];
        ASSERT_EQ(list_fuzz::fuzz_one(seed.data(), seed.size()), "");
        // Each input makes and draws a board of its own: a few cuts and flips a
        // seed.
        const std::size_t step = std::max<std::size_t>(1, seed.size() / 2);
        for (std::size_t n = 1; n < seed.size(); n += step) {
            ASSERT_EQ(list_fuzz::fuzz_one(seed.data(), n), "") << "cut at " << n;
            auto flipped = seed;
            flipped[n] ^= static_cast<uint8_t>(0xA5 + n);
            ASSERT_EQ(list_fuzz::fuzz_one(flipped.data(), flipped.size()), "") << "byte " << n;
        }
    }
}

}  // namespace
