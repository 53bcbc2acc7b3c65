#include "core/mb86233/gxu_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

constexpr uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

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

    // Both lookups on a region that ends inside the sine quarter.
    const auto tiny = identity_rom(0x100);
    EXPECT_EQ(0u, gxu_tables::reciprocal(tiny, fb(3.0f), 0) & 0x807FFFFF);
    EXPECT_EQ(0u, gxu_tables::inverse_sqrt(tiny, fb(4.0f), 0) & 0x807FFFFF);
}

}  // namespace
