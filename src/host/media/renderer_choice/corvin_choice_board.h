#pragma once

// The real board behind the renderer choice's view of it: the picture's
// size, the GPU 3D lent to it with the host's switches, the comparisons it
// makes after a start, and its failure and time counts.

#include "host/media/renderer_choice/gpu3d_choice.h"

#include <functional>

class corvin;
class gpu3d;

namespace renderer_choice {

class corvin_choice_board final : public choice_board {
public:
    // The board's renderer behind one the choice holds; null when the
    // choice's renderer has none (the board then draws on the CPU).
    using to_board_renderer = std::function<::gpu3d*(gpu3d*)>;

    explicit corvin_choice_board(corvin& board, to_board_renderer to_board = {})
        : m_board(board), m_to_board(std::move(to_board))
    {
    }

    int picture_width() override;
    int picture_height() override;
    gpu_check check_gpu3d(gpu3d& renderer) override;
    void attach_gpu3d(gpu3d* renderer) override;
    void set_gpu3d_on(bool on) override;
    void set_player_chose_gpu(bool chose) override;
    void set_target_mode(bool on) override;
    void set_gpu3d_checks(int after_start, int further) override;
    uint64_t gpu_failures() override;
    bool counted_wrong_pictures() override;
    picture_timing last_3d_picture() override;
    gpu3d_totals totals() override;

    gpu3d* attached() const { return m_attached; }
    bool gpu3d_on() const { return m_on; }
    bool player_chose_gpu() const { return m_chose_gpu; }
    bool target_mode() const { return m_target_mode; }
    int further_checks() const { return m_further_checks; }

private:
    ::gpu3d* board_renderer(gpu3d* renderer) const { return renderer && m_to_board ? m_to_board(renderer) : nullptr; }

    corvin& m_board;
    to_board_renderer m_to_board;
    gpu3d* m_attached = nullptr;
    bool m_on = false;
    bool m_chose_gpu = false;
    bool m_target_mode = false;
    int m_further_checks = 0;
};

}  // namespace renderer_choice
