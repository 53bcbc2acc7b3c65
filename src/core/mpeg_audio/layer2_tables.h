#pragma once

// The fixed tables of MPEG audio Layer II: bit rates, sampling rates, the
// quantisation classes, the bit allocation tables and the scale factors.

#include <array>
#include <cstdint>

namespace mpeg_layer2 {

constexpr int subbands = 32;
constexpr int granules = 12;           // twelve granules of three samples per subband
constexpr int samples_per_granule = 3;
constexpr int samples_per_frame = subbands * granules * samples_per_granule;  // 1,152
constexpr int max_channels = 2;

// Header field values.
constexpr int mode_stereo = 0;
constexpr int mode_joint_stereo = 1;
constexpr int mode_dual_channel = 2;
constexpr int mode_single_channel = 3;
constexpr int bitrate_free_format = 0;
constexpr int bitrate_forbidden = 15;
constexpr int sampling_reserved = 3;

// Bit rates in kbit/s by bit rate index (index 0 = free format, 15 forbidden).
constexpr std::array<int, 16> mpeg1_bitrates = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
// The lower sampling frequencies of MPEG-2 have their own, lower bit rates.
constexpr std::array<int, 16> mpeg2_bitrates = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// Sampling rates in Hz by sampling frequency index (3 is reserved).
constexpr std::array<int, 3> mpeg1_rates = {44100, 48000, 32000};
constexpr std::array<int, 3> mpeg2_rates = {22050, 24000, 16000};

// One quantisation class: how many steps a sample has and how it is coded.
// Three, five and nine steps pack three samples into one code word.
struct quant_class {
    uint32_t steps;       // number of quantisation steps (3, 5, 7, 9, 15, ... 65535)
    uint8_t code_bits;    // bits of one code word (three samples when grouped)
    uint8_t sample_bits;  // bits a single sample would need; sets C and D below
    bool grouped;
    // Requantisation s'' = C × (s''' + D), where s''' is the code with its top
    // bit inverted read as a two's complement fraction. Folded into
    // s'' = code × mul + add.
    double mul;
    double add;
};

constexpr int quant_class_count = 17;
const quant_class& quant(int index);

// One bit allocation table: per subband the width of its allocation field and
// the quantisation class each allocation value selects (-1 = no samples).
struct allocation_table {
    int sblimit;                                   // subbands from here up carry nothing
    std::array<uint8_t, subbands> nbal;            // allocation field width per subband
    std::array<std::array<int8_t, 16>, subbands> class_of;  // [subband][allocation]
};

enum class table_id { a, b, c, d, lsf };
const allocation_table& allocation(table_id id);

// Chooses the allocation table of an MPEG-1 frame from its sampling frequency
// index, bit rate index and channel count. False for the combinations the
// standard has no table for (a mono frame above 192 kbit/s, a two-channel
// frame at 32, 48, 56 or 80 kbit/s, the forbidden bit rate, the reserved
// sampling frequency).
bool choose_mpeg1_table(int sampling_index, int bitrate_index, int channels, table_id& out);

// Scale factor by index: 2 × 2^(-index / 3). Index 63 is not a valid scale
// factor; it follows the same curve so that a damaged stream stays bounded.
double scale_factor(int index);

}  // namespace mpeg_layer2
