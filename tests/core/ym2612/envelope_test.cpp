// Envelope generator: attack, decay, sustain and release times against the
// documented rate structure, key scaling, sustain levels and the SSG-EG
// shapes, read off the crests of a probe tone.

#include "ym_fixture.h"

#include <algorithm>
#include <string>

namespace {

using namespace ym_test;
using Envelope = chip_fixture;

// Yamaha's rate structure. A rate R (0-63) is the register rate doubled (the
// 4-bit release rate times four plus two) plus the key code >> (3 - KS). The
// envelope is clocked every 3 samples; at rate 4k + m below 48 it moves on
// one clock in 2^(11 - k), by (4 + m)/8 of a step on average; from 48 on it
// moves every clock, (4 + m)/4 steps doubled every four rates; from 60 on, 8
// steps every clock.
constexpr int probe_keycode = 30;

int effective_rate(int doubled, int ks)
{
    if (doubled == 0)
        return 0;
    return std::min(63, doubled + (probe_keycode >> (3 - ks)));
}

double samples_per_update(int rate) { return rate < 48 ? 3.0 * double(1 << (11 - rate / 4)) : 3.0; }

double steps_per_update(int rate)
{
    const int k = rate / 4, m = rate % 4;
    if (rate >= 60)
        return 8.0;
    if (rate >= 48)
        return (4.0 + m) / 4.0 * double(1 << (k - 12));
    return (4.0 + m) / 8.0;
}

double samples_for_steps(int rate, double steps) { return steps / steps_per_update(rate) * samples_per_update(rate); }

// The attack moves the attenuation by ~att * step / 16: each unit step takes
// away a sixteenth of what is left, rounded away from zero. Unit steps from
// silence to full level:
int unit_attack_steps()
{
    int att = 1023, n = 0;
    while (att > 0) {
        att += (~att) >> 4;
        ++n;
    }
    return n;
}

// First probe sample (in samples from key-on) at which cond holds.
template <class F>
long first_sample(const std::vector<int>& crests, F cond)
{
    for (size_t i = 0; i < crests.size(); ++i)
        if (cond(steps_of(crests[i])))
            return long(2 * i + 1);
    return -1;
}

struct rate_case {
    const char* name;
    uint8_t reg;  // AR, DR or RR register value
    uint8_t ks;
};

std::string case_name(const ::testing::TestParamInfo<rate_case>& info) { return info.param.name; }

class DecayTime : public chip_fixture, public ::testing::WithParamInterface<rate_case> {};

TEST_P(DecayTime, FallsTwentyFourDecibelsInTheDocumentedTime)
{
    const auto& c = GetParam();
    envelope_probe(0);
    write_op(0, 4, 0x50, uint8_t(c.ks << 6 | 0x1F));
    write_op(0, 4, 0x60, c.reg);
    write_op(0, 4, 0x80, 0xFF);  // SL 15: the decay runs on to 93 dB
    key_on(0);
    const int rate = effective_rate(c.reg * 2, c.ks);
    const double want = samples_for_steps(rate, 256);
    const auto crests = probe_levels(0, size_t(want * 1.2 / 2) + 64);
    const long got = first_sample(crests, [](double s) { return s >= 255.5; });
    EXPECT_NEAR(double(got), want, 3 * samples_per_update(rate) + 6) << "rate " << rate;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecayTime,
                         ::testing::Values(rate_case{"dr10_rate23", 10, 0}, rate_case{"dr16_rate35", 16, 0},
                                           rate_case{"dr22_rate47", 22, 0}, rate_case{"dr24_rate51", 24, 0},
                                           rate_case{"dr28_rate59", 28, 0}, rate_case{"dr31_rate63", 31, 0},
                                           rate_case{"dr1_ks3_rate32", 1, 3}, rate_case{"dr4_ks3_rate38", 4, 3},
                                           rate_case{"dr10_ks3_rate50", 10, 3}, rate_case{"dr12_ks1_rate31", 12, 1},
                                           rate_case{"dr12_ks2_rate39", 12, 2},
                                           rate_case{"dr21_ks1_rate49", 21, 1}, rate_case{"dr25_ks1_rate57", 25, 1},
                                           rate_case{"dr27_ks0_rate57", 27, 0}, rate_case{"dr13_ks3_rate56", 13, 3}),
                         case_name);

// The probe keyed on at full level (instant attack, SL 0) and released
// with the case's RR and KS.
void release_from_full_level(chip_fixture& f, const rate_case& c)
{
    f.envelope_probe(0);
    f.write_op(0, 4, 0x50, uint8_t(c.ks << 6 | 0x1F));
    f.write_op(0, 4, 0x80, c.reg);
    f.key_on(0);
    f.probe_levels(0, 50);
    f.key_off(0);
}

class ReleaseTime : public chip_fixture, public ::testing::WithParamInterface<rate_case> {};

TEST_P(ReleaseTime, FallsInTheDocumentedTimeAndEndsSilent)
{
    const auto& c = GetParam();
    release_from_full_level(*this, c);
    const int rate = effective_rate(c.reg * 4 + 2, c.ks);
    const double want = samples_for_steps(rate, 256);
    const double to_silence = samples_for_steps(rate, 1024);
    const auto crests = probe_levels(0, size_t(to_silence * 1.2 / 2) + 64);
    const long got = first_sample(crests, [](double s) { return s >= 255.5; });
    EXPECT_NEAR(double(got), want, 3 * samples_per_update(rate) + 6) << "rate " << rate;
    // From 78 dB down the crest rounds to nothing, and it stays there.
    const long silent = first_sample(crests, [](double s) { return s >= 1024; });
    ASSERT_GT(silent, 0);
    EXPECT_LT(double(silent), to_silence);
    EXPECT_TRUE(std::all_of(crests.begin() + silent / 2, crests.end(), [](int v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseTime,
                         ::testing::Values(rate_case{"rr15_rate63", 15, 0}, rate_case{"rr10_rate45", 10, 0},
                                           rate_case{"rr5_rate25", 5, 0}, rate_case{"rr8_rate37", 8, 0},
                                           rate_case{"rr7_ks3_rate60", 7, 3}),
                         case_name);

// The rate table entry by entry: at rate R the envelope moves on every
// 2^shift-th envelope clock (shift = 11 - R / 4 below 48, else 0) by the
// entry (clock >> shift) & 7 of the rate's row. Rows by R % 4 for rates 2-47
// (0 and 1 never move); 48-59 take the fast rows doubled every four rates;
// 60-63 move 8 every clock.
const int slow_rows[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
const int fast_rows[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};

// Samples from now until a falling envelope at `att` reaches `until`, each
// step multiplied by `mult`, with the chip's envelope clock (every third
// sample) and counter where the state has them.
long samples_until(const ym2612::state& st, int att, int rate, int mult, int until)
{
    int divider = st.eg_divider, counter = st.eg_counter;
    const int shift = rate < 48 ? 11 - rate / 4 : 0;
    for (long n = 1; n < 4'000'000; ++n) {
        if (++divider < 3)
            continue;
        divider = 0;
        counter = (counter + 1) & 0xFFF;
        if (counter & ((1 << shift) - 1))
            continue;
        const int entry = (counter >> shift) & 7;
        const int inc = rate < 2 ? 0 : rate < 48 ? slow_rows[rate % 4][entry]
                                 : rate < 60 ? fast_rows[rate % 4][entry] << (rate / 4 - 12) : 8;
        att += inc * mult;
        if (att >= until)
            return n;
    }
    return -1;
}

// Samples after the last generate() until operator 4 of channel 1 shows
// attenuation `until` (-1 when it does not within `limit`).
long chip_samples_until(chip_fixture& f, int until, long limit)
{
    for (long n = 1; n <= limit; ++n) {
        f.chip.generate();
        if (f.chip.get_state().ch[0].op[3].attenuation >= until)
            return n;
    }
    return -1;
}

class ReleaseToSilence : public chip_fixture, public ::testing::WithParamInterface<rate_case> {};

// From full level, a released note reaches silence on the very sample the
// rate table gives for RR x 4 + 2 plus key scaling, and stays silent.
TEST_P(ReleaseToSilence, ArrivesOnTheSampleTheRateTableGives)
{
    const auto& c = GetParam();
    release_from_full_level(*this, c);
    const int rate = effective_rate(c.reg * 4 + 2, c.ks);
    const long want = samples_until(chip.get_state(), chip.get_state().ch[0].op[3].attenuation, rate, 1, 0x3FF);
    ASSERT_GT(want, 0);
    EXPECT_EQ(chip_samples_until(*this, 0x3FF, want + 1000), want) << "rate " << rate;
    const auto after = render_channel(0, 200);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseToSilence,
                         ::testing::Values(rate_case{"rr0_ks3_rate32", 0, 3}, rate_case{"rr3_rate17", 3, 0},
                                           rate_case{"rr8_rate37", 8, 0}, rate_case{"rr12_ks1_rate57", 12, 1},
                                           rate_case{"rr15_rate63", 15, 0}),
                         case_name);

// The envelope takes the key state once a sample, at the start of the next
// one: a key-off undone before then never happens (the note runs on as if
// nothing had been written), nor does a key-on undone before then. A
// key-off that lasts a sample releases, and the key-on after it restarts
// the note from phase 0. In `writes`, f = key off, n = key on, | = one
// sample; a 300-sample slow attack sounds first unless `sounding` is false
// (then the attack is instant, so a key-on that took effect would be heard).
struct rekey_case {
    const char* name;
    bool sounding;
    const char* writes;
    bool restarts;
};

class Rekey : public chip_fixture, public ::testing::WithParamInterface<rekey_case> {};

TEST_P(Rekey, OnlyAKeyStateThatLastsIntoASampleCounts)
{
    const auto& c = GetParam();
    single_operator(0, 4);
    set_frequency(0, 1038, 4);
    if (c.sounding) {
        write_op(0, 4, 0x50, 0x10);  // AR 16: an attack that takes a while
        key_on(0);
        render(300);
        ASSERT_EQ(ym2612::eg_phase::attack, chip.get_state().ch[0].op[3].eg);
    }
    ym2612 untouched;
    untouched.set_state(chip.get_state());
    for (const char* w = c.writes; *w; ++w) {
        if (*w == 'f')
            key_off(0);
        else if (*w == 'n')
            key_on(0);
        else
            render(1), untouched.generate();
    }
    const auto got = render_channel(0, 300);
    std::vector<int16_t> without(got.size());
    for (auto& v : without) {
        untouched.generate();
        v = untouched.channel_level(0);
    }
    if (!c.restarts) {
        EXPECT_EQ(without, got);
        return;
    }
    EXPECT_NE(without, got);
    // The wave started again from 0 on the first of those samples.
    const ym2612::op_state& o = chip.get_state().ch[0].op[3];
    EXPECT_EQ((300 * o.increment) & 0xFFFFF, o.phase);
    EXPECT_EQ(ym2612::eg_phase::attack, o.eg);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rekey,
                         ::testing::Values(rekey_case{"off_on_while_sounding", true, "fn", false},
                                           rekey_case{"off_on_off_on_while_sounding", true, "fnfn", false},
                                           rekey_case{"on_off_while_silent", false, "nf", false},
                                           rekey_case{"off_a_sample_then_on", true, "f|n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class AttackTime : public chip_fixture, public ::testing::WithParamInterface<rate_case> {};

TEST_P(AttackTime, ReachesFullLevelInTheDocumentedTime)
{
    const auto& c = GetParam();
    envelope_probe(0);
    write_op(0, 4, 0x50, uint8_t(c.ks << 6 | c.reg));
    key_on(0);
    const int rate = effective_rate(c.reg * 2, c.ks);
    // Below rate 48 every update steps by 0 or 1, so the attack takes as
    // long as a decay of that many unit steps.
    const double want = samples_for_steps(rate, unit_attack_steps());
    const auto crests = probe_levels(0, size_t(want * 1.3 / 2) + 64);
    const long got = first_sample(crests, [](double s) { return s < 0.5; });
    EXPECT_NEAR(double(got), want, 10 * samples_per_update(rate) + 6) << "rate " << rate;
}

INSTANTIATE_TEST_SUITE_P(Cases, AttackTime,
                         ::testing::Values(rate_case{"ar8_rate19", 8, 0}, rate_case{"ar14_rate31", 14, 0},
                                           rate_case{"ar20_rate43", 20, 0}, rate_case{"ar6_ks3_rate42", 6, 3},
                                           rate_case{"ar4_ks3_rate38", 4, 3}),
                         case_name);

// Rates 60-61 take 8-unit steps: each clock halves what is left, so ten
// clocks reach full level. From 62 the attack is immediate.
TEST_F(Envelope, FastestAttacksHalveEachClockOrJumpAtOnce)
{
    envelope_probe(0);
    write_op(0, 4, 0x50, 0xC0 | 15);  // KS 3: rate 30 + 30 = 60
    key_on(0);
    const auto crests = probe_levels(0, 30);
    const long full = first_sample(crests, [](double s) { return s < 0.5; });
    EXPECT_GE(full, 10 * 3 - 3);
    EXPECT_LE(full, 10 * 3 + 3);

    key_off(0);
    write_op(0, 4, 0x80, 0x0F);
    probe_levels(0, 600);
    write_op(0, 4, 0x50, 0xC0 | 16);  // rate 62
    key_on(0);
    EXPECT_LT(steps_of(probe_levels(0, 1)[0]), 0.5);
}

// Decay stops at the sustain level, 3 dB a step; level 15 means 93 dB.
TEST_F(Envelope, DecayHoldsAtTheSustainLevel)
{
    for (int sl : {1, 2, 4, 7, 15}) {
        SCOPED_TRACE(sl);
        envelope_probe(0);
        write_op(0, 4, 0x60, 0x1F);  // fastest decay
        write_op(0, 4, 0x70, 0x00);  // no sustain decay
        write_op(0, 4, 0x80, uint8_t(sl << 4 | 0x0F));
        key_on(0);
        const auto crests = probe_levels(0, 1000);
        if (sl == 15) {
            EXPECT_EQ(0, crests.back());
        } else {
            EXPECT_NEAR(steps_of(crests.back()), 32.0 * sl, 1.0);
            EXPECT_NEAR(steps_of(crests[500]), 32.0 * sl, 1.0);
        }
        key_off(0);
        probe_levels(0, 1000);
    }
}

// After the sustain level the second decay rate takes over.
TEST_F(Envelope, SustainRateTakesOverAtTheSustainLevel)
{
    envelope_probe(0);
    write_op(0, 4, 0x60, 0x1F);
    write_op(0, 4, 0x70, 0x10);  // D2R 16: rate 35
    write_op(0, 4, 0x80, 0x2F);  // SL 2 = 64 steps
    key_on(0);
    // Rate 63 reaches 64 steps in 8 clocks; rate 35 does the other 192.
    const double want = 8 * 3 + samples_for_steps(effective_rate(32, 0), 192);
    const auto crests = probe_levels(0, size_t(want * 1.2 / 2));
    const long got = first_sample(crests, [](double s) { return s >= 255.5; });
    EXPECT_NEAR(double(got), want, 3 * samples_per_update(35) + 12);
}

// A key-on during the release attacks from the level reached, without
// jumping to silence first.
TEST_F(Envelope, KeyOnDuringReleaseAttacksFromTheCurrentLevel)
{
    envelope_probe(0);
    write_op(0, 4, 0x80, 0x06);  // RR 6: rate 29
    key_on(0);
    probe_levels(0, 10);
    key_off(0);
    const auto released = probe_levels(0, 3000);
    const double before = steps_of(released.back());
    ASSERT_GT(before, 40.0);
    ASSERT_LT(before, 500.0);
    write_op(0, 4, 0x50, 0x0E);  // AR 14: rate 31
    key_on(0);
    const auto after = probe_levels(0, 4);
    EXPECT_LE(steps_of(after[0]), before + 1.0);
}

// SSG-EG shapes with an instant attack, looked at an eighth of a cycle
// after each turning point and an eighth before the next. Loud is near full
// level, quiet near -48 dB, silent is nothing at all.
enum shape_level { loud, quiet, silent };

struct ssg_case {
    const char* name;
    uint8_t ssg;
    shape_level early[4];  // just after each turn, cycles 0-3
    shape_level late[4];   // just before the next turn
};

class SsgShape : public chip_fixture, public ::testing::WithParamInterface<ssg_case> {};

TEST_P(SsgShape, TurnsAtMinus48DecibelsAsDocumented)
{
    const auto& c = GetParam();
    envelope_probe(0);
    write_op(0, 4, 0x60, 20);    // DR 20: rate 43
    write_op(0, 4, 0x80, 0xFF);  // SL 15: never reached before the turn
    write_op(0, 4, 0x90, c.ssg);
    key_on(0);
    // SSG-EG decays run four times as fast: 512 steps a cycle.
    const double cycle = samples_for_steps(effective_rate(40, 0), 512) / 4;
    const auto crests = probe_levels(0, size_t(4.5 * cycle / 2));
    auto heard = [&](double t) {
        const double s = steps_of(crests[size_t(t / 2)]);
        if (s >= 1024)
            return silent;
        if (s < 128)
            return loud;
        if (s > 320 && s < 560)
            return quiet;
        ADD_FAILURE() << "in between at sample " << t << ": " << s << " steps";
        return silent;
    };
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(c.early[j], heard((j + 0.125) * cycle)) << c.name << " cycle " << j << " start";
        EXPECT_EQ(c.late[j], heard((j + 0.875) * cycle)) << c.name << " cycle " << j << " end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SsgShape,
    ::testing::Values(
        ssg_case{"repeat_8", 0x8, {loud, loud, loud, loud}, {quiet, quiet, quiet, quiet}},
        ssg_case{"once_then_off_9", 0x9, {loud, silent, silent, silent}, {quiet, silent, silent, silent}},
        ssg_case{"alternate_A", 0xA, {loud, quiet, loud, quiet}, {quiet, loud, quiet, loud}},
        ssg_case{"once_then_hold_B", 0xB, {loud, loud, loud, loud}, {quiet, loud, loud, loud}},
        ssg_case{"inverted_repeat_C", 0xC, {quiet, quiet, quiet, quiet}, {loud, loud, loud, loud}},
        ssg_case{"inverted_then_hold_D", 0xD, {quiet, loud, loud, loud}, {loud, loud, loud, loud}},
        ssg_case{"inverted_alternate_E", 0xE, {quiet, loud, quiet, loud}, {loud, quiet, loud, quiet}},
        ssg_case{"inverted_then_off_F", 0xF, {quiet, silent, silent, silent}, {loud, silent, silent, silent}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain repeat (no alternate) restarts the operator's wave from phase 0
// as a key-on does; an alternating shape only turns over and the wave runs
// on. Checked at the first three turns of each shape.
struct ssg_repeat_case {
    const char* name;
    uint8_t ssg;
    bool restarts_phase;
};

class SsgRepeat : public chip_fixture, public ::testing::WithParamInterface<ssg_repeat_case> {};

TEST_P(SsgRepeat, RestartsThePhaseOnlyWithoutAlternate)
{
    const auto& c = GetParam();
    single_operator(0, 4);
    set_frequency(0, 1038, 4);  // a phase that lands anywhere at a turn
    write_op(0, 4, 0x60, 20);
    write_op(0, 4, 0x80, 0xFF);
    write_op(0, 4, 0x90, c.ssg);
    key_on(0);
    chip.generate();  // the key-on's sample: the instant attack
    int turns = 0;
    ym2612::op_state last = chip.get_state().ch[0].op[3];
    for (int i = 0; i < 200000 && turns < 3; ++i) {
        chip.generate();
        const ym2612::op_state& now = chip.get_state().ch[0].op[3];
        // The attack is instant: a turn shows as the attenuation falling.
        if (now.attenuation < last.attenuation) {
            ++turns;
            const uint32_t running_on = (last.phase + now.increment) & 0xFFFFF;
            EXPECT_EQ(c.restarts_phase ? now.increment : running_on, now.phase) << "turn " << turns;
            EXPECT_NE(now.increment, running_on);
        }
        last = now;
    }
    EXPECT_EQ(3, turns);
}

INSTANTIATE_TEST_SUITE_P(Cases, SsgRepeat,
                         ::testing::Values(ssg_repeat_case{"repeat_8", 0x8, true},
                                           ssg_repeat_case{"inverted_repeat_C", 0xC, true},
                                           ssg_repeat_case{"alternate_A", 0xA, false},
                                           ssg_repeat_case{"inverted_alternate_E", 0xE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Released during an SSG-EG shape, the envelope runs four times as fast, as
// the shape's decays do, stops at -48 dB and falls silent the sample after,
// when SSG-EG next looks at it.
TEST_F(Envelope, SsgReleaseRunsFourTimesAsFastAndEndsAtMinus48Decibels)
{
    envelope_probe(0);
    write_op(0, 4, 0x60, 14);    // DR 14: rate 31
    write_op(0, 4, 0x80, 0xF4);  // SL 15, RR 4: rate 21
    write_op(0, 4, 0x90, 0x08);
    key_on(0);
    ASSERT_GT(chip_samples_until(*this, 0x100, 100000), 0);
    key_off(0);
    const int start = chip.get_state().ch[0].op[3].attenuation;
    const long want = samples_until(chip.get_state(), start, effective_rate(4 * 4 + 2, 0), 4, 0x200);
    ASSERT_GT(want, 0);
    for (long n = 1; n < want; ++n) {
        chip.generate();
        ASSERT_LT(chip.get_state().ch[0].op[3].attenuation, 0x200) << "sample " << n;
    }
    chip.generate();
    const int reached = chip.get_state().ch[0].op[3].attenuation;
    EXPECT_GE(reached, 0x200);
    EXPECT_LT(reached, 0x200 + 4 * 8);  // one step of the fourfold release
    chip.generate();
    EXPECT_EQ(0x3FF, chip.get_state().ch[0].op[3].attenuation);
}

// Without bit 3 the SSG-EG bits do nothing.
TEST_F(Envelope, SsgBitsWithoutEnableAreIgnored)
{
    auto run = [&](uint8_t ssg) {
        chip.reset();
        envelope_probe(0);
        write_op(0, 4, 0x60, 20);
        write_op(0, 4, 0x80, 0xFF);
        write_op(0, 4, 0x90, ssg);
        key_on(0);
        return probe_levels(0, 3000);
    };
    const auto plain = run(0x00);
    EXPECT_EQ(plain, run(0x07));
    EXPECT_NE(plain, run(0x0F));
}

// Key-off during an inverted SSG-EG shape releases from the level heard.
TEST_F(Envelope, SsgKeyOffReleasesFromTheHeardLevel)
{
    envelope_probe(0);
    write_op(0, 4, 0x60, 20);
    write_op(0, 4, 0x80, 0xF0);  // RR 0: the release barely moves
    write_op(0, 4, 0x90, 0x0D);  // rise, then hold high
    key_on(0);
    const double cycle = samples_for_steps(effective_rate(40, 0), 512) / 4;
    const auto held = probe_levels(0, size_t(1.5 * cycle / 2));
    ASSERT_LT(steps_of(held.back()), 1.0);
    key_off(0);
    EXPECT_LT(steps_of(probe_levels(0, 1)[0]), 1.0);
}

}  // namespace
