/*
 * Writes pictures into a temporary folder and checks them two ways: as raw bytes, split into
 * chunks and inflated with zlib, which pins the file format, and as pixels read back, which shows
 * that the colours survive. The last test turns to the picture comparison itself and the two files
 * it leaves when pictures differ.
 */
#include "host/system/png/png_writer.h"

#include "golden.h"
#include "temp_dir.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using test_support::temp_dir_test;

// PNG stores its numbers high byte first: 0, 0, 3, 0xE0 reads as 992. The casts come before the
// shifts, as a byte of 0x80 or more promoted to int would overflow when shifted by 24.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct chunk {
    std::string type;
    std::vector<uint8_t> data;
    bool crc_ok;
};

// Splits a PNG file into its chunks, checking each CRC with zlib.
std::vector<chunk> chunks_of(const std::vector<uint8_t>& file)
{
    std::vector<chunk> out;
    size_t at = 8;
    // Length, type and CRC take 12 bytes besides the data, so IEND, which has no data, still
    // passes this bound.
    while (at + 12 <= file.size()) {
        const uint32_t len = be32(&file[at]);
        chunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        c.data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + len));
        // The CRC covers the type and the data but not the length, hence the start at +4.
        c.crc_ok = uint32_t(crc32(0L, &file[at + 4], len + 4)) == be32(&file[at + 8 + len]);
        out.push_back(c);
        at += 12 + len;
    }
    return out;
}

class PngWriter : public temp_dir_test {};

TEST_F(PngWriter, OnePixelInflatesToFilterByteAndRgb)
{
    const uint32_t pixel = 0x00FF8000;
    const auto path = dir / "one.png";
    ASSERT_TRUE(write_png(path.c_str(), &pixel, 1, 1));

    const auto file = test_support::read_file(path);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(0, std::memcmp(file.data(), signature, 8));

    const auto cs = chunks_of(file);
    ASSERT_EQ(3u, cs.size());
    EXPECT_EQ("IHDR", cs[0].type);
    EXPECT_EQ("IDAT", cs[1].type);
    EXPECT_EQ("IEND", cs[2].type);
    for (const auto& c : cs)
        EXPECT_TRUE(c.crc_ok) << c.type;

    // Width 1, height 1, 8 bits a sample, colour type 2 (RGB), then zeros for compression, filter
    // and interlace.
    const std::vector<uint8_t> ihdr = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    EXPECT_EQ(ihdr, cs[0].data);

    uint8_t raw[16];
    uLongf raw_size = sizeof raw;
    ASSERT_EQ(Z_OK, uncompress(raw, &raw_size, cs[1].data.data(), uLong(cs[1].data.size())));
    // One row: filter byte 0, then 0xFF8000 as 255, 128, 0.
    ASSERT_EQ(4u, raw_size);
    EXPECT_EQ(0, raw[0]);
    EXPECT_EQ(255, raw[1]);
    EXPECT_EQ(128, raw[2]);
    EXPECT_EQ(0, raw[3]);
}

TEST_F(PngWriter, TopByteNeverReachesTheFileAndPictureRoundTrips)
{
    // The fixed seed repeats the same picture in each run; the 32-bit values put noise in the top
    // byte, which the file must drop.
    std::mt19937 rng(7);
    bitmap_rgb32 pic(37, 23);
    for (auto& p : pic.pixels)
        p = rng();
    const auto path = dir / "random.png";
    ASSERT_TRUE(write_png(path.c_str(), pic.pixels.data(), pic.width, pic.height));

    const auto back = test_support::read_png(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(37, back->width);
    EXPECT_EQ(23, back->height);
    for (size_t i = 0; i < pic.pixels.size(); ++i)
        ASSERT_EQ(pic.pixels[i] & 0xFFFFFF, back->pixels[i]) << "pixel " << i;
}

TEST_F(PngWriter, LargePictureStillHasOneIdatChunk)
{
    // 768 rows of 1 + 2,976 bytes make 2,286,336 bytes before compression.
    bitmap_rgb32 pic(992, 768, 0x123456);
    const auto path = dir / "large.png";
    ASSERT_TRUE(write_png(path.c_str(), pic.pixels.data(), pic.width, pic.height));
    const auto cs = chunks_of(test_support::read_file(path));
    int idat = 0;
    for (const auto& c : cs)
        idat += c.type == "IDAT";
    EXPECT_EQ(1, idat);
}

TEST_F(PngWriter, MissingFolderAnswersFalseAndCreatesNothing)
{
    const uint32_t pixel = 0;
    const auto path = dir / "no-such-folder" / "x.png";
    EXPECT_FALSE(write_png(path.c_str(), &pixel, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST(GoldenPicture, DifferenceLeavesBothPicturesBehind)
{
    test_support::temp_dir artifacts;
    setenv("CV_TEST_ARTIFACTS", artifacts.path().c_str(), 1);
    bitmap_rgb32 a(4, 4, 0x000000), b(4, 4, 0x000000);
    // Row 2, column 3, which the message gives as x, y: (3, 2).
    b.pix(2, 3) = 0x00FF00;
    const auto result = test_support::same_picture(a, b, "golden-self-check");
    unsetenv("CV_TEST_ARTIFACTS");
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("1 pixels differ; first at (3, 2)"), std::string::npos)
        << result.message();
    EXPECT_TRUE(std::filesystem::exists(artifacts / "golden-self-check.actual.png"));
    EXPECT_TRUE(std::filesystem::exists(artifacts / "golden-self-check.expected.png"));
    EXPECT_TRUE(test_support::same_picture(a, a, "same"));
}

}  // namespace
