/*
 * Lets the frame loop drive the board through the loop_board interface, mostly by forwarding calls
 * to the one board it refers to. It also takes over when deferred frames are drawn, turns times
 * into render positions from the newest logic frames, and marks each whole picture it draws so
 * that a later one collected as parts clears the full screen.
 */
#include "host/single_cabinet/loop/corvin_board.h"

#include "core/board/corvin.h"
#include "core/game_api/records.h"
#include "host/single_cabinet/loop/picture_moment.h"

#include <cstring>

namespace loop {

// The board is held by reference and written to again in the destructor, so it must outlive this
// object.
corvin_board::corvin_board(corvin& board) : m_board(board) { m_board.draw_deferred = true; }

// Gives drawing back to the board and drops a frame still waiting to be drawn.
corvin_board::~corvin_board()
{
    m_board.draw_deferred = false;
    m_board.draw_pending = false;
}

void corvin_board::run_frame() { m_board.run_frame(); }

std::string corvin_board::cpu_fault() { return m_board.cpu.fault(); }

std::vector<int16_t>& corvin_board::samples() { return m_board.audio; }

// The cursor points just past the last quad written, so its distance from the start of the buffer
// is the count. Without a buffer or a cursor the count is 0.
int corvin_board::quad_count()
{
    if (!m_board.quads || !m_board.quad_cursor)
        return 0;
    return int(m_board.quad_cursor - m_board.quads.get());
}

int corvin_board::match_sky_art() { return m_board.match_sky_art(); }

uint8_t corvin_board::game_mode() { return m_board.game_mode(); }

bool corvin_board::smoothing_on() { return m_board.smooth_state.on; }

void corvin_board::set_smoothing(bool on) { m_board.set_smoothing(on); }

int64_t corvin_board::newest_logic_frame() { return int64_t(m_board.frame_count); }

// The blend weight is needed only to make the call and is thrown away.
void corvin_board::newest_slots(int64_t& older, int64_t& newer)
{
    float weight = 1.0f;
    int32_t frame0 = -1, frame1 = -1;
    m_board.last_blend(weight, frame0, frame1);
    older = frame0;
    newer = frame1;
}

double corvin_board::render_position_at(double time)
{
    int64_t older = -1, newer = -1;
    newest_slots(older, newer);
    return render_position(time, older, newer);
}

// Takes the board's frame count where render_position_at takes a time; both use the same two
// slots.
double corvin_board::newest_render_position()
{
    int64_t older = -1, newer = -1;
    newest_slots(older, newer);
    return newest_position(int64_t(m_board.frame_count), older, newer);
}

void corvin_board::drew_whole()
{
    // The screen bitmap holds a whole picture now: a picture collected as
    // parts next must clear all of it, not just what the last one drew.
    m_board.parts_full_clear = true;
}

void corvin_board::render_smooth(double time)
{
    // Remembered: a redraw of the stopped picture (update_screen) draws it
    // again, from the state kept aside if an early frame ran since.
    m_board.render_smooth(render_position_at(time), true);
    drew_whole();
}

// Passes false where render_smooth passes true, so this picture isn't the one remembered for a
// redraw.
void corvin_board::render_newest()
{
    m_board.render_smooth(newest_render_position(), false);
    drew_whole();
}

blend_state corvin_board::last_blend()
{
    blend_state blend;
    float weight = 1.0f;
    int32_t older = -1, newest = -1;
    m_board.last_blend(weight, older, newest, blend.vector.data());
    blend.weight = weight;
    blend.older = older;
    blend.newest = newest;
    return blend;
}

void corvin_board::clear_logic_frames() { m_board.clear_logic_frames(); }

void corvin_board::draw_pending_frame()
{
    // Returning here also skips drew_whole, so the clear flag stays as it was when nothing is
    // drawn.
    if (!m_board.draw_pending)
        return;
    m_board.draw_pending_frame();
    drew_whole();
}

void corvin_board::set_early_frame_call(std::function<void()> call) { m_board.pending_job = std::move(call); }

void corvin_board::update_screen()
{
    m_board.update_screen();
    drew_whole();
}

const bitmap_rgb32& corvin_board::screen() { return m_board.screen; }

float corvin_board::aspect() { return m_board.aspect; }

void corvin_board::set_aspect(float aspect) { m_board.set_aspect(aspect); }

void corvin_board::set_scale(int factor) { m_board.set_scale(factor); }

void corvin_board::reset() { m_board.reset(); }

// Zeroes four bytes of work RAM at the offset the game's profile gives. Without a profile or an
// offset it does nothing.
void corvin_board::clear_boot_flag()
{
    const game::profile* profile = m_board.profile;
    // The limit leaves room for all four bytes: an offset of exactly the size less 4 is accepted
    // and clears the last four, while one byte further is refused.
    if (!profile || !profile->boot_flag_offset || *profile->boot_flag_offset > corvin::work_ram_size - 4)
        return;
    std::memset(&m_board.work_ram[*profile->boot_flag_offset], 0, 4);
}

bool corvin_board::game_ready() { return m_board.game_ready(); }

void corvin_board::set_drawing(bool on) { m_board.draw_frames = on; }

bool corvin_board::free_camera_on() { return m_board.free_camera.on; }

void corvin_board::set_free_camera(bool on) { m_board.set_free_camera(on); }

void corvin_board::reset_free_camera() { m_board.reset_free_camera(); }

void corvin_board::set_free_camera_pose(const float pose[5]) { m_board.set_free_camera_pose(pose); }

void corvin_board::move_free_camera(float forward, float sideways, float up, float turn, float tilt)
{
    m_board.move_free_camera(forward, sideways, up, turn, tilt);
}

// Reading also resets, so each call reports what was gathered since the one before. Times are kept
// in nanoseconds and given in milliseconds: 2,500,000 becomes 2.5.
board_counters corvin_board::take_counters()
{
    board_counters c;
    c.tiles_full = m_board.stat_full_decodes;
    c.tiles_ms = double(m_board.ns_tile_updates) / 1e6;
    c.layers_ms = double(m_board.ns_layer_preparation) / 1e6;
    c.edge_ms = double(m_board.ns_edge_smoothing) / 1e6;
    m_board.stat_full_decodes = 0;
    m_board.ns_tile_updates = m_board.ns_layer_preparation = m_board.ns_edge_smoothing = 0;
    return c;
}

}  // namespace loop
