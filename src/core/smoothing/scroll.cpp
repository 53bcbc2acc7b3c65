/*
 * Turns scroll values recorded once per frame into values at a fractional render time, for line
 * tables and for the background. Positions wrap at 512 or 1024, so differences are taken the short
 * way round, and a step too large to be motion is not blended. Line tables have two routes:
 * note_line_record builds the history that blend_line_scroll reads, while ring_line_scroll works
 * straight from the ring. sky_offset samples both background axes through sample_sky_scroll and
 * returns the distance to the register position.
 */
#include "core/smoothing/scroll.h"

#include <algorithm>
#include <cmath>

namespace smoothing {

namespace {

constexpr double line_period = 512.0;
constexpr double largest_line_step = 128.0;
constexpr uint16_t line_value_mask = 0x1FF;
constexpr uint16_t line_bank_bits = 0xFE00;
constexpr std::size_t history_depth = line_scroll_history_depth;
constexpr double steady_step = 24.0;     // a move this small always blends
constexpr double plausible_step = 160.0; // a larger move never does
constexpr int64_t ring_age = scroll_ring_size - 1;

int16_t s16(int v) { return int16_t(uint16_t(v & 0xFFFF)); }

// fmod keeps the sign of v, so -3 with period 512 comes out as -3 and needs the added period to
// become 509.
double reduce(double v, double period)
{
    double r = std::fmod(v, period);
    if (r < 0.0)
        r += period;
    return r;
}

// The slot is the frame number masked, which needs a power-of-two ring size. Frames one ring
// length apart share a slot, so the stored frame number decides whether the entry is the one asked
// for.
const line_scroll_frame* ring_frame(const line_scroll_ring& ring, int64_t f, uint8_t scene, int32_t pair)
{
    if (f < 0)
        return nullptr;
    const line_scroll_frame& e = ring[std::size_t(f & (scroll_ring_size - 1))];
    return e.frame == f && e.scene == scene && e.pair == pair ? &e : nullptr;
}

}  // namespace

scroll_reading read_scroll_state(const scroll_words& w, uint32_t format, bool which)
{
    scroll_reading r;
    int a = w.a, b = w.b;
    if (format == 1) {
        if (!which) {
            r.x_word = uint16_t(a & 0x1FF);
            r.x = float(a & 0x1FF);
            r.y_word = uint16_t((b & 0xE3FF) | ((w.y_flag & 4) ? 0x8000 : 0));
            r.y = float(b & 0x3FF);
        } else {
            // The sum of both words is twice their midpoint, so its lowest bit is half a pixel:
            // 100 and 103 give 203, read as 101.5.
            const int s = (a + w.x2) & 0xFFFF;
            r.x_word = uint16_t((a & 0x8000) | ((s >> 1) & 0x3FF));
            r.x = float((s >> 1) & 0x1FF) + 0.5f * float(s & 1);
            const int u = (b + w.y2) & 0xFFFF;
            r.y_word = uint16_t((b & 0xE000) | ((u >> 1) & 0x3FF));
            r.y = float((u >> 1) & 0x3FF) + 0.5f * float(u & 1);
        }
        return r;
    }
    // Here x has five fraction bits, so 336 reads as 10.5. The other buffer's x lies halfway
    // between the two words; the signed 16-bit difference keeps that right when they wrap.
    if (which)
        a = (a - (s16(a - w.x2) >> 1)) & 0xFFFF;
    const int e = s16(b - w.y2) >> 1;
    const int sum = b + w.y2;
    const int s = which ? sum - e : sum + e + (sum & 1);
    r.x_word = uint16_t((a >> 5) & 0x3FF);
    r.x = float((a >> 5) & 0x1FF) + float(a & 0x1F) / 32.0f;
    const int y = (((s & 0xFFFF) >> 1) + 33) & 0x3FF;
    r.y_word = uint16_t((b & 0xE000) | y);
    r.y = float(y) + 0.5f * float(s & 1);
    return r;
}

std::pair<int32_t, int32_t> read_scroll_integers(bool from_game, uint32_t format, const scroll_words& w,
                                                 uint16_t reg_x, uint16_t reg_y)
{
    if (!from_game)
        return {reg_x & 0x1FF, reg_y & 0x3FF};
    if (format == 1)
        return {w.a & 0x1FF, w.b & 0x3FF};
    return {(w.a >> 5) & 0x1FF, (w.b + 33) & 0x3FF};
}

bool line_scroll_on(uint16_t scroll_word, uint16_t control, uint16_t scroll_word_2)
{
    return (scroll_word & 0x8000) && (control & 0x6000) == 0x4000 && !(scroll_word_2 & 0x8000);
}

void note_line_record(std::vector<line_scroll_record>& history, const line_scroll_record& record)
{
    if (!history.empty()) {
        const line_scroll_record& last = history.back();
        const bool same_layer = last.scene == record.scene && last.scroll_word == record.scroll_word &&
                                last.scroll_word_2 == record.scroll_word_2 && last.control == record.control;
        // A gap of two frames is allowed because a repeated table is dropped one frame after its
        // twin. An unchanged table is still stored on the second frame, which keeps the history
        // alive. Frames strictly increase here, so blend_line_scroll never divides by zero.
        const bool in_order = last.frame < record.frame && int64_t(last.frame) >= int64_t(record.frame) - 2;
        if (!same_layer || !in_order)
            history.clear();
        else if (record.frame == last.frame + 1 && record.values == last.values)
            return;  // the game repeated its logic frame
    }
    history.push_back(record);
    if (history.size() > history_depth)
        history.erase(history.begin());
}

bool blend_line_scroll(const std::vector<line_scroll_record>& history, const line_scroll_record& current, double t,
                       float* out)
{
    if (history.size() < 2)
        return false;
    const line_scroll_record& last = history.back();
    if (last.scene != current.scene || last.scroll_word != current.scroll_word ||
        last.scroll_word_2 != current.scroll_word_2 || last.control != current.control)
        return false;
    // Finds the first record at or after t, or the newest one. The clamped weight then holds the
    // end values outside the history instead of extrapolating.
    std::size_t i = 1;
    while (i + 1 < history.size() && double(history[i].frame) < t)
        ++i;
    const line_scroll_record& prev = history[i - 1];
    const line_scroll_record& next = history[i];
    const double w = std::clamp((t - prev.frame) / double(next.frame - prev.frame), 0.0, 1.0);
    for (int k = 0; k < scroll_rows; ++k) {
        const uint16_t pv = prev.values[std::size_t(k)], nv = next.values[std::size_t(k)];
        const int a = pv & line_value_mask, b = nv & line_value_mask;
        // Takes the short way round the 512 wrap: from 510 to 6 the difference is -504, which
        // becomes 8, and halfway gives 514, left unreduced.
        int d = b - a;
        if (d < -256)
            d += 512;
        else if (d > 256)
            d -= 512;
        // Values from different banks, or more than 128 apart, are not blended; the line takes the
        // newest record's value.
        if (((pv ^ nv) & line_bank_bits) || std::abs(d) > largest_line_step)
            out[k] = float(last.values[std::size_t(k)] & line_value_mask);
        else
            out[k] = float(a + d * w);
    }
    return true;
}

// Subtracts the nearest whole number of periods: 500 with period 512 becomes -12.
double wrap_difference(double d, double period) { return d - period * std::round(d / period); }

bool ring_line_scroll(const line_scroll_ring& ring, uint64_t frames, int k, uint8_t scene, int32_t pair, double t,
                      float& out)
{
    if (k < 0 || k >= scroll_rows || pair < 0 || frames == 0 || !std::isfinite(t) || t < 0.0)
        return false;
    const int64_t b = int64_t(frames), c = b - 1;
    const line_scroll_frame* newest = ring_frame(ring, c, scene, pair);
    if (!newest)
        return false;
    const double f = std::min(double(b), t);
    const double h = std::floor(f), g = f - h;
    const int64_t hi = int64_t(h);
    const std::size_t line = std::size_t(k);
    if (hi < c) {
        // Both neighbouring frames must still be in the ring for this scene and pair, otherwise
        // the call fails and out stays as it was.
        const line_scroll_frame* e0 = hi >= c - ring_age ? ring_frame(ring, hi, scene, pair) : nullptr;
        const line_scroll_frame* e1 = e0 ? ring_frame(ring, hi + 1, scene, pair) : nullptr;
        if (!e0 || !e1)
            return false;
        const double a = e0->values[line] & line_value_mask;
        const double d = wrap_difference(double(e1->values[line] & line_value_mask) - a, line_period);
        // From 500 to 10 the wrapped step is 22, so at g = 0.75 the sum is 516.5 and reduces to
        // 4.5. A step over 128 holds the earlier value.
        out = float(reduce(std::fabs(d) > largest_line_step ? a : a + d * g, line_period));
        return true;
    }
    double v = newest->values[line] & line_value_mask;
    if (g > 0.0 && b != 1)
        if (const line_scroll_frame* before = ring_frame(ring, b - 2, scene, pair)) {
            const double d = wrap_difference(v - (before->values[line] & line_value_mask), line_period);
            if (std::fabs(d) <= largest_line_step)
                v = reduce(v + d * g, line_period);  // the last step continued
        }
    out = float(v);
    return true;
}

double sample_sky_scroll(const scroll_ring& ring, int axis, double t, int64_t c)
{
    const double period = axis == 0 ? 512.0 : 1024.0;
    auto present = [&](int64_t k) {
        return k >= 0 && k >= c - ring_age && k <= c && ring[std::size_t(k & (scroll_ring_size - 1))].frame == k;
    };
    auto precise = [&](int64_t k) {
        const scroll_state& e = ring[std::size_t(k & (scroll_ring_size - 1))];
        return double(axis == 0 ? e.precise_x : e.precise_y);
    };
    if (!present(c) || !std::isfinite(t))
        return 0.0;
    // Positions are measured from frame c, so v(c) is 0 and the result is a displacement, not an
    // absolute position.
    auto v = [&](int64_t k) { return wrap_difference(precise(k) - precise(c), period); };
    // A step is believable when small, or when it repeats the step before.
    auto regular = [&](double step, bool prev, double prev_step) {
        // After a step of 90, a step of 100 passes because the two differ by only 10. With no step
        // before it, 100 is refused, and 200 is refused in any case.
        return std::fabs(step) <= steady_step ||
               (prev && std::fabs(step) <= plausible_step && std::fabs(step - prev_step) <= steady_step);
    };

    const int64_t l = std::min(int64_t(std::floor(t)), c);
    if (!present(l))
        return 0.0;
    const double base = v(l);
    double g = t - double(l);
    if (g <= 0.0)
        return base;
    const bool prev = l >= 1 && present(l - 1);
    const double prev_step = prev ? base - v(l - 1) : 0.0;
    if (l < c) {
        if (!present(l + 1))
            return base;
        const double step = v(l + 1) - base;
        return regular(step, prev, prev_step) ? base + g * step : base;
    }
    // Past the newest frame the motion is carried on for at most one frame.
    g = std::min(g, 1.0);
    const scroll_state& e = ring[std::size_t(c & (scroll_ring_size - 1))];
    if (axis == 0 ? e.other_x_usable : e.other_y_usable) {
        // The game already holds its next position in the other buffer.
        const double a = wrap_difference(double(axis == 0 ? e.other_x - e.precise_x : e.other_y - e.precise_y), period);
        // l equals c here, so the base is 0 and needs no adding.
        return regular(a, prev, prev_step) ? g * a : 0.0;
    }
    if (!prev)
        return base;
    const double step = prev_step;
    if (std::fabs(step) <= steady_step)
        return base + g * step;
    // With no next position to go by, a step over 24 is continued only if the step before it was
    // within 24 of it.
    if (present(l - 2) && std::fabs(step) <= plausible_step)
        return std::fabs(step - (v(l - 1) - v(l - 2))) <= steady_step ? base + g * step : base;
    return base;
}

void sky_offset(const scroll_ring& ring, int64_t c, double t, uint16_t reg_x, uint16_t reg_y, bool integer_scroll,
                float& dx, float& dy)
{
    dx = dy = 0.0f;
    if (c < 0)
        return;
    const scroll_state& e = ring[std::size_t(c & (scroll_ring_size - 1))];
    if (e.frame != c)
        return;
    double px = e.precise_x + sample_sky_scroll(ring, 0, t, c);
    double py = e.precise_y + sample_sky_scroll(ring, 1, t, c);
    if (integer_scroll) {
        px = e.integer_x;
        py = e.integer_y;
    }
    // Register 5 against position 510 gives -505, which wraps to 7.
    const double x = wrap_difference(double(reg_x & 0x1FF) - px, 512.0);
    const double y = wrap_difference(double(reg_y & 0x3FF) - py, 1024.0);
    // One implausible axis drops both offsets, so the background never shifts on one axis alone
    // because the other was refused.
    if (std::fabs(x) > plausible_step || std::fabs(y) > plausible_step)
        return;
    dx = float(x);
    dy = float(y);
}

}  // namespace smoothing
