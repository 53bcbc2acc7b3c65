#pragma once

// Fuzz harnesses for the program's text file readers: each input becomes the
// whole content of a file, which the reader then reads by its path as the
// program does; the harness checks what the reader made of it. The suite
// runs them over a small corpus (reader_fuzz_test.cpp); libFuzzer builds
// (scripts/fuzz.sh) run them for millions of inputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reader_fuzz {

enum class target { code_map, command_script, settings, input_replay, camera_path };
inline constexpr target targets[] = {target::code_map, target::command_script, target::settings,
                                     target::input_replay, target::camera_path};

// "code_map", "command_script", ...
const char* name(target t);

// Reads one input; "" when everything the reader made of it holds, else
// what broke.
std::string fuzz_one(target t, const uint8_t* data, std::size_t size);

// The starting corpus: well-formed files of every kind of line, and lines
// of exactly the reader's line limit and one character more.
std::vector<std::vector<uint8_t>> seeds(target t);

}  // namespace reader_fuzz
