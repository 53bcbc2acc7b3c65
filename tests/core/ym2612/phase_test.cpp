// Pitch: block/F-number, multiple, detune and channel 3's special mode,
// measured on the output against Yamaha's published formula
//   f = F-number x 2^(block - 1) x clock / 144 / 2^20   (x MUL, MUL 0 = 1/2)
// and detune table.

#include "ym_fixture.h"

#include <cmath>
#include <string>

namespace {

using namespace ym_test;
using Phase = chip_fixture;

// Phase-increment units to Hz: clock / 144 / 2^20 (0.053 Hz at 8 MHz).
constexpr double hz_per_unit = sample_rate / 1048576.0;

double documented_frequency(int fnum, int block, int mul)
{
    const double f = double(fnum) * std::pow(2.0, block - 1) * hz_per_unit;
    return mul == 0 ? f / 2 : f * mul;
}

struct pitch_case {
    const char* name;
    uint16_t fnum;
    uint8_t block;
    uint8_t mul;
};

class Pitch : public chip_fixture, public ::testing::WithParamInterface<pitch_case> {};

TEST_P(Pitch, MatchesBlockAndFnumWithinATenthOfAPercent)
{
    const auto& c = GetParam();
    single_operator(0, 4, 0, c.mul);
    set_frequency(0, c.fnum, c.block);
    key_on(0);
    const auto x = render_channel(0, size_t(sample_rate));
    const double want = documented_frequency(c.fnum, c.block, c.mul);
    EXPECT_NEAR(measured_frequency(x), want, want * 0.001) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Pitch,
                         ::testing::Values(pitch_case{"a440_block4", 1038, 4, 1},
                                           pitch_case{"low_block1", 600, 1, 1},
                                           pitch_case{"mul0_halves", 1038, 4, 0},
                                           pitch_case{"mul3", 1200, 5, 3},
                                           pitch_case{"mul15", 700, 3, 15},
                                           pitch_case{"top_of_block7", 2047, 7, 1},
                                           pitch_case{"block0", 1500, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Yamaha's detune table, in phase-increment units, for the key codes used
// below (key code = block x 4 + F-number bit 11 x 2 + a rounding bit).
struct detune_case {
    const char* name;
    uint16_t fnum;
    uint8_t block;
    uint8_t dt;    // register value, 4-7 detune downwards
    int units;     // from the table
};

class Detune : public chip_fixture, public ::testing::WithParamInterface<detune_case> {};

TEST_P(Detune, ShiftsPitchByTheTableAmount)
{
    const auto& c = GetParam();
    single_operator(0, 4, 0, 1, c.dt);
    set_frequency(0, c.fnum, c.block);
    key_on(0);
    const auto x = render_channel(0, size_t(2 * sample_rate));
    const double want = (double((c.fnum << c.block) >> 1) + c.units) * hz_per_unit;
    // The offsets are a few hundredths of a percent; a tenth of a unit
    // tells the table's neighbours apart.
    EXPECT_NEAR(measured_frequency(x), want, 0.1 * hz_per_unit) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Detune,
                         ::testing::Values(
                             // key code 18 (block 4, F-number 1038)
                             detune_case{"kc18_dt1", 1038, 4, 1, 3},
                             detune_case{"kc18_dt2", 1038, 4, 2, 6},
                             detune_case{"kc18_dt3", 1038, 4, 3, 9},
                             detune_case{"kc18_dt0_neg", 1038, 4, 4, 0},
                             detune_case{"kc18_dt3_neg", 1038, 4, 7, -9},
                             // key code 31 (block 7, F-number 2047)
                             detune_case{"kc31_dt1", 2047, 7, 1, 8},
                             detune_case{"kc31_dt2", 2047, 7, 2, 16},
                             detune_case{"kc31_dt3", 2047, 7, 3, 22},
                             detune_case{"kc31_dt2_neg", 2047, 7, 6, -16},
                             // key code 11 (block 2, F-number 1152: bits 11 and 8 set)
                             detune_case{"kc11_dt2", 1152, 2, 2, 3},
                             // key code 5 (block 1, F-number 896: bits 10, 9 and 8 set)
                             detune_case{"kc5_dt3", 896, 1, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every key code: each block split at the F-numbers where the rounding bit
// N3 (bit 11 and any of bits 10-8, or bits 10, 9 and 8 together) and bit 11
// change, with each detune against Yamaha's table.
TEST_F(Phase, DetuneFollowsTheKeyCodeOfEveryBlockAndNote)
{
    const uint8_t table[4][32] = {
        {0},
        {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
        {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
        {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
    };
    // Notes 0-3 of a block: bits 10 and 9 without 8; bits 10, 9 and 8; bit
    // 11 alone; bits 11 and 8.
    const uint16_t note_fnum[4] = {0x37F, 0x380, 0x47F, 0x480};
    for (int block = 0; block < 8; ++block) {
        for (int note = 0; note < 4; ++note) {
            const int kc = block * 4 + note;
            const uint16_t fnum = note_fnum[note];
            for (int dt = 1; dt <= 3; ++dt) {
                chip.reset();
                single_operator(0, 4, 0, 1, uint8_t(dt));
                set_frequency(0, fnum, uint8_t(block));
                key_on(0);
                const auto x = render_channel(0, size_t(sample_rate));
                const double want = (double((fnum << block) >> 1) + table[dt][kc]) * hz_per_unit;
                EXPECT_NEAR(measured_frequency(x), want, 0.2 * hz_per_unit) << "key code " << kc << " DT1 " << dt;
            }
        }
    }
}

// On the lowest notes a downward detune is larger than the increment itself
// and wraps around the chip's 17-bit adder into a high whine.
TEST_F(Phase, NegativeDetuneOnTheLowestNoteWrapsAround)
{
    single_operator(0, 4, 0, 1, 7);  // -2 units at key code 0
    set_frequency(0, 2, 0);          // increment 1
    key_on(0);
    const auto x = render_channel(0, size_t(sample_rate));
    const double want = double(0x20000 - 1) * hz_per_unit;
    EXPECT_NEAR(measured_frequency(x), want, want * 0.001);
}

// Channel 3 special mode: operators 1, 2 and 3 take their frequencies from
// 0xA9/0xAD, 0xAA/0xAE and 0xA8/0xAC; operator 4 keeps 0xA2/0xA6.
TEST_F(Phase, Channel3SpecialModeGivesEachOperatorItsOwnFrequency)
{
    struct {
        int op;
        uint8_t low_reg;
        uint16_t fnum;
    } ops[] = {{1, 0xA9, 600}, {2, 0xAA, 800}, {3, 0xA8, 1000}, {4, 0xA2, 1200}};
    for (const auto& o : ops) {
        write(0, uint8_t(o.low_reg + 4), uint8_t((4 << 3) | (o.fnum >> 8)));
        write(0, o.low_reg, uint8_t(o.fnum & 0xFF));
    }
    for (int mode : {0x00, 0x40, 0x80}) {
        SCOPED_TRACE(mode);
        write(0, 0x27, uint8_t(mode));
        for (const auto& o : ops) {
            single_operator(2, o.op);
            key_on(2);
            const auto x = render_channel(2, size_t(sample_rate / 4));
            key_off(2);
            render_channel(2, 2000);
            // Normal mode: every operator plays the channel's own frequency.
            const double want = documented_frequency(mode == 0 ? 1200 : o.fnum, 4, 1);
            EXPECT_NEAR(measured_frequency(x), want, want * 0.001) << "operator " << o.op;
        }
    }
}

// The special frequencies belong to channel 3 alone: the same registers in
// part II do nothing, and other channels keep their frequency.
TEST_F(Phase, SpecialModeLeavesOtherChannelsAlone)
{
    write(0, 0x27, 0x40);
    write(0, 0xAD, uint8_t(4 << 3 | 2));
    write(0, 0xA9, 0x58);  // would be F-number 600 for operator 1
    write(1, 0xAD, uint8_t(4 << 3 | 1));
    write(1, 0xA9, 0x00);  // part II: no such register
    for (int ch : {1, 5}) {
        single_operator(ch, 1);
        set_frequency(ch, 1200, 4);
        key_on(ch);
        const auto x = render_channel(ch, size_t(sample_rate / 4));
        const double want = documented_frequency(1200, 4, 1);
        EXPECT_NEAR(measured_frequency(x), want, want * 0.001) << "channel " << ch;
    }
}

// Key-on restarts the phase, so every note starts the same way whatever the
// previous note left behind.
TEST_F(Phase, KeyOnRestartsThePhase)
{
    single_operator(0, 4);
    set_frequency(0, 1038, 4);
    key_on(0);
    const auto first = render_channel(0, 300);
    render_channel(0, 77);
    key_off(0);
    render_channel(0, 5);
    key_on(0);
    EXPECT_EQ(first, render_channel(0, 300));
}

// The low byte takes the latched high byte: writing 0xA4 alone changes
// nothing until 0xA0 follows.
TEST_F(Phase, FrequencyHighByteWaitsForTheLowByte)
{
    single_operator(0, 4);
    set_frequency(0, 1038, 4);
    write(0, 0xA4, uint8_t(2 << 3 | 4));  // block 2, but no low byte yet
    key_on(0);
    auto x = render_channel(0, size_t(sample_rate / 4));
    EXPECT_NEAR(measured_frequency(x), documented_frequency(1038, 4, 1), 0.5);
    write(0, 0xA0, 0x0E);
    x = render_channel(0, size_t(sample_rate / 4));
    EXPECT_NEAR(measured_frequency(x), documented_frequency(1038, 2, 1), 0.5);
}

}  // namespace
