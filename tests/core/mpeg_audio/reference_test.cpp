// Our decoder against libmpg123 on Layer II streams that ffmpeg makes from a
// fixed synthetic signal: at the board's 32 kHz and at the other rates, mono
// and stereo, covering every allocation table, joint stereo, dual channel and
// streams with CRCs.

#include "decode_all.h"
#include "mp2_reference.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using mpeg_test::decode_all;

struct reference_case {
    const char* name;
    int rate;
    int channels;
    const char* bitrate;
    std::vector<std::string> encoder;  // extra ffmpeg arguments
};

const std::vector<std::string> twolame_joint = {"-c:a", "libtwolame", "-mode", "joint_stereo"};

// The comment after each case names the allocation table its bit rate per
// channel and sampling rate select.
const reference_case cases[] = {
    {"board_stereo_192k", 32000, 2, "192k", {}},                // 96 kbit/s a channel at 32 kHz: 30 subbands
    {"board_stereo_128k", 32000, 2, "128k", {}},                // 64 a channel: 27 subbands
    {"board_mono_48k", 32000, 1, "48k", {}},                    // 48 at 32 kHz: 12 subbands
    {"board_stereo_64k", 32000, 2, "64k", {}},                  // 32 a channel at 32 kHz: 12 subbands
    {"board_joint_stereo_128k", 32000, 2, "128k", twolame_joint},
    {"board_joint_stereo_64k", 32000, 2, "64k", twolame_joint},
    {"rate48_stereo_384k", 48000, 2, "384k", {}},               // the highest bit rate: 27 subbands at 48 kHz
    {"rate48_mono_32k", 48000, 1, "32k", {}},                   // the lowest: 8 subbands
    {"rate48_dual_channel", 48000, 2, "192k", {"-c:a", "libtwolame", "-mode", "dual_channel"}},
    {"rate44_stereo_256k", 44100, 2, "256k", {}},               // 128 a channel: 30 subbands
    {"rate44_stereo_96k", 44100, 2, "96k", {}},                 // 48 a channel: 8 subbands
    {"rate44_mono_64k", 44100, 1, "64k", {}},                   // 27 subbands
    {"rate44_joint_stereo_crc", 44100, 2, "192k",
     {"-c:a", "libtwolame", "-mode", "joint_stereo", "-error_protection", "1"}},
    {"mpeg2_rate22_stereo", 22050, 2, "64k", {}},               // the lower rates' own table
    {"mpeg2_rate16_mono", 16000, 1, "32k", {}},
    {"mpeg2_rate24_stereo_160k", 24000, 2, "160k", {}},
};

void PrintTo(const reference_case& c, std::ostream* os) { *os << c.name; }

class reference : public test_support::temp_dir_test, public ::testing::WithParamInterface<reference_case> {};

TEST_P(reference, matches_libmpg123)
{
    const reference_case& c = GetParam();
    const auto signal = mp2_reference::synthetic_signal(c.rate, c.channels, 1.5);
    std::string error;
    const auto stream = mp2_reference::encode_mp2(dir.path(), signal, c.rate, c.channels, c.rate, c.channels, c.bitrate,
                                                  c.encoder, error);
    ASSERT_FALSE(stream.empty()) << "making the reference stream failed: " << error;

    const auto ref = mp2_reference::decode_with_mpg123(stream, false);
    const auto ref_float = mp2_reference::decode_with_mpg123(stream, true);
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    ASSERT_TRUE(ref_float.error.empty()) << ref_float.error;

    const auto ours = decode_all(stream, mpeg_audio::mpeg1_layer2 | mpeg_audio::mpeg2_layer2);
    ASSERT_GT(ours.frames, 0);
    EXPECT_EQ(ours.rate, ref.rate);
    EXPECT_EQ(ours.channels, ref.channels);
    ASSERT_EQ(ours.s16.size(), ref.s16.size()) << "frames decoded: " << ours.frames;
    ASSERT_EQ(ours.pcm.size(), ref_float.f32.size());

    // 16 bits: our rounding (x + 0.5, truncated) differs from libmpg123's
    // round-to-nearest by up to one step for negative values, and its own
    // arithmetic adds up to one more.
    int worst = 0;
    std::size_t worst_at = 0;
    double energy = 0.0;
    for (std::size_t i = 0; i < ours.s16.size(); ++i) {
        const int d = std::abs(int(ours.s16[i]) - int(ref.s16[i]));
        if (d > worst) {
            worst = d;
            worst_at = i;
        }
        energy += double(ref.s16[i]) * ref.s16[i];
    }
    EXPECT_LE(worst, 2) << "at sample " << worst_at << ": ours " << ours.s16[worst_at] << ", libmpg123 "
                        << ref.s16[worst_at];
    // The comparison means something only if the stream carries sound.
    EXPECT_GT(std::sqrt(energy / double(ref.s16.size())), 1000.0);

    // Before rounding the two agree to within single-precision noise: one unit
    // (2^-16) off in a window coefficient or a requantisation constant would
    // show several times over.
    double worst_float = 0.0;
    std::size_t worst_float_at = 0;
    for (std::size_t i = 0; i < ours.pcm.size(); ++i) {
        const double d = std::fabs(ours.pcm[i] - double(ref_float.f32[i]));
        if (d > worst_float) {
            worst_float = d;
            worst_float_at = i;
        }
    }
    EXPECT_LT(worst_float, 4e-6) << "at sample " << worst_float_at << ": ours " << ours.pcm[worst_float_at]
                                 << ", libmpg123 " << ref_float.f32[worst_float_at];

}

INSTANTIATE_TEST_SUITE_P(streams, reference, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<reference_case>& info) { return std::string(info.param.name); });

}  // namespace
