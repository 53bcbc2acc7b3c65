/*
 * Builds the RIFF header field by field at a running position, so the order of the calls is the
 * layout of the file.
 */
#include "host/media/recording/wav_header.h"

#include <cstring>

namespace {

constexpr uint16_t pcm_format = 1;
constexpr uint16_t channels = 2;
constexpr uint16_t bits_per_sample = 16;
constexpr uint16_t frame_bytes = channels * bits_per_sample / 8;
constexpr uint32_t format_chunk_size = 16;

}  // namespace

std::array<uint8_t, wav_header_size> wav_header(uint32_t data_bytes)
{
    std::array<uint8_t, wav_header_size> h{};
    std::size_t at = 0;
    auto tag = [&](const char* t) {
        std::memcpy(&h[at], t, 4);
        at += 4;
    };
    // Writes the lowest byte first on any machine: 48000 (0xBB80) in four bytes is 80 BB 00 00.
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h[at++] = uint8_t(v >> (8 * i));
    };
    tag("RIFF");
    // The 36 is the 44-byte header without its first 8 bytes, which RIFF leaves out.
    le(data_bytes + 36, 4);
    tag("WAVE");
    tag("fmt ");
    le(format_chunk_size, 4);
    le(pcm_format, 2);
    le(channels, 2);
    le(wav_sample_rate, 4);
    le(wav_sample_rate * frame_bytes, 4);
    le(frame_bytes, 2);
    le(bits_per_sample, 2);
    tag("data");
    le(data_bytes, 4);
    return h;
}
