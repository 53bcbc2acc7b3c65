// Timers A and B through the set_timer / timer_expired protocol, the status
// byte, the IRQ line, CSM key-on and the busy flag.

#include "ym_fixture.h"

#include <algorithm>
#include <string>

namespace {

using namespace ym_test;
using Timers = chip_fixture;

void load_timer_a(chip_fixture& f, uint16_t value)
{
    f.write(0, 0x24, uint8_t(value >> 2));
    f.write(0, 0x25, uint8_t(value & 3));
}

struct period_case {
    const char* name;
    int tnum;
    int value;
    int32_t clocks;  // documented: A = 144 x (1024 - NA), B = 144 x 16 x (256 - NB)
};

class TimerPeriod : public chip_fixture, public ::testing::WithParamInterface<period_case> {};

// The period is handed to the host in input clocks when the load bit goes
// from 0 to 1; the overflow then shows after that many clocks.
TEST_P(TimerPeriod, StartsWithTheDocumentedPeriodAndFlagsOnExpiry)
{
    const auto& c = GetParam();
    if (c.tnum == 0)
        load_timer_a(*this, uint16_t(c.value));
    else
        write(0, 0x26, uint8_t(c.value));
    host.calls.clear();
    write(0, 0x27, uint8_t(0x05 << c.tnum));  // load and enable
    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ(c.tnum, host.calls[0].tnum);
    EXPECT_EQ(c.clocks, host.calls[0].clocks);

    // Count whole samples until the flag shows.
    const uint8_t flag = uint8_t(1 << c.tnum);
    int64_t samples = 0;
    while (!(chip.read(0) & flag) && samples < 600000) {
        chip.generate();
        host.elapse(ym2612::clocks_per_sample);
        ++samples;
    }
    EXPECT_EQ((c.clocks + 143) / 144, samples);
    EXPECT_EQ(flag, chip.read(0));
    EXPECT_TRUE(host.irq);
    // The timer reloads itself with the same period.
    ASSERT_EQ(2u, host.calls.size());
    EXPECT_EQ(c.clocks, host.calls[1].clocks);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerPeriod,
                         ::testing::Values(period_case{"a_0", 0, 0, 144 * 1024}, period_case{"a_1000", 0, 1000, 144 * 24},
                                           period_case{"a_1023", 0, 1023, 144},
                                           period_case{"a_512", 0, 512, 144 * 512},
                                           period_case{"b_0", 1, 0, 2304 * 256}, period_case{"b_200", 1, 200, 2304 * 56},
                                           period_case{"b_255", 1, 255, 2304}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bits 4-5 of 0x27 clear the flags, and the IRQ drops with the last one.
TEST_F(Timers, ResetBitsClearTheFlagsAndTheIrq)
{
    load_timer_a(*this, 1023);
    write(0, 0x26, 255);
    write(0, 0x27, 0x0F);
    host.elapse(2304);
    EXPECT_EQ(0x03, chip.read(0));
    EXPECT_TRUE(host.irq);
    write(0, 0x27, 0x1F);  // clear A, keep both running
    EXPECT_EQ(0x02, chip.read(0));
    EXPECT_TRUE(host.irq);
    write(0, 0x27, 0x2F);
    EXPECT_EQ(0x00, chip.read(0));
    EXPECT_FALSE(host.irq);
}

// Without its enable bit a timer still runs (and reloads) but sets no flag.
TEST_F(Timers, DisabledFlagRunsWithoutSettingStatus)
{
    load_timer_a(*this, 1000);
    write(0, 0x27, 0x01);
    host.calls.clear();
    host.elapse(144 * 24);
    EXPECT_EQ(0x00, chip.read(0));
    EXPECT_FALSE(host.irq);
    EXPECT_EQ(0, host.irq_changes);
    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ(144 * 24, host.calls[0].clocks);
}

// Clearing the load bit stops the timer at the host; setting a bit that is
// already set does not restart it.
TEST_F(Timers, LoadBitStartsOnceAndStops)
{
    load_timer_a(*this, 0);
    write(0, 0x27, 0x01);
    write(0, 0x27, 0x01);
    write(0, 0x27, 0x05);
    ASSERT_EQ(1, std::count_if(host.calls.begin(), host.calls.end(), [](auto c) { return c.clocks > 0; }));
    host.calls.clear();
    write(0, 0x27, 0x04);
    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ(0, host.calls[0].tnum);
    EXPECT_EQ(ym2612::timer_stopped, host.calls[0].clocks);
    // A late expiry of the stopped timer counts for nothing.
    chip.timer_expired(0);
    EXPECT_EQ(0x00, chip.read(0));
    EXPECT_EQ(1u, host.calls.size());
}

// A new timer value takes effect at the next start or reload.
TEST_F(Timers, NewValueTakesEffectAtTheNextReload)
{
    load_timer_a(*this, 1000);
    write(0, 0x27, 0x05);
    load_timer_a(*this, 1020);
    host.elapse(144 * 24);
    EXPECT_EQ(144 * 4, host.calls.back().clocks);
}

// The status byte reads the same on every port; the busy flag shows only
// with busy emulation on, for 32 internal cycles (192 clocks) after a data
// write.
TEST_F(Timers, StatusOnEveryPortAndBusyAfterWrites)
{
    load_timer_a(*this, 1023);
    write(0, 0x27, 0x05);
    host.elapse(144);
    for (uint32_t port = 0; port < 4; ++port)
        EXPECT_EQ(0x01, chip.read(port)) << port;

    chip.set_busy_emulation(true);
    write(0, 0x30, 0x01);
    EXPECT_EQ(0x81, chip.read(0));
    chip.generate();
    EXPECT_EQ(0x81, chip.read(0));  // 48 clocks still to go
    chip.generate();
    EXPECT_EQ(0x01, chip.read(0));
    chip.write(0, 0x30);  // address writes do not make it busy
    EXPECT_EQ(0x01, chip.read(0));

    chip.set_busy_emulation(false);
    write(0, 0x30, 0x01);
    EXPECT_EQ(0x01, chip.read(0));
}

// CSM: a timer A overflow keys all of channel 3's operators on, and they
// stay keyed, through later overflows that neither release nor restart
// them, until the mode register or channel 3's key bits are written.
// Outside CSM the overflow keys nothing.
TEST_F(Timers, CsmKeysChannelThreeOnAtTimerAOverflowUntilAModeOrKeyWrite)
{
    const auto& ops = chip.get_state().ch[2].op;
    struct {
        const char* name;
        bool csm;
        uint8_t ends_with_reg, ends_with_data;
    } cases[] = {
        {"no CSM", false, 0x27, 0x05},
        {"mode write", true, 0x27, 0x81},  // CSM kept on, the count kept running
        {"key write", true, 0x28, 0x02},   // channel 3, no operators
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chip.reset();
        single_operator(2, 4);
        set_frequency(2, 1038, 4);
        load_timer_a(*this, 1024 - 600);  // every 600 samples
        write(0, 0x27, c.csm ? 0x85 : 0x05);
        const auto x = render_channel(2, 1300);
        // Silent until the first overflow, then keyed.
        EXPECT_TRUE(std::all_of(x.begin(), x.begin() + 600, [](int16_t v) { return v == 0; }));
        int late_peak = 0;
        for (size_t i = 1100; i < 1300; ++i)
            late_peak = std::max(late_peak, std::abs(int(x[i])));
        EXPECT_EQ(c.csm, late_peak > 8000);
        if (!c.csm)
            continue;
        // Still keyed at full level after the second overflow (at 1200), and
        // the wave ran on through it.
        for (const auto& o : ops)
            EXPECT_NE(ym2612::eg_phase::release, o.eg);
        const uint32_t running_on = (ops[3].phase + ops[3].increment) & 0xFFFFF;
        render(600);
        EXPECT_EQ((running_on + 599 * ops[3].increment) & 0xFFFFF, ops[3].phase);
        write(0, c.ends_with_reg, c.ends_with_data);
        render(1);  // the key state is taken at the next sample
        for (const auto& o : ops)
            EXPECT_EQ(ym2612::eg_phase::release, o.eg);
    }
}

// Ending a CSM key-on leaves an operator keyed by 0x28 keyed.
TEST_F(Timers, CsmLeavesRegisterKeyedOperatorsOn)
{
    single_operator(2, 4);
    set_frequency(2, 1038, 4);
    key(2, 0x08);  // operator 4 by register
    load_timer_a(*this, 1023);
    write(0, 0x27, 0x81);
    render(10);
    const auto& ops = chip.get_state().ch[2].op;
    EXPECT_NE(ym2612::eg_phase::release, ops[0].eg);
    write(0, 0x27, 0x81);
    render(1);
    EXPECT_NE(ym2612::eg_phase::release, ops[3].eg);
    EXPECT_EQ(ym2612::eg_phase::release, ops[0].eg);
}

// A new chip is already reset and calls nothing on its host, which may
// still be under construction around it.
TEST_F(Timers, ConstructionMakesNoHostCalls)
{
    timer_host fresh_host;
    ym2612 fresh(&fresh_host);
    EXPECT_TRUE(fresh_host.calls.empty());
    EXPECT_EQ(0, fresh_host.irq_changes);
    EXPECT_EQ(0x00, fresh.read(0));
    EXPECT_EQ(0, fresh.generate().left - 6 * ym2612::dac_output(0));  // silence: six DAC zero codes
}

// Reset stops both timers at the host and drops the IRQ.
TEST_F(Timers, ResetStopsTimersAndDropsTheIrq)
{
    load_timer_a(*this, 1023);
    write(0, 0x27, 0x0F);
    host.elapse(144);
    ASSERT_TRUE(host.irq);
    host.calls.clear();
    chip.reset();
    EXPECT_FALSE(host.irq);
    EXPECT_EQ(0x00, chip.read(0));
    ASSERT_EQ(2u, host.calls.size());
    EXPECT_EQ(ym2612::timer_stopped, host.calls[0].clocks);
    EXPECT_EQ(ym2612::timer_stopped, host.calls[1].clocks);
    EXPECT_NE(host.calls[0].tnum, host.calls[1].tnum);
}

}  // namespace
