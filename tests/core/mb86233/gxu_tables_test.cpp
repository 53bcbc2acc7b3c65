#include "core/mb86233/gxu_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace {

constexpr uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }
float bf(uint32_t v) { return std::bit_cast<float>(v); }

// A table ROM image whose word i holds i, so every lookup shows its index.
std::vector<uint8_t> identity_rom(uint32_t words = gxu_tables::table_words)
{
    std::vector<uint8_t> rom(size_t(words) * 4);
    for (uint32_t i = 0; i < words; ++i) {
        rom[4 * i + 0] = uint8_t(i);
        rom[4 * i + 1] = uint8_t(i >> 8);
        rom[4 * i + 2] = uint8_t(i >> 16);
        rom[4 * i + 3] = uint8_t(i >> 24);
    }
    return rom;
}

void put_word(std::vector<uint8_t>& rom, uint32_t index, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        rom[4 * index + i] = uint8_t(v >> (8 * i));
}

TEST(GxuSine, AnglesReadTheirQuarterWaveWord)
{
    const auto rom = identity_rom();
    const struct {
        const char* name;
        uint32_t angle;
        uint32_t want;
    } cases[] = {
        {"0", 0x0000, 0x0000},
        {"first step", 0x0001, 0x0001},
        {"last step of the rising quarter", 0x3FFF, 0x3FFF},
        {"quarter turn reads the last word", 0x4000, 0x3FFF},
        {"just past the peak reads backwards", 0x4001, 0x3FFE},
        {"end of the falling quarter", 0x7FFF, 0x0000},
        {"half turn: word 0, negated", 0x8000, 0x80000000},
        {"three quarters", 0xC000, 0x80003FFF},
        {"past three quarters", 0xC001, 0x80003FFE},
        {"last angle", 0xFFFF, 0x80000000},
        {"only 16 bits of angle count", 0x10005, 0x0005},
        {"cosine port of 0 (angle + quarter)", 0x0000 + 1 * 0x4000, 0x3FFF},
        {"port 34 of 0 (angle + half)", 0x0000 + 2 * 0x4000, 0x80000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, gxu_tables::sine(rom, c.angle));
    }
}

// Each quadrant spends its 16,384 angles on the 16,384 words of the quarter,
// one each, and the falling quadrants are the rising ones read backwards.
TEST(GxuSine, EveryQuadrantUsesEachWordOnceAndMirrorsExactly)
{
    for (uint32_t quadrant = 0; quadrant < 4; ++quadrant) {
        SCOPED_TRACE(testing::Message() << "quadrant " << quadrant);
        std::set<uint32_t> words;
        for (uint32_t i = 0; i < 0x4000; ++i) {
            const auto e = gxu_tables::sine_index(quadrant * 0x4000 + i);
            ASSERT_LT(e.index, 0x4000u);
            EXPECT_EQ(quadrant >= 2, e.negate);
            words.insert(e.index);
        }
        EXPECT_EQ(0x4000u, words.size());
    }
    for (uint32_t i = 0; i < 0x4000; ++i)
        ASSERT_EQ(gxu_tables::sine_index(i).index, gxu_tables::sine_index(0x7FFF - i).index) << i;
}

// A quarter wave sampled at the middle of each step, made with the C
// library's sine, gives the sine of the whole circle through the lookup.
TEST(GxuSine, MidStepQuarterWaveReproducesTheWholeCircle)
{
    std::vector<uint8_t> rom(size_t(gxu_tables::table_words) * 4);
    const double step = 2.0 * std::numbers::pi / 65536.0;
    for (uint32_t i = 0; i < 0x4000; ++i)
        put_word(rom, i, fb(float(std::sin((i + 0.5) * step))));
    double worst = 0;
    for (uint32_t angle = 0; angle < 0x10000; ++angle) {
        const double want = std::sin((angle + 0.5) * step);
        worst = std::max(worst, std::fabs(double(bf(gxu_tables::sine(rom, angle))) - want));
    }
    EXPECT_LT(worst, 1e-7);
}

TEST(GxuAtan, PositionsReadOneWordEachAndSaturate)
{
    const auto rom = identity_rom();
    const struct {
        const char* name;
        uint32_t t;
        uint32_t want;
    } cases[] = {
        {"ratio 0", 0x0000, 0x4000},
        {"small ratio", 0x0010, 0x4010},
        {"largest ratio below 1", 0x3FFF, 0x7FFF},
        {"ratio 1 saturates", 0x4000, 0x7FFF},
        {"bit 15 saturates", 0x8000, 0x7FFF},
        {"all ones", 0xFFFF, 0x7FFF},
        {"bits above 15 do not take part", 0x10010, 0x4010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, gxu_tables::atan_index(c.t));
        EXPECT_EQ(c.want, gxu_tables::word(rom, gxu_tables::atan_index(c.t)));
    }
    std::set<uint32_t> words;
    for (uint32_t t = 0; t < 0x4000; ++t)
        words.insert(gxu_tables::atan_index(t));
    EXPECT_EQ(0x4000u, words.size());
    EXPECT_EQ(0x4000u, *words.begin());
    EXPECT_EQ(0x7FFFu, *words.rbegin());
}

// The top thirteen mantissa bits pick the word pair: 1.0 the first pair,
// 3.0 (mantissa 1.5) the pair halfway through.
TEST(GxuReciprocal, MantissaPicksThePairAndExponentIsRebased)
{
    const auto ids = identity_rom();
    EXPECT_EQ(0x8000u, gxu_tables::word(ids, gxu_tables::recip_index(fb(1.0f), 0)));
    EXPECT_EQ(0x8001u, gxu_tables::word(ids, gxu_tables::recip_index(fb(1.0f), 1)));
    EXPECT_EQ(0xA000u, gxu_tables::word(ids, gxu_tables::recip_index(fb(3.0f), 0)));
    EXPECT_EQ(0xA000u, gxu_tables::word(ids, gxu_tables::recip_index(fb(-0.375f), 0))) << "sign and exponent ignored";
    EXPECT_EQ(0xBFFFu, gxu_tables::word(ids, gxu_tables::recip_index(0x3FFFFFFF, 1)));

    auto rom = identity_rom();
    put_word(rom, 0xA000, fb(1.0f / 1.5f));
    EXPECT_EQ(fb(1.0f / 3.0f), gxu_tables::reciprocal(rom, fb(3.0f), 0));
    EXPECT_EQ(fb(-1.0f / 3.0f), gxu_tables::reciprocal(rom, fb(-3.0f), 0));
    EXPECT_EQ(fb(1.0f / 0.375f), gxu_tables::reciprocal(rom, fb(0.375f), 0));
}

TEST(GxuInverseSqrt, ExponentParityPicksTheHalf)
{
    const auto ids = identity_rom();
    EXPECT_EQ(0xC000u, gxu_tables::word(ids, gxu_tables::isqrt_index(fb(4.0f), 0))) << "odd exponent";
    EXPECT_EQ(0xC001u, gxu_tables::word(ids, gxu_tables::isqrt_index(fb(4.0f), 1)));
    EXPECT_EQ(0xE000u, gxu_tables::word(ids, gxu_tables::isqrt_index(fb(2.0f), 0))) << "even exponent";

    auto rom = identity_rom();
    put_word(rom, 0xC000, fb(-0.5f));
    put_word(rom, 0xC001, fb(-0.25f));
    EXPECT_EQ(fb(0.25f), gxu_tables::inverse_sqrt(rom, fb(4.0f), 0)) << "sign cleared";
    EXPECT_EQ(fb(-0.125f), gxu_tables::inverse_sqrt(rom, fb(4.0f), 1)) << "table sign kept";
}

// A short region is read up to its last byte and no further.
TEST(GxuTableRom, ReadsStopAtTheEndOfAShortRegion)
{
    std::vector<uint8_t> rom = identity_rom(25);
    rom.push_back(0xAB);
    rom.push_back(0xCD);  // two bytes of word 25
    EXPECT_EQ(24u, gxu_tables::word(rom, 24));
    EXPECT_EQ(0xCDABu, gxu_tables::word(rom, 25));
    EXPECT_EQ(0u, gxu_tables::word(rom, 26));
    EXPECT_EQ(0u, gxu_tables::word(rom, 0xFFFFFFFF));
    EXPECT_EQ(0u, gxu_tables::word({}, 0));

    // Every lookup kind on a region that ends inside the sine quarter.
    const auto tiny = identity_rom(0x100);
    EXPECT_EQ(0x10u, gxu_tables::sine(tiny, 0x10));
    EXPECT_EQ(0u, gxu_tables::sine(tiny, 0x4000));
    EXPECT_EQ(0u, gxu_tables::word(tiny, gxu_tables::atan_index(0x10)));
    EXPECT_EQ(0u, gxu_tables::reciprocal(tiny, fb(3.0f), 0) & 0x807FFFFF);
    EXPECT_EQ(0u, gxu_tables::inverse_sqrt(tiny, fb(4.0f), 0) & 0x807FFFFF);
}

}  // namespace
