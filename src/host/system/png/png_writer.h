#pragma once

#include <cstdint>

// Writes an 8-bit RGB PNG of `width` x `height` pixels given as 0x00RRGGBB
// words, rows top to bottom. The top byte of each word is ignored. Answers
// false when the file cannot be created or not every byte reached it.
bool write_png(const char* path, const uint32_t pixels[], int width, int height);
