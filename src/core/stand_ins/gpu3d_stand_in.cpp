#include "core/board/corvin.h"

#include <cstdlib>

// The GPU 3D and its start-up comparison are not built yet: the batches the
// walk leaves for it are not gathered, and "usable" is a test switch.
//
// A painter may be installed in `stand_in_3d` for the composition tests: it
// is called where the 3D draws (after the main walk without the GPU, by the
// GPU draw, after the overlay walk), so that everything around the 3D
// (layer order, translucency, sides, overlays, pending jobs) can be checked.
// Its rows count as rows the 3D drew.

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

bool corvin::gpu3d_usable() { return stand_in_3d.gpu; }

void corvin::stamp_3d_frame() { note_3d_call("stamp_3d_frame"); }

void corvin::draw_3d_gpu(bitmap_rgb32& target)
{
    note_3d_call("draw_3d_gpu");
    paint_3d(target, {0, target.width - 1, 0, target.height - 1}, walk_main);
    picture_drawn[1] = true;
}

void corvin::reset_gpu3d_frame_stats() { note_3d_call("reset_gpu3d_frame_stats"); }

void corvin::gather_gpu_batch() {}

// A new screen size draws the next frames on the GPU and the CPU both, to
// compare them, unless the comparison is switched off.
void corvin::reset_gpu3d_checks()
{
    static const bool no_verify = std::getenv("CV_G3_NO_VERIFY") != nullptr;
    gpu3d_checks = no_verify ? 0 : 3;
}
