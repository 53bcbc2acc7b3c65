#pragma once

// The sound half of a recording: "sound.wav", 16-bit stereo PCM at 48,000
// Hz, to which the frame step appends each board frame's samples. The
// recorder writes the header; this keeps the data's size.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/media/recording/wav_header.h"

namespace loop {

using ::wav_data_limit;  // the recorder's: one limit for the one file

struct wav_output {
    std::FILE* file = nullptr;
    uint32_t data_bytes = 0;
};

// Appends `count` samples as little-endian 16-bit values. Empty on success;
// otherwise the error ("WAV recording exceeds the 4 GiB RIFF limit" before
// anything is written, or "couldn't write WAV audio").
std::string append_wav_samples(wav_output& wav, const int16_t* samples, std::size_t count);

}  // namespace loop
