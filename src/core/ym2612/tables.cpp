#include "core/ym2612/tables.h"

#include <cmath>

namespace ym2612_tables {

namespace {

// The vibrato table. The chip has no multiplier for the vibrato: from the
// F-number's top seven bits (bits 4-10) it adds up to two copies shifted
// right, the shifts chosen by PMS and by the step (0-7) of the rising
// quarter of the vibrato wave, doubles the sum once for PMS 6 and twice for
// PMS 7, and drops its low two bits. The result is added to twice the
// F-number. Each row below gives, for steps 0-7, the two shifts (a shift of
// 7 clears all seven bits: nothing added). The peaks, about F/256 (PMS 1)
// to 3F/32 (PMS 7) on twice the F-number F, are Yamaha's 3.4, 6.7, 10, 14,
// 20, 40 and 80 cents. PMS 2 and 3 reach their peak a step early, at
// step 6.
struct pm_shifts {
    uint8_t first, second;
};
constexpr uint8_t none = 7;
constexpr pm_shifts pm_rows[6][8] = {
    {{none, none}, {none, none}, {none, none}, {none, none}, {none, none}, {none, none}, {none, none}, {none, none}},
    {{none, none}, {none, none}, {none, none}, {none, none}, {2, none}, {2, none}, {2, none}, {2, none}},
    {{none, none}, {none, none}, {none, none}, {2, none}, {2, none}, {2, none}, {1, none}, {1, none}},
    {{none, none}, {none, none}, {2, none}, {2, none}, {1, none}, {1, none}, {1, 2}, {1, 2}},
    {{none, none}, {none, none}, {2, none}, {1, none}, {1, none}, {1, none}, {1, 2}, {0, none}},
    {{none, none}, {none, none}, {1, none}, {1, 2}, {0, none}, {0, none}, {0, 2}, {0, 1}},  // PMS 5-7
};

void make_pm_table(roms& r)
{
    for (uint32_t pms = 0; pms < 8; ++pms) {
        const uint32_t row = pms < 5 ? pms : 5;
        const uint32_t doubled = pms < 5 ? 0 : pms - 5;
        for (uint32_t top = 0; top < 128; ++top) {
            for (uint32_t stepnum = 0; stepnum < 8; ++stepnum) {
                const pm_shifts& s = pm_rows[row][stepnum];
                const uint32_t sum = (top >> s.first) + (top >> s.second);
                r.pm[pms][top][stepnum] = uint8_t((sum << doubled) >> 2);
            }
        }
    }
}

// The two ROMs hold rounded samples of smooth curves; computing them gives
// the same integers as listing them.
roms make_roms()
{
    roms r{};
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 256; ++i) {
        const double s = std::sin((double(i) + 0.5) * pi / 512.0);
        r.log_sine[i] = uint16_t(std::lround(-std::log2(s) * 256.0));
        r.exponent[i] = uint16_t(std::lround(std::exp2(double(255 - i) / 256.0) * 1024.0));
    }
    for (uint32_t phase = 0; phase < 1024; ++phase) {
        const uint32_t index = (phase & 0x100) ? ~phase & 0xFF : phase & 0xFF;
        r.wave[phase] = uint16_t(r.log_sine[index] + ((phase & 0x200) ? level_span : 0));
    }
    for (uint32_t a = 0; a < level_span; ++a) {
        const int32_t level = int32_t((uint32_t(r.exponent[a & 0xFF]) << 2) >> (a >> 8));
        r.level[a] = int16_t(level);
        r.level[level_span + a] = int16_t(-level);
    }
    make_pm_table(r);
    return r;
}

}  // namespace

const roms& rom()
{
    static const roms r = make_roms();
    return r;
}

// Yamaha's detune table (the key codes run block x 4 + note).
const uint8_t detune[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Within a group of four rates the average step grows 4:5:6:7 (eighths per
// update); every four rates the update interval halves.
const uint8_t eg_pattern[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

const uint8_t eg_pattern_fast[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
};

const uint8_t lfo_divider[8] = {109, 78, 72, 68, 63, 45, 9, 6};

const uint8_t am_shift[4] = {8, 3, 1, 0};

}  // namespace ym2612_tables
