#include "core/board/corvin.h"

// Frame smoothing's blended line scroll for the layer cache. Frame smoothing
// replaces this file; until then no picture is drawn between logic frames,
// so no layer has blended rows.

bool corvin::smoothed_line_scroll(int, float*) { return false; }
