#pragma once

// Input recordings: every machine frame's cabinet input of a run, the RAM
// hash that proves a replay reached the same state, and the EEPROM image the
// run started from, kept as "CVINPUT" text files.
//
//   CVINPUT <version> <game> <frames> <ram hash, hex> [<eeprom>]
//   <b0> <b1> <b2> <a0> ... <a7> [<cheats>]      one line per frame
//
// Version 1 has no EEPROM word, version 2 has 256 lower-case hex digits,
// version 3 the digits or "-" and a cheats word at the end of each frame.

#include "core/common/text_file.h"
#include "core/game_api/auto_play.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class corvin;

namespace input_replay {

constexpr std::size_t max_frames = 1'000'000;
constexpr std::size_t eeprom_size = 128;

struct recording {
    std::vector<game::input_frame> frames;  // from the first machine frame on
    uint64_t ram_hash = 0;                  // the board's after the last frame
    std::vector<uint8_t> eeprom;            // empty or the 128-byte image the run started from
};

// Reads a recording of the game `game`. Empty on success, else what is
// wrong; `out` changes only on success.
std::string read(std::istream& in, std::string_view game, recording& out);

// A recording file holds a line of at most some 130 characters per frame
// and a header of a few hundred; anything past these limits is refused
// unread, as is a path that is no regular file (a pipe, a device).
constexpr text_limits file_limits{128u << 20, 4096};
// Reads the recording file at `path` as `read` does: empty on success, else
// what is wrong ("cannot open input replay: <path>" for a missing file,
// "<path> <why>" for one refused by the limits).
std::string read_file(const std::string& path, std::string_view game, recording& out);

// Writes the recording to `path` atomically: the old file stays whole when
// anything fails. Empty on success, else what went wrong.
std::string write(const std::string& path, std::string_view game, const recording& rec);

// The recording as the file's text.
std::string to_text(std::string_view game, const recording& rec);

// FNV-1a over the 64 KiB RAM at 0x400000 and then the 256 KiB work RAM.
// The offset basis differs from FNV's usual one; recordings carry hashes
// made with it.
constexpr uint64_t ram_hash_basis = 0x14650FB0739D0383ull;
constexpr uint64_t ram_hash_prime = 0x100000001B3ull;
uint64_t ram_hash(const corvin& board);
uint64_t ram_hash(std::span<const uint8_t> ram, std::span<const uint8_t> work_ram);

}  // namespace input_replay
