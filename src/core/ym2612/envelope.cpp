// Envelope generator: attack, decay, sustain and release with key scaling,
// and the SSG-EG repeating shapes.

#include "core/ym2612/tables.h"
#include "core/ym2612/ym2612.h"

namespace {

constexpr uint16_t max_attenuation = 0x3FF;
// The SSG-EG shapes turn at -48 dB.
constexpr uint16_t ssg_threshold = 0x200;
// The envelope is clocked once every three samples.
constexpr uint8_t samples_per_eg_tick = 3;
constexpr uint16_t eg_counter_mask = 0xFFF;
// Effective rates at or above this attack at once.
constexpr uint32_t instant_attack_rate = 62;

// SSG-EG register bits.
constexpr uint8_t ssg_enable = 0x08;
constexpr uint8_t ssg_attack = 0x04;  // start inverted (rising)
constexpr uint8_t ssg_alternate = 0x02;
constexpr uint8_t ssg_hold = 0x01;

bool ssg_on(const ym2612::op_state& o) { return (o.ssg_eg & ssg_enable) != 0; }

// Rates are 5-bit register values doubled (release: 4 bits doubled plus one),
// raised by the key code as key scaling asks (KS 0 adds key code / 8, KS 3
// the whole key code), capped at 63. A register rate of 0 stays 0.
uint32_t effective_rate(uint32_t doubled_rate, const ym2612::op_state& o)
{
    if (doubled_rate == 0)
        return 0;
    const uint32_t r = doubled_rate + (uint32_t(o.keycode) >> (3 - o.key_scale));
    return r > 63 ? 63 : r;
}

// Sustain level: 3 dB steps, and 15 means 93 dB.
uint16_t sustain_attenuation(const ym2612::op_state& o)
{
    return o.sustain_level == 15 ? 0x3E0 : uint16_t(o.sustain_level << 5);
}

void enter_decay(ym2612::op_state& o)
{
    o.eg = o.attenuation >= sustain_attenuation(o) ? ym2612::eg_phase::sustain : ym2612::eg_phase::decay;
}

void start_attack(ym2612::op_state& o)
{
    if (effective_rate(uint32_t(o.attack_rate) * 2, o) >= instant_attack_rate) {
        o.attenuation = 0;
        enter_decay(o);
    } else {
        o.eg = ym2612::eg_phase::attack;
    }
}

// An SSG-EG cycle ends when the decay reaches -48 dB.
void ssg_cycle_end(ym2612::op_state& o)
{
    if (o.ssg_eg & ssg_hold) {
        if (o.ssg_eg & ssg_alternate)
            o.ssg_invert = !o.ssg_invert;
        o.ssg_held = true;
        // Held high (inverted, 0x200 reads as full level) or held silent.
        o.attenuation = o.ssg_invert ? ssg_threshold : max_attenuation;
        return;
    }
    if (o.ssg_eg & ssg_alternate)
        o.ssg_invert = !o.ssg_invert;
    // Repeat and alternate both run the envelope again from its attack.
    start_attack(o);
}

}  // namespace

void ym2612::key_on(op_state& o)
{
    o.phase = 0;
    o.ssg_invert = ssg_on(o) && (o.ssg_eg & ssg_attack);
    o.ssg_held = false;
    start_attack(o);
}

void ym2612::key_off(op_state& o)
{
    // Release continues from the level being heard, so an inverted SSG-EG
    // output is turned into the plain attenuation it stands for.
    if (ssg_on(o) && o.ssg_invert) {
        o.attenuation = uint16_t((ssg_threshold - o.attenuation) & max_attenuation);
        o.ssg_invert = false;
    }
    o.eg = eg_phase::release;
}

void ym2612::envelope_tick()
{
    if (++s_.eg_divider < samples_per_eg_tick)
        return;
    s_.eg_divider = 0;
    s_.eg_counter = uint16_t((s_.eg_counter + 1) & eg_counter_mask);
    for (auto& c : s_.ch)
        for (auto& o : c.op)
            envelope_step(o, s_.eg_counter);
}

void ym2612::envelope_step(op_state& o, uint32_t counter)
{
    uint32_t doubled_rate = 0;
    switch (o.eg) {
    case eg_phase::attack:
        doubled_rate = uint32_t(o.attack_rate) * 2;
        break;
    case eg_phase::decay:
        doubled_rate = uint32_t(o.decay_rate) * 2;
        break;
    case eg_phase::sustain:
        doubled_rate = uint32_t(o.sustain_rate) * 2;
        break;
    case eg_phase::release:
        doubled_rate = uint32_t(o.release_rate) * 2 + 1;
        break;
    }
    if (o.ssg_held && o.eg != eg_phase::release)
        return;

    const uint32_t rate = effective_rate(doubled_rate, o);
    const uint32_t shift = ym2612_tables::eg_shift(rate);
    if ((counter & ((1u << shift) - 1)) != 0)
        return;
    const uint32_t inc = ym2612_tables::eg_increment(rate, (counter >> shift) & 7);
    if (inc == 0)
        return;

    if (o.eg == eg_phase::attack) {
        // The attack closes in exponentially: each step takes away a
        // fraction of the attenuation left (~att is -(att + 1), and the
        // arithmetic shift rounds it away from zero, so it always moves).
        const int32_t att = o.attenuation;
        const int32_t next = att + ((~att * int32_t(inc)) >> 4);
        if (next <= 0) {
            o.attenuation = 0;
            enter_decay(o);
        } else {
            o.attenuation = uint16_t(next);
        }
        return;
    }

    uint32_t step = inc;
    // SSG-EG runs its decays four times as fast.
    if (ssg_on(o) && o.eg != eg_phase::release && o.attenuation < ssg_threshold)
        step *= 4;
    uint32_t att = o.attenuation + step;
    if (att > max_attenuation)
        att = max_attenuation;
    o.attenuation = uint16_t(att);

    if (o.eg == eg_phase::decay && o.attenuation >= sustain_attenuation(o))
        o.eg = eg_phase::sustain;
    if (ssg_on(o) && o.eg != eg_phase::release && o.attenuation >= ssg_threshold)
        ssg_cycle_end(o);
}
