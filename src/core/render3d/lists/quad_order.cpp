#include "core/board/corvin.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Quad ordering. The 3D has no depth buffer: a batch is drawn back to front,
// quads not marked late before late ones, then greater depth first, then in
// buffer order. Large batches go through a stable radix sort on a 32-bit key
// that orders depths like that comparison; small batches, and any batch with
// a depth that is not finite, through a comparison sort on the same rule.

using namespace render3d;

namespace {

// Batches of this many quads or more are radix sorted.
constexpr std::size_t radix_threshold = 256;

// Ascending keys put greater depths first: both zeros together between the
// smallest positive depth and the negative ones. Not-a-number depths get a
// place too (positive ones first, negative ones last), so that the order is
// total whatever the depths hold.
uint32_t depth_key(float depth)
{
    if (depth == 0.0f)
        return 0x7FFFFFFF;
    const uint32_t bits = std::bit_cast<uint32_t>(depth);
    return (bits & 0x80000000u) ? bits : bits ^ 0x7FFFFFFFu;
}

constexpr uint32_t late_bit = 0x80000000u;
constexpr uint32_t index_bits = 0x7FFFFFFFu;

}  // namespace

int corvin::quad_before(const quad_t* a, const quad_t* b)
{
    const bool late_a = a->late != 0;
    const bool late_b = b->late != 0;
    if (late_a != late_b)
        return late_a ? 1 : -1;
    const uint32_t ka = depth_key(a->depth);
    const uint32_t kb = depth_key(b->depth);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (a != b)
        return a < b ? -1 : 1;
    return 0;
}

void corvin::list_quads()
{
    quad_list_size = std::size_t(quad_cursor - quad_batch_start);
    for (std::size_t k = 0; k < quad_list_size; ++k)
        quad_list[k] = quad_batch_start + k;
}

void corvin::order_quads()
{
    list_quads();
    const std::size_t n = quad_list_size;
    bool finite = true;
    for (std::size_t k = 0; k < n; ++k)
        finite = finite && std::isfinite(quad_batch_start[k].depth);

    if (n >= radix_threshold && finite)
        radix_order_quads();
    else
        std::sort(quad_list.get(), quad_list.get() + n,
                  [](const quad_t* a, const quad_t* b) { return quad_before(a, b) < 0; });
    order_groups();
}

void corvin::radix_order_quads()
{
    const std::size_t n = quad_list_size;
    if (radix_keys.size() < n) {
        radix_keys.resize(n);
        radix_spare.resize(n);
    }

    // Four 8-bit digits; the last one carries the late flag above the key's
    // top byte, so every quad not marked late comes first.
    uint32_t counts[4][512] = {};
    radix_entry* src = radix_keys.data();
    radix_entry* dst = radix_spare.data();
    for (std::size_t k = 0; k < n; ++k) {
        const quad_t& q = quad_batch_start[k];
        const uint32_t key = depth_key(q.depth);
        const uint32_t late = q.late != 0 ? 1 : 0;
        src[k] = {key, (late ? late_bit : 0) | uint32_t(k)};
        ++counts[0][key & 0xFF];
        ++counts[1][(key >> 8) & 0xFF];
        ++counts[2][(key >> 16) & 0xFF];
        ++counts[3][late << 8 | key >> 24];
    }
    auto digit = [](const radix_entry& e, int pass) {
        if (pass < 3)
            return (e.key >> (8 * pass)) & 0xFF;
        return (e.word >> 31) << 8 | e.key >> 24;
    };

    for (int pass = 0; pass < 4; ++pass) {
        uint32_t* count = counts[pass];
        const int buckets = pass < 3 ? 256 : 512;
        // A digit every entry shares leaves the order as it is.
        if (count[digit(src[0], pass)] == n)
            continue;
        uint32_t sum = 0;
        for (int b = 0; b < buckets; ++b) {
            const uint32_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        for (std::size_t k = 0; k < n; ++k)
            dst[count[digit(src[k], pass)]++] = src[k];
        std::swap(src, dst);
    }

    for (std::size_t k = 0; k < n; ++k)
        quad_list[k] = quad_batch_start + (src[k].word & index_bits);
}
