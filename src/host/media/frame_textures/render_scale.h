#pragma once

// The render scale and supersampling rules: at which multiple of the arcade
// resolution the board draws, the size of the picture the window shows, and
// the Antialiasing row's order of values.

#include <functional>
#include <string>

namespace frame_textures {

// The board never draws above this multiple, whatever the supersampling.
constexpr int max_drawn_at = 8;

// The factor handed to the board: scale x antialiasing when that
// supersamples (antialiasing 2 or 3) and stays within 8x, else the scale.
int drawn_at_factor(int scale, int antialiasing);

// N, the side of the block of drawn pixels that makes one output pixel
// (1 without supersampling).
int supersampling_factor(int drawn_at, int scale);

// The Antialiasing row steps through 1 (off), 0 ("Low"), 2, 3 and stays at
// either end.
int step_antialiasing(int current, int step);

// The Render scale row: 1..6.
int step_scale(int current, int step);

// A frame texture too large for the renderer lowers the scale one step at a
// time until the texture can be made (or scale 1 fails too). `board_size`
// gives the board bitmap's size at a drawn-at factor; `make` tries a
// texture of the output size and fills the error when it can't. `log`
// receives each "too large" line. Returns the scale in the end, which the
// caller stores and saves; `made` tells whether the last try succeeded.
struct board_size_t {
    int width = 0;
    int height = 0;
};
struct fitted_scale {
    int scale = 1;
    int drawn_at = 1;
    bool made = false;
};
fitted_scale fit_frame_texture(int scale, int antialiasing, const std::function<board_size_t(int drawn_at)>& board_size,
                               const std::function<bool(int width, int height, std::string& error)>& make,
                               const std::function<void(const std::string& line)>& log);

}  // namespace frame_textures
