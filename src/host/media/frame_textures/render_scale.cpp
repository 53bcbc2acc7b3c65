/*
 * Turns the scale and antialiasing settings into the factor the board is drawn at, steps both
 * settings within their limits, and finds the largest scale whose texture can be made. The fitting
 * loop derives everything again for each scale it tries, since a smaller scale may leave room for
 * more antialiasing.
 */
#include "host/media/frame_textures/render_scale.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace frame_textures {

int drawn_at_factor(int scale, int antialiasing)
{
    scale = std::max(scale, 1);
    // Antialiasing is lowered until the product fits max_drawn_at. With a limit of 5, scale 2 and
    // antialiasing 3 give 5 / 2 = 2, so the board is drawn at 4. Settings 0 and 1 both draw at the
    // plain scale.
    const int a = std::min(antialiasing, max_drawn_at / scale);
    return a >= 2 ? scale * a : scale;
}

int supersampling_factor(int drawn_at, int scale) { return std::max(drawn_at / std::max(scale, 1), 1); }

int step_antialiasing(int current, int step)
{
    // Setting 1 ranks below 0 here, so stepping up from 1 gives 0, then 2, then 3. The ends hold
    // instead of wrapping round.
    static constexpr std::array<int, 4> order{1, 0, 2, 3};
    int position = 3;  // anything unknown counts as the last
    for (int i = 0; i < 3; ++i)
        if (order[std::size_t(i)] == current)
            position = i;
    return order[std::size_t(std::clamp(position + step, 0, 3))];
}

int step_scale(int current, int step) { return std::clamp(current + step, 1, 6); }

fitted_scale fit_frame_texture(int scale, int antialiasing, const std::function<board_size_t(int)>& board_size,
                               const std::function<bool(int, int, std::string&)>& make,
                               const std::function<void(const std::string&)>& log)
{
    fitted_scale fit;
    fit.scale = std::clamp(scale, 1, 6);
    for (;;) {
        fit.drawn_at = drawn_at_factor(fit.scale, antialiasing);
        const int n = supersampling_factor(fit.drawn_at, fit.scale);
        const board_size_t board = board_size(fit.drawn_at);
        const int width = board.width / n;
        const int height = board.height / n;
        std::string error;
        fit.made = make(width, height, error);
        // Each failure lowers the scale by one, so the loop ends at 1 at the latest, where the
        // result is returned even if `made` is false.
        if (fit.made || fit.scale <= 1)
            return fit;
        char line[512];
        std::snprintf(line, sizeof line, "a %dx%d picture is too large here (%s): trying %dx\n", width, height,
                      error.c_str(), fit.scale - 1);
        log(line);
        --fit.scale;
    }
}

}  // namespace frame_textures
