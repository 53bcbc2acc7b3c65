#pragma once

// Runs our decoder over a whole stream, frame by frame, as the MPEG board does.

#include "core/mpeg_audio/mpeg_audio.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mpeg_test {

struct decoded_stream {
    std::vector<int16_t> s16;        // interleaved
    std::vector<double> pcm;         // the same before conversion, full scale ±1.0
    std::vector<uint64_t> ends;      // bit position after each frame
    int frames = 0;
    int rate = 0;
    int channels = 0;
};

// Decodes frames from `pos` until the decoder reports no frame. The loop is
// bounded: every decoded frame moves the position on by at least a header.
inline decoded_stream decode_all(mpeg_audio& dec, uint64_t pos, uint64_t limit, std::size_t max_frames = 1u << 20)
{
    decoded_stream d;
    std::array<int16_t, mpeg_audio::max_output_samples> buf{};
    int samples = 0, rate = 0, channels = 0;
    while (std::size_t(d.frames) < max_frames && dec.decode_frame(pos, limit, buf, samples, rate, channels)) {
        const std::size_t n = std::size_t(samples) * channels;
        d.s16.insert(d.s16.end(), buf.begin(), buf.begin() + n);
        d.pcm.insert(d.pcm.end(), dec.last_frame().begin(), dec.last_frame().begin() + n);
        d.ends.push_back(pos);
        d.rate = rate;
        d.channels = channels;
        ++d.frames;
    }
    return d;
}

inline decoded_stream decode_all(const std::vector<uint8_t>& stream, unsigned kinds = mpeg_audio::mpeg1_layer2,
                                  mpeg_audio::bit_order order = mpeg_audio::bit_order::msb_first)
{
    mpeg_audio dec(stream.data(), stream.size(), kinds, order);
    return decode_all(dec, 0, uint64_t(stream.size()) * 8);
}

}  // namespace mpeg_test
