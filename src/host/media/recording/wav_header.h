#pragma once

#include <array>
#include <cstdint>

// The 44-byte header of a 16-bit stereo PCM wave file at 48,000 sample
// frames a second holding `data_bytes` of samples.
inline constexpr uint32_t wav_sample_rate = 48000;
inline constexpr uint32_t wav_header_size = 44;
// The RIFF size field (data + 36) must fit in 32 bits.
inline constexpr uint64_t wav_data_limit = 4294967259ull;

std::array<uint8_t, wav_header_size> wav_header(uint32_t data_bytes);
