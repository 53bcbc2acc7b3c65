/*
 * Fits a logical picture into an output and maps output points back into it. The rectangle from
 * the first function feeds the second, which rejects the empty one given for sizes that are not
 * positive.
 */
#include "host/system/platform/letterbox.h"

#include <cmath>

namespace platform {

rect letterbox(int output_w, int output_h, int logical_w, int logical_h)
{
    if (output_w <= 0 || output_h <= 0 || logical_w <= 0 || logical_h <= 0)
        return {};
    // Single precision and the floor of the scaled side, as SDL works it out.
    const float want_aspect = float(logical_w) / float(logical_h);
    const float real_aspect = float(output_w) / float(output_h);
    // Nearly equal shapes fill the output, so rounding down cannot leave a thin bar.
    if (std::fabs(want_aspect - real_aspect) < 0.0001f)
        return {0, 0, output_w, output_h};
    if (want_aspect > real_aspect) {
        // Wider than the output: full width, bars above and below.
        const float scale = float(output_w) / float(logical_w);
        const int h = int(std::floor(float(logical_h) * scale));
        return {0, (output_h - h) / 2, output_w, h};
    }
    // For 640x480 in 1920x1080 the scale is 2.25, the width 1440 and the left bar 240.
    const float scale = float(output_h) / float(logical_h);
    const int w = int(std::floor(float(logical_w) * scale));
    return {(output_w - w) / 2, 0, w, output_h};
}

bool output_to_logical(const rect& box, int logical_w, int logical_h, float x, float y, float& logical_x,
                       float& logical_y)
{
    if (box.w <= 0 || box.h <= 0)
        return false;
    // The right and bottom edges are already outside. In that example x = 960 maps to 720 * 640 /
    // 1440 = 320.
    if (x < float(box.x) || y < float(box.y) || x >= float(box.x + box.w) || y >= float(box.y + box.h))
        return false;
    logical_x = (x - float(box.x)) * float(logical_w) / float(box.w);
    logical_y = (y - float(box.y)) * float(logical_h) / float(box.h);
    return true;
}

}  // namespace platform
