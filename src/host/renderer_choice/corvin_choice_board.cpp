#include "host/renderer_choice/corvin_choice_board.h"

#include "core/board/corvin.h"

// The board's own GPU 3D (its drawing, start check and failure counts)
// joins here: until it does, the board draws its 3D on the CPU whatever is
// attached, its check reports that it could not run, and it counts no GPU
// failures or GPU pictures. The host's choices are kept so that the board
// can be handed them when it takes a GPU 3D.

namespace renderer_choice {

int corvin_choice_board::picture_width() { return m_board.screen.width; }

int corvin_choice_board::picture_height() { return m_board.screen.height; }

gpu_check corvin_choice_board::check_gpu3d(gpu3d&) { return {}; }

void corvin_choice_board::attach_gpu3d(gpu3d* renderer)
{
    m_attached = renderer;
    if (!renderer)
        m_on = false;
}

void corvin_choice_board::set_gpu3d_on(bool on) { m_on = on && m_attached; }

void corvin_choice_board::set_player_chose_gpu(bool chose) { m_chose_gpu = chose; }

void corvin_choice_board::set_target_mode(bool on) { m_target_mode = on; }

void corvin_choice_board::set_gpu3d_checks(int after_start, int further)
{
    // The board's count of frames drawn both ways after a start.
    m_board.gpu3d_checks = after_start;
    m_further_checks = further;
}

uint64_t corvin_choice_board::gpu_failures() { return 0; }

bool corvin_choice_board::counted_wrong_pictures() { return false; }

picture_timing corvin_choice_board::last_3d_picture() { return {}; }

}  // namespace renderer_choice
