#pragma once

// The racing game's extended program image, made by the course builder,
// differs from the arcade image in two 128 KiB blocks of the main CPU
// program; the CRC-32 values of those blocks tell the two images apart,
// both in a folder of unpacked region files and among a ROM set's files.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace extended_program {

constexpr std::string_view game_key = "kv";
constexpr std::size_t block_size = 0x20000;
constexpr std::size_t block_a = 0xFC0000;
constexpr std::size_t block_b = 0xFE0000;
constexpr uint32_t crc_a = 0x8678F78D;
constexpr uint32_t crc_b = 0x4AECBA14;

}  // namespace extended_program
