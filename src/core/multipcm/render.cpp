// The MultiPCM's output: sample fetch, interpolation, envelope, LFOs, level
// and pan, mixed over all playing voices.

#include "core/multipcm/multipcm.h"

namespace {

constexpr int32_t attack_target = 0x40B8000;  // the attack heads for just past full level
constexpr int32_t attack_done = 0x3FEFFFF;
constexpr int32_t full_volume = 0x3FF0000;    // level 1023
constexpr uint32_t decay1_skip = 0x4000000;   // a decay-1 step this large skips decay 1

int16_t clamp16(int32_t x) { return int16_t(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }

}  // namespace

// 8-bit samples are signed bytes. 12-bit samples come in pairs of three
// bytes: the first sample's top 8 bits, a byte whose low nibble ends the first
// sample and whose high nibble ends the second, then the second's top 8 bits.
int32_t multipcm_device::fetch(const voice& v, uint32_t index) const
{
    if (!v.sample.twelve_bit)
        return int32_t(int8_t(rom(v.sample.start + index))) * 256;
    const uint32_t h = v.sample.start + (index / 2) * 3;
    uint32_t bits;
    if ((index & 1) == 0)
        bits = uint32_t(rom(h)) << 8 | ((uint32_t(rom(h + 1)) << 4) & 0xF0);
    else
        bits = uint32_t(rom(h + 2)) << 8 | (rom(h + 1) & 0xF0);
    return int16_t(uint16_t(bits));
}

// One envelope step; returns the voice's volume (0..4096) for this sample.
int32_t multipcm_device::envelope_step(voice& v)
{
    envelope& e = v.env;
    switch (e.state) {
    case envelope_state::attack:
        e.volume += int32_t((int64_t(attack_target - e.volume) * int64_t(e.attack_step)) >> 24);
        if (e.volume > attack_done) {
            e.volume = full_volume;
            e.state = e.decay1_step >= decay1_skip ? envelope_state::decay2 : envelope_state::decay1;
        }
        break;
    case envelope_state::decay1:
        e.volume -= int32_t(e.decay1_step);
        if (e.volume < 0)
            e.volume = 0;
        if ((e.volume >> 22) <= e.decay_level)
            e.state = envelope_state::decay2;
        break;
    case envelope_state::decay2:
        // Sustains at silence once it gets there; the voice stays on.
        e.volume -= int32_t(e.decay2_step);
        if (e.volume <= 0)
            e.volume = 0;
        break;
    case envelope_state::release:
        e.volume -= int32_t(e.release_step);
        if (e.volume <= 0) {
            e.volume = 0;
            v.playing = false;
        }
        break;
    }
    return m_level_to_volume[e.volume >> 16];
}

void multipcm_device::generate(int16_t* left, int16_t* right, int count)
{
    for (int n = 0; n < count; ++n) {
        int32_t sum_left = 0, sum_right = 0;
        for (voice& v : m_voices) {
            if (!v.playing)
                continue;

            const uint32_t i = v.position >> 12;
            const int32_t sample = fetch(v, i);

            uint32_t step = v.step;
            if (v.vibrato.depth > 0) {
                v.vibrato.phase = uint16_t(v.vibrato.phase + v.vibrato.step);
                const int32_t scale = m_vibrato_depth[v.vibrato.depth][m_vibrato_wave[v.vibrato.phase >> 8]];
                step = uint32_t((uint64_t(step) * uint32_t(scale)) >> 8);
            }

            const uint32_t fraction = v.position & 0xFFF;
            uint32_t position = v.position + step;
            if ((position >> 12) != i)
                v.previous = sample;
            const uint32_t end = v.sample.end << 12;
            if (position >= end) {
                if (v.sample.end > v.sample.loop) {
                    // Back into the loop, keeping the overshoot; a step longer
                    // than the loop lands where repeated wraps would.
                    const uint32_t length = (v.sample.end - v.sample.loop) << 12;
                    position = (v.sample.loop << 12) + (position - end) % length;
                } else {
                    // A loop point at or past the end: the jump keeps going
                    // forward through the address space.
                    position -= (v.sample.end - v.sample.loop) << 12;
                }
            }
            v.position = position;

            // The level glides one step per sample until its whole part
            // reaches the target.
            if ((v.tl >> 12) != v.target_tl)
                v.tl += v.tl_step;

            int32_t s = (int32_t(fraction) * sample + int32_t(4096 - fraction) * v.previous) >> 12;
            if (v.tremolo.depth > 0) {
                v.tremolo.phase = uint16_t(v.tremolo.phase + v.tremolo.step);
                s = (m_tremolo_depth[v.tremolo.depth][m_tremolo_wave[v.tremolo.phase >> 8]] * 16 * s) >> 12;
            }

            const int32_t out = (s * envelope_step(v)) >> 10;
            const int index = ((v.tl >> 12) & 0x7F) | v.pan << 7;
            sum_left += (out * m_pan_left[index]) >> 12;
            sum_right += (out * m_pan_right[index]) >> 12;
        }
        left[n] = clamp16(sum_left);
        right[n] = clamp16(sum_right);
    }
}
