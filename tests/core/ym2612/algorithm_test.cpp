// The eight algorithms and operator 1's feedback.

#include "ym_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace {

using namespace ym_test;
using Algorithm = chip_fixture;

// The algorithm diagrams of Yamaha's manual: who modulates whom, and which
// operators are heard (operators numbered 1-4).
struct diagram {
    std::vector<std::pair<int, int>> edges;
    std::set<int> carriers;
};

const diagram diagrams[8] = {
    {{{1, 2}, {2, 3}, {3, 4}}, {4}},
    {{{1, 3}, {2, 3}, {3, 4}}, {4}},
    {{{1, 4}, {2, 3}, {3, 4}}, {4}},
    {{{1, 2}, {2, 4}, {3, 4}}, {4}},
    {{{1, 2}, {3, 4}}, {2, 4}},
    {{{1, 2}, {1, 3}, {1, 4}}, {2, 3, 4}},
    {{{1, 2}}, {2, 3, 4}},
    {{}, {1, 2, 3, 4}},
};

// The operators of `on` that reach the output through operators that are
// all sounding: muting an operator cuts every path through it.
std::set<int> heard(const diagram& d, const std::set<int>& on)
{
    std::set<int> reach;
    for (int c : d.carriers)
        if (on.count(c))
            reach.insert(c);
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [from, to] : d.edges)
            if (on.count(from) && reach.count(to) && !reach.count(from))
                grew = reach.insert(from).second;
    }
    return reach;
}

// For every algorithm and every set of unmuted operators, the output must
// depend exactly on the operators the diagram connects to the output:
// sets that reach the output through the same operators sound the same,
// sets that differ sound different, and a set with no carrier is silent.
TEST_F(Algorithm, OperatorsRouteAsTheDiagramsShow)
{
    const uint8_t mul[4] = {1, 2, 3, 5};
    for (int alg = 0; alg < 8; ++alg) {
        SCOPED_TRACE("algorithm " + std::to_string(alg));
        std::map<std::set<int>, std::vector<int16_t>> by_route;
        for (int mask = 1; mask < 16; ++mask) {
            std::set<int> on;
            for (int op = 1; op <= 4; ++op)
                if (mask & (1 << (op - 1)))
                    on.insert(op);
            chip.reset();
            write_ch(0, 0xB0, uint8_t(alg));
            for (int op = 1; op <= 4; ++op)
                set_op(0, op, on.count(op) ? 0 : 0x7F, mul[op - 1]);
            set_frequency(0, 700, 4);
            key_on(0);
            const auto x = render_channel(0, 1500);
            const auto route = heard(diagrams[alg], on);
            if (route.empty()) {
                EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](int16_t v) { return v == 0; })) << "mask " << mask;
                continue;
            }
            EXPECT_TRUE(std::any_of(x.begin(), x.end(), [](int16_t v) { return std::abs(v) > 4000; }))
                << "mask " << mask;
            auto [it, fresh] = by_route.emplace(route, x);
            if (!fresh) {
                EXPECT_EQ(it->second, x) << "mask " << mask << " should sound like the same route";
            }
        }
        for (auto a = by_route.begin(); a != by_route.end(); ++a)
            for (auto b = std::next(a); b != by_route.end(); ++b)
                EXPECT_NE(a->second, b->second) << "two different routes sound the same";
    }
}

// Operator 1 feeds back the mean of its last two outputs: y = sin(t + b y),
// with b = pi/16 at feedback 1, doubling each step. That is Kepler's
// equation, whose Fourier series (Kapteyn's) gives the harmonics:
// a_n = 2 J_n(n b) / (n b).
TEST_F(Algorithm, FeedbackDepthDoublesFromPiOverSixteen)
{
    const double f = 1038 * 2.0 * sample_rate / 1048576.0;  // block 2: ~110 Hz
    const size_t n = size_t(sample_rate);
    for (int fb = 0; fb <= 3; ++fb) {
        SCOPED_TRACE("feedback " + std::to_string(fb));
        chip.reset();
        single_operator(0, 1);
        write_ch(0, 0xB0, uint8_t(fb << 3 | 7));
        set_frequency(0, 1038, 2);
        key_on(0);
        const auto x = render_channel(0, n + 100);
        const double h1 = harmonic_amplitude(x, f, 100, n);
        const double h2 = harmonic_amplitude(x, 2 * f, 100, n);
        if (fb == 0) {
            EXPECT_LT(h2 / h1, 0.002);
            continue;
        }
        const double b = pi / 16 * double(1 << (fb - 1));
        const double want = std::cyl_bessel_j(2.0, 2 * b) / (2 * std::cyl_bessel_j(1.0, b));
        EXPECT_NEAR(h2 / h1, want, want * 0.05);
    }
}

// Feedback belongs to operator 1 alone: with operator 1 muted, the setting
// changes nothing.
TEST_F(Algorithm, FeedbackLeavesTheOtherOperatorsAlone)
{
    auto run = [&](int fb) {
        chip.reset();
        single_operator(0, 2);
        write_ch(0, 0xB0, uint8_t(fb << 3 | 7));
        set_frequency(0, 1038, 4);
        key_on(0);
        return render_channel(0, 2000);
    };
    EXPECT_EQ(run(0), run(7));
}

}  // namespace
