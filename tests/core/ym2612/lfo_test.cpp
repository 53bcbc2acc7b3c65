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
    const double period = sample_rate / lfo_hz[rate];
    const auto am = run_am(*this, rate, 3, true, 3.5 * period / sample_rate);

    // Period: between rising crossings of the middle of the AM triangle.
    std::vector<double> ups;
    const double mid = am_db[3] / 2;
    for (size_t i = 1; i < am.db.size(); ++i)
        if (am.db[i - 1] < mid && am.db[i] >= mid)
            ups.push_back(2.0 * double(i));
    ASSERT_GE(ups.size(), 3u);
    const double measured_hz = sample_rate * double(ups.size() - 1) / (ups.back() - ups.front());
    // The documented figures carry three digits.
    EXPECT_NEAR(measured_hz, lfo_hz[rate], lfo_hz[rate] * 0.005);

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

// With the LFO off neither modulation runs, and switching it on starts the
// waveform from its beginning (no change in level or pitch).
TEST_F(Lfo, StoppedLfoModulatesNothingAndRestartsFromZero)
{
    const auto am = run_am(*this, 7, 3, true, 0.05);
    write(0, 0x22, 0x00);
    auto quiet = probe_levels(0, 500);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int v) { return std::abs(v - 8168) <= 1; }));
    write(0, 0x22, 0x0F);
    const auto first = probe_levels(0, 3);
    EXPECT_NEAR(steps_of(first[0]), 0.0, 0.5);

    pitch_extremes(*this, 7, 7, 0.05, 256);  // leaves the vibrato running
    write(0, 0x22, 0x00);
    const auto x = render_channel(0, 4000);
    const double w1 = window_omega(x, 0, 2000), w2 = window_omega(x, 2000, 2000);
    EXPECT_NEAR(w1, w2, 1e-5);
    EXPECT_NEAR(w1, 2 * pi * 1792 * 32 * 3 / 1048576.0, 1e-4);
}

}  // namespace
