/*
 * Counts how two pictures differ and judges whether the counts are tolerable. Each differing pixel
 * is either one-sided or a colour difference, and gpu_beyond_limits weighs the two kinds
 * separately, so many small rounding differences alone never fail a picture.
 */
#include "core/render3d/gpu/gpu_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace render3d {

gpu_difference compare_pictures(const bitmap_rgb32& cpu, const bitmap_rgb32& gpu)
{
    gpu_difference d;
    const std::size_t n = std::min(cpu.pixels.size(), gpu.pixels.size());
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t a = cpu.pixels[i], b = gpu.pixels[i];
        if (a == b)
            continue;
        if (d.differ++ == 0)
            d.first = int64_t(i);
        // One-sided pixels skip the colour measure, so max_delta and beyond describe only pixels
        // that both sides drew in colour or both left black.
        if ((a >> 24) != (b >> 24) || ((a & 0xFFFFFF) == 0) != ((b & 0xFFFFFF) == 0)) {
            ++d.one_side;
            continue;
        }
        int delta = 0;
        for (int shift = 0; shift < 24; shift += 8)
            delta = std::max(delta, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        // The largest channel difference counts, and the limit itself passes: 0x102030 against
        // 0x102838 gives 8 and is rounding, 0x102039 gives 9 and is beyond.
        if (delta > gpu_rounding_limit)
            ++d.beyond;
        d.max_delta = std::max(d.max_delta, delta);
    }
    return d;
}

int64_t inject_gpu_difference(gpu_difference& d, int64_t pixels)
{
    const char* text = std::getenv("CV_GPU3D_TEST_DIFF");
    if (!text)
        return 0;
    int64_t n = std::strtoll(text, nullptr, 10);
    if (n < 0 || n > pixels)
        n = pixels;
    d.differ = std::min(d.differ + n, pixels);
    d.one_side = std::min(d.one_side + n, pixels);
    return n;
}

bool gpu_beyond_limits(const gpu_difference& d, int64_t pixels, bool lenient)
{
    const double p = double(pixels);
    // For 640 x 480 the strict limits are 15360 one-sided and 3072 beyond, the lenient ones 76800
    // and 30720. The floor of 64 keeps tiny pictures from failing over a few pixels.
    const int64_t one_side_limit = std::max<int64_t>(64, int64_t(p * (lenient ? 0.25 : 0.05)));
    const int64_t beyond_limit = std::max<int64_t>(64, int64_t(p * (lenient ? 0.1 : 0.01)));
    return d.one_side > one_side_limit || d.beyond > beyond_limit;
}

void print_gpu_difference(uint64_t frame, const gpu_difference& d, const bitmap_rgb32& cpu, const bitmap_rgb32& gpu)
{
    const std::size_t first = d.first >= 0 ? std::size_t(d.first) : 0;
    const std::size_t w = std::size_t(std::max(cpu.width, 1));
    const uint32_t a = first < cpu.pixels.size() ? cpu.pixels[first] : 0;
    const uint32_t b = first < gpu.pixels.size() ? gpu.pixels[first] : 0;
    std::fprintf(stderr, "gpu3d check: frame %llu %dx%d: %zu pixels differ (first at %zu,%zu: cpu %08x gpu %08x)\n",
                 static_cast<unsigned long long>(frame), cpu.width, cpu.height, std::size_t(d.differ), first % w,
                 first / w, a, b);
}

}  // namespace render3d
