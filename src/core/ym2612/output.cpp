// Operators, algorithms, the LFO and the mixed output.

#include "core/ym2612/tables.h"
#include "core/ym2612/ym2612.h"

namespace {

constexpr uint32_t max_attenuation = 0x3FF;
constexpr uint16_t ssg_threshold = 0x200;
// Total attenuation (in envelope units) from which an operator's output
// shifts down to nothing: the exponent's 13-bit result shifted by 13.
constexpr uint32_t silent_attenuation = 13 << 6;
constexpr int32_t channel_min = -8192;  // the channel accumulator is 14 bits
constexpr int32_t channel_max = 8191;

// The envelope's contribution: SSG-EG inversion, total level (0.75 dB = 8
// envelope steps) and the LFO's amplitude modulation, capped at silence.
inline uint32_t total_attenuation(const ym2612::op_state& o, uint32_t am)
{
    uint32_t att = o.attenuation;
    if (o.ssg_invert)
        att = (ssg_threshold - att) & max_attenuation;
    att += uint32_t(o.total_level) << 3;
    if (o.am_on)
        att += am;
    return att > max_attenuation ? max_attenuation : att;
}

// One operator: phase (with the modulation added, in 1/1024 of a cycle)
// through the log-sine table, plus the attenuation, through the exponent
// table. The result is 14-bit signed, about +-8168 at full level.
inline int32_t operator_level(const ym2612_tables::roms& rom, uint32_t phase, uint32_t attenuation)
{
    if (attenuation >= silent_attenuation)
        return 0;
    uint32_t index = phase & 0xFF;
    if (phase & 0x100)
        index = ~index & 0xFF;  // second quarter runs the table backwards
    const uint32_t a = rom.log_sine[index] + (attenuation << 2);
    const uint32_t whole = a >> 8;
    if (whole > 12)
        return 0;
    const int32_t level = int32_t((uint32_t(rom.exponent[a & 0xFF]) << 2) >> whole);
    return (phase & 0x200) ? -level : level;
}

inline int32_t clamp_channel(int32_t v)
{
    return v < channel_min ? channel_min : (v > channel_max ? channel_max : v);
}

}  // namespace

ym2612::frame ym2612::generate()
{
    advance_lfo();
    envelope_tick();

    // A stopped LFO rests at step 0, where the amplitude modulation is at
    // its largest: operators with AM on stay attenuated by it.
    const uint32_t am_value = ym2612_tables::am_attenuation(s_.lfo_step);

    int32_t left = 0;
    int32_t right = 0;
    for (int ch = 0; ch < channels; ++ch) {
        channel_state& c = s_.ch[ch];
        int32_t level = channel_output(c, am_value);
        // With the DAC on, channel 6 plays the 8-bit sample written to 0x2A
        // (offset binary) in place of its FM output.
        if (ch == channels - 1 && s_.dac_on)
            level = (int32_t(s_.dac_data) - 0x80) << 6;
        c.level = int16_t(level);
        const int32_t out = dac_output(level);
        if (c.left)
            left += out;
        if (c.right)
            right += out;
    }

    // A CSM key-on lasts one sample; afterwards the key register alone decides.
    for (auto& o : s_.ch[2].op) {
        if (o.key_csm) {
            o.key_csm = false;
            update_key(o);
        }
    }

    if (s_.busy_clocks > 0)
        s_.busy_clocks -= int32_t(clocks_per_sample);

    auto clamp16 = [](int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); };
    return frame{clamp16(left), clamp16(right)};
}

void ym2612::advance_lfo()
{
    if (!s_.lfo_on)
        return;
    if (++s_.lfo_count < ym2612_tables::lfo_samples_per_step[s_.lfo_rate])
        return;
    s_.lfo_count = 0;
    s_.lfo_step = uint8_t((s_.lfo_step + 1) & 127);
    // Vibrato moves once every four LFO steps.
    if ((s_.lfo_step & 3) == 0)
        refresh_vibrato();
}

namespace {

// One channel's four operators for algorithm ALG. The chip works through the
// operators in register order, 1, 3, 2, 4, so wherever operator 3 takes
// operator 2's output it gets the one from the sample before. Modulation is
// the sum of the inputs, halved, in 1/1024 of a cycle.
template <int ALG>
int32_t run_algorithm(ym2612::channel_state& c, uint32_t am, const ym2612_tables::roms& rom)
{
    ym2612::op_state* op = c.op;
    int16_t* out = c.out;

    // Operator 1 modulates itself with the mean of its last two outputs:
    // feedback 1 gives +-pi/16 at full level, each further step doubles it.
    uint32_t fb_mod = 0;
    if (c.feedback != 0)
        fb_mod = uint32_t((int32_t(out[0]) + int32_t(c.fb_older)) >> (10 - c.feedback));
    const int32_t o1 = operator_level(rom, (op[0].phase >> 10) + fb_mod, total_attenuation(op[0], am));
    c.fb_older = out[0];
    out[0] = int16_t(o1);

    int32_t m3 = 0;
    if constexpr (ALG == 0 || ALG == 2)
        m3 = out[1];
    else if constexpr (ALG == 1)
        m3 = o1 + out[1];
    else if constexpr (ALG == 5)
        m3 = o1;
    const int32_t o3 = operator_level(rom, (op[2].phase >> 10) + uint32_t(m3 >> 1), total_attenuation(op[2], am));
    out[2] = int16_t(o3);

    int32_t m2 = 0;
    if constexpr (ALG == 0 || ALG == 3 || ALG == 4 || ALG == 5 || ALG == 6)
        m2 = o1;
    const int32_t o2 = operator_level(rom, (op[1].phase >> 10) + uint32_t(m2 >> 1), total_attenuation(op[1], am));
    out[1] = int16_t(o2);

    int32_t m4 = 0;
    if constexpr (ALG == 0 || ALG == 1 || ALG == 4)
        m4 = o3;
    else if constexpr (ALG == 2)
        m4 = o1 + o3;
    else if constexpr (ALG == 3)
        m4 = o2 + o3;
    else if constexpr (ALG == 5)
        m4 = o1;
    const int32_t o4 = operator_level(rom, (op[3].phase >> 10) + uint32_t(m4 >> 1), total_attenuation(op[3], am));
    out[3] = int16_t(o4);

    if constexpr (ALG == 4)
        return o2 + o4;
    else if constexpr (ALG == 5 || ALG == 6)
        return o2 + o3 + o4;
    else if constexpr (ALG == 7)
        return o1 + o2 + o3 + o4;
    else
        return o4;
}

}  // namespace

int32_t ym2612::channel_output(channel_state& c, uint32_t am_value)
{
    const uint32_t am = am_value >> ym2612_tables::am_shift[c.ams];
    int32_t sum = 0;
    switch (c.algorithm) {
    case 0: sum = run_algorithm<0>(c, am, *rom_); break;
    case 1: sum = run_algorithm<1>(c, am, *rom_); break;
    case 2: sum = run_algorithm<2>(c, am, *rom_); break;
    case 3: sum = run_algorithm<3>(c, am, *rom_); break;
    case 4: sum = run_algorithm<4>(c, am, *rom_); break;
    case 5: sum = run_algorithm<5>(c, am, *rom_); break;
    case 6: sum = run_algorithm<6>(c, am, *rom_); break;
    default: sum = run_algorithm<7>(c, am, *rom_); break;
    }
    for (auto& o : c.op)
        o.phase = (o.phase + o.increment) & 0xFFFFF;
    return clamp_channel(sum);
}
