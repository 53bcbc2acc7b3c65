// Output levels, total level, panning, mixing and clamping, the DAC, key-on
// decoding and reset.

#include "ym_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace ym_test;
using Output = chip_fixture;

int peak(const std::vector<int16_t>& x)
{
    int p = 0;
    for (int16_t v : x)
        p = std::max(p, std::abs(int(v)));
    return p;
}

// A silent chip's output: every channel gives the DAC's output for code 0,
// four steps (128) above zero.
constexpr int dac_zero = 4 * 32;
constexpr int silent_chip = 6 * dac_zero;

// Pan bits off for every channel but `keep`, so that only it is heard (the
// others still add the DAC's zero output to each side).
void solo(chip_fixture& f, int keep)
{
    for (int ch = 0; ch < 6; ++ch)
        if (ch != keep)
            f.write_ch(ch, 0xB4, 0x00);
}

// One operator at full level swings the channel's 14 bits almost fully,
// both ways, and the DAC through codes 255 and -256 to +8,288 and -8,288,
// on top of the five unrouted channels' zero output.
TEST_F(Output, FullLevelOperatorPeaksNearFullScale)
{
    single_operator(0, 4);
    solo(*this, 0);
    set_frequency(0, 1038, 4);
    key_on(0);
    std::vector<int16_t> x, mix;
    for (int i = 0; i < 4000; ++i) {
        mix.push_back(chip.generate().left);
        x.push_back(chip.channel_level(0));
    }
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    EXPECT_GE(*hi, 8100);
    EXPECT_LE(*hi, 8191);
    EXPECT_LE(*lo, -8100);
    EXPECT_GE(*lo, -8192);
    EXPECT_EQ(8288 + 5 * dac_zero, *std::max_element(mix.begin(), mix.end()));
    EXPECT_EQ(-8288 + 5 * dac_zero, *std::min_element(mix.begin(), mix.end()));
}

// The DAC takes the top 9 of a carrier's 14 bits, and its ladder lifts
// every code from 0 up by four steps and lowers the negative ones by three:
// from code -1 to code 0 the output jumps eight steps.
TEST_F(Output, DacKeepsNineBitsWithTheLadderStepAtZero)
{
    struct {
        int level, code, out;
    } cases[] = {
        {8191, 255, 8288}, {8168, 255, 8288}, {4096, 128, 4224}, {64, 2, 192},         {63, 1, 160},
        {32, 1, 160},      {31, 0, 128},      {0, 0, 128},       {-1, -1, -128},       {-32, -1, -128},
        {-33, -2, -160},   {-4096, -128, -4192}, {-8168, -256, -8288}, {-8192, -256, -8288},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.level >> ym2612::dac_shift) << "level " << c.level;
        EXPECT_EQ(c.out, ym2612::dac_output(c.code)) << "level " << c.level;
    }
}

// Each carrier is cut to 9 bits before the carriers are added, so four
// equal carriers make four times the code of one, not the code of four
// times the level; the sum clips to -257..256 as it is added.
TEST_F(Output, CarriersReachTheDacCutToNineBitsEach)
{
    write_ch(0, 0xB0, 0x07);
    for (int op = 1; op <= 4; ++op)
        set_op(0, op, 20, 1);  // 15 dB down: four of them stay inside 14 bits
    set_frequency(0, 1038, 4);
    key_on(0);
    int differs = 0;
    for (int i = 0; i < 2000; ++i) {
        chip.generate();
        const int level = chip.channel_level(0);
        ASSERT_EQ(0, level % 4);
        const int one = level / 4;
        ASSERT_EQ(4 * (one >> ym2612::dac_shift), chip.channel_code(0)) << "sample " << i;
        differs += chip.channel_code(0) != level >> ym2612::dac_shift;
    }
    EXPECT_GT(differs, 500);

    for (int op = 1; op <= 4; ++op)
        write_op(0, op, 0x40, 0);
    int lo = 0, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        chip.generate();
        lo = std::min(lo, int(chip.channel_code(0)));
        hi = std::max(hi, int(chip.channel_code(0)));
    }
    EXPECT_EQ(-257, lo);
    EXPECT_EQ(256, hi);
}

// Total level attenuates in 0.75 dB steps; 127 is silence.
TEST_F(Output, TotalLevelStepsAreThreeQuartersOfADecibel)
{
    for (int tl : {1, 4, 8, 16, 24, 40, 64}) {
        SCOPED_TRACE(tl);
        chip.reset();
        envelope_probe(0);
        write_op(0, 4, 0x40, uint8_t(tl));
        key_on(0);
        const int crest = probe_levels(0, 8).back();
        const double want = full_level * std::pow(10.0, -0.75 * tl / 20.0);
        EXPECT_NEAR(crest, want, want * 0.01 + 2);  // the final shift truncates
    }
    chip.reset();
    envelope_probe(0);
    write_op(0, 4, 0x40, 0x7F);
    key_on(0);
    EXPECT_EQ(0, peak(render_channel(0, 2000)));
}

// Pan bits: bit 7 left, bit 6 right.
TEST_F(Output, PanBitsRouteTheChannelToEachSide)
{
    struct {
        uint8_t pan;
        bool left, right;
    } cases[] = {{0xC0, true, true}, {0x80, true, false}, {0x40, false, true}, {0x00, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.pan));
        chip.reset();
        single_operator(4, 4);
        solo(*this, 4);
        write_ch(4, 0xB4, c.pan);
        set_frequency(4, 1038, 4);
        key_on(4);
        int lp = 0, rp = 0;
        for (int i = 0; i < 2000; ++i) {
            const auto f = chip.generate();
            const int heard = ym2612::dac_output(chip.channel_code(4));
            // An unrouted side gets the zero code's output.
            EXPECT_EQ(5 * dac_zero + (c.left ? heard : dac_zero), f.left);
            EXPECT_EQ(5 * dac_zero + (c.right ? heard : dac_zero), f.right);
            lp = std::max(lp, std::abs(f.left - silent_chip));
            rp = std::max(rp, std::abs(f.right - silent_chip));
        }
        EXPECT_EQ(c.left, lp > 8000);
        EXPECT_EQ(c.right, rp > 8000);
    }
}

// Reset sets both pan bits, so a program that never writes 0xB4 is heard.
TEST_F(Output, ResetLeavesEveryChannelPannedToBothSides)
{
    write_ch(1, 0xB4, 0x00);
    chip.reset();
    for (int ch = 0; ch < 6; ++ch) {
        EXPECT_TRUE(chip.get_state().ch[ch].left);
        EXPECT_TRUE(chip.get_state().ch[ch].right);
    }
}

// The six DAC outputs add up and the sum is clamped to 16 bits; a
// channel's own sum of carriers is clamped to 14 bits first.
TEST_F(Output, ChannelsSumAndClampToSixteenBits)
{
    for (int ch = 0; ch < 6; ++ch) {
        single_operator(ch, 4);
        set_frequency(ch, 1038, 4);
    }
    for (int ch = 0; ch < 6; ++ch)
        key_on(ch);
    bool clamped_high = false, clamped_low = false;
    for (int i = 0; i < 2000; ++i) {
        const auto f = chip.generate();
        int sum = 0;
        for (int ch = 0; ch < 6; ++ch)
            sum += ym2612::dac_output(chip.channel_code(ch));
        EXPECT_EQ(std::clamp(sum, -32768, 32767), f.left);
        EXPECT_EQ(f.left, f.right);
        clamped_high |= f.left == 32767;
        clamped_low |= f.left == -32768;
    }
    EXPECT_TRUE(clamped_high);
    EXPECT_TRUE(clamped_low);
}

TEST_F(Output, FourCarriersClampAtTheChannelsFourteenBits)
{
    write_ch(0, 0xB0, 0x07);
    for (int op = 1; op <= 4; ++op)
        set_op(0, op, 0, 1);
    set_frequency(0, 1038, 4);
    key_on(0);
    const auto x = render_channel(0, 2000);
    EXPECT_EQ(8191, *std::max_element(x.begin(), x.end()));
    EXPECT_EQ(-8192, *std::min_element(x.begin(), x.end()));
}

// With 0x2B bit 7 set, channel 6 plays the byte in 0x2A: offset binary, as
// the top 8 of the DAC's 9 bits (the channel's level is the code x 32),
// panned like the channel, heard through the DAC like any channel.
TEST_F(Output, DacReplacesChannelSixWithTheWrittenSample)
{
    single_operator(5, 4);
    set_frequency(5, 1038, 4);
    key_on(5);
    solo(*this, 5);
    write(0, 0x2B, 0x80);
    write_ch(5, 0xB4, 0x80);  // left only
    struct {
        uint8_t data;
        int level;  // the channel's 14 bits
        int out;    // through the DAC
    } cases[] = {{0x80, 0, 128},         {0x7F, -64, -160}, {0xFF, 127 * 64, 8256}, {0x00, -128 * 64, -8288},
                 {0x81, 64, 192},        {0x40, -64 * 64, -4192}};
    for (const auto& c : cases) {
        write(0, 0x2A, c.data);
        for (int i = 0; i < 3; ++i) {
            const auto f = chip.generate();
            EXPECT_EQ(c.level, chip.channel_level(5)) << int(c.data);
            EXPECT_EQ(c.out + 5 * dac_zero, f.left) << int(c.data);
            EXPECT_EQ(silent_chip, f.right);
        }
    }
    // The DAC bit off gives the channel its FM voice back.
    write(0, 0x2B, 0x00);
    write_ch(5, 0xB4, 0xC0);
    EXPECT_GT(peak(render_channel(5, 1000)), 8000);
}

// 0x28 selects channels 1-3 with 0-2 and 4-6 with 4-6; 3 and 7 select
// nothing. Bits 4-7 key operators 1-4.
TEST_F(Output, KeyRegisterSelectsChannelsAndOperators)
{
    for (int ch = 0; ch < 6; ++ch) {
        single_operator(ch, 2);
        set_frequency(ch, 1038, 4);
    }
    for (uint8_t sel : {3, 7}) {
        write(0, 0x28, uint8_t(0xF0 | sel));
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_EQ(0, peak(render_channel(ch, 200))) << "select " << int(sel);
    }
    // Part II has no key register.
    write(1, 0x28, 0xF4);
    EXPECT_EQ(0, peak(render_channel(3, 200)));

    const int channel_of[] = {0, 1, 2, -1, 3, 4, 5};
    for (uint8_t sel : {0, 1, 2, 4, 5, 6}) {
        const int ch = channel_of[sel];
        write(0, 0x28, uint8_t(0x10 | sel));  // operator 1 only: muted here
        EXPECT_EQ(0, peak(render_channel(ch, 200))) << int(sel);
        write(0, 0x28, uint8_t(0x20 | sel));  // operator 2
        EXPECT_GT(peak(render_channel(ch, 200)), 8000) << int(sel);
        write(0, 0x28, sel);
    }
}

// Reset silences every voice and clears the state the registers set.
TEST_F(Output, ResetSilencesEverything)
{
    for (int ch = 0; ch < 6; ++ch) {
        single_operator(ch, 4);
        set_frequency(ch, 1038, 4);
        key_on(ch);
    }
    write(0, 0x2B, 0x80);
    write(0, 0x2A, 0xFF);
    render(100);
    chip.reset();
    for (const auto& f : render(100)) {
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_EQ(0, chip.channel_level(ch));
        EXPECT_EQ(silent_chip, f.left);
        EXPECT_EQ(silent_chip, f.right);
    }
    // Keying on after reset needs the voice set up again: all levels, rates
    // and frequencies are back to zero.
    key_on(0);
    EXPECT_EQ(0, peak(render_channel(0, 500)));
}

// Two chips share nothing.
TEST_F(Output, TwoChipsAreIndependent)
{
    ym2612 other;
    single_operator(0, 4);
    set_frequency(0, 1038, 4);
    key_on(0);
    render(10);
    for (int i = 0; i < 100; ++i) {
        const auto f = other.generate();
        EXPECT_EQ(silent_chip, f.left);
        EXPECT_EQ(0, other.channel_level(0));
    }
}

// The state record is the whole chip: restoring it replays the same sound.
TEST_F(Output, StateRecordReplaysTheSameOutput)
{
    single_operator(0, 4);
    write_ch(0, 0xB0, 0x3C);
    set_op(0, 3, 20, 3);
    write(0, 0x22, 0x0B);
    write_ch(0, 0xB4, 0xF7);
    write_op(0, 4, 0x60, 0x85);
    set_frequency(0, 1038, 4);
    key_on(0);
    render(123);
    const ym2612::state saved = chip.get_state();
    const auto first = render(3000);
    chip.set_state(saved);
    const auto second = render(3000);
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].left, second[i].left) << i;
        ASSERT_EQ(first[i].right, second[i].right) << i;
    }
}

}  // namespace
