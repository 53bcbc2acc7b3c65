#include "core/gpu3d_vulkan/gpu3d_vulkan.h"

#include <cstddef>

// The CPU's half of a read-back picture: the resolve pass packed four codes
// a word so that untouched pixels are skipped four at a time.

namespace gpu3d_vulkan {

namespace {

constexpr uint32_t empty_pixel = 0xFF000000;
constexpr uint32_t shadowed_bit = 0x01000000;
constexpr uint32_t shadow_over_nothing = 0xFD000000;

}  // namespace

groups dispatch_groups(uint64_t items)
{
    const uint64_t n = (items + 63) / 64;
    const uint32_t x = items + 63 > 4194303 ? 65535u : uint32_t(n);
    return {x, uint32_t((n + 65534) / 65535)};
}

void merge_rows(uint32_t* pixels, int width, int y0, int first, int end, const uint32_t* res, const uint32_t* kind)
{
    const std::size_t W = std::size_t(width), q = (W + 3) / 4;
    for (int i = first; i < end; ++i) {
        const uint32_t* codes = kind + std::size_t(i) * q;
        const uint32_t* source = res + std::size_t(i) * W;
        uint32_t* row = pixels + std::size_t(y0 + i) * W;
        for (std::size_t k = 0; k < q; ++k) {
            for (uint32_t c = codes[k], x = uint32_t(4 * k); c != 0 && x < W; c >>= 8, ++x) {
                const uint32_t code = c & 0xFF;
                if (code == 1) {
                    row[x] = source[x];
                } else if (code == 2) {
                    // The CPU darkens a pixel only once.
                    uint32_t& d = row[x];
                    if (d == empty_pixel)
                        d = source[x] | shadow_over_nothing;
                    else if (!(d & shadowed_bit))
                        d = (source[x] + ((d >> 1) & 0x7F7F7F)) | shadowed_bit;
                }
            }
        }
    }
}

}  // namespace gpu3d_vulkan
