#pragma once

// The composer started on a window's renderer: it takes the renderer
// (never SDL's software one), and is admitted only when its self-test
// matches the board's own composition of the same parts. Both front ends
// start their composers through this.

#include "host/media/composer/self_test.h"

#include <functional>
#include <string>

struct SDL_Renderer;

namespace composer {

class picture_composer;

// `cpu_2d`: CV_CPU_2D is set; `cv_gpu_max` replaces the renderer's largest
// texture size (null: the renderer's). The self-test's lines go to `log`.
admission start_composer(picture_composer& composer, SDL_Renderer* renderer, bool cpu_2d, const char* cv_gpu_max,
                         const std::function<void(const std::string&)>& log);

}  // namespace composer
