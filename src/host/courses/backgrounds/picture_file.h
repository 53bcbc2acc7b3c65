#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decodes a PNG or JPEG file into 0x00RRGGBB words, rows top to bottom
// (alpha dropped). False when the file is missing or cannot be decoded.
bool decode_picture(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height);
