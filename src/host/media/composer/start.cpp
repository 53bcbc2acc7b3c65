#include "host/media/composer/start.h"

#include "host/media/composer/board_parts.h"
#include "host/media/composer/picture_composer.h"

namespace composer {

admission start_composer(picture_composer& composer, SDL_Renderer* renderer, bool cpu_2d, const char* cv_gpu_max,
                         const std::function<void(const std::string&)>& log)
{
    const bool can_start = !cpu_2d && composer.init(renderer, cv_gpu_max);
    return admit_composer(cpu_2d, can_start, [&](std::string& why) {
        // The board's own composition of the same parts is the reference.
        return compose_checked(composer, why, board_composition, log);
    });
}

}  // namespace composer
