#include "host/media/renderer_choice/corvin_choice_board.h"

#include "core/board/corvin.h"

// The board's own GPU 3D behind the choice: the renderer the choice holds
// is lent to the board as the board's renderer, the board's start check
// draws the test scene both ways, and its failure and time counts come
// back. A choice renderer with no board renderer behind it (a fake, or a
// build without the GPU 3D) leaves the board drawing on the CPU.

namespace renderer_choice {

int corvin_choice_board::picture_width() { return m_board.screen.width; }

int corvin_choice_board::picture_height() { return m_board.screen.height; }

gpu_check corvin_choice_board::check_gpu3d(gpu3d& renderer)
{
    gpu_check result;
    ::gpu3d* core = board_renderer(&renderer);
    if (!core)
        return result;
    ::gpu3d* const lent = m_board.gpu_renderer;
    m_board.gpu_renderer = core;
    int64_t differ = -1;
    result.completed = m_board.check_gpu3d(1, &result.cpu_ms, &result.gpu_ms, &differ);
    m_board.gpu_renderer = lent;
    if (!result.completed)
        return result;
    // The check drew on the CPU too; with no game pictures left to compare
    // after a start (and none every n-th frame) its buffers are not needed.
    if (m_board.gpu3d_checks <= 0)
        m_board.release_cpu_3d_buffers_if_unchecked();
    const auto& d = m_board.gpu_check_result;
    result.differ = differ;
    result.coverage = d.one_side;
    result.beyond = d.beyond;
    result.max_delta = d.max_delta;
    return result;
}

void corvin_choice_board::attach_gpu3d(gpu3d* renderer)
{
    m_attached = renderer;
    m_board.gpu_renderer = board_renderer(renderer);
    if (!m_board.gpu_renderer)
        m_on = false;
    m_board.gpu_on = m_on;
}

void corvin_choice_board::set_gpu3d_on(bool on)
{
    m_on = on && m_board.gpu_renderer;
    m_board.gpu_on = m_on;
}

void corvin_choice_board::set_player_chose_gpu(bool chose)
{
    // A player who chose the GPU gets the wider allowances.
    m_chose_gpu = chose;
    m_board.gpu_lenient = chose;
}

void corvin_choice_board::set_target_mode(bool on)
{
    m_target_mode = on;
    m_board.gpu_to_texture = on;
}

void corvin_choice_board::set_gpu3d_checks(int after_start, int further)
{
    // Frames drawn both ways after a start, and the period of later ones.
    m_board.gpu3d_checks = after_start;
    m_board.gpu_check_period = further;
    m_further_checks = further;
}

uint64_t corvin_choice_board::gpu_failures() { return m_board.gpu_failures; }

bool corvin_choice_board::counted_wrong_pictures() { return m_board.gpu_counters.check_failures > 0; }

picture_timing corvin_choice_board::last_3d_picture()
{
    picture_timing t;
    const auto& s = m_board.gpu_stats;
    t.ms = s.ms_3d;
    t.on_gpu = s.on_gpu;
    t.record_ms = s.gather_ms;
    t.gpu_ms = s.gpu_ms;
    t.straight_into_texture = m_board.gpu_counters.target_frames;
    t.compared = m_board.gpu_counters.compared;
    t.compared_differ = m_board.gpu_counters.compared_differ;
    return t;
}

gpu3d_totals corvin_choice_board::totals()
{
    gpu3d_totals t;
    t.gpu_pictures = m_board.gpu_frames;
    t.checked = m_board.gpu_counters.compared;
    t.differ = m_board.gpu_counters.compared_differ;
    t.cpu_instead = m_board.gpu_counters.cpu_fallbacks;
    t.gpu_errors = m_board.gpu_failures;
    t.into_texture = m_board.gpu_counters.target_frames;
    return t;
}

}  // namespace renderer_choice
