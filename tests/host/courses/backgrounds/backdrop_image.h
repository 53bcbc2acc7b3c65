#pragma once

// Builds program images holding backdrop records for the tests.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace backdrop_test {

struct record_layout {
    uint32_t self = 0x100000;  // the record's own main-CPU address
    int banks = 2;
    std::array<int, 8> slice_banks{};  // 0: `banks`
    uint32_t palette = 0x900040;
    int colours = 3;
    uint16_t colour_seed = 0;  // varies the bank colours
    uint32_t slice_marker = 32;
};

inline void put16(std::vector<uint8_t>& img, std::size_t at, uint32_t v)
{
    img[at] = uint8_t(v);
    img[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& img, std::size_t at, uint32_t v)
{
    put16(img, at, v);
    put16(img, at + 2, v >> 16);
}

// The colour of bank j, slice k, entry i in records made here.
inline uint16_t bank_colour(const record_layout& s, int j, int k, int i)
{
    return uint16_t(s.colour_seed + j * 1000 + k * 100 + i);
}

// Appends a record at offset `c` (the image grows as needed): the record,
// then its colour block, then the eight slices. Answers the offset after it.
inline std::size_t add_record(std::vector<uint8_t>& img, std::size_t c, const record_layout& s)
{
    auto address = [&](std::size_t offset) { return uint32_t(s.self + (offset - c)); };
    std::size_t at = c + 48;
    const std::size_t block = at;
    at += 8 + 2 * std::size_t(s.colours > 0 ? s.colours : 0);
    std::array<std::size_t, 8> slices{};
    for (int k = 0; k < 8; ++k) {
        slices[std::size_t(k)] = at;
        const int n = s.slice_banks[std::size_t(k)] ? s.slice_banks[std::size_t(k)] : s.banks;
        at += 12 + 64 * std::size_t(n > 0 ? n : 0);
    }
    if (img.size() < at)
        img.resize(at);
    std::memcpy(&img[c], "KVBG", 4);
    put32(img, c + 4, s.self + 44);
    put32(img, c + 8, address(block));
    for (int k = 0; k < 8; ++k)
        put32(img, c + 12 + 4 * std::size_t(k), address(slices[std::size_t(k)]));
    put32(img, block, s.palette);
    put32(img, block + 4, uint32_t(s.colours));
    for (int i = 0; i < s.colours; ++i)
        put16(img, block + 8 + 2 * std::size_t(i), 0x8000u | uint32_t(i));
    for (int k = 0; k < 8; ++k) {
        const std::size_t h = slices[std::size_t(k)];
        const int n = s.slice_banks[std::size_t(k)] ? s.slice_banks[std::size_t(k)] : s.banks;
        put16(img, h, 0);
        put16(img, h + 2, 1);
        put32(img, h + 4, uint32_t(n));
        put32(img, h + 8, s.slice_marker);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < 32; ++i)
                put16(img, h + 12 + 64 * std::size_t(j) + 2 * std::size_t(i), bank_colour(s, j, k, i));
    }
    return at;
}

}  // namespace backdrop_test
