/*
 * Decides from plain flags alone, with no SDL call and no state kept, which renderers a window
 * tries and whether a cabinet keeps its GPU 3D; log lines are returned, not printed.
 */
#include "host/session/front_end/renderer_plan.h"

namespace two_cabinets {

std::vector<window_renderer> window_renderers(const renderer_wish& wish)
{
    // After a crash the GPU is left alone altogether, unless the player
    // forced a renderer.
    if (wish.gpu_crashed && !wish.sdl_render_driver)
        return {window_renderer::software};
    // The default wish gives accelerated, then usual as the fallback; renderer_3d 0 or either
    // environment flag leaves only usual.
    if (wish.renderer_3d != 0 && !wish.sdl_render_driver && !wish.no_gpu_renderer)
        return {window_renderer::accelerated, window_renderer::usual};
    return {window_renderer::usual};
}

cabinet_3d_outcome cabinet_3d_choice(const cabinet_3d_facts& f)
{
    cabinet_3d_outcome out;
    if (f.renderer_3d == 0)
        return out;
    // Tested before started, or a crash that left started false would be reported as an
    // unavailable GPU.
    if (f.crashed) {
        out.status = "The graphics driver closed the game while starting the GPU. Drawing on the CPU. Choose "
                     "Display > 3D renderer to retry on the next launch.";
        out.lines.push_back("two cabinets: " + out.status + "\n");
        return out;
    }
    if (!f.started || f.fell_back) {
        out.status = "The GPU is unavailable or failed its picture check. Drawing on the CPU. Updating the graphics "
                     "driver may help; the next launch tries again.";
        out.lines.push_back("two cabinets: " + out.status + "\n");
        return out;
    }
    std::string label = f.name;
    if (!f.on_gpu) {
        // Auto on a software device: its GPU is drawn on the CPU anyway.
        out.lines.push_back("two cabinets: Auto chose CPU for " + f.folder + " (its GPU is drawn on the CPU)\n");
        label = "CPU (Auto)";
    }
    // With on_gpu false the GPU 3D is dropped but status stays empty, since this is no failure:
    // only the two lines tell of it.
    out.keep_gpu = f.on_gpu;
    out.lines.push_back("two cabinets: cabinet " + f.folder + " 3D renderer: " + label + "\n");
    return out;
}

}  // namespace two_cabinets
