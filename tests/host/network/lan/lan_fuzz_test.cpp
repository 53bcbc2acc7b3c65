// The fuzz harness over a small fixed corpus: every seed, each cut at every
// length, and each with every byte flipped in turn. The long run under
// libFuzzer and the address sanitizer is scripts/fuzz_lan.sh.

#include "lan_fuzz_harness.h"

#include <gtest/gtest.h>

using namespace lan_test;

TEST(lan_fuzz, fixed_corpus_keeps_every_table_in_range)
{
    auto seeds = lan_fuzz_seeds();
    ASSERT_GT(seeds.size(), 80u);
    size_t runs = 0;
    for (const auto& seed : seeds) {
        ASSERT_EQ(lan_fuzz_one(seed.data(), seed.size()), "");
        for (size_t n = 0; n < seed.size(); ++n) {
            ASSERT_EQ(lan_fuzz_one(seed.data(), n), "") << "cut at " << n;
            auto flipped = seed;
            flipped[n] ^= static_cast<uint8_t>(0x5A + n);
            ASSERT_EQ(lan_fuzz_one(flipped.data(), flipped.size()), "") << "byte " << n;
            runs += 2;
        }
    }
    EXPECT_GT(runs, 5000u);
}
