#pragma once

// The renderer choice made for one real board: the GPU 3D's factory, the
// board as the choice sees it (lent the core renderer behind the choice's)
// and the choice itself. Every front end builds it this way; the members go
// in reverse order, the choice before the board view and the factory.

#include "host/media/renderer_choice/corvin_choice_board.h"
#include "host/media/renderer_choice/gpu3d_choice.h"

#include <memory>
#include <string>

class corvin;
struct app_settings;

namespace renderer_choice {

struct board_choice {
    std::unique_ptr<gpu3d_factory> factory;
    std::unique_ptr<corvin_choice_board> board;
    std::unique_ptr<gpu3d_choice> choice;
    // Lets go of all three, the choice first (it lends the board a renderer).
    void reset()
    {
        choice.reset();
        board.reset();
        factory.reset();
    }
};

board_choice make_board_choice(corvin& board, app_settings& settings, std::unique_ptr<gpu3d_factory> factory,
                               choice_env env, std::string marker_path, gpu3d_choice::hooks hooks);

}  // namespace renderer_choice
