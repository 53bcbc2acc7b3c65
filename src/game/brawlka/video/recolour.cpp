/*
 * Recolours one colour with channels from 0 to 31 by the settings in a closure. recolour_rgb555
 * converts it to hue, saturation and value, applies a tint or an outfit theme, and offers colours
 * left unchanged to skin matching; material and value effects come last. The outfit histogram and
 * skin tones build up across calls, and the code here touches them under the state's colour lock.
 * New skin samples wait in pending sets until fold_skin_samples adds them to the lasting tones.
 */
#include "game/brawlka/video/recolour.h"

#include <algorithm>
#include <cmath>

namespace game::bk {

namespace {

constexpr float channel_max = 31.0f;

int clamp_channel(long v) { return int(std::clamp(v, 0L, 31L)); }

// With zero chroma the hue has no effect and all three channels are equal.
void grey(float value, int& r, int& g, int& b) { channels_of(0.0f, 0.0f, value, r, g, b); }

void add_sample(skin_tone& t, const hsv& c)
{
    t.hue += c.h;
    t.saturation += c.s;
    t.value += c.v;
    ++t.count;
}

// Total, median bin and count below the median of a histogram's counters.
struct histogram_stats {
    uint64_t total = 0;
    uint32_t median = outfit_histogram::bins - 1;
    uint64_t below = 0;
};

// The median is the first bin at which the running count reaches half the total. Counters 3, 1, 4
// give total 8, median bin 1 and 3 below. The loop omits the last bin, which is the answer when no
// earlier one reaches half; an empty histogram gives bin 0.
histogram_stats stats_of(const outfit_histogram& h)
{
    histogram_stats s;
    for (uint32_t c : h.counters)
        s.total += c;
    uint64_t running = 0;
    for (uint32_t bin = 0; bin + 1 < outfit_histogram::bins; ++bin) {
        const uint64_t before = running;
        running += h.counters[bin];
        if (running * 2 >= s.total) {
            s.median = bin;
            s.below = before;
            return s;
        }
    }
    s.below = running;
    return s;
}

// Themes 1 and 2 split an outfit's colours into light and dark by the
// median brightness of everything the outfit has shown so far.
bool light_by_histogram(const recolour_closure& c, const hsv& x)
{
    const int bright = std::min(int(std::lroundf(x.v * channel_max)), 31);
    const int hue = std::clamp(int(x.h * float(outfit_histogram::hue_bins)), 0, outfit_histogram::hue_bins - 1);
    // Brightness is the high part of the bin number, so comparing bins compares brightness first
    // and hue only between equals.
    const uint32_t bin = uint32_t(hue + outfit_histogram::hue_bins * bright);
    std::lock_guard lock(c.state->colour_lock);
    outfit_histogram& h = *c.histogram;
    // The statistics are fixed at the first colour of a frame while the counters go on growing, so
    // the dividing line does not move within the frame.
    if (h.frame != c.frame) {
        const histogram_stats s = stats_of(h);
        h.total = s.total;
        h.median = s.median;
        h.below = s.below;
        h.frame = c.frame;
    }
    ++h.counters[bin];
    histogram_stats s{h.total, h.median, h.below};
    // With nothing counted before this frame the live counters are used, including the sample just
    // added. The very first colour is its own median with none below, and counts as light.
    if (h.total == 0)
        s = stats_of(h);
    if (bin != s.median)
        return bin > s.median;
    // A colour in the median bin is light if about a quarter of the samples lie below it: of 8
    // samples, 2 below suffice and 1 does not.
    return 2 * s.below >= s.total / 2;
}

// Dark and grey colours are left alone. Inside the skin band a middling saturation passes only
// when the colour is dim: saturation 0.5 passes at value 0.4 but not at 0.6, where it may be skin.
bool outfit_eligible(const hsv& x)
{
    if (!(x.v > 0.12f && x.delta > 0.0f))
        return false;
    if (!in_skin_band(x.h))
        return x.s > 0.28f;
    return x.s >= 0.75f || (x.s > 0.28f && x.s < 0.75f && x.v <= 0.45f);
}

// The outfit fraction w shifts the hue in themes 4 to 7 only where it is added, wrapping at 1.
// channels_of takes chroma, so saturations are multiplied by the value first. Themes 1 and 2 need
// the histogram and state, which the caller checks.
void apply_outfit(const recolour_closure& c, const hsv& x, int& r, int& g, int& b)
{
    const float w = c.outfit_fraction;
    switch (c.outfit_theme) {
    case 1:
    case 2:
        if (!light_by_histogram(c, x))
            grey(0.12f, r, g, b);
        else if (c.outfit_theme == 1)
            grey(0.95f, r, g, b);
        else {
            r = clamp_channel(std::lroundf(0.92f * channel_max));
            g = clamp_channel(std::lroundf(0.7475f * channel_max));
            b = clamp_channel(std::lroundf(0.23f * channel_max));
        }
        return;
    // Squeezes all hues into the range from 0.47 to 0.77.
    case 3: channels_of(0.47f + 0.3f * x.h, std::max(x.s, 0.6f) * x.v, x.v, r, g, b); return;
    case 4: {
        const float v = std::max(x.v, 0.45f);
        channels_of(std::fmod(0.97f + 0.17f * x.h, 1.0f), std::max(x.s, 0.65f) * v, v, r, g, b);
        return;
    }
    // Leaves just two hues, w and the one half a turn away, chosen by the half the old hue lies
    // in.
    case 5:
        channels_of(std::fmod(w + (x.h < 0.5f ? 0.0f : 0.5f), 1.0f), std::max(x.s, 0.65f) * x.v, x.v, r, g, b);
        return;
    case 6: {
        const float v = std::max(x.v, 0.9f);
        channels_of(std::fmod(w + x.h, 1.0f), v, v, r, g, b);
        return;
    }
    case 7:
        // Both branches have saturation 0.32, since 0.272 is 0.32 times 0.85; the first lifts
        // darker colours to value 0.85.
        if (x.v < 0.85f)
            channels_of(std::fmod(w + x.h, 1.0f), 0.272f, 0.85f, r, g, b);
        else
            channels_of(std::fmod(w + x.h, 1.0f), 0.32f * x.v, x.v, r, g, b);
        return;
    default: {
        const float h = std::fmod(w + x.h, 1.0f);
        // Shifted hues in this band are brightened when dim: a value of 0.5 becomes 0.8.
        if (h > 0.07f && h < 0.28f && x.v < 0.7f) {
            const float v = 0.6f + 0.4f * x.v;
            channels_of(h, std::max(x.s, 0.7f) * v, v, r, g, b);
        } else {
            channels_of(h, x.s * x.v, x.v, r, g, b);
        }
        return;
    }
    }
}

// Under a tint, strongly saturated colours must lie in the narrow hue range from 0.04 to 0.13 to
// count as skin. Without one, the skin band applies up to saturation 0.8.
bool skin_colour(const recolour_closure& c, const hsv& x)
{
    if (!(x.v > 0.28f && x.delta > 0.0f))
        return false;
    if (c.tint_hue < 0.0f)
        return in_skin_band(x.h) && x.s > 0.15f && x.s < 0.8f;
    if (x.s > 0.6f)
        return x.h >= 0.04f && x.h < 0.13f && x.s < 0.8f;
    return in_skin_band(x.h) && x.s > 0.15f;
}

// A skin colour of a part whose skin is the reference is counted; a skin
// colour elsewhere takes the reference's hue and saturation and is moved in
// value by the difference of the two means.
void match_skin(const recolour_closure& c, uint32_t polygon, const hsv& x, int& r, int& g, int& b)
{
    if (!skin_colour(c, x))
        return;
    std::lock_guard lock(c.state->colour_lock);
    // Tinted parts only contribute samples, up to the cap, and their colour is not altered.
    if (c.tint_hue >= 0.0f) {
        skin_tone* t = c.own_counter ? c.own.get() : c.skin_entry.get();
        if (t && t->count < skin_sample_cap)
            add_sample(*t, x);
        return;
    }
    // Without a counted reference there is no mean to match, and dividing by its count would fail.
    if (!c.reference || c.reference->count == 0 || !c.samples)
        return;
    skin_tone own;
    if (auto it = c.state->polygon_skin_tones.find(polygon); it != c.state->polygon_skin_tones.end())
        own = it->second;
    skin_tone& pending = c.samples->by_polygon[polygon];
    // The cap covers folded and pending samples together. The pending ones are then added to a
    // local copy, so the mean includes them at once without counting them twice in the lasting
    // tone.
    if (own.count + pending.count < skin_sample_cap)
        add_sample(pending, x);
    own.hue += pending.hue;
    own.saturation += pending.saturation;
    own.value += pending.value;
    own.count += pending.count;
    if (own.count == 0)
        return;
    const skin_tone& ref = *c.reference;
    const double n = double(ref.count);
    // Shifting by the difference of means keeps the shading. With a reference mean of 0.8 and an
    // own mean of 0.6, a value of 0.5 becomes 0.7.
    const double v = std::clamp(double(x.v) + (ref.value / n - own.value / double(own.count)), 0.05, 1.0);
    channels_of(float(ref.hue / n), float(ref.saturation / n * v), float(v), r, g, b);
}

}  // namespace

// Hue runs from 0 up to 1, with red at 0. Channels 31, 0, 31 give -1/6 at first, which wraps to
// 5/6. A grey has no largest channel to measure from, so its hue keeps the default.
hsv hsv_of(int r, int g, int b)
{
    const float R = float(r) / channel_max, G = float(g) / channel_max, B = float(b) / channel_max;
    hsv x;
    x.v = std::max({R, G, B});
    x.delta = x.v - std::min({R, G, B});
    x.s = x.v == 0.0f ? 0.0f : x.delta / x.v;
    if (x.delta > 0.0f) {
        float h;
        if (R == x.v)
            h = (G - B) / x.delta;
        else if (G == x.v)
            h = (B - R) / x.delta + 2.0f;
        else
            h = (R - G) / x.delta + 4.0f;
        h /= 6.0f;
        if (h < 0.0f)
            h += 1.0f;
        x.h = h;
    }
    return x;
}

void channels_of(float hue, float chroma, float value, int& r, int& g, int& b)
{
    const float x = (1.0f - std::fabs(std::fmod(6.0f * hue, 2.0f) - 1.0f)) * chroma;
    const float m = value - chroma;
    float R = 0.0f, G = 0.0f, B = 0.0f;
    switch (int(6.0f * hue) % 6) {
    case 0: R = chroma, G = x; break;
    case 1: R = x, G = chroma; break;
    case 2: G = chroma, B = x; break;
    case 3: G = x, B = chroma; break;
    case 4: R = x, B = chroma; break;
    default: R = chroma, B = x; break;
    }
    r = clamp_channel(std::lroundf((R + m) * channel_max));
    g = clamp_channel(std::lroundf((G + m) * channel_max));
    b = clamp_channel(std::lroundf((B + m) * channel_max));
}

void recolour_rgb555(const recolour_closure& c, uint32_t polygon, int32_t value, int& r, int& g, int& b)
{
    const hsv x = hsv_of(r, g, b);
    bool changed = false;
    if (c.tint_hue >= 0.0f) {
        // With a tint saturation the old hue and saturation are discarded and only the value
        // survives, scaled by the brightness.
        if (c.tint_saturation >= 0.0f) {
            const float v = x.v * c.brightness;
            channels_of(c.tint_hue, c.tint_saturation * v, v, r, g, b);
            changed = true;
        } else {
            // Bright near-whites, strong reds and skin-like colours are kept. They stay marked as
            // unchanged, so match_skin can still sample them.
            const bool keep = (x.s < 0.2f && x.v > 0.55f) || (x.delta > 0.0f && x.h < 0.04f && x.s > 0.9f) ||
                              (in_skin_band(x.h) && x.s > 0.15f && x.s < 0.75f && x.v > 0.45f);
            if (!keep) {
                const float v = std::max(x.v, 0.3f);
                channels_of(c.tint_hue, std::max(x.s, 0.6f) * v, v, r, g, b);
                changed = true;
            }
        }
    } else if (c.outfit_fraction >= 0.0f && outfit_eligible(x) &&
               ((c.outfit_theme != 1 && c.outfit_theme != 2) || (c.histogram && c.state))) {
        apply_outfit(c, x, r, g, b);
        changed = true;
    }
    if (!changed && c.skin_key != 0 && c.tint_saturation < 0.0f && c.state)
        match_skin(c, polygon, x, r, g, b);
    // Keeps only the brightness of the result so far, compressed to between 0.8 and 1. Black
    // becomes 23, 24, 25, a pale blue-grey.
    if (c.material >= 0) {
        const float k = float(std::max({r, g, b})) / channel_max * 0.2f + 0.8f;
        r = clamp_channel(std::lroundf(k * 0.93f * channel_max));
        g = clamp_channel(std::lroundf(k * 0.96f * channel_max));
        b = clamp_channel(std::lroundf(k * channel_max));
    }
    if (value == 2) {
        r = g = b = 31;
    } else if (value == 3) {
        // Halves the weighted brightness and adds 9, so black gives 9 and white gives 24.
        const int y = std::clamp((30 * r + 59 * g + 11 * b) / 200 + 9, 0, 31);
        r = g = b = y;
    }
}

void fold_skin_samples(video_members& state)
{
    std::lock_guard lock(state.colour_lock);
    std::vector<std::shared_ptr<pending_skin_samples>> still_held;
    for (const std::shared_ptr<pending_skin_samples>& p : state.pending_samples) {
        for (const auto& [polygon, t] : p->by_polygon) {
            skin_tone& into = state.polygon_skin_tones[polygon];
            into.hue += t.hue;
            into.saturation += t.saturation;
            into.value += t.value;
            into.count += t.count;
        }
        // Emptied so that a set still in use is not added again by the next fold.
        p->by_polygon.clear();
        // A count above one means another holder may still add samples. Sets held by this list
        // alone are dropped.
        if (p.use_count() > 1)
            still_held.push_back(p);
    }
    state.pending_samples = std::move(still_held);
}

}  // namespace game::bk
