#include "core/board/corvin.h"

// A painter may be installed in `stand_in_3d` for the composition tests: it
// is called where the 3D draws (after the main walk without the GPU, by the
// GPU frame when no GPU 3D is attached, after the overlay walk), so that
// everything around the 3D (layer order, translucency, sides, overlays,
// pending jobs) can be checked. Its rows count as rows the 3D drew.

void corvin::note_3d_call(const char* what)
{
    if (!stand_in_3d.record_calls)
        return;
    std::lock_guard lock(stand_in_3d.calls_mutex);
    stand_in_3d.calls.emplace_back(what);
}

void corvin::paint_3d(bitmap_rgb32& target, const rectangle& clip, int mode)
{
    if (!stand_in_3d.paint)
        return;
    stand_in_3d.paint(target, clip, mode);
    if (mode == walk_main && target.height > 0) {
        drawn_row_min = 0;
        drawn_row_max = target.height - 1;
    }
}
