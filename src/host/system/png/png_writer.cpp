/*
 * Builds a complete RGB PNG in memory, then writes it out in one call. The pixels become rows of
 * bytes, the rows one zlib stream, and that stream the single IDAT chunk between IHDR and IEND.
 * The target is opened only after compression has succeeded, so an earlier failure leaves a file
 * already at the path untouched.
 */
#include "host/system/png/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// One chunk: length, type, data, CRC-32 over type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size)
{
    put_be32(out, uint32_t(size));
    // An index rather than a pointer, as the inserts below may move the buffer. The CRC starts
    // here and so leaves the length out.
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    const uLong crc = crc32(0L, out.data() + type_at, uInt(4 + size));
    put_be32(out, uint32_t(crc));
}

}  // namespace

bool write_png(const char* path, const uint32_t pixels[], int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;

    // Raw image: each row a filter byte 0 (none) and then R, G, B per pixel.
    const size_t row_bytes = 1 + 3 * size_t(width);
    // A width of 2 gives rows of 1 + 3 * 2 = 7 bytes.
    std::vector<uint8_t> raw(row_bytes * size_t(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = raw.data() + row_bytes * size_t(y);
        const uint32_t* src = pixels + size_t(y) * size_t(width);
        *row++ = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = src[x];
            *row++ = uint8_t(p >> 16);
            *row++ = uint8_t(p >> 8);
            *row++ = uint8_t(p);
        }
    }

    // Goes in as the buffer's capacity and comes back from compress2 as the stream's real length,
    // so the chunk takes this and not packed.size().
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK)
        return false;

    std::vector<uint8_t> file;
    file.reserve(packed_size + 64);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    file.insert(file.end(), signature, signature + 8);

    uint8_t ihdr[13];
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    // High byte first: a width of 640 (0x280) is stored as 0, 0, 2, 128.
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(w >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(h >> (24 - 8 * i));
    }
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // colour type: RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // no interlace
    put_chunk(file, "IHDR", ihdr, sizeof ihdr);
    put_chunk(file, "IDAT", packed.data(), packed_size);
    put_chunk(file, "IEND", nullptr, 0);

    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // Closing flushes what stdio still buffers, so a full disk may show only here. It runs after a
    // short write too, which keeps the handle from leaking.
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}
