// The MultiPCM against a synthetic sample ROM: pitch, envelope stages and
// their times, LFOs, pan and level, 8- and 12-bit samples, loop points and
// the register ports. Expected figures come from the hardware's musical
// definitions (octaves, cents, decibels, milliseconds), not from the code.

#include "core/multipcm/multipcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double rate = 10'000'000.0 / 224.0;

struct sample_header {
    uint32_t start = 0x1000;
    bool twelve_bit = false;
    uint32_t loop = 0;
    uint32_t end = 32;       // in samples
    uint8_t lfo = 0;         // register 6
    uint8_t ar_d1r = 0xF0;   // instant attack, no decay 1
    uint8_t dl_d2r = 0x00;
    uint8_t krs_rr = 0xF0;   // no key scaling, release 0
    uint8_t tremolo = 0;     // register 10
};

// A sample ROM with up to 512 headers at the bottom and sample data above.
class chip : public ::testing::Test {
protected:
    chip() : rom(0x80000, 0)
    {
        pcm.set_sample_reader([this](uint32_t a) {
            max_address = std::max(max_address, a);
            return a < rom.size() ? rom[a] : uint8_t(0);
        });
    }

    void put_header(int number, const sample_header& h)
    {
        uint8_t* p = &rom[number * 12];
        p[0] = uint8_t((h.start >> 16) & 0x3F) | (h.twelve_bit ? 0x40 : 0);
        p[1] = uint8_t(h.start >> 8);
        p[2] = uint8_t(h.start);
        p[3] = uint8_t(h.loop >> 8);
        p[4] = uint8_t(h.loop);
        const uint32_t end_field = 0x10000 - h.end;
        p[5] = uint8_t(end_field >> 8);
        p[6] = uint8_t(end_field);
        p[7] = h.lfo;
        p[8] = h.ar_d1r;
        p[9] = h.dl_d2r;
        p[10] = h.krs_rr;
        p[11] = h.tremolo;
    }

    // 8-bit sample data at `start`.
    void put_bytes(uint32_t start, const std::vector<int>& values)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            rom[start + i] = uint8_t(values[i]);
    }

    // One period of a sine, 8-bit, `length` samples.
    void put_sine(uint32_t start, int length, double amplitude = 100.0)
    {
        for (int i = 0; i < length; ++i)
            rom[start + i] = uint8_t(int(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / length))));
    }

    // Voice codes skip every eighth value (7, 15, 23, 31 have no voice).
    static int code_of(int voice) { return voice + voice / 7; }

    void reg(int voice, int r, uint8_t value)
    {
        pcm.write(1, uint8_t(code_of(voice)));
        pcm.write(2, uint8_t(r));
        pcm.write(0, value);
    }

    // Octave as a signed nibble, F-number 0..1023.
    void pitch(int voice, int octave, int fnumber)
    {
        reg(voice, 2, uint8_t((fnumber & 0x3F) << 2));
        reg(voice, 3, uint8_t((octave & 15) << 4 | fnumber >> 6));
    }

    void play(int voice, int sample, int octave = 1, int fnumber = 0, int pan = 0, int tl = 0)
    {
        reg(voice, 0, uint8_t(pan << 4));
        reg(voice, 1, uint8_t(sample));
        pitch(voice, octave, fnumber);
        reg(voice, 5, uint8_t(tl << 1 | 1));
        reg(voice, 4, 0x80);
    }

    std::vector<int16_t> left, right;
    void run(int count)
    {
        left.assign(count, 0);
        right.assign(count, 0);
        pcm.generate(left.data(), right.data(), count);
    }

    // Runs one sample at a time until `done` holds; returns how many ran.
    int run_until(const std::function<bool()>& done, int limit)
    {
        int16_t l, r;
        for (int n = 1; n <= limit; ++n) {
            pcm.generate(&l, &r, 1);
            if (done())
                return n;
        }
        return -1;
    }

    const gew_pcm_device::voice& voice(int v) const { return pcm.voice_state(v); }

    std::vector<uint8_t> rom;
    uint32_t max_address = 0;
    multipcm_device pcm;
};

TEST_F(chip, output_rate_is_clock_over_224)
{
    EXPECT_FLOAT_EQ(pcm.output_rate(), float(rate));
    multipcm_device other(8'000'000);
    EXPECT_FLOAT_EQ(other.output_rate(), 8'000'000.0f / 224.0f);
}

// Pitch: a 32-sample looped sine played at octave o and F-number F sounds at
// rate / 32 × (1 + F / 1024) × 2^(o - 1).
struct pitch_case {
    const char* name;
    int octave;
    int fnumber;
};

const pitch_case pitch_cases[] = {
    {"octave_1_plays_one_sample_per_output", 1, 0},
    {"octave_2_doubles", 2, 0},
    {"octave_0_halves", 0, 0},
    {"octave_minus_1_quarters", -1, 0},
    {"fnumber_512_is_a_fifth_up", 1, 512},
    {"fnumber_high_bits_from_register_3", 1, 0x3C0},
    {"fnumber_low_bits_from_register_2", 2, 0x03F},
    {"octave_3_with_fnumber", 3, 256},
    {"octave_minus_4", -4, 700},
};

void PrintTo(const pitch_case& c, std::ostream* os) { *os << c.name; }

class pitch_of : public chip, public ::testing::WithParamInterface<pitch_case> {};

TEST_P(pitch_of, looped_sine_sounds_at_the_register_pitch)
{
    const auto& c = GetParam();
    put_header(0, {});
    put_sine(0x1000, 32);
    play(0, 0, c.octave, c.fnumber);
    const double expected = rate / 32.0 * (1.0 + c.fnumber / 1024.0) * std::pow(2.0, c.octave - 1);
    // Count rising zero crossings over enough output for ~200 periods.
    const int count = int(std::min(4'000'000.0, 200.0 * rate / expected));
    run(count);
    int crossings = 0;
    int first = -1, last = -1;
    for (int n = 1; n < count; ++n) {
        if (left[n - 1] < 0 && left[n] >= 0) {
            if (first < 0)
                first = n;
            last = n;
            ++crossings;
        }
    }
    ASSERT_GT(crossings, 10);
    const double measured = (crossings - 1) * rate / double(last - first);
    EXPECT_NEAR(measured / expected, 1.0, 0.003) << "measured " << measured << " Hz, expected " << expected << " Hz";
}

INSTANTIATE_TEST_SUITE_P(multipcm, pitch_of, ::testing::ValuesIn(pitch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The octave nibble shifts the pitch by (nibble - 1) octaves taken as a 4-bit
// two's complement number: nibble 8 is seven octaves up, the highest; 9 is
// eight down, the lowest; 0 is one down. At F-number 0 octave 1 steps one
// sample per output sample (4096 in 1/4096ths).
TEST_F(chip, octave_nibble_minus_1_counts_as_four_bit_twos_complement)
{
    put_header(0, {});
    const int octaves_up[16] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2};
    for (int nibble = 0; nibble < 16; ++nibble) {
        play(0, 0, nibble, 0);
        EXPECT_EQ(voice(0).octave, nibble);
        // Steps are truncated to whole 1/4096ths, so allow one off.
        EXPECT_NEAR(double(voice(0).step), std::ldexp(4096.0, octaves_up[nibble]), 1.0) << "nibble " << nibble;
    }
}

// Envelope: the rate tables are the times (in ms at 44.1 kHz) for an attack
// from level 351 to full, and 14.33 times as long to decay the whole range.
constexpr double envelope_ms[64] = {
    0,       0,       0,       0,       6222.95, 4978.37, 4148.66, 3556.01, 3111.47, 2489.21, 2074.33,
    1778.00, 1555.74, 1244.63, 1037.19, 889.02,  777.87,  622.31,  518.59,  444.54,  388.93,  311.16,
    259.32,  222.27,  194.47,  155.60,  129.66,  111.16,  97.23,   77.82,   64.85,   55.60,   48.62,
    38.91,   32.43,   27.80,   24.31,   19.46,   16.24,   13.92,   12.15,   9.75,    8.12,    6.98,
    6.08,    4.90,    4.08,    3.49,    3.04,    2.49,    2.13,    1.90,    1.72,    1.41,    1.18,
    1.04,    0.91,    0.73,    0.59,    0.50,    0.45,    0.45,    0.45,    0.45,
};
// The tables were measured at 44.1 kHz; the chip runs at 44.64 kHz.
constexpr double speed = rate / 44100.0;

class envelope_rate : public chip, public ::testing::WithParamInterface<int> {};

TEST_P(envelope_rate, attack_takes_the_table_time)
{
    const int ar = GetParam();
    sample_header h;
    h.ar_d1r = uint8_t(ar << 4);
    put_header(0, h);
    put_bytes(0x1000, std::vector<int>(32, 0x40));
    play(0, 0);
    EXPECT_EQ(voice(0).env.state, gew_pcm_device::envelope_state::attack);
    EXPECT_EQ(voice(0).env.volume >> 16, 351);
    const int n = run_until([&] { return voice(0).env.state != gew_pcm_device::envelope_state::attack; }, 2'000'000);
    ASSERT_GT(n, 0);
    EXPECT_EQ(voice(0).env.volume >> 16, 1023);
    const double ms = n * 1000.0 / rate;
    EXPECT_NEAR(ms * speed / envelope_ms[4 * ar], 1.0, 0.03) << "AR " << ar << ": " << ms << " ms";
}

TEST_P(envelope_rate, decay_2_empties_in_14_times_the_table_time)
{
    const int d2r = GetParam();
    sample_header h;
    h.ar_d1r = 0xF0;                 // straight to full
    h.dl_d2r = uint8_t(0x00 | d2r);  // decay level 15: decay 1 ends at once
    put_header(0, h);
    put_bytes(0x1000, std::vector<int>(32, 0x40));
    play(0, 0);
    run_until([&] { return voice(0).env.state == gew_pcm_device::envelope_state::decay2; }, 10);
    const int n = run_until([&] { return voice(0).env.volume == 0; }, 40'000'000);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(voice(0).playing) << "decay 2 sustains at silence with the voice on";
    const double ms = n * 1000.0 / rate;
    EXPECT_NEAR(ms * speed / (envelope_ms[4 * d2r] * 14.32833), 1.0, 0.03) << "D2R " << d2r;
}

INSTANTIATE_TEST_SUITE_P(multipcm, envelope_rate, ::testing::Values(3, 6, 9, 12, 14),
                         [](const auto& info) { return "rate_" + std::to_string(info.param); });

TEST_F(chip, attack_rate_0_holds_at_level_351)
{
    sample_header h;
    h.ar_d1r = 0x0F;
    put_header(0, h);
    put_bytes(0x1000, std::vector<int>(32, 0x40));
    play(0, 0);
    run(20000);
    EXPECT_EQ(voice(0).env.state, gew_pcm_device::envelope_state::attack);
    EXPECT_EQ(voice(0).env.volume, 0x15F0000);
    // Level 351 of 1023 is 63 dB down: all but silent.
    EXPECT_LE(std::abs(left.back()), 8);
    EXPECT_GT(std::abs(left.back()), 0);
}

// Decay 1 runs down to the decay level (the level's top four bits reaching
// 15 - DL), then decay 2 takes over.
TEST_F(chip, decay_1_stops_at_the_decay_level)
{
    for (int dl : {2, 5, 9, 14}) {
        sample_header h;
        h.ar_d1r = 0xFA;                  // instant attack, decay 1 rate 10
        h.dl_d2r = uint8_t(dl << 4 | 1);  // slow decay 2
        put_header(0, h);
        put_bytes(0x1000, std::vector<int>(32, 0x40));
        play(0, 0);
        run_until([&] { return voice(0).env.state == gew_pcm_device::envelope_state::decay1; }, 10);
        int previous_top = 15;
        const int n = run_until(
            [&] {
                if (voice(0).env.state == gew_pcm_device::envelope_state::decay1)
                    previous_top = voice(0).env.volume >> 22;
                return voice(0).env.state == gew_pcm_device::envelope_state::decay2;
            },
            10'000'000);
        ASSERT_GT(n, 0) << "DL " << dl;
        EXPECT_EQ(voice(0).env.volume >> 22, 15 - dl) << "DL " << dl;
        EXPECT_GT(previous_top, 15 - dl) << "DL " << dl;
    }
}

TEST_F(chip, key_off_releases_or_cuts)
{
    sample_header h;
    h.krs_rr = 0xF8;  // release rate 8
    put_header(0, h);
    h.krs_rr = 0xFF;  // release rate 15 cuts at once
    put_header(1, h);
    put_bytes(0x1000, std::vector<int>(32, 0x40));
    play(0, 0);
    play(1, 1, 1, 0, 0);
    run(100);
    ASSERT_NE(left.back(), 0);

    reg(1, 4, 0x00);
    EXPECT_FALSE(voice(1).playing);
    reg(0, 4, 0x00);
    EXPECT_TRUE(voice(0).playing);
    EXPECT_EQ(voice(0).env.state, gew_pcm_device::envelope_state::release);

    // Release 8 walks the range in 14.33 times the table time of index 32.
    const int n = run_until([&] { return !voice(0).playing; }, 40'000'000);
    ASSERT_GT(n, 0);
    const double ms = n * 1000.0 / rate;
    EXPECT_NEAR(ms * speed / (envelope_ms[32] * 14.32833), 1.0, 0.03);
    run(10);
    EXPECT_EQ(left.back(), 0);
    EXPECT_EQ(right.back(), 0);
}

// Key rate scaling adds (octave + KRS) × 2 + F-number bit 9 to the rate
// index: AR 6 with KRS 0 at octave 4 is index 32, the same as AR 8 unscaled.
TEST_F(chip, key_rate_scaling_moves_the_rate_index)
{
    sample_header h;
    h.ar_d1r = 0x80;
    h.krs_rr = 0xF0;
    put_header(0, h);
    h.ar_d1r = 0x60;
    h.krs_rr = 0x00;
    put_header(1, h);
    put_bytes(0x1000, std::vector<int>(32, 0x40));
    play(0, 0, 1, 0);
    play(1, 1, 4, 0);
    play(2, 1, 4, 512);  // F-number bit 9: one index faster
    play(3, 1, -2, 0);   // a negative octave slows it: index 24 + (-2) × 2
    const auto attack_samples = [&](int v) {
        return run_until([&] { return voice(v).env.state != gew_pcm_device::envelope_state::attack; }, 2'000'000);
    };
    EXPECT_EQ(voice(0).env.attack_step, voice(1).env.attack_step);
    EXPECT_GT(voice(2).env.attack_step, voice(1).env.attack_step);
    EXPECT_LT(voice(3).env.attack_step, voice(1).env.attack_step);
    const double ms3 = attack_samples(3) * 1000.0 / rate;
    EXPECT_NEAR(ms3 * speed / envelope_ms[20], 1.0, 0.03);
}

// Pan and level: pan 1-7 take 3 dB a step off the left (7 silences it), 9-15
// likewise off the right (9 silences it), 8 silences both; each total level
// unit is 0.375 dB.
struct level_case {
    const char* name;
    int pan;
    int tl;
    double left_db;   // relative to pan 0, TL 0; -inf = silent
    double right_db;
};

constexpr double silent = -INFINITY;

const level_case level_cases[] = {
    {"centre", 0, 0, 0, 0},
    {"pan_1", 1, 0, -3, 0},
    {"pan_4", 4, 0, -12, 0},
    {"pan_6", 6, 0, -18, 0},
    {"pan_7_silences_left", 7, 0, silent, 0},
    {"pan_8_silences_both", 8, 0, silent, silent},
    {"pan_9_silences_right", 9, 0, 0, silent},
    {"pan_10", 10, 0, 0, -18},
    {"pan_15", 15, 0, 0, -3},
    {"tl_16_is_6_db", 0, 16, -6, -6},
    {"tl_64_is_24_db", 0, 64, -24, -24},
    {"tl_and_pan_add", 2, 32, -18, -12},
};

void PrintTo(const level_case& c, std::ostream* os) { *os << c.name; }

class level_of : public chip, public ::testing::WithParamInterface<level_case> {};

TEST_P(level_of, pan_and_total_level_in_decibels)
{
    const auto& c = GetParam();
    sample_header h;
    h.ar_d1r = 0xF0;
    put_header(0, h);
    put_bytes(0x1000, std::vector<int>(32, 0x7F));  // full-scale DC
    play(0, 0, 1, 0, 0, 0);
    run(50);
    const double ref_l = left.back(), ref_r = right.back();
    ASSERT_GT(ref_l, 8000.0);
    ASSERT_EQ(ref_l, ref_r);
    play(0, 0, 1, 0, c.pan, c.tl);
    run(50);
    const auto check = [&](double out, double ref, double db, const char* side) {
        if (std::isinf(db)) {
            EXPECT_EQ(out, 0.0) << side;
        } else {
            ASSERT_GT(out, 0.0) << side;
            // The tables hold 12-bit gains: a quiet entry is off by up to
            // a tenth of a decibel.
            EXPECT_NEAR(20.0 * std::log10(out / ref), db, 0.12) << side;
        }
    };
    check(left.back(), ref_l, c.left_db, "left");
    check(right.back(), ref_r, c.right_db, "right");
}

INSTANTIATE_TEST_SUITE_P(multipcm, level_of, ::testing::ValuesIn(level_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Register 5 without bit 0 glides: 152/4096 of a unit a sample towards a
// lower level (louder), 76/4096 towards a higher one; with bit 0 it jumps.
TEST_F(chip, total_level_glides_or_jumps)
{
    put_header(0, {});
    put_bytes(0x1000, std::vector<int>(32, 0x40));
    play(0, 0, 1, 0, 0, 0);
    reg(0, 5, uint8_t(100 << 1));
    EXPECT_EQ(voice(0).tl >> 12, 0);
    const int up = run_until([&] { return (voice(0).tl >> 12) == 100; }, 100000);
    EXPECT_EQ(up, (100 * 4096 + 75) / 76);

    // The glide stops as soon as the whole part matches, fraction and all.
    const int32_t from = voice(0).tl;
    reg(0, 5, uint8_t(0 << 1));
    const int down = run_until([&] { return (voice(0).tl >> 12) == 0; }, 100000);
    EXPECT_EQ(down, (from - 4096) / 152 + 1);

    // Along a glide the output level changes a little every sample.
    reg(0, 5, uint8_t(60 << 1));
    run(2000);
    for (int n = 1; n < 2000; ++n)
        ASSERT_LE(left[n], left[n - 1]);
    EXPECT_LT(left.back(), left.front());

    reg(0, 5, uint8_t(20 << 1 | 1));
    EXPECT_EQ(voice(0).tl, 20 << 12);
}

// 12-bit samples: three bytes per pair. The first sample's top byte, then a
// byte whose low nibble ends the first and whose high nibble ends the second,
// then the second's top byte.
TEST_F(chip, twelve_bit_samples_unpack)
{
    const std::vector<int> values = {0x123, -0x2A5, 0x7FF, -0x800, 0x00F, -0x001, 0x5A0, -0x35C};
    std::vector<int> bytes;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        const int a = values[i] & 0xFFF, b = values[i + 1] & 0xFFF;
        bytes.push_back(a >> 4);
        bytes.push_back((a & 0xF) | (b & 0xF) << 4);
        bytes.push_back(b >> 4);
    }
    sample_header h;
    h.start = 0x2000;
    h.twelve_bit = true;
    h.end = uint32_t(values.size());
    put_header(1, h);
    put_bytes(0x2000, bytes);

    // Calibrate with an 8-bit DC voice: 0x7F is 32,512 in 16-bit units.
    put_header(0, {});
    put_bytes(0x1000, std::vector<int>(32, 0x7F));
    play(0, 0);
    run(4);
    const double per_unit = left.back() / 32512.0;
    pcm.reset();

    // One sample per output (octave 1, F-number 0) with no interpolation.
    play(1, 1);
    run(int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double expected = values[i] * 16 * per_unit;
        EXPECT_NEAR(left[i], expected, 2.0) << "sample " << i << " (" << values[i] << ")";
    }
}

TEST_F(chip, eight_bit_samples_are_signed_bytes)
{
    const std::vector<int> values = {0, 1, 127, -128, -1, 64, -64, 100};
    sample_header h;
    h.end = uint32_t(values.size());
    put_header(0, h);
    for (std::size_t i = 0; i < values.size(); ++i)
        rom[0x1000 + i] = uint8_t(values[i]);
    play(0, 0);
    run(int(values.size()));
    const double per_unit = left[5] / (64.0 * 256);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(left[i], values[i] * 256 * per_unit, 2.0) << "sample " << i;
}

// Loop points: past the end the position goes back by (end - loop) samples,
// keeping how far it overshot.
struct loop_case {
    const char* name;
    uint32_t loop, end;
    int octave, fnumber;
};

const loop_case loop_cases[] = {
    {"one_sample_a_step", 10, 40, 1, 0},
    {"step_of_1_5_keeps_the_overshoot", 10, 40, 1, 512},
    {"step_of_3_25", 3, 17, 2, 640},
    {"loop_from_the_start", 0, 25, 1, 300},
    {"step_longer_than_the_loop", 30, 31, 2, 512},
};

void PrintTo(const loop_case& c, std::ostream* os) { *os << c.name; }

class loop_of : public chip, public ::testing::WithParamInterface<loop_case> {};

TEST_P(loop_of, position_wraps_back_by_the_loop_length)
{
    const auto& c = GetParam();
    sample_header h;
    h.loop = c.loop;
    h.end = c.end;
    put_header(0, h);
    play(0, 0, c.octave, c.fnumber);
    const uint64_t step = voice(0).step;
    const uint64_t end = uint64_t(c.end) << 12, length = uint64_t(c.end - c.loop) << 12;
    uint64_t expected = 0;
    bool wrapped = false;
    int16_t l, r;
    for (int n = 0; n < 400; ++n) {
        pcm.generate(&l, &r, 1);
        expected += step;
        if (expected >= end) {
            expected = (uint64_t(c.loop) << 12) + (expected - end) % length;
            wrapped = true;
        }
        ASSERT_EQ(voice(0).position, expected) << "after sample " << n;
        ASSERT_LT(voice(0).position, end);
    }
    EXPECT_TRUE(wrapped);
}

INSTANTIATE_TEST_SUITE_P(multipcm, loop_of, ::testing::ValuesIn(loop_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(chip, loop_replays_the_loop_samples)
{
    // A ramp 0..19; loop from 12. Played one sample per output the fetched
    // values run 0..19, 12..19, 12..19...
    std::vector<int> ramp(20);
    for (int i = 0; i < 20; ++i)
        ramp[i] = i * 5;
    sample_header h;
    h.loop = 12;
    h.end = 20;
    put_header(0, h);
    put_bytes(0x1000, ramp);
    play(0, 0);
    run(60);
    const double per_unit = left[19] / (95.0 * 256);
    for (int n = 0; n < 60; ++n) {
        const int index = n < 20 ? n : 12 + (n - 20) % 8;
        EXPECT_NEAR(left[n], ramp[index] * 256 * per_unit, 2.0) << "output " << n;
    }
}

// Register 1 reads the 12-byte header: start, format, loop, end, and the
// values for registers 6 to 10; sample numbers run to 511 with bit 8 in
// register 2.
TEST_F(chip, sample_header_loads_the_voice)
{
    sample_header h;
    h.start = 0x2ABCDE;
    h.twelve_bit = true;
    h.loop = 0x1234;
    h.end = 0x5000;
    h.lfo = 0x3D;
    h.ar_d1r = 0xA5;
    h.dl_d2r = 0x6C;
    h.krs_rr = 0x37;
    h.tremolo = 0x05;
    put_header(300, h);
    reg(4, 2, 0x01);  // sample number bit 8
    reg(4, 1, uint8_t(300 - 256));
    const auto& v = voice(4);
    EXPECT_EQ(v.sample.start, 0x2ABCDEu);
    EXPECT_TRUE(v.sample.twelve_bit);
    EXPECT_EQ(v.sample.loop, 0x1234u);
    EXPECT_EQ(v.sample.end, 0x5000u);
    EXPECT_EQ(v.regs[6], 0x3D);
    EXPECT_EQ(v.regs[7], 0xA5);
    EXPECT_EQ(v.regs[8], 0x6C);
    EXPECT_EQ(v.regs[9], 0x37);
    EXPECT_EQ(v.regs[10], 0x05);
    EXPECT_EQ(v.vibrato.depth, 5);
    EXPECT_EQ(v.tremolo.depth, 5);
    EXPECT_EQ(v.env.decay_level, 15 - 6);
    EXPECT_FALSE(v.playing) << "loading a sample does not key the voice on";
}

TEST_F(chip, new_sample_while_playing_restarts)
{
    put_header(0, {});
    put_header(1, {});
    play(0, 0);
    run(10);
    EXPECT_GT(voice(0).position, 0u);
    reg(0, 1, 1);
    EXPECT_EQ(voice(0).position, 0u);
    EXPECT_EQ(voice(0).env.state, gew_pcm_device::envelope_state::attack);
}

// Vibrato swings the pitch by ± the depth in cents at the LFO frequency;
// tremolo swings the level down by up to the depth in dB.
TEST_F(chip, vibrato_swings_the_pitch)
{
    sample_header h;
    h.lfo = 7 << 3 | 7;  // 7.066 Hz, 79.3 cents
    h.end = 0xF000;      // long enough to wrap at most once a window
    put_header(0, h);
    play(0, 0, 1, 0);
    // Measure the position advance over windows of 64 samples.
    std::vector<double> advance;
    uint32_t last = voice(0).position;
    double total = 0;
    int16_t l[64], r[64];
    for (int w = 0; w < 2000; ++w) {
        pcm.generate(l, r, 64);
        const uint32_t now = voice(0).position;
        const double a = double(int64_t(now) - int64_t(last) + (now < last ? (int64_t(0xF000) << 12) : 0)) / 64.0;
        advance.push_back(a);
        total += a;
        last = now;
    }
    // The depth table scales the step in 1/256ths (6.8 cents), truncated.
    const auto [lo, hi] = std::minmax_element(advance.begin(), advance.end());
    EXPECT_NEAR(1200.0 * std::log2(*hi / 4096.0), 79.3, 8.0);
    EXPECT_NEAR(1200.0 * std::log2(*lo / 4096.0), -79.3, 8.0);
    // Maxima recur at the LFO frequency.
    std::vector<int> peaks;
    for (std::size_t i = 1; i + 1 < advance.size(); ++i)
        if (advance[i] >= *hi - 3 && (peaks.empty() || int(i) - peaks.back() > 20))
            peaks.push_back(int(i));
    ASSERT_GE(peaks.size(), 3u);
    const double period = (peaks.back() - peaks.front()) * 64.0 / double(peaks.size() - 1);
    EXPECT_NEAR(rate / period, 7.066, 0.3);
}

TEST_F(chip, tremolo_swings_the_level)
{
    sample_header h;
    h.lfo = 5 << 3;    // 5.888 Hz, no vibrato
    h.tremolo = 6;     // 12 dB
    put_header(0, h);
    put_bytes(0x1000, std::vector<int>(32, 0x7F));
    play(0, 0);
    run(int(rate / 2));
    const auto [lo, hi] = std::minmax_element(left.begin() + 10, left.end());
    ASSERT_GT(*lo, 0);
    EXPECT_NEAR(20.0 * std::log10(double(*lo) / *hi), -12.0, 0.3);
}

// Port 1 codes 7, 15, 23 and 31 have no voice: data written while one is
// selected changes nothing. Other ports read 0 and port 3 does nothing.
TEST_F(chip, codes_without_a_voice_touch_nothing)
{
    put_header(0, {});
    for (int v = 0; v < 28; ++v)
        play(v, 0, 1, v * 10, v % 16, v);
    std::vector<std::array<uint8_t, 11>> before;
    for (int v = 0; v < 28; ++v)
        before.push_back(voice(v).regs);
    for (int code : {7, 15, 23, 31, 7 + 32, 0xFF}) {
        pcm.write(1, uint8_t(code));
        for (int r = 0; r < 11; ++r) {
            pcm.write(2, uint8_t(r));
            pcm.write(0, 0x5A);
        }
    }
    pcm.write(3, 0x80);
    for (int v = 0; v < 28; ++v)
        EXPECT_EQ(voice(v).regs, before[v]) << "voice " << v;
    for (int port = 0; port < 4; ++port)
        EXPECT_EQ(pcm.read(port), 0);
    // Register addresses past 10 are ignored too.
    pcm.write(1, 0);
    pcm.write(2, 11);
    pcm.write(0, 0x12);
    EXPECT_EQ(voice(0).regs, before[0]);
}

TEST_F(chip, voices_mix_and_clamp)
{
    put_header(0, {});
    put_bytes(0x1000, std::vector<int>(32, 0x30));
    play(0, 0);
    run(8);
    const int one = left.back();
    play(1, 0);
    run(8);
    EXPECT_NEAR(left.back(), 2 * one, 1);
    for (int v = 2; v < 28; ++v)
        play(v, 0);
    run(8);
    EXPECT_EQ(left.back(), 32767);
    EXPECT_EQ(right.back(), 32767);
}

TEST_F(chip, reset_stops_every_voice)
{
    put_header(0, {});
    put_bytes(0x1000, std::vector<int>(32, 0x40));
    for (int v = 0; v < 28; ++v)
        play(v, 0);
    pcm.reset();
    for (int v = 0; v < 28; ++v)
        EXPECT_FALSE(voice(v).playing);
    run(16);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](int16_t s) { return s == 0; }));
}

// The chip has 22 address lines: a sample running past the top of the
// address space wraps to the bottom.
TEST_F(chip, sample_addresses_stay_within_22_bits)
{
    sample_header h;
    h.start = 0x3FFFF0;
    h.twelve_bit = true;
    h.end = 0x4000;
    put_header(0, h);
    play(0, 0, 6, 1023);
    run(5000);
    EXPECT_LE(max_address, 0x3FFFFFu);
}

TEST(multipcm, reading_without_a_sample_reader_is_a_program_error)
{
    multipcm_device pcm;
    pcm.write(1, 0);
    pcm.write(2, 1);
    EXPECT_THROW(pcm.write(0, 5), std::bad_function_call);
}

}  // namespace
