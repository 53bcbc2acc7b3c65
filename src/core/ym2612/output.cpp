// Operators, algorithms, the LFO and the mixed output.

#include "core/ym2612/tables.h"
#include "core/ym2612/ym2612.h"

namespace {

constexpr int32_t channel_min = -8192;  // the channel accumulator is 14 bits
constexpr int32_t channel_max = 8191;
// The sum of the carriers' 9-bit codes clips one step beyond the 9-bit
// range on each side.
constexpr int32_t code_min = -257;
constexpr int32_t code_max = 256;

// The envelope's contribution (update_eg_out) and the LFO's amplitude
// modulation, in log-sine units, capped where the output is silent.
inline uint32_t total_attenuation(const ym2612::op_state& o, uint32_t am)
{
    constexpr uint32_t silent = ym2612_tables::silent_attenuation << 2;
    const uint32_t att = o.eg_out + (am & o.am_mask);
    return att > silent ? silent : att;
}

// The phase moves on before the operator is read: a key-on's first sample
// is already one step into the wave.
inline uint32_t advance_phase(ym2612::op_state& o)
{
    o.phase = (o.phase + o.increment) & 0xFFFFF;
    return o.phase;
}

// One operator: phase (with the modulation added, in 1/1024 of a cycle)
// through the log-sine table, plus the attenuation (total_attenuation),
// through the exponent table. The result is 14-bit signed, about +-8168 at
// full level.
inline int32_t operator_level(const ym2612_tables::roms& rom, uint32_t phase, uint32_t attenuation)
{
    return rom.level[rom.wave[phase & 0x3FF] + attenuation];
}

}  // namespace

void ym2612::advance_lfo()
{
    if (!s_.lfo_on)
        return;
    if (s_.lfo_count++ < ym2612_tables::lfo_divider[s_.lfo_rate])
        return;
    s_.lfo_count = ym2612_tables::lfo_divider_restart;
    s_.lfo_step = uint8_t((s_.lfo_step + 1) & 127);
    // Vibrato moves once every four LFO steps.
    if ((s_.lfo_step & 3) == 0)
        refresh_vibrato();
}

namespace {

// Adds one carrier to a channel's sum, clipping to the accumulator's range
// at every step: the order of the carriers matters when the sum overflows.
template <int32_t LO, int32_t HI>
inline int32_t add_clipped(int32_t sum, int32_t v)
{
    sum += v;
    return sum < LO ? LO : (sum > HI ? HI : sum);
}

// One channel's four operators for algorithm ALG, worked through in the
// diagrams' order 1, 2, 3, 4, so that every modulator's output of this
// sample reaches the operators it feeds. Modulation is the sum of the
// inputs, halved, in 1/1024 of a cycle.
template <int ALG>
void run_algorithm(ym2612::channel_state& c, uint32_t am, const ym2612_tables::roms& rom)
{
    ym2612::op_state* op = c.op;

    // Operator 1 modulates itself with the mean of its last two outputs:
    // feedback 1 gives +-pi/16 at full level, each further step doubles it.
    uint32_t fb_mod = 0;
    if (c.feedback != 0)
        fb_mod = uint32_t((int32_t(c.fb[0]) + int32_t(c.fb[1])) >> (10 - c.feedback));
    const int32_t o1 = operator_level(rom, (advance_phase(op[0]) >> 10) + fb_mod, total_attenuation(op[0], am));
    c.fb[1] = c.fb[0];
    c.fb[0] = int16_t(o1);

    int32_t m2 = 0;
    if constexpr (ALG == 0 || ALG == 3 || ALG == 4 || ALG == 5 || ALG == 6)
        m2 = o1;
    const int32_t o2 = operator_level(rom, (advance_phase(op[1]) >> 10) + uint32_t(m2 >> 1), total_attenuation(op[1], am));

    int32_t m3 = 0;
    if constexpr (ALG == 0 || ALG == 2)
        m3 = o2;
    else if constexpr (ALG == 1)
        m3 = o1 + o2;
    else if constexpr (ALG == 5)
        m3 = o1;
    const int32_t o3 = operator_level(rom, (advance_phase(op[2]) >> 10) + uint32_t(m3 >> 1), total_attenuation(op[2], am));

    int32_t m4 = 0;
    if constexpr (ALG == 0 || ALG == 1 || ALG == 4)
        m4 = o3;
    else if constexpr (ALG == 2)
        m4 = o1 + o3;
    else if constexpr (ALG == 3)
        m4 = o2 + o3;
    else if constexpr (ALG == 5)
        m4 = o1;
    const int32_t o4 = operator_level(rom, (advance_phase(op[3]) >> 10) + uint32_t(m4 >> 1), total_attenuation(op[3], am));

    // The carriers are added operator 4 first, then 1, 2 and 3: once in
    // full (the channel's 14-bit level) and once each cut to its top 9 bits
    // first, which is what the DAC is given.
    int32_t level = o4;
    int32_t code = o4 >> ym2612::dac_shift;
    if constexpr (ALG == 7) {
        level = add_clipped<channel_min, channel_max>(level, o1);
        code = add_clipped<code_min, code_max>(code, o1 >> ym2612::dac_shift);
    }
    if constexpr (ALG >= 4) {
        level = add_clipped<channel_min, channel_max>(level, o2);
        code = add_clipped<code_min, code_max>(code, o2 >> ym2612::dac_shift);
    }
    if constexpr (ALG >= 5) {
        level = add_clipped<channel_min, channel_max>(level, o3);
        code = add_clipped<code_min, code_max>(code, o3 >> ym2612::dac_shift);
    }
    c.level = int16_t(level);
    c.code = int16_t(code);
}

}  // namespace

// Called from generate() alone: inline there.
inline void ym2612::channel_output(channel_state& c, uint32_t am_value)
{
    // In log-sine units, like the operators' eg_out.
    const uint32_t am = (am_value >> ym2612_tables::am_shift[c.ams]) << 2;
    switch (c.algorithm) {
    case 0: run_algorithm<0>(c, am, *rom_); break;
    case 1: run_algorithm<1>(c, am, *rom_); break;
    case 2: run_algorithm<2>(c, am, *rom_); break;
    case 3: run_algorithm<3>(c, am, *rom_); break;
    case 4: run_algorithm<4>(c, am, *rom_); break;
    case 5: run_algorithm<5>(c, am, *rom_); break;
    case 6: run_algorithm<6>(c, am, *rom_); break;
    default: run_algorithm<7>(c, am, *rom_); break;
    }
}

ym2612::frame ym2612::generate()
{
    if (s_.key_ops != 0)
        apply_keys();
    advance_lfo();
    ssg_tick();
    // Counted here, so that the two samples in three without an envelope
    // clock cost no call.
    if (++s_.eg_divider >= ym2612_tables::samples_per_eg_tick)
        envelope_tick();

    // A stopped LFO rests at step 0, where the amplitude modulation is at
    // its largest: operators with AM on stay attenuated by it.
    const uint32_t am_value = ym2612_tables::am_attenuation(s_.lfo_step);

    int32_t left = 0;
    int32_t right = 0;
    for (int ch = 0; ch < channels; ++ch) {
        channel_state& c = s_.ch[ch];
        channel_output(c, am_value);
        // With the DAC on, channel 6 plays the 8-bit sample written to 0x2A
        // (offset binary, one bit below it always 0) in place of its FM
        // output.
        if (ch == channels - 1 && s_.dac_on) {
            c.code = int16_t((int32_t(s_.dac_data) - 0x80) * 2);
            c.level = int16_t(c.code * dac_step);
        }
        // A side the channel is not routed to still gets the DAC's output
        // for code 0.
        const int32_t out = dac_output(c.code);
        left += c.left ? out : dac_zero;
        right += c.right ? out : dac_zero;
    }


    if (s_.busy_clocks > 0)
        s_.busy_clocks -= int32_t(clocks_per_sample);

    auto clamp16 = [](int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); };
    return frame{clamp16(left), clamp16(right)};
}
