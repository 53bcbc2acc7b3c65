#pragma once

namespace platform {

struct rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const rect&) const = default;
};

// Where a logical picture of logical_w x logical_h lands in an output of
// output_w x output_h pixels when it keeps its shape: as large as fits,
// centred, bars on the two other sides. The same rectangle SDL's logical
// size draws into, so the host can place and hit-test things in it.
rect letterbox(int output_w, int output_h, int logical_w, int logical_h);

// Maps an output point into logical coordinates through the letterbox
// rectangle `box`; false (leaving the outputs alone) for a point on the bars
// or an empty box.
bool output_to_logical(const rect& box, int logical_w, int logical_h, float x, float y, float& logical_x,
                       float& logical_y);

}  // namespace platform
