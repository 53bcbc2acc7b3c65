/*
 * Carries out what happens to the running game between board frames. Each frame step updates the
 * picture hold, then hands the frame's samples to the recording and the sound stream before
 * emptying them. A reset saves a recording in progress, applies settings, recompiles if needed and
 * then boots. The methods share the loop state, above all the hold, the pending upload and the
 * switch to the interpreter, which boot_game reads to decide whether to bind compiled code.
 */
#include "host/single_cabinet/loop/game_session.h"

#include "host/games/game_host/game_host.h"
#include "host/menus/menu/menu_ui.h"
#include "host/user_data/settings/app_settings.h"
#include "host/single_cabinet/window/presentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace loop {

namespace {

constexpr double toast_seconds = 4.0;

void toast(loop_parts& parts, const char* text)
{
    if (parts.menu)
        parts.menu->show_toast(text, toast_seconds);
}

}  // namespace

float picture_aspect(int shape, int pixel_width, int pixel_height, bool forces_4_3)
{
    return window::board_aspect(window::display_aspect(shape, pixel_width, pixel_height), forces_4_3);
}

game_session::game_session(loop_parts& parts, loop_state& state, pacer& pacing)
    : m_parts(parts), m_state(state), m_pacer(pacing)
{
}

bool game_session::frame_step(bool fast)
{
    m_parts.host.frame_step_begin();
    ++m_pacer.frames_run;
    // A held picture stays the newest logic frame, drawn whole (put
    // together on the GPU where the picture output can).
    loop_board& board = m_parts.board;
    // The picture output gets the first try; the board draws the frame only when the route
    // returned says so. This looks at the hold as the previous frame left it, since hold_step
    // comes after.
    if (board.smoothing_on() && m_state.hold.active &&
        m_parts.picture.draw_held_picture() == picture_route::board)
        board.render_newest();
    hold_step();
    record_sound();
    queue_sound(fast);
    // Last, because the recording and the stream both read this same buffer; left filled, its
    // samples would be heard twice.
    board.samples().clear();
    return true;
}

void game_session::hold_step()
{
    loop_board& board = m_parts.board;
    const hold_change change = step_picture_hold(m_state.hold, board.quad_count(), board.match_sky_art());
    if (board.smoothing_on()) {
        // With smoothing on, the frame on which a hold starts and those that follow it need an
        // upload of their own. Without smoothing, each board frame counts as a new picture.
        if (change.was_active || change.started)
            m_state.upload_pending = true;
    } else {
        m_state.frame_since_picture = true;
    }
    if (change.started)
        m_state.hold_frame = board.newest_logic_frame();
    if (change.ended) {
        // Blending across the hold would mix pictures from before the cut
        // into the new scene unless the slots still reach back to it. Both
        // sides count board frames: the newest slot's number + 1 is the
        // frame counter just after its capture, the hold's number the frame
        // counter when it began.
        const blend_state blend = board.last_blend();
        // With a hold begun at 500, a newest slot of 499 gives 500 and the slots stay; 498 gives
        // 499 and they are cleared. -1 means the slots are empty.
        if (blend.newest == -1 || blend.newest + 1 < m_state.hold_frame)
            board.clear_logic_frames();
    }
}

void game_session::record_sound()
{
    video_recording* recording = m_parts.recording;
    const std::vector<int16_t>& samples = m_parts.board.samples();
    if (!recording || !recording->active() || samples.empty() || !recording->wav())
        return;
    const std::string error = append_wav_samples(*recording->wav(), samples.data(), samples.size());
    if (error.empty())
        return;
    // A failed write ends the loop with exit status 1 instead of going on with a recording that
    // lacks sound.
    std::fprintf(stderr, "record: %s\n", error.c_str());
    m_state.exit_status = 1;
    m_state.running = false;
    recording->finish();
}

void game_session::queue_sound(bool fast)
{
    platform::audio_output* stream = m_parts.sound.stream.get();
    const std::vector<int16_t>& samples = m_parts.board.samples();
    if (!stream || fast)
        return;
    // Asked before this frame's samples go in, when an empty stream means the sound ran dry. It
    // counts even if the frame brought no samples; fast-forward has already returned, so its
    // silence does not count.
    if (stream->queued_bytes() == 0)
        ++m_state.stats.dropouts;
    if (samples.empty())
        return;
    if (stream->queue(samples.data(), samples.size()))
        m_pacer.watchdog().note_queued(samples.size() * sizeof(int16_t));
    else
        std::fprintf(stderr, "sound: cannot queue audio: %s\n", stream->error().c_str());
}

void game_session::reset_game(bool apply_settings, bool rebuild)
{
    frame_input& input = m_parts.input;
    game_host& host = m_parts.host;
    // Comes first because saving still reads the board, which the boot below resets.
    if (input.making_recording())
        input.save_recording("reset ends the recording", true);
    if (m_parts.context)
        m_parts.context->input_replay = false;
    m_state.frame_since_picture = false;
    m_state.next_picture_frame = 0;
    if (apply_settings)
        host.apply_machine_settings();
    if (m_parts.menu)
        m_parts.menu->close();
    m_state.paused = false;

    const bool patched = host.code_patches_changed();
    // The recompile runs only if all the tests before it pass. When it fails, the compiled code is
    // unbound and the interpreted flag is set; nothing here clears that flag, so later resets skip
    // both the recompile and the bind.
    if ((patched || rebuild) && !m_state.interpreted && m_parts.recompile && !m_parts.recompile()) {
        std::fprintf(stderr, "Couldn't recompile the game after its code patches: running it on the slower "
                             "interpreter instead.\n");
        if (m_parts.unbind)
            m_parts.unbind();
        m_state.interpreted = true;
    }

    picture_output& picture = m_parts.picture;
    picture.clear();
    std::string error;
    picture.present(error);

    m_state.reset_requested = false;
    boot_game();
    // The host can ask for one more boot. Its answer is not asked for again, so a reset boots at
    // most twice.
    if (host.after_boot())
        boot_game();

    // Worked out after the boot, since the settings applied above may have changed the shape.
    const display_facts display = picture.display();
    const float aspect = picture_aspect(m_parts.settings.picture_shape, display.pixel_width, display.pixel_height,
                                        host.forces_4_3());
    if (window::aspect_changed(m_parts.board.aspect(), aspect))
        m_parts.board.set_aspect(aspect);
    picture.shape_changed();
    m_state.upload_pending = false;
}

void game_session::quick_restart_race(bool from_hold)
{
    // The host puts a saved race back into the board: the early frame must
    // be finished first.
    m_parts.thread.wait_idle();
    if (!m_parts.host.quick_restart()) {
        toast(m_parts, "Quick restart is available during the solo race countdown or race.");
        return;
    }
    // Sound made before the restored state, in the buffer or already queued, must not play on into
    // the restarted race.
    m_parts.board.samples().clear();
    if (m_parts.sound.stream)
        m_parts.sound.stream->clear();
    m_parts.input.reset_live_states(from_hold);
    m_state.hold.reset();
    // Brings the frames due level with the frames run, so the restart begins with none owed.
    m_pacer.frame_due = double(m_pacer.frames_run);
    toast(m_parts, "Race restarted");
}

void game_session::boot_game()
{
    loop_board& board = m_parts.board;
    board.reset();
    if (!m_state.interpreted && m_parts.bind)
        m_parts.bind();
    board.clear_boot_flag();
    if (m_parts.pc_play_style && *m_parts.pc_play_style) {
        // PC play style starts past the boot screen: the boot runs unseen
        // and unheard until the game says it is ready.
        board.set_drawing(false);
        // The limit keeps a game that never reports ready from looping here forever; after 900
        // frames play simply goes on. These frames bypass frame_step, so their samples pile up
        // until they are cleared below.
        for (int i = 0; i < boot_frames_at_most && !board.game_ready(); ++i)
            board.run_frame();
        m_parts.host.after_fast_boot();
        board.set_drawing(true);
        board.samples().clear();
    }
    m_state.hold.after_boot();
}

}  // namespace loop
