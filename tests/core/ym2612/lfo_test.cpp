// The LFO: its eight rates, amplitude modulation by AMS and pitch
// modulation by PMS, against the depths and frequencies Yamaha documents.

#include "ym_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace ym_test;
using Lfo = chip_fixture;

// Documented LFO frequencies at 8 MHz, by register 0x22 bits 0-2.
const double lfo_hz[8] = {3.98, 5.56, 6.02, 6.37, 6.88, 9.63, 48.1, 72.2};
// The chip's divider counts one sample fewer per step (of 128) than those
// frequencies make.
int samples_per_step(int rate) { return int(std::lround(sample_rate / 128.0 / lfo_hz[rate])) - 1; }
double chip_lfo_hz(int rate) { return sample_rate / 128.0 / samples_per_step(rate); }
// Documented peak depths.
const double am_db[4] = {0.0, 1.4, 5.9, 11.8};
const double pm_cents[8] = {0.0, 3.4, 6.7, 10.0, 14.0, 20.0, 40.0, 80.0};

// Attenuation heard (in dB) at every crest of the envelope probe with the
// LFO running.
struct am_run {
    std::vector<double> db;  // one per two samples
};

am_run run_am(chip_fixture& f, int rate, int ams, bool am_bit, double seconds)
{
    f.chip.reset();
    f.envelope_probe(0);
    f.write_op(0, 4, 0x60, am_bit ? 0x80 : 0x00);
    f.write_ch(0, 0xB4, uint8_t(0xC0 | ams << 4));
    f.write(0, 0x22, uint8_t(0x08 | rate));
    f.key_on(0);
    am_run r;
    for (int v : f.probe_levels(0, size_t(seconds * sample_rate / 2)))
        r.db.push_back(steps_of(v) * db_per_step);
    return r;
}

// Angular step of the pitch-modulated tone in sliding windows; the extremes
// are the pitch at the LFO's peaks.
std::pair<double, double> pitch_extremes(chip_fixture& f, int rate, int pms, double seconds, size_t window)
{
    f.chip.reset();
    f.single_operator(0, 4, 0, 3);
    f.write_ch(0, 0xB4, uint8_t(0xC0 | pms));
    // F-number 1792, block 6, x3: about 9.1 kHz, where the window estimate
    // is sharpest.
    f.set_frequency(0, 1792, 6);
    f.write(0, 0x22, uint8_t(0x08 | rate));
    f.key_on(0);
    const auto x = f.render_channel(0, size_t(seconds * sample_rate));
    double lo = 1e9, hi = 0;
    for (size_t at = 0; at + window < x.size(); at += window / 8) {
        const double w = window_omega(x, at, window);
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    return {lo, hi};
}

class LfoRate : public chip_fixture, public ::testing::WithParamInterface<int> {};

// At every rate: the documented frequency, the full AM depth at AMS 3 and
// the full vibrato at PMS 7.
TEST_P(LfoRate, RunsAtTheDocumentedFrequencyWithFullDepths)
{
    const int rate = GetParam();
    const double period = sample_rate / chip_lfo_hz(rate);
    const auto am = run_am(*this, rate, 3, true, 3.5 * period / sample_rate);

    // Period: between rising crossings of the middle of the AM triangle.
    std::vector<double> ups;
    const double mid = am_db[3] / 2;
    for (size_t i = 1; i < am.db.size(); ++i)
        if (am.db[i - 1] < mid && am.db[i] >= mid)
            ups.push_back(2.0 * double(i));
    ASSERT_GE(ups.size(), 3u);
    const double measured_hz = sample_rate * double(ups.size() - 1) / (ups.back() - ups.front());
    EXPECT_NEAR(measured_hz, chip_lfo_hz(rate), chip_lfo_hz(rate) * 0.005);

    // Step by step: every step lasts exactly its samples, except the first
    // after the LFO is switched on, which takes two more (the divider then
    // counts up from 0, after a step from 2).
    write(0, 0x22, 0x00);
    write(0, 0x22, uint8_t(0x08 | rate));
    for (int step = 1; step <= 3; ++step) {
        const int samples = samples_per_step(rate) + (step == 1 ? 2 : 0);
        for (int n = 1; n < samples; ++n) {
            chip.generate();
            ASSERT_EQ(step - 1, chip.get_state().lfo_step) << "sample " << n << " of step " << step;
        }
        chip.generate();
        ASSERT_EQ(step, chip.get_state().lfo_step);
    }

    const auto [lo, hi] = std::minmax_element(am.db.begin(), am.db.end());
    EXPECT_NEAR(*lo, 0.0, 0.02);
    EXPECT_NEAR(*hi - *lo, am_db[3], 0.1);

    // The vibrato's peaks last a sixteenth of the period.
    const size_t window = std::min<size_t>(256, size_t(period / 16 * 0.75));
    const auto [wlo, whi] = pitch_extremes(*this, rate, 7, 2.2 * period / sample_rate, window);
    const double cents = 1200.0 * std::log2(whi / wlo) / 2;
    EXPECT_NEAR(cents, pm_cents[7], 3.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LfoRate, ::testing::Range(0, 8),
                         [](const auto& info) { return "rate" + std::to_string(info.param); });

// Amplitude modulation depth by AMS, at one rate.
TEST_F(Lfo, AmDepthFollowsAms)
{
    for (int ams = 0; ams < 4; ++ams) {
        SCOPED_TRACE(ams);
        const auto am = run_am(*this, 5, ams, true, 0.25);
        const auto [lo, hi] = std::minmax_element(am.db.begin(), am.db.end());
        EXPECT_NEAR(*hi - *lo, am_db[ams], 0.1);
    }
}

// An operator without its AM bit is not modulated, whatever AMS says.
TEST_F(Lfo, OperatorsWithoutTheAmBitAreNotModulated)
{
    const auto am = run_am(*this, 7, 3, false, 0.1);
    const auto [lo, hi] = std::minmax_element(am.db.begin(), am.db.end());
    EXPECT_EQ(*lo, *hi);
}

// Vibrato depth by PMS, at a slow rate where the peaks are long.
TEST_F(Lfo, PmDepthFollowsPms)
{
    for (int pms = 0; pms < 8; ++pms) {
        SCOPED_TRACE(pms);
        const auto [lo, hi] = pitch_extremes(*this, 2, pms, 0.2, 256);
        const double cents = 1200.0 * std::log2(hi / lo) / 2;
        EXPECT_NEAR(cents, pm_cents[pms], 0.4 + pm_cents[pms] * 0.03);
    }
}

// The amplitude modulation, crest by crest over one whole period at the
// fastest rate: a triangle of attenuation whose six bits are all set at LFO
// step 0, falling to nothing at step 63 and rising again to step 127,
// doubled onto the envelope's scale and shifted down by AMS (3, 1, 0 for
// AMS 1-3). With the LFO off the counter rests at 0, so the attenuation
// stays at its largest.
TEST_F(Lfo, AmFollowsItsTriangleFromTheLargestAttenuation)
{
    const int shift_by_ams[4] = {8, 3, 1, 0};
    for (int ams = 1; ams < 4; ++ams) {
        SCOPED_TRACE(ams);
        chip.reset();
        envelope_probe(0);
        write_op(0, 4, 0x60, 0x80);
        write_ch(0, 0xB4, uint8_t(0xC0 | ams << 4));
        key_on(0);
        auto expected = [&](int step) { return (step < 64 ? 63 - step : step - 64) * 2 >> shift_by_ams[ams]; };
        // LFO off.
        for (int v : probe_levels(0, 50))
            ASSERT_EQ(expected(0), std::lround(steps_of(v)));
        // LFO on: one period and a bit.
        write(0, 0x22, 0x0F);
        bool seen[128] = {};
        for (int i = 0; i < 330; ++i) {
            chip.generate();  // the probe's even samples are its crests
            const int crest = std::abs(int(chip.channel_level(0)));
            const int step = chip.get_state().lfo_step;
            chip.generate();
            seen[step] = true;
            ASSERT_EQ(expected(step), std::lround(steps_of(crest))) << "LFO step " << step;
        }
        EXPECT_TRUE(std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; }));
        // Off again: back to the largest attenuation at once.
        write(0, 0x22, 0x00);
        EXPECT_EQ(expected(0), std::lround(steps_of(probe_levels(0, 1)[0])));
    }
}

// The vibrato table, read off the phase increment at block 2 (where the
// increment is twice the F-number plus the table's offset) at every
// position of the wave. The chip takes the F-number's top seven bits T
// (bits 4-10), adds T shifted right by up to two amounts that PMS and the
// step (0-7) of the rising quarter choose, doubles the sum once for PMS 6
// and twice for PMS 7 and drops its two low bits. Full-scale rows (T = 64,
// F-number 0x400, steps 0-7): PMS 1 0 0 0 0 4 4 4 4 ... PMS 7 0 0 32 48 64
// 64 80 96, whose peaks are Yamaha's depths. Positions 0-7 rise through the
// row, 8-15 fall back, 16-31 repeat both negated. Twice the F-number with
// the offset keeps 12 bits, so near the top of the range it wraps.
const int pm_shift_pairs[6][8][2] = {
    // 7 shifts all seven bits away: nothing added
    {{7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}},
    {{7, 7}, {7, 7}, {7, 7}, {7, 7}, {2, 7}, {2, 7}, {2, 7}, {2, 7}},
    {{7, 7}, {7, 7}, {7, 7}, {2, 7}, {2, 7}, {2, 7}, {1, 7}, {1, 7}},
    {{7, 7}, {7, 7}, {2, 7}, {2, 7}, {1, 7}, {1, 7}, {1, 2}, {1, 2}},
    {{7, 7}, {7, 7}, {2, 7}, {1, 7}, {1, 7}, {1, 7}, {1, 2}, {0, 7}},
    {{7, 7}, {7, 7}, {1, 7}, {1, 2}, {0, 7}, {0, 7}, {0, 2}, {0, 1}},  // PMS 5-7
};

int expected_pm(int pms, int fnum, int position)
{
    int stepnum = position & 7;
    if (position & 8)
        stepnum = 7 - stepnum;
    const int top = (fnum >> 4) & 0x7F;
    const auto& pair = pm_shift_pairs[std::min(pms, 5)][stepnum];
    int adjust = ((top >> pair[0]) + (top >> pair[1])) << std::max(pms - 5, 0) >> 2;
    if (position & 16)
        adjust = -adjust;
    return ((2 * fnum + adjust) & 0xFFF) - 2 * fnum;
}

TEST_F(Lfo, PmOffsetsFollowTheTableAtEveryPms)
{
    for (int fnum : {0x400, 0x7FF, 0x7D0, 0x2A5, 0x12F, 0x00F}) {
        for (int pms = 0; pms < 8; ++pms) {
            SCOPED_TRACE(::testing::Message() << "F-number " << fnum << " PMS " << pms);
            chip.reset();
            single_operator(0, 4);
            write_ch(0, 0xB4, uint8_t(0xC0 | pms));
            set_frequency(0, uint16_t(fnum), 2);
            write(0, 0x22, 0x0F);
            bool seen[32] = {};
            int peak = 0;
            for (int i = 0; i < 700; ++i) {
                chip.generate();
                const int position = chip.get_state().lfo_step >> 2;
                seen[position] = true;
                const int offset = int(chip.get_state().ch[0].op[3].increment) - 2 * fnum;
                ASSERT_EQ(expected_pm(pms, fnum, position), offset) << "position " << position;
                peak = std::max(peak, offset);
            }
            EXPECT_TRUE(std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; }));
            if (fnum == 0x400) {
                const double cents = 1200.0 * std::log2(1.0 + peak / 2048.0);
                EXPECT_NEAR(cents, pm_cents[pms], pm_cents[pms] * 0.04);
            }
        }
    }
}

// A stopped LFO bends no pitch: the tone keeps its own frequency.
TEST_F(Lfo, StoppedLfoBendsNoPitch)
{
    pitch_extremes(*this, 7, 7, 0.05, 256);  // leaves the vibrato running
    write(0, 0x22, 0x00);
    const auto x = render_channel(0, 4000);
    const double w1 = window_omega(x, 0, 2000), w2 = window_omega(x, 2000, 2000);
    EXPECT_NEAR(w1, w2, 1e-5);
    EXPECT_NEAR(w1, 2 * pi * 1792 * 32 * 3 / 1048576.0, 1e-4);
}

}  // namespace
