#pragma once

// Changes a game module makes to the board's program image while the game
// runs (ROM patches, rebuilt model records). The main CPU fetches from the
// image itself, so the interpreter sees a change at its next read; native
// code the recompiler built from the old bytes must not run again, and every
// change goes through here so that it is told.

#include <cstddef>
#include <cstdint>
#include <span>

class corvin;

namespace game {

// The program image's length as it was loaded, before the board padded it
// to what the memory map reaches (the image never holds less): where a game
// module tests whether its program is long enough, this is the length.
std::size_t loaded_program_size(const corvin& board);

// Copies `bytes` to `offset` of the program image. False, writing nothing,
// when they do not fit the image. Only bytes that differ are written, and the
// span from the first to the last changed byte is handed to
// `program_image_written`.
bool write_program_bytes(corvin& board, uint64_t offset, std::span<const uint8_t> bytes);

// The bytes [start, end) of the program image were written: native code made
// from them is dropped. This is the one place where game modules reach the
// recompiler's code-dropping service; in a program without the recompiler
// the interpreter runs every instruction from the image and there is nothing
// to drop.
void program_image_written(corvin& board, uint64_t start, uint64_t end);

}  // namespace game
