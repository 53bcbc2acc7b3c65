// The MultiPCM's tables: envelope rates, pitch, pan and level, the envelope's
// level-to-volume curve and the two LFOs.

#include "core/multipcm/multipcm.h"

#include <cmath>

namespace {

// Time in milliseconds for an envelope rate index to run its course; the
// chip's rates come from this curve measured at 44.1 kHz.
constexpr double envelope_times_ms[64] = {
    0,       0,       0,       0,       6222.95, 4978.37, 4148.66, 3556.01, 3111.47, 2489.21, 2074.33,
    1778.00, 1555.74, 1244.63, 1037.19, 889.02,  777.87,  622.31,  518.59,  444.54,  388.93,  311.16,
    259.32,  222.27,  194.47,  155.60,  129.66,  111.16,  97.23,   77.82,   64.85,   55.60,   48.62,
    38.91,   32.43,   27.80,   24.31,   19.46,   16.24,   13.92,   12.15,   9.75,    8.12,    6.98,
    6.08,    4.90,    4.08,    3.49,    3.04,    2.49,    2.13,    1.90,    1.72,    1.41,    1.18,
    1.04,    0.91,    0.73,    0.59,    0.50,    0.45,    0.45,    0.45,    0.45,
};
constexpr double table_rate = 44100.0;
// Decay and release walk the whole level range, which takes this many times
// longer than an attack of the same rate.
constexpr double decay_time_factor = 14.32833;
constexpr double full_step = 67108864.0;  // 2^26: the whole 10.16 volume range in one step

// Vibrato depth in cents and tremolo depth in dB by depth setting.
constexpr double vibrato_cents[8] = {0, 3.378, 5.065, 6.75, 10.114, 20.17, 40.18, 79.307};
constexpr double tremolo_db[8] = {0, 0.4, 0.8, 1.5, 3.0, 6.0, 12.0, 24.0};
// LFO frequency in Hz by frequency setting.
constexpr double lfo_hz[8] = {0.168, 2.019, 3.196, 4.206, 5.215, 5.888, 6.224, 7.066};

constexpr double tl_db_per_unit = -24.0 / 64.0;   // total level: 0.375 dB per unit
constexpr double pan_db_per_step = -3.0;
constexpr double envelope_range_db = 96.0;        // the envelope's 10-bit level spans 96 dB

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

void multipcm_device::init_tables()
{
    for (int i = 0; i < 64; ++i) {
        const double t = envelope_times_ms[i];
        if (i < 4) {
            m_attack_steps[i] = 0;
            m_decay_steps[i] = 0;
            continue;
        }
        m_attack_steps[i] = i == 63 ? uint32_t(full_step) : uint32_t(full_step / (t * table_rate / 1000.0));
        m_decay_steps[i] = uint32_t(full_step / (t * decay_time_factor * table_rate / 1000.0));
    }

    // Playing one ROM sample per output sample at F-number 0, octave 1.
    for (int i = 0; i < 1024; ++i)
        m_pitch[i] = uint32_t((1024.0 + i) / 1024.0 * double(m_rate) * 4096.0);

    for (int pan = 0; pan < 16; ++pan) {
        double left = 1.0, right = 1.0;
        if (pan >= 1 && pan <= 7) {
            left = pan == 7 ? 0.0 : db_to_gain(pan * pan_db_per_step);
        } else if (pan == 8) {
            left = right = 0.0;
        } else if (pan >= 9) {
            right = pan == 9 ? 0.0 : db_to_gain((16 - pan) * pan_db_per_step);
        }
        for (int tl = 0; tl < 128; ++tl) {
            // A quarter of full scale per voice leaves room for several at once.
            const double level = db_to_gain(tl * tl_db_per_unit) / 4.0;
            m_pan_left[tl | pan << 7] = int32_t(level * left * 4096.0);
            m_pan_right[tl | pan << 7] = int32_t(level * right * 4096.0);
        }
    }

    for (int j = 0; j < 1024; ++j)
        m_level_to_volume[j] = int32_t(db_to_gain(-(envelope_range_db - envelope_range_db * j / 1024.0)) * 4096.0);

    // Vibrato: a triangle centred on 128 that starts upwards; tremolo: a
    // triangle from full down to zero and back.
    for (int i = 0; i < 256; ++i) {
        if (i < 64)
            m_vibrato_wave[i] = 2 * i + 128;
        else if (i < 128)
            m_vibrato_wave[i] = 383 - 2 * i;
        else if (i < 192)
            m_vibrato_wave[i] = 384 - 2 * i;
        else
            m_vibrato_wave[i] = 2 * i - 383;
        m_tremolo_wave[i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
    }
    for (int d = 0; d < 8; ++d) {
        for (int k = 0; k < 256; ++k) {
            m_vibrato_depth[d][k] = int32_t(std::pow(2.0, ((k - 128) * vibrato_cents[d] / 128.0) / 1200.0) * 256.0);
            m_tremolo_depth[d][k] = int32_t(db_to_gain(k * -tremolo_db[d] / 256.0) * 256.0);
        }
    }
    for (int f = 0; f < 8; ++f)
        m_lfo_steps[f] = uint32_t(lfo_hz[f] * 256.0 / double(m_rate) * 256.0);

    m_voices.fill(voice{});
}
