#pragma once

// How a multi-cabinet session puts its cabinets on screen: one window per
// cabinet, or the cabinets split in one window side by side or top and
// bottom (players then join on demand). The command line chooses between
// the two split layouts.
enum class cabinet_layout : int { windows = 0, side_by_side = 1, top_bottom = 2 };
