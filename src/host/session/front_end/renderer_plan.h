#pragma once

// The session's renderer decisions as pure functions: which SDL renderers a
// cabinet's window tries, and what a cabinet's 3D renderer choice comes to
// (its status text, its log lines, whether its GPU 3D is kept).

#include <string>
#include <vector>

namespace two_cabinets {

// SDL2's accelerated renderer stands in for SDL's "gpu" renderer; "usual"
// is SDL's own first choice; "software" SDL's software renderer.
enum class window_renderer { software, accelerated, usual };

struct renderer_wish {
    bool gpu_crashed = false;        // this build's GPU start marker was left behind
    int renderer_3d = 2;             // 0 CPU, 1 GPU, 2 Auto
    bool sdl_render_driver = false;  // SDL_RENDER_DRIVER set
    bool no_gpu_renderer = false;    // CV_NO_GPU_RENDERER set
};

// The renderers to try, in order.
std::vector<window_renderer> window_renderers(const renderer_wish& wish);

// What the renderer choice of one cabinet found.
struct cabinet_3d_facts {
    int renderer_3d = 2;
    bool crashed = false;     // the last GPU start of this build closed the program
    bool started = false;     // a GPU 3D was made
    bool fell_back = false;   // it failed its start check
    bool on_gpu = false;      // the board draws its 3D through it
    std::string name;         // the GPU 3D's name
    std::string folder;       // the cabinet's folder, for the lines
};

struct cabinet_3d_outcome {
    bool keep_gpu = false;     // the GPU 3D stays; otherwise it is dropped
    std::string status;        // the renderer row's message (empty: all is well)
    std::vector<std::string> lines;
};

cabinet_3d_outcome cabinet_3d_choice(const cabinet_3d_facts& facts);

// The status text of a cabinet whose GPU 3D failed a game picture check.
inline constexpr const char* gpu_picture_check_failed =
    "The GPU failed a game picture check. Drawing on the CPU; the next launch tries again.";

}  // namespace two_cabinets
