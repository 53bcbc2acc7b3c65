#pragma once

#include "core/common/bitmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// Where tests leave pictures for a person to look at: $CV_TEST_ARTIFACTS, or
// "test-artifacts" under the test's working folder.
std::filesystem::path artifact_dir();

// Compares two pictures pixel for pixel (only the low 24 bits unless
// `compare_top_byte`). On a difference it writes `<name>.actual.png` and
// `<name>.expected.png` into the artifact folder and fails with the count of
// differing pixels and the first one.
::testing::AssertionResult same_picture(const bitmap_rgb32& actual, const bitmap_rgb32& expected,
                                        const std::string& name, bool compare_top_byte = false);

// Compares a picture drawn through a driver (SDL's renderers, Mesa's
// software drivers) with its golden, allowing for what the same driver draws
// otherwise on another CPU: antialiased edges and blends. Each pixel of
// either picture may take any colour between the smallest and the largest
// value, per channel and widened by `slack`, of the other picture's pixels
// within one pixel of it. A missing or wrong row, text or colour, or a panel
// moved by more than a pixel, still differs. On a difference it writes the
// two pictures like same_picture, unless `quiet`.
::testing::AssertionResult like_driver_picture(const bitmap_rgb32& actual, const bitmap_rgb32& expected,
                                               const std::string& name, int slack = 8, bool quiet = false);

// Reads an 8-bit RGB or RGBA, non-interlaced PNG into 0x00RRGGBB pixels.
std::optional<bitmap_rgb32> read_png(const std::filesystem::path& path);

}  // namespace test_support

#define EXPECT_SAME_PICTURE(actual, expected, name) \
    EXPECT_TRUE(::test_support::same_picture((actual), (expected), (name)))
