#include "core/ym2612/tables.h"

#include <cmath>

namespace ym2612_tables {

namespace {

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

const uint8_t lfo_samples_per_step[8] = {109, 78, 72, 68, 63, 45, 9, 6};

const uint8_t am_shift[4] = {8, 3, 1, 0};

const uint8_t pm_depth[8] = {0, 1, 2, 3, 4, 6, 12, 24};

}  // namespace ym2612_tables
