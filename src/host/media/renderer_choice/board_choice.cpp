/*
 * Builds the factory, the board view and the choice in that order, because each later part refers
 * to the earlier ones.
 */
#include "host/media/renderer_choice/board_choice.h"

namespace renderer_choice {

board_choice make_board_choice(corvin& board, app_settings& settings, std::unique_ptr<gpu3d_factory> factory,
                               choice_env env, std::string marker_path, gpu3d_choice::hooks hooks)
{
    board_choice made;
    made.factory = std::move(factory);
    // The captured address survives moving the struct, since a moved unique_ptr leaves its object
    // in place.
    made.board = std::make_unique<corvin_choice_board>(
        board, [f = made.factory.get()](gpu3d* r) { return f->board_renderer(r); });
    made.choice = std::make_unique<gpu3d_choice>(settings, *made.board, *made.factory, env, std::move(marker_path),
                                                 std::move(hooks));
    return made;
}

}  // namespace renderer_choice
