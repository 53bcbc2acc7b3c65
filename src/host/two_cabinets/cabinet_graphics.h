#pragma once

// What one cabinet draws with on its window's renderer beyond the picture
// texture: its picture composer (pictures put together on the GPU, checked
// against the board's own) and its 3D renderer choice (the GPU 3D on
// Vulkan, read back). Either may be missing: the cabinet then draws that
// part on the CPU.

#include "host/composer/board_parts.h"
#include "host/composer/picture_composer.h"
#include "host/loop/sdl/picture_composition.h"
#include "host/renderer_choice/board_choice.h"

#include <memory>
#include <string>

struct SDL_Texture;

namespace two_cabinets {

struct cabinet_graphics {
    explicit cabinet_graphics(corvin& board) : parts(board) {}
    // The composer's textures go before the renderer they were made on.
    ~cabinet_graphics()
    {
        composition.reset();
        composer.release();
    }
    cabinet_graphics(const cabinet_graphics&) = delete;
    cabinet_graphics& operator=(const cabinet_graphics&) = delete;

    composer::picture_composer composer;
    composer::corvin_parts_board parts;
    std::unique_ptr<loop::picture_composition> composition;  // null: pictures drawn on the CPU
    bool composition_failed = false;  // set by the composition's notice
    std::string composition_error;
    renderer_choice::board_choice gpu3d;  // no choice: the 3D on the CPU
    std::string status;                   // the renderer row's message
    SDL_Texture* composed = nullptr;      // the picture composed this redraw (null: the texture's)
};

}  // namespace two_cabinets
