#include "core/ym2612/tables.h"

#include <cmath>

namespace ym2612_tables {

namespace {

// The vibrato table. The chip has no multiplier for the vibrato: it adds
// to twice the F-number up to two copies of the F-number shifted right,
// the shifts chosen by PMS and by the step (0-7) of the rising quarter of
// the vibrato wave. The shifts only ever reach bits 4-10 of the F-number,
// so the table is indexed by those seven bits. Each row below gives, for
// steps 0-7, the shifts added (0 = none). PMS 1-5 rise in steps of 1/256
// of the F-number; PMS 6 and 7 are PMS 5 doubled and quadrupled (one and
// two shifts less). The peaks, from F/256 (PMS 1) to 3F/32 (PMS 7) on
// twice the F-number F, are Yamaha's 3.4, 6.7, 10, 14, 20, 40 and 80 cents.
struct pm_shifts {
    uint8_t first, second;
};
constexpr pm_shifts pm_rows[6][8] = {
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},  // PMS 0
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}},  // PMS 1
    {{0, 0}, {0, 0}, {0, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {7, 0}},  // PMS 2
    {{0, 0}, {0, 0}, {8, 0}, {8, 0}, {7, 0}, {7, 0}, {7, 0}, {7, 8}},  // PMS 3
    {{0, 0}, {0, 0}, {8, 0}, {7, 0}, {7, 0}, {7, 0}, {7, 8}, {6, 0}},  // PMS 4
    {{0, 0}, {0, 0}, {7, 0}, {7, 8}, {6, 0}, {6, 0}, {6, 8}, {6, 7}},  // PMS 5
};

uint32_t shifted(uint32_t fnum, uint32_t shift) { return shift == 0 ? 0 : fnum >> shift; }

void make_pm_table(roms& r)
{
    for (uint32_t pms = 0; pms < 8; ++pms) {
        const uint32_t row = pms < 5 ? pms : 5;
        const uint32_t less = pms < 5 ? 0 : pms - 5;
        for (uint32_t top = 0; top < 128; ++top) {
            const uint32_t fnum = top << 4;
            for (uint32_t stepnum = 0; stepnum < 8; ++stepnum) {
                const pm_shifts& s = pm_rows[row][stepnum];
                const uint32_t a = s.first ? shifted(fnum, s.first - less) : 0;
                const uint32_t b = s.second ? shifted(fnum, s.second - less) : 0;
                r.pm[pms][top][stepnum] = uint8_t(a + b);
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

const uint8_t lfo_samples_per_step[8] = {108, 77, 71, 67, 62, 44, 8, 5};

const uint8_t am_shift[4] = {8, 3, 1, 0};

}  // namespace ym2612_tables
