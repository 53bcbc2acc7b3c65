#pragma once

// Outside references for the MPEG audio decoder: ffmpeg makes Layer II
// streams from fixed synthetic signals, libmpg123 decodes them. Shared by the
// tests and the benchmark.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mp2_reference {

// A fixed test signal, interleaved signed 16-bit: tones that glide, a chord,
// noise bursts, a stretch of silence and a loud stretch that drives the
// encoder to full scale. The same arguments always give the same samples.
std::vector<int16_t> synthetic_signal(int rate, int channels, double seconds);

// Runs `ffmpeg` (found on PATH, started with an argument vector) to encode
// raw interleaved 16-bit `pcm` at `input_rate` / `input_channels` into an MP2
// stream with the given output rate, channels, bit rate ("192k") and extra
// encoder arguments (for example {"-c:a", "libtwolame", "-mode",
// "joint_stereo"}; without "-c:a" the encoder is "mp2"). Files go into
// `folder`. Returns the stream, or an empty vector with `error` set.
std::vector<uint8_t> encode_mp2(const std::filesystem::path& folder, const std::vector<int16_t>& pcm, int input_rate,
                                int input_channels, int rate, int channels, const std::string& bitrate,
                                const std::vector<std::string>& extra, std::string& error);

struct decoded {
    std::vector<int16_t> s16;   // interleaved
    std::vector<float> f32;     // interleaved, full scale ±1.0 (when asked for)
    int rate = 0;
    int channels = 0;
    std::string error;          // empty on success
};

// Decodes a whole stream with libmpg123 from memory, as 16-bit samples or,
// with `as_float`, as 32-bit floats.
decoded decode_with_mpg123(const std::vector<uint8_t>& stream, bool as_float);

}  // namespace mp2_reference
