/*
 * Turns a shape choice and pixel sizes into the figures the picture is laid out with. The
 * functions keep no state: an aspect goes from the shape table through the display and board steps
 * to a logical width, and the title and start size are worked out separately.
 */
#include "host/single_cabinet/window/presentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace window {

namespace {

// The order matters: the code below takes entries 1, 3 and 5 by number as 4:3, 16:9 and 32:9.
constexpr std::array<picture_shape_t, picture_shape_count> shapes{{
    {0.0f, "auto"},
    {4.0f / 3.0f, "4:3"},
    {1.6f, "16:10"},
    {16.0f / 9.0f, "16:9"},
    {64.0f / 27.0f, "21:9"},
    {32.0f / 9.0f, "32:9"},
}};

constexpr int title_limit = 95;

}  // namespace

const picture_shape_t& picture_shape(int index)
{
    return shapes[std::size_t(index >= 0 && index < picture_shape_count ? index : 0)];
}

float display_aspect(int shape, int pixel_width, int pixel_height)
{
    const float fixed = picture_shape(shape).aspect;
    if (fixed > 0.0f)
        return fixed;
    if (pixel_height < 1)
        return shapes[3].aspect;
    // A 1000 x 1000 window gives 1.0 and is raised to 4:3; 1920 x 1080 lies inside the range and
    // stays as it is.
    return std::clamp(float(pixel_width) / float(pixel_height), shapes[1].aspect, shapes[5].aspect);
}

float board_aspect(float display, bool forces_4_3) { return forces_4_3 ? shapes[1].aspect : display; }

bool aspect_changed(float board, float wanted) { return std::fabs(board - wanted) > aspect_tolerance; }

// 4:3 gives 512; 16:9 gives 682.67, so 683.
int logical_width(float aspect) { return int(std::lround(double(logical_height) * double(aspect))); }

std::string window_title(const std::string& title, int scale, int shape, int cabinet)
{
    // A long title is cut here, losing the scale and shape at its end first.
    char text[title_limit + 1];
    const char* label = picture_shape(shape).label;
    if (cabinet == 1 || cabinet == 2)
        std::snprintf(text, sizeof text, "%s  Cabinet %d  %dx  %s", title.c_str(), cabinet, scale, label);
    else
        std::snprintf(text, sizeof text, "%s  %dx  %s", title.c_str(), scale, label);
    return text;
}

window_size start_window_size(int width, std::optional<window_size> usable)
{
    window_size size;
    if (width > 0)
        size.width = width;
    if (!usable || usable->width < 1 || usable->height < 1)
        return size;
    // One factor for both sides keeps the proportions, and the 1.0 stops a small window from
    // growing. With 1920 x 800 usable, the height decides: 720 / 768 = 0.9375, so 1366 x 768
    // becomes 1280 x 720.
    const float factor = std::min({1.0f, 0.9f * float(usable->width) / float(size.width),
                                   0.9f * float(usable->height) / float(size.height)});
    size.width = int(float(size.width) * factor);
    size.height = int(float(size.height) * factor);
    return size;
}

}  // namespace window
