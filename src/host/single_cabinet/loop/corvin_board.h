#pragma once

// The frame loop's view of the real board.

#include "host/single_cabinet/loop/loop_board.h"

class corvin;

namespace loop {

class corvin_board final : public loop_board {
public:
    // While the loop drives the board, it decides when a frame without 3D
    // objects is drawn (draw_pending_frame, on the main thread), so an early
    // frame on the game thread never draws into the picture being shown.
    explicit corvin_board(corvin& board);
    ~corvin_board() override;
    corvin_board(const corvin_board&) = delete;
    corvin_board& operator=(const corvin_board&) = delete;

    corvin& board() { return m_board; }

    void run_frame() override;
    std::string cpu_fault() override;
    std::vector<int16_t>& samples() override;
    int quad_count() override;
    int match_sky_art() override;
    uint8_t game_mode() override;
    bool smoothing_on() override;
    void set_smoothing(bool on) override;
    int64_t newest_logic_frame() override;
    void render_smooth(double time) override;
    void render_newest() override;
    double render_position_at(double time) override;
    double newest_render_position() override;
    blend_state last_blend() override;
    void clear_logic_frames() override;
    void draw_pending_frame() override;
    void set_early_frame_call(std::function<void()> call) override;
    void update_screen() override;
    const bitmap_rgb32& screen() override;
    float aspect() override;
    void set_aspect(float aspect) override;
    void set_scale(int factor) override;
    void reset() override;
    void clear_boot_flag() override;
    bool game_ready() override;
    void set_drawing(bool on) override;
    bool free_camera_on() override;
    void set_free_camera(bool on) override;
    void reset_free_camera() override;
    void set_free_camera_pose(const float pose[5]) override;
    void move_free_camera(float forward, float sideways, float up, float turn, float tilt) override;
    board_counters take_counters() override;

private:
    // The frame numbers of the two newest logic frames, -1 for none.
    void newest_slots(int64_t& older, int64_t& newer);
    void drew_whole();

    corvin& m_board;
};

}  // namespace loop
