#pragma once

// The display list's record codes and how list words are read. A list is a
// run of 16-bit words in one bank of 32,768; every read takes its index
// modulo the bank, so a list wraps round the end of its bank. A 32-bit value
// is two words, low word first.

#include <bit>
#include <cstdint>

namespace render3d {

inline constexpr uint32_t list_words = 0x8000;
inline constexpr uint32_t list_index_mask = list_words - 1;

// The 32-bit code at the start of each record.
enum list_code : uint32_t {
    code_nop = 0,
    code_object = 1,
    code_list_polygons = 2,
    code_viewport = 3,
    code_load_words = 4,
    code_load_longs = 5,
    code_load_lights = 6,
    code_specular = 7,
    code_skip = 8,
    code_projection = 9,
    code_light_vector = 10,
    code_matrix = 11,
    code_centre = 12,
    code_overlay_object = 65,
};

inline uint16_t list_word(const uint16_t* bank, uint32_t i) { return bank[i & list_index_mask]; }
inline uint32_t list_u32(const uint16_t* bank, uint32_t i)
{
    return uint32_t(list_word(bank, i)) | uint32_t(list_word(bank, i + 1)) << 16;
}
inline float list_float(const uint16_t* bank, uint32_t i) { return std::bit_cast<float>(list_u32(bank, i)); }

}  // namespace render3d
