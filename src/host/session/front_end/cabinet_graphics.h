#pragma once

// What one cabinet draws with on its window's renderer beyond the picture
// texture: its picture composer (pictures put together on the GPU, checked
// against the board's own) and its 3D renderer choice (the GPU 3D on
// Vulkan, read back). Either may be missing: the cabinet then draws that
// part on the CPU.

#include "host/media/composer/board_parts.h"
#include "host/media/composer/picture_composer.h"
#include "host/single_cabinet/loop/sdl/picture_composition.h"
#include "host/media/renderer_choice/board_choice.h"

#include <functional>
#include <memory>
#include <string>

struct SDL_Texture;

namespace two_cabinets {

// The board's parts as the composition reads them, with a call as soon as
// the board's drawing returns (true: it handed the picture over as parts,
// which the composition puts together next). An early frame started from
// inside the drawing must end there, before anything reads the board again;
// the display stages tell the drawing from the composition.
class staged_parts_board final : public composer::parts_board {
public:
    explicit staged_parts_board(composer::parts_board& inner) : m_inner(inner) {}
    bool draw_as_parts(const composer::board_picture& picture, composer::gpu_parts& out, int& width,
                       int& height) override
    {
        const bool collected = m_inner.draw_as_parts(picture, out, width, height);
        if (returned_call)
            returned_call(collected);
        return collected;
    }
    const std::vector<uint32_t>& draw_whole(const composer::board_picture& picture) override
    {
        return m_inner.draw_whole(picture);
    }
    bool finished_sky(composer::layer_picture& out) override { return m_inner.finished_sky(out); }
    std::function<void(bool collected)> returned_call;

private:
    composer::parts_board& m_inner;
};

struct cabinet_graphics {
    explicit cabinet_graphics(corvin& board) : parts(board), staged(parts) {}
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
    staged_parts_board staged;  // what the composition draws through
    std::unique_ptr<loop::picture_composition> composition;  // null: pictures drawn on the CPU
    bool composition_failed = false;  // set by the composition's notice
    std::string composition_error;
    renderer_choice::board_choice gpu3d;  // no choice: the 3D on the CPU
    std::string status;                   // the renderer row's message
    SDL_Texture* composed = nullptr;      // the picture composed this redraw (null: the texture's)
};

}  // namespace two_cabinets
