// Envelope generator: attack, decay, sustain and release with key scaling,
// and the SSG-EG repeating shapes.

#include "core/ym2612/tables.h"
#include "core/ym2612/ym2612.h"

namespace {

constexpr uint16_t max_attenuation = 0x3FF;
// The SSG-EG shapes turn at -48 dB.
constexpr uint16_t ssg_threshold = 0x200;
constexpr uint16_t eg_counter_mask = 0xFFF;
// Effective rates at or above this attack at once.
constexpr uint32_t instant_attack_rate = 62;

// SSG-EG register bits.
constexpr uint8_t ssg_enable = 0x08;
constexpr uint8_t ssg_attack = 0x04;  // start inverted (rising)
constexpr uint8_t ssg_alternate = 0x02;
constexpr uint8_t ssg_hold = 0x01;

bool ssg_on(const ym2612::op_state& o) { return (o.ssg_eg & ssg_enable) != 0; }

// The envelope runs on 6-bit rates: the 5-bit attack, decay and sustain
// rates doubled, and the 4-bit release rate made 5-bit as RR x 2 + 1 and
// doubled (RR x 4 + 2). Key scaling then adds the key code >> (3 - KS)
// (KS 0 adds key code / 8, KS 3 the whole key code), capped at 63. A rate
// of 0 stays 0.
uint32_t attack_rate(const ym2612::op_state& o) { return uint32_t(o.attack_rate) * 2; }
uint32_t release_rate(const ym2612::op_state& o) { return uint32_t(o.release_rate) * 4 + 2; }

uint32_t effective_rate(uint32_t rate, const ym2612::op_state& o)
{
    if (rate == 0)
        return 0;
    const uint32_t r = rate + (uint32_t(o.keycode) >> (3 - o.key_scale));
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
    if (o.rates[int(ym2612::eg_phase::attack)] >= instant_attack_rate) {
        o.attenuation = 0;
        enter_decay(o);
    } else {
        o.eg = ym2612::eg_phase::attack;
    }
}

// Upright, an envelope past this is quiet enough that an SSG-EG inversion
// leaves the operator silent.
constexpr uint32_t quiet_attenuation = 0x380;

}  // namespace

void ym2612::update_eg_out(op_state& o)
{
    constexpr uint32_t silent = ym2612_tables::silent_attenuation;
    uint32_t att = o.attenuation;
    if (o.ssg_invert)
        att = att > quiet_attenuation ? silent : (ssg_threshold - att) & max_attenuation;
    att += o.total_level;
    o.eg_out = uint16_t((att > silent ? silent : att) << 2);
}

void ym2612::update_all_eg_out()
{
    for (auto& c : s_.ch)
        for (auto& o : c.op)
            update_eg_out(o);
}

// The four rates with key scaling, kept with the operator as the envelope
// reads one of them every tick.
void ym2612::update_rates(op_state& o)
{
    o.rates[int(eg_phase::attack)] = uint8_t(effective_rate(attack_rate(o), o));
    o.rates[int(eg_phase::decay)] = uint8_t(effective_rate(uint32_t(o.decay_rate) * 2, o));
    o.rates[int(eg_phase::sustain)] = uint8_t(effective_rate(uint32_t(o.sustain_rate) * 2, o));
    o.rates[int(eg_phase::release)] = uint8_t(effective_rate(release_rate(o), o));
}

void ym2612::key_on(op_state& o)
{
    o.phase = 0;
    o.ssg_invert = ssg_on(o) && (o.ssg_eg & ssg_attack);
    start_attack(o);
    update_eg_out(o);
}

void ym2612::key_off(op_state& o)
{
    // Release continues from the level being heard, so an inverted SSG-EG
    // output is turned into the plain attenuation it stands for.
    if (o.ssg_invert) {
        o.attenuation = uint16_t((ssg_threshold - o.attenuation) & max_attenuation);
        o.ssg_invert = false;
    }
    o.eg = eg_phase::release;
    update_eg_out(o);
}

// SSG-EG looks at the envelope once a sample, before the envelope moves:
// the sample after the attenuation has reached -48 dB (0x200) the shape
// turns. A repeating shape starts its attack again (a plain repeat also
// starts the wave from phase 0, an alternating one turns the output over);
// a holding shape stays at its end, silent, or at full level when it ends
// inverted (0x200 inverted is no attenuation). A released operator goes
// silent there; the inversion a holding shape sets again then no longer
// matters, as an envelope that far down is not heard.
void ym2612::ssg_tick()
{
    for (uint32_t ops = s_.ssg_ops; ops != 0; ops &= ops - 1) {
        const int index = __builtin_ctz(ops);
        op_state& o = s_.ch[index >> 2].op[index & 3];
        if (!ssg_on(o)) {
            o.ssg_invert = false;  // SSG-EG switched off mid-note
            s_.ssg_ops &= ~(1u << index);
            update_eg_out(o);
            continue;
        }
        if (!(o.attenuation & ssg_threshold))
            continue;
        if (o.ssg_eg & ssg_hold) {
            o.ssg_invert = ((o.ssg_eg & ssg_attack) != 0) != ((o.ssg_eg & ssg_alternate) != 0);
            if (o.eg != eg_phase::attack)
                o.attenuation = o.ssg_invert ? ssg_threshold : max_attenuation;
        } else {
            if (o.ssg_eg & ssg_alternate)
                o.ssg_invert = !o.ssg_invert;
            // Unlike a key-on, the new attack keeps the phase and the
            // inversion.
            if (o.eg == eg_phase::decay || o.eg == eg_phase::sustain)
                start_attack(o);
            if (!(o.ssg_eg & ssg_alternate))
                o.phase = 0;
        }
        if (o.eg == eg_phase::release)
            o.attenuation = max_attenuation;
        update_eg_out(o);
    }
}

// Called by generate() on every third sample (see samples_per_eg_tick).
void ym2612::envelope_tick()
{
    s_.eg_divider = 0;
    s_.eg_counter = uint16_t((s_.eg_counter + 1) & eg_counter_mask);
    const uint32_t counter = s_.eg_counter;
    // A rate moves on the ticks whose counter is a multiple of
    // 2^eg_shift(rate); the shift falls by one every four rates, so this
    // tick moves every rate from some rate up.
    const uint32_t zeros = counter == 0 ? 12 : uint32_t(__builtin_ctz(counter));
    const uint32_t lowest_rate = zeros >= 11 ? 0 : 4 * (11 - zeros);
    for (auto& c : s_.ch) {
        for (auto& o : c.op) {
            const uint32_t rate = o.rates[int(o.eg)];
            if (rate < lowest_rate)
                continue;
            // A released operator that has gone silent has nothing left to do.
            if (o.eg == eg_phase::release && o.attenuation == max_attenuation)
                continue;
            envelope_step(o, rate, (counter >> ym2612_tables::eg_shift(rate)) & 7);
        }
    }
}

// One update of the envelope at `rate`, entry `entry` (0-7) of its row.
void ym2612::envelope_step(op_state& o, uint32_t rate, uint32_t entry)
{
    const uint32_t inc = ym2612_tables::eg_increment(rate, entry);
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
        update_eg_out(o);
        return;
    }

    // SSG-EG runs its decays, and the release, four times as fast, and
    // stops them at -48 dB, where the shape turns (see ssg_tick).
    uint32_t att = o.attenuation;
    if (!ssg_on(o))
        att += inc;
    else if (att < ssg_threshold)
        att += inc * 4;
    if (att > max_attenuation)
        att = max_attenuation;
    o.attenuation = uint16_t(att);
    update_eg_out(o);

    if (o.eg == eg_phase::decay && o.attenuation >= sustain_attenuation(o))
        o.eg = eg_phase::sustain;
}
