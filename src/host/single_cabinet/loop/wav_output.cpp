/*
 * Writes samples low byte first, whatever the host's byte order, through a fixed 4096-byte buffer
 * that takes 2048 of them at a time.
 */
#include "host/single_cabinet/loop/wav_output.h"

#include <algorithm>
#include <array>

namespace loop {

std::string append_wav_samples(wav_output& wav, const int16_t* samples, std::size_t count)
{
    const uint64_t bytes = uint64_t(count) * 2;
    // Added in 64 bits, since a 32-bit sum could wrap round and pass the check.
    if (uint64_t(wav.data_bytes) + bytes > wav_data_limit)
        return "WAV recording exceeds the 4 GiB RIFF limit";
    std::array<unsigned char, 4096> chunk;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, chunk.size() / 2);
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = uint16_t(samples[done + i]);
            chunk[2 * i] = uint8_t(v);
            chunk[2 * i + 1] = uint8_t(v >> 8);
        }
        const std::size_t written = std::fwrite(chunk.data(), 1, 2 * n, wav.file);
        // A short write is counted too, so data_bytes matches what fwrite accepted even when an
        // error is returned.
        wav.data_bytes += uint32_t(written);
        if (written != 2 * n)
            return "couldn't write WAV audio";
        done += n;
    }
    return {};
}

}  // namespace loop
