#include "core/board/corvin.h"

#include <cstdlib>

// The parts of the 3D state that display geometry reaches. The 3D subsystem
// replaces this file (and takes over `view_t`, `point_t` and the read-back
// record in corvin.h); until then the viewport is only stored and widened
// and no stage background is ever recognised.

namespace {

// A viewport reaching both screen edges is a full-screen 3D view.
constexpr float full_width_left = 1.0f;
constexpr float full_width_right = 494.0f;

}  // namespace

void corvin::view_t::set_viewport(int32_t cx, int32_t cy, float l, float r, float t, float b)
{
    centre_x = cx;
    centre_y = cy;
    left = l;
    right = r;
    top = t;
    bottom = b;
    if (left <= full_width_left && right >= full_width_right) {
        left -= side_columns;
        right += side_columns;
    }
}

// A new screen size draws the next frames on the GPU and the CPU both, to
// compare them, unless the comparison is switched off.
void corvin::reset_gpu3d_checks()
{
    static const bool no_verify = std::getenv("CV_G3_NO_VERIFY") != nullptr;
    gpu3d_checks = no_verify ? 0 : 3;
}

int32_t corvin::match_sky_art() { return -1; }
