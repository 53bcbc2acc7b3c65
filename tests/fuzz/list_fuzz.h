#pragma once

// The fuzz harness of the 3D display list, which the game writes: each input
// becomes a list in bank 0 of a board, behind two bytes that choose how the
// board draws it (scale, wide picture, ray tracing, overlays as a picture
// part, the owner test, the game's wireframe and surface hooks, the free
// camera). One board serves the whole run, put back into the same state
// before each input. The harness walks the list as the picture update does
// (the main walk, then the overlay pass) into a picture and checks that
// nothing was drawn outside the rectangle it was given. The suite runs it
// over a small corpus (list_fuzz_test.cpp); libFuzzer builds
// (scripts/fuzz.sh) run it for millions of inputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace list_fuzz {

// List words taken from an input, after its two setting bytes: enough for
// every kind of record many times over, few enough that a frame never nears
// the geometry buffers' capacity (whose overflow ends the program by design).
inline constexpr std::size_t max_list_words = 2048;

// Draws one input; "" when everything held, else what broke.
std::string fuzz_one(const uint8_t* data, std::size_t size);

// The starting corpus: lists of every kind of record under each setting,
// with corners far off the screen and at NaN.
std::vector<std::vector<uint8_t>> seeds();

}  // namespace list_fuzz
