#pragma once

// Little-endian values at any offset of a byte image (the program image, a
// RAM), each access tested against the image's length first: a value that
// does not lie wholly inside the image reads as nothing and is not written.
// For hooks that must never reach past what the board holds, whatever
// addresses the game's data gives them.

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace game {

inline bool image_holds(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length)
{
    return offset <= image.size() && length <= image.size() - offset;
}

inline std::optional<uint8_t> image_u8(const std::vector<uint8_t>& image, uint64_t offset)
{
    if (!image_holds(image, offset, 1))
        return std::nullopt;
    return image[offset];
}

inline std::optional<uint16_t> image_u16(const std::vector<uint8_t>& image, uint64_t offset)
{
    if (!image_holds(image, offset, 2))
        return std::nullopt;
    return uint16_t(image[offset] | image[offset + 1] << 8);
}

inline std::optional<uint32_t> image_u32(const std::vector<uint8_t>& image, uint64_t offset)
{
    if (!image_holds(image, offset, 4))
        return std::nullopt;
    return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 | uint32_t(image[offset + 2]) << 16 |
           uint32_t(image[offset + 3]) << 24;
}

inline std::optional<float> image_float(const std::vector<uint8_t>& image, uint64_t offset)
{
    const std::optional<uint32_t> w = image_u32(image, offset);
    if (!w)
        return std::nullopt;
    return std::bit_cast<float>(*w);
}

// The value's `count` low bytes, least significant first; false (nothing
// written) when they do not fit.
inline bool put_le(std::vector<uint8_t>& image, uint64_t offset, uint32_t value, int count)
{
    if (!image_holds(image, offset, uint64_t(count)))
        return false;
    for (int i = 0; i < count; ++i)
        image[offset + uint64_t(i)] = uint8_t(value >> (8 * i));
    return true;
}

inline bool put_u8(std::vector<uint8_t>& image, uint64_t offset, uint8_t value)
{
    return put_le(image, offset, value, 1);
}
inline bool put_u16(std::vector<uint8_t>& image, uint64_t offset, uint16_t value)
{
    return put_le(image, offset, value, 2);
}
inline bool put_u32(std::vector<uint8_t>& image, uint64_t offset, uint32_t value)
{
    return put_le(image, offset, value, 4);
}

}  // namespace game
