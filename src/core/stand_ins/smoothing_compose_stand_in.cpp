#include "core/board/corvin.h"

// What screen composition asks of frame smoothing: the stage background's
// scroll offsets and the drawing of a picture between logic frames. Frame
// smoothing replaces this file; until then the background never scrolls
// between frames, and a smoothed picture is the current frame drawn plainly.

void corvin::sky_scroll_offset(float& x, float& y)
{
    x = 0.0f;
    y = 0.0f;
}

void corvin::render_smooth(double, bool) { screen_update(screen, {0, screen.width - 1, 0, screen.height - 1}); }
