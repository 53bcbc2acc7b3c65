/*
 * Compares pictures for tests and decodes the PNG files that serve as goldens. Both comparisons
 * check the sizes first, then count differing pixels and remember the first; any difference ends
 * in picture_failure, which builds the message and may save both pictures in the artifact folder.
 * read_png walks the chunks, joins and inflates the image data, then undoes the row filters from
 * top to bottom, since a row may depend on the one above it.
 */
#include "golden.h"

#include "host/system/png/png_writer.h"
#include "temp_dir.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support {

std::filesystem::path artifact_dir()
{
    const char* env = std::getenv("CV_TEST_ARTIFACTS");
    // A variable that is set but empty counts as unset.
    std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::path("test-artifacts");
    std::error_code ec;
    // The error_code overload keeps a failed creation from throwing, and the path is returned
    // either way.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

namespace {

::testing::AssertionResult picture_failure(const bitmap_rgb32& actual, const bitmap_rgb32& expected,
                                           const std::string& name, const std::string& why, bool quiet);

// Fills `why` just when the sizes differ. The callers must ask this before their pixel loops,
// which index both pictures by the size of `actual`.
bool sizes_differ(const bitmap_rgb32& a, const bitmap_rgb32& b, std::string& why)
{
    if (a.width == b.width && a.height == b.height)
        return false;
    why = "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + ", expected " +
          std::to_string(b.width) + "x" + std::to_string(b.height);
    return true;
}

// Whether pixel (x, y) of `p` lies, channel by channel, within the range of
// `q`'s pixels around (x, y), widened by `slack`.
bool within_neighbours(const bitmap_rgb32& p, const bitmap_rgb32& q, int x, int y, int slack)
{
    const uint32_t v = p.pix(y, x);
    for (int shift = 0; shift <= 16; shift += 8) {
        const int c = int((v >> shift) & 0xFF);
        // The inverted start lets the first neighbour set both ends of the range. The window is
        // clamped at the borders, so a corner pixel is held against four pixels rather than nine.
        int lo = 255, hi = 0;
        for (int yy = std::max(0, y - 1); yy <= std::min(q.height - 1, y + 1); ++yy)
            for (int xx = std::max(0, x - 1); xx <= std::min(q.width - 1, x + 1); ++xx) {
                const int n = int((q.pix(yy, xx) >> shift) & 0xFF);
                lo = std::min(lo, n);
                hi = std::max(hi, n);
            }
        // Neighbours from 40 to 60 with a slack of 8 admit 32 to 68.
        if (c < lo - slack || c > hi + slack)
            return false;
    }
    return true;
}

}  // namespace

::testing::AssertionResult like_driver_picture(const bitmap_rgb32& actual, const bitmap_rgb32& expected,
                                               const std::string& name, int slack, bool quiet)
{
    std::string why;
    if (!sizes_differ(actual, expected, why)) {
        size_t differ = 0;
        int first_x = 0, first_y = 0;
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x)
                if (((actual.pix(y, x) ^ expected.pix(y, x)) & 0xFFFFFF) != 0 &&
                    (!within_neighbours(actual, expected, x, y, slack) ||
                     !within_neighbours(expected, actual, x, y, slack))) {
                    if (differ++ == 0) {
                        first_x = x;
                        first_y = y;
                    }
                }
        if (differ == 0)
            return ::testing::AssertionSuccess();
        char text[200];
        std::snprintf(text, sizeof text,
                      "%zu pixels differ beyond their neighbours; first at (%d, %d): %08X, expected %08X", differ,
                      first_x, first_y, actual.pix(first_y, first_x), expected.pix(first_y, first_x));
        why = text;
    }
    return picture_failure(actual, expected, name, why, quiet);
}

::testing::AssertionResult same_picture(const bitmap_rgb32& actual, const bitmap_rgb32& expected,
                                        const std::string& name, bool compare_top_byte)
{
    const uint32_t mask = compare_top_byte ? 0xFFFFFFFFu : 0x00FFFFFFu;
    std::string why;
    if (!sizes_differ(actual, expected, why)) {
        size_t differ = 0;
        size_t first = 0;
        for (size_t i = 0; i < actual.pixels.size(); ++i) {
            if ((actual.pixels[i] ^ expected.pixels[i]) & mask) {
                if (differ++ == 0)
                    first = i;
            }
        }
        if (differ == 0)
            return ::testing::AssertionSuccess();
        char text[160];
        // Pixels lie row after row without padding, so the index splits into a position: at width
        // 320, index 645 is (5, 2).
        std::snprintf(text, sizeof text, "%zu pixels differ; first at (%zu, %zu): %08X, expected %08X", differ,
                      first % size_t(actual.width), first / size_t(actual.width), actual.pixels[first],
                      expected.pixels[first]);
        why = text;
    }
    return picture_failure(actual, expected, name, why, false);
}

namespace {

::testing::AssertionResult picture_failure(const bitmap_rgb32& actual, const bitmap_rgb32& expected,
                                           const std::string& name, const std::string& why, bool quiet)
{
    const std::filesystem::path dir = artifact_dir();
    if (!quiet) {
        const std::string a = (dir / (name + ".actual.png")).string();
        const std::string e = (dir / (name + ".expected.png")).string();
        // A picture without area is skipped, which can happen when the sizes differ.
        if (actual.width > 0 && actual.height > 0)
            write_png(a.c_str(), actual.pixels.data(), actual.width, actual.height);
        if (expected.width > 0 && expected.height > 0)
            write_png(e.c_str(), expected.pixels.data(), expected.width, expected.height);
    }
    return ::testing::AssertionFailure() << name << ": " << why << " (pictures in " << dir.string() << ")";
}

}  // namespace

namespace {

// Widening before the shift matters: a byte promotes to int, and a high one shifted by 24 would
// not fit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Picks whichever of left, above and upper left is closest to a + b - c, with ties going to a,
// then b. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and the result is
// 20. The order of the ties is part of the PNG format, so changing it corrupts pictures.
uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

}  // namespace

std::optional<bitmap_rgb32> read_png(const std::filesystem::path& path)
{
    const std::vector<uint8_t> file = read_file(path);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0)
        return std::nullopt;
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> packed;
    size_t at = 8;
    // A chunk has 12 bytes besides its data: length, type and CRC, four each. This test makes the
    // length readable; the next one makes sure that the data and CRC are there too.
    while (at + 12 <= file.size()) {
        const uint32_t len = be32(&file[at]);
        if (at + 12 + size_t(len) > file.size())
            return std::nullopt;
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = &file[at + 8];
        // The CRC covers the type and the data but not the length field, hence len + 4.
        if (uint32_t(crc32(0L, type, len + 4)) != be32(data + len))
            return std::nullopt;
        if (std::memcmp(type, "IHDR", 4) == 0 && len == 13) {
            width = be32(data);
            height = be32(data + 4);
            // Byte 8 is the bit depth and byte 12 the interlace method; byte 9, below, is the
            // colour type, 2 for RGB and 6 for RGBA.
            if (data[8] != 8 || data[12] != 0)
                return std::nullopt;
            channels = data[9] == 2 ? 3 : data[9] == 6 ? 4 : 0;
            if (channels == 0)
                return std::nullopt;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The IDAT chunks together form one zlib stream that may be split anywhere, so they
            // are joined before inflating.
            packed.insert(packed.end(), data, data + len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + size_t(len);
    }
    // Zero also means that no IHDR was seen, so past this point channels is 3 or 4. The upper
    // limit bounds the allocation below.
    if (width == 0 || height == 0 || width > 1u << 15 || height > 1u << 15)
        return std::nullopt;
    const size_t stride = size_t(width) * size_t(channels);
    // Each row carries one filter byte ahead of its pixels: an RGB picture 2 wide and 3 high needs
    // (6 + 1) * 3 = 21 bytes. The inflated size must match exactly.
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf raw_size = uLongf(raw.size());
    if (uncompress(raw.data(), &raw_size, packed.data(), uLong(packed.size())) != Z_OK || raw_size != raw.size())
        return std::nullopt;

    bitmap_rgb32 out(static_cast<int32_t>(width), static_cast<int32_t>(height));
    // The format treats the row above the first as zeros.
    std::vector<uint8_t> prev(stride, 0), cur(stride);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = &raw[(stride + 1) * y];
        const uint8_t filter = line[0];
        for (size_t i = 0; i < stride; ++i) {
            // Left means the same channel one whole pixel back, not the previous byte; the first
            // pixel of a row has zeros there.
            const int a = i >= size_t(channels) ? cur[i - channels] : 0;
            const int b = prev[i];
            const int c = i >= size_t(channels) ? prev[i - channels] : 0;
            int v = line[1 + i];
            switch (filter) {
            case 0: break;
            case 1: v += a; break;
            case 2: v += b; break;
            case 3: v += (a + b) / 2; break;
            case 4: v += paeth(a, b, c); break;
            default: return std::nullopt;
            }
            // Filters add modulo 256, so 200 + 100 is stored as 44.
            cur[i] = uint8_t(v);
        }
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &cur[size_t(x) * channels];
            // Alpha, when present, is dropped.
            out.pix(int32_t(y), int32_t(x)) = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        // The new `cur` holds old bytes, but each is overwritten before it is read.
        std::swap(prev, cur);
    }
    return out;
}

}  // namespace test_support
