#include "core/board/corvin.h"

// The picture entry points: a frame's picture drawn directly into the
// screen bitmap, or collected as parts for the host's composer when the 3D
// stays on the GPU and the picture is large enough to gain from it.

namespace {

// Clears a flag when the scope ends, however it ends.
struct flag_scope {
    bool& flag;
    explicit flag_scope(bool& f) : flag(f) { flag = true; }
    ~flag_scope() { flag = false; }
    flag_scope(const flag_scope&) = delete;
    flag_scope& operator=(const flag_scope&) = delete;
};

}  // namespace

void corvin::draw_frame()
{
    const rectangle whole{0, screen.width - 1, 0, screen.height - 1};
    const bool collect = gpu_compose[0] && gpu_compose[1] && gpu3d_usable() && gpu_to_texture &&
                         !(scale == 1 && side_columns == 0);
    if (!collect) {
        screen_update(screen, whole);
        return;
    }
    collector.reset();
    parts_ready = false;
    composer = &collector;
    screen_update(screen, whole);
    composer = nullptr;
    if (collector.fallback) {
        // Some part could not be collected: the picture is drawn again
        // directly, and the host shows the screen bitmap.
        flag_scope second(repeat_draw);
        screen_update(screen, whole);
        return;
    }
    parts_ready = true;
}

void corvin::draw_at_frame_end()
{
    // Without the host's flags the host draws its pictures itself.
    if (!frame_end_flags)
        return;
    if (!(*frame_end_flags)[0]) {
        draw_frame();
        return;
    }
    frame_end_records = count_list_objects();
    if ((*frame_end_flags)[1])
        draw_frame();
}

int corvin::render_smooth_parts(double time, bool whole)
{
    collector.reset();
    parts_ready = false;
    if (!gpu_compose[0] || (scale == 1 && side_columns == 0)) {
        if (!smooth_state.drawable)
            return 0;
        render_smooth(time, whole);
        return 2;
    }
    if (!smooth_state.drawable)
        return 0;
    composer = &collector;
    render_smooth(time, whole);
    composer = nullptr;
    if (collector.fallback) {
        collector.reset();
        if (gpu_compose[0]) {
            flag_scope second(repeat_draw);
            render_smooth(time, whole);
        }
        return 2;
    }
    parts_ready = true;
    if (!whole)
        parts_full_clear = true;
    return 1;
}
