#include "core/mpeg_audio/layer2_tables.h"

#include <cmath>

namespace mpeg_layer2 {
namespace {

// steps, code bits, grouped. A grouped code carries three samples whose
// values are its base-`steps` digits; a single such sample would take 2, 3
// or 4 bits, which is what the requantisation constants are made for.
struct class_shape {
    uint32_t steps;
    uint8_t code_bits;
    bool grouped;
};

constexpr class_shape shapes[quant_class_count] = {
    {3, 5, true},      {5, 7, true},      {7, 3, false},     {9, 10, true},    {15, 4, false},   {31, 5, false},
    {63, 6, false},    {127, 7, false},   {255, 8, false},   {511, 9, false},  {1023, 10, false}, {2047, 11, false},
    {4095, 12, false}, {8191, 13, false}, {16383, 14, false}, {32767, 15, false}, {65535, 16, false},
};

uint8_t single_sample_bits(uint32_t steps)
{
    uint8_t bits = 0;
    while ((1u << bits) < steps)
        ++bits;
    return bits;
}

std::array<quant_class, quant_class_count> build_classes()
{
    std::array<quant_class, quant_class_count> out{};
    for (int i = 0; i < quant_class_count; ++i) {
        const class_shape& s = shapes[i];
        const uint8_t nb = single_sample_bits(s.steps);
        const double half = std::ldexp(1.0, nb - 1);
        // The standard's constants: C spreads the steps over the full range,
        // D centres them on zero.
        const double c = std::ldexp(1.0, nb) / s.steps;
        const double d = 1.0 - (s.steps - 1) / (2.0 * half);
        out[i] = quant_class{s.steps, s.code_bits, nb, s.grouped, c / half, c * (d - 1.0)};
    }
    return out;
}

const std::array<quant_class, quant_class_count> classes = build_classes();

int class_index(uint32_t steps)
{
    for (int i = 0; i < quant_class_count; ++i)
        if (shapes[i].steps == steps)
            return i;
    return -1;
}

// A run of subbands that share one allocation row: the field width and the
// step counts that allocation values 1, 2, ... select.
struct row_run {
    int first, last;  // subbands, inclusive
    int nbal;
    std::array<uint32_t, 15> steps;  // zero-terminated when shorter
};

allocation_table build_table(std::initializer_list<row_run> runs)
{
    allocation_table t{};
    t.sblimit = 0;
    for (auto& r : runs) {
        for (int sb = r.first; sb <= r.last; ++sb) {
            t.nbal[sb] = uint8_t(r.nbal);
            t.class_of[sb].fill(-1);
            for (int a = 1; a < (1 << r.nbal); ++a) {
                const uint32_t steps = r.steps[a - 1];
                t.class_of[sb][a] = steps ? int8_t(class_index(steps)) : int8_t(-1);
            }
        }
        t.sblimit = r.last + 1;
    }
    return t;
}

// The rows of the standard's tables B.2a to B.2d (MPEG-1) and of the
// lower-sampling-frequency table of MPEG-2.
constexpr std::array<uint32_t, 15> row_a_low = {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
constexpr std::array<uint32_t, 15> row_a_mid = {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
constexpr std::array<uint32_t, 15> row_a_high = {3, 5, 7, 9, 15, 31, 65535};
constexpr std::array<uint32_t, 15> row_a_top = {3, 5, 65535};
constexpr std::array<uint32_t, 15> row_c_low = {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
constexpr std::array<uint32_t, 15> row_c_high = {3, 5, 9, 15, 31, 63, 127};
constexpr std::array<uint32_t, 15> row_lsf_low = {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
constexpr std::array<uint32_t, 15> row_lsf_mid = {3, 5, 9, 15, 31, 63, 127};
constexpr std::array<uint32_t, 15> row_lsf_high = {3, 5, 9};

const allocation_table table_a = build_table({{0, 2, 4, row_a_low}, {3, 10, 4, row_a_mid}, {11, 22, 3, row_a_high}, {23, 26, 2, row_a_top}});
const allocation_table table_b = build_table(
    {{0, 2, 4, row_a_low}, {3, 10, 4, row_a_mid}, {11, 22, 3, row_a_high}, {23, 29, 2, row_a_top}});
const allocation_table table_c = build_table({{0, 1, 4, row_c_low}, {2, 7, 3, row_c_high}});
const allocation_table table_d = build_table({{0, 1, 4, row_c_low}, {2, 11, 3, row_c_high}});
const allocation_table table_lsf = build_table({{0, 3, 4, row_lsf_low}, {4, 10, 3, row_lsf_mid}, {11, 29, 2, row_lsf_high}});

std::array<double, 64> build_scale_factors()
{
    std::array<double, 64> out{};
    for (int i = 0; i < 64; ++i)
        out[i] = 2.0 * std::pow(2.0, -i / 3.0);
    return out;
}

const std::array<double, 64> scale_factors = build_scale_factors();

}  // namespace

const quant_class& quant(int index) { return classes[index]; }

const allocation_table& allocation(table_id id)
{
    switch (id) {
    case table_id::a: return table_a;
    case table_id::b: return table_b;
    case table_id::c: return table_c;
    case table_id::d: return table_d;
    case table_id::lsf: break;
    }
    return table_lsf;
}

bool choose_mpeg1_table(int sampling_index, int bitrate_index, int channels, table_id& out)
{
    if (sampling_index < 0 || sampling_index >= sampling_reserved || bitrate_index < 0 || bitrate_index >= bitrate_forbidden)
        return false;
    const bool is_48k = sampling_index == 1;
    const bool is_32k = sampling_index == 2;
    if (bitrate_index == bitrate_free_format) {
        // Free format: the standard places it with the high rates.
        out = is_48k ? table_id::a : table_id::b;
        return true;
    }
    const int per_channel = mpeg1_bitrates[bitrate_index] / channels;
    switch (per_channel) {
    case 32:
    case 48:
        out = is_32k ? table_id::d : table_id::c;
        return true;
    case 56:
    case 64:
    case 80:
        out = table_id::a;
        return true;
    case 96:
    case 112:
    case 128:
    case 160:
    case 192:
        out = is_48k ? table_id::a : table_id::b;
        return true;
    default:
        return false;
    }
}

double scale_factor(int index) { return scale_factors[index & 63]; }

}  // namespace mpeg_layer2
