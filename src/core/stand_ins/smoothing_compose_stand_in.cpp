#include "core/board/corvin.h"

// What screen composition asks of frame smoothing's drawing: a picture
// between logic frames. The smoothed drawing replaces this file; until then
// a smoothed picture is the current frame drawn plainly.

void corvin::render_smooth(double, bool) { screen_update(screen, {0, screen.width - 1, 0, screen.height - 1}); }
