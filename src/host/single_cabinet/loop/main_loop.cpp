/*
 * Runs the single-cabinet loop in passes: events and settings first, then the board frames that
 * are due, the picture's preparation, its drawing, the present and the bookkeeping. The per-pass
 * members are cleared at the head of pass() and filled step by step, so the later steps depend on
 * the order of the earlier ones. One more board frame may run on the game thread during the
 * present: its input is fed on the loop's thread, post_game_job() hands it over and
 * after_present() waits for it before the loop uses the board again. Clearing m_state.running asks
 * for the end; the current pass normally still completes and the next one returns false.
 */
#include "host/single_cabinet/loop/main_loop.h"

#include "host/games/game_host/game_host.h"
#include "host/input/live_input/command_script.h"
#include "host/menus/menu/menu_ui.h"
#include "host/system/platform/clock.h"
#include "host/system/platform/input_devices.h"
#include "host/single_cabinet/loop/screenshot.h"
#include "host/user_data/settings/app_settings.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cmath>

namespace loop {

namespace {

constexpr uint64_t display_read_interval_ns = 1'000'000'000;
constexpr uint64_t fps_label_interval_ns = 500'000'000;
constexpr int focus_raise_every = 30;
constexpr double notice_seconds = 12.0;  // the CPU-drawing notice stays this long
constexpr char last_picture_path[] = "build/host_last.png";

// The difference is unsigned, so `to` must not be earlier than `from`, or it wraps to a huge
// value.
double ms_between(uint64_t from, uint64_t to) { return double(to - from) / 1e6; }

}  // namespace

main_loop::main_loop(loop_parts& parts, const loop_switches& switches)
    : m_parts(parts),
      m_switches(switches),
      m_pacer(parts.clock, parts.sound, switches.pacing()),
      m_session(parts, m_state, m_pacer)
{
    m_state.stats.display = parts.settings.frame_timings || switches.perf;
    // A file handed over by the start-up already has its header and stays the start-up's to close;
    // m_owns_trace marks one opened here.
    if (parts.trace) {
        m_trace = parts.trace;
    } else if (!switches.trace.empty()) {
        m_trace = std::fopen(switches.trace.c_str(), "w");
        m_owns_trace = m_trace != nullptr;
        if (m_trace)
            std::fputs(frame_timings_header, m_trace);
        else
            std::fprintf(stderr, "couldn't open the frame-timings file %s\n", switches.trace.c_str());
    }
    m_state.stats.restart(parts.clock.now_ns());
    m_camera_clock = parts.clock.now_ns();
}

main_loop::~main_loop()
{
    // The worker may still hold a posted job that refers to this loop.
    m_parts.thread.wait_idle();
    // The call set by arm_early_frame captures this loop, so the board must not keep it past the
    // loop's life.
    m_parts.board.set_early_frame_call(nullptr);
    if (m_owns_trace)
        std::fclose(m_trace);
    else if (m_trace)
        std::fflush(m_trace);
}

bool main_loop::menu_open() const { return m_parts.menu && m_parts.menu->is_open(); }

pass_facts main_loop::facts()
{
    pass_facts f;
    f.tab_held = m_tab;
    f.menu_open = menu_open();
    f.paused = m_state.paused;
    f.smoothing = m_parts.board.smoothing_on();
    f.window_shown = m_display.window_shown;
    f.refresh_hz = m_display.refresh_hz;
    f.vsync = m_display.vsync;
    f.fps = m_parts.settings.fps;
    // The volume is a percentage: 50 gives a gain of 0.5. Hidden runs are silent whatever the
    // setting says.
    f.gain = m_switches.hidden ? 0.0f : float(m_parts.settings.volume) / 100.0f;
    return f;
}

void main_loop::run()
{
    while (pass()) {
    }
}

// One turn of the loop; false ends run(). Most steps that clear m_state.running let the pass go on
// to its bookkeeping. The early returns are for ends after which nothing more may be drawn, and
// for the spent pass budget.
bool main_loop::pass()
{
    platform::clock& clock = m_parts.clock;

    // 1. Head.
    if (!m_state.running)
        return false;
    // Carried out at the head, before any input is fed or a frame run in this pass. The flag is
    // cleared first, so one request gives one restart.
    if (m_state.quick_restart_requested) {
        m_state.quick_restart_requested = false;
        m_session.quick_restart_race(true);
    }
    if (!m_started) {
        m_started = true;
        m_loop_start = m_first_pass = clock.now_ns();
        m_display = m_parts.picture.display();
        m_display_read = m_loop_start;
        m_parts.picture.log_render_state("the start");
    }
    m_pass_start = clock.now_ns();
    m_row = frame_timings_row{};
    m_due = frames_due{};
    m_frames_this_pass = 0;
    // These flags tell present() and after_present() what this pass has fed and posted; one left
    // over from the last pass would post or finish a frame that was not prepared.
    m_fed = m_hide_picture = m_picture_drawn = m_early_posted = m_early_ready = false;
    m_pass_picture_ns = 0;
    // passes_done counts completed passes: with quit_after 3, three passes run in full and the
    // fourth call saves the last picture and stops. With 0 no pass runs.
    if (m_switches.quit_after >= 0 && m_state.passes_done >= m_switches.quit_after) {
        m_state.running = false;
        capture(last_picture_path, m_parts.picture.board_picture());
        return false;
    }
    m_pass_number = m_state.passes_done + 1;
    m_tab = m_parts.keyboard.key_down(SDL_SCANCODE_TAB);

    // 2.-6. Scripted keys and events, the events, the pads, the menu.
    inject_menu_keys();
    pass_events();
    handle_events();
    // A fatal end leaves at once, while an ordinary quit goes on through the rest of this pass.
    if (!m_state.running && m_state.fatal)
        return false;
    // The pass that hears the window went, as its quit or from the X server
    // itself, is the last: it draws nothing and shows nothing.
    if (window_gone())
        return false;
    follow_frame_rate_setting();

    // 7. Timed actions and the camera path, at game time in frames (passes
    // while stopped count as frames).
    if (m_state.paused || menu_open())
        ++m_stopped_passes;
    // The stopped passes stay in the sum: after 100 board frames and 5 stopped passes t is 105. A
    // script or camera path therefore keeps moving through a pause and does not jump back when it
    // ends.
    const double t = double(m_pacer.frames_run + m_stopped_passes);
    if (m_parts.timed_actions)
        m_parts.timed_actions(t, m_state.paused, m_state.running);
    if (m_parts.camera)
        if (const auto pose = m_parts.camera->sample(t))
            m_parts.board.set_free_camera_pose(pose->data());

    // 8.-9. Free camera, recording.
    free_camera_keys();
    // Worked out anew because the timed actions may have changed m_state.paused since the check
    // above.
    const bool stopped = m_state.paused || menu_open();
    start_recording();
    recording_counts(stopped);

    // 10.-11. Stopped passes, the gap test.
    if (stopped)
        m_pacer.reset_pacer();
    // Runs after the timed actions and the camera keys, so the facts it gets hold this pass's
    // final paused state.
    m_pacer.gap_test(facts());

    // 12.-14. Simulation and picture.
    check_cpu_fault();
    if (!stopped && m_state.cpu_fault.empty())
        simulate();
    // A frame without 3D objects is drawn here, between frames.
    m_parts.board.draw_pending_frame();
    prepare_picture();
    after_preparation();

    // 15.-17. Draw, video frames, captures: none from a window that went
    // while the frames ran (the next pass is the last).
    if (!window_gone()) {
        // A failed draw is fatal and skips the present as well as the end-of-pass work.
        if (!draw())
            return false;
        // Video frames and captures read the rendered output as it stands, so they come after the
        // menu is drawn and before the present.
        add_video_frames(stopped);
        window_captures();
    }

    // 18.-21.
    present();
    after_present();
    // Asked a second time for the frame that may have run on the game thread during the present.
    check_cpu_fault();
    trace_row();
    end_of_pass();
    return true;
}

void main_loop::follow_frame_rate_setting()
{
    // The start-up gave the board the setting it began with; a change made
    // since reaches it here, between frames, while the game thread is idle.
    // 30 pictures a second are the game's own: no smoothing.
    const int fps = m_parts.settings.fps;
    // While m_smoothing_fps is negative the setting is just noted. After that a change from 60 to
    // 30 turns smoothing off, and one from 30 to 60 turns it on.
    if (m_smoothing_fps >= 0 && fps != m_smoothing_fps)
        m_parts.board.set_smoothing(fps != 30);
    m_smoothing_fps = fps;
}

// Runs the frames the pacer says are due. Each one needs its input fed and recorded before
// run_frame() and its frame_step() after it; a refusal from any step drops the rest of the due
// frames for this pass.
void main_loop::simulate()
{
    platform::clock& clock = m_parts.clock;
    m_due = m_pacer.next_frames(facts());
    m_parts.picture.note_stage("simulation begin");
    const uint64_t start = clock.now_ns();
    for (int64_t i = 0; i < m_due.frames; ++i) {
        if (!m_parts.input.feed_and_record())
            break;
        // Kept for draw(), which uses the answer of the latest poll instead of asking the host
        // again.
        m_hide_picture = m_parts.host.after_input_poll();
        const uint64_t frame_start = clock.now_ns();
        m_parts.board.run_frame();
        m_state.stats.add_game_frame(clock.now_ns() - frame_start);
        ++m_frames_this_pass;
        if (!m_session.frame_step(m_tab))
            break;
        if (!m_parts.input.after_frame()) {
            m_state.running = false;  // the automatic player's run is over
            break;
        }
        // Checked after each frame, so that no further due frame runs on a stopped CPU.
        check_cpu_fault();
        if (!m_state.cpu_fault.empty())
            break;
    }
    m_parts.picture.note_stage("simulation returned; picture preparation begin");
    m_pacer.after_simulation();

    if (m_switches.test_load && m_frames_this_pass > 0 &&
        double(clock.now_ns() - m_first_pass) / 1e9 >= m_switches.load_delay) {
        // A stand-in for a slower computer: the load grows with the frames
        // run and the pixels drawn.
        const double scale = m_parts.settings.scale;
        // With load 2, one frame and scale 3 this is 2 * 1 * 9 / 9, or 2 ms; at scale 6 it is 8
        // ms. The wait counts into emu_ms below.
        const auto busy_ns = uint64_t(m_switches.load * m_frames_this_pass * scale * scale / 9.0 * 1e6);
        const uint64_t until = clock.now_ns() + busy_ns;
        while (clock.now_ns() < until) {
        }
    }
    m_row.emu_ms = ms_between(start, clock.now_ns());
}

// Keeps the first fault and reports it once; later calls return at the top. m_state.fatal stays
// untouched, so the pass completes and the run ends as a normal quit with status 1.
void main_loop::check_cpu_fault()
{
    if (!m_state.cpu_fault.empty())
        return;
    std::string fault = m_parts.board.cpu_fault();
    if (fault.empty())
        return;
    std::fprintf(stderr, "main CPU: %s: the game cannot go on\n", fault.c_str());
    m_state.cpu_fault = std::move(fault);
    m_state.exit_status = 1;
    m_state.running = false;
}

// Makes the picture for this pass, if one is due, and marks it for upload. With smoothing that is
// a moment between two logic frames, without it the board's whole frame.
void main_loop::prepare_picture()
{
    platform::clock& clock = m_parts.clock;
    loop_board& board = m_parts.board;
    const uint64_t start = clock.now_ns();
    // The display is read again once a second at most; until then passes work with the facts in
    // m_display.
    if (start - m_display_read >= display_read_interval_ns) {
        m_display = m_parts.picture.display();
        m_display_read = start;
    }

    if (board.smoothing_on()) {
        if (m_due.picture_due && window_drawn() && !m_state.hold.active) {
            // Counted from the frame counter, so that the moment moves on at
            // every board frame whatever the game's logic rate.
            const double newest = double(board.newest_logic_frame());
            // How far game time has moved past the last board frame, from 0 to 1. With newest 100,
            // frames_run 50 and frame_due 50.25 the moment is 99.25, a quarter of the way from
            // logic frame 99 to 100.
            const double ahead = std::clamp(m_pacer.frame_due - double(m_pacer.frames_run), 0.0, 1.0);
            m_row.moment = std::min(newest, newest - 1 + ahead);
            m_row.kind = pass_kind::interpolated;
            // Armed before the drawing starts, because the board may make the call while it draws.
            arm_early_frame();
            const picture_route route = m_parts.picture.draw_smoothed_picture(m_row.moment);
            if (route == picture_route::board)
                board.render_smooth(m_row.moment);
            // Just the GPU route counts as gpu; a picture in the board's screen bitmap counts as
            // composed, whether drawn on the way or by render_smooth.
            m_row.kind = route == picture_route::composed ? pass_kind::gpu : pass_kind::composed;
            m_state.upload_pending = true;
            m_picture_drawn = true;
        }
    } else if (m_state.frame_since_picture && m_pacer.frames_run >= m_state.next_picture_frame) {
        // Whole frames: a picture every second board frame.
        m_state.next_picture_frame = (m_pacer.frames_run | 1) + 1;
        m_state.frame_since_picture = false;
        if (!m_parts.picture.draw_board_picture())
            board.update_screen();
        m_state.upload_pending = true;
    }
    const uint64_t end = clock.now_ns();
    m_row.draw_ms = ms_between(start, end);
    m_pass_picture_ns += end - start;
}

// The conditions shared by both ways to an early frame, from arm_early_frame() and from present().
// A pause, an open menu, a picture hold or a held Tab rules it out, as does a pacer that is not
// half a frame on or has enough sound queued.
bool main_loop::can_start_early_frame()
{
    return !m_switches.no_game_thread && m_state.running && m_parts.board.smoothing_on() && !m_state.paused &&
           !menu_open() && !m_state.hold.active && !m_tab && m_pacer.half_frame_due() &&
           m_pacer.queue_below_limit();
}

// Feeds the next frame's input before the picture is drawn and asks the board to say when that
// frame may start. Recorded play, an input recording and picture captures rule this out; present()
// tests for the same three.
void main_loop::arm_early_frame()
{
    frame_input& input = m_parts.input;
    if (m_switches.no_early_frame || input.recorded_play() || input.making_recording() ||
        !m_switches.capture.empty() || !can_start_early_frame())
        return;
    if (!input.feed())
        return;
    // The input is now in the board, so present() must post this frame whether or not the board
    // makes its call.
    m_fed = true;
    m_hide_picture = m_parts.host.after_input_poll();
    // The call just sets a flag; the job itself is posted later by present(), on the loop's
    // thread.
    m_parts.board.set_early_frame_call([this] { m_early_ready = true; });
}

// Uploads the prepared picture, counts it as shown, saves it for CV_CAPTURE and refreshes the FPS
// label.
void main_loop::after_preparation()
{
    platform::clock& clock = m_parts.clock;
    picture_output& picture = m_parts.picture;
    picture.note_stage("picture preparation returned");
    bool uploaded = false;
    // While paused the request stays pending, and the first pass after the pause uploads it.
    if (m_state.upload_pending && !m_state.paused) {
        picture.note_stage("texture upload begin");
        const uint64_t start = clock.now_ns();
        picture.upload_frame();
        const uint64_t end = clock.now_ns();
        m_row.upload_ms = ms_between(start, end);
        m_pass_picture_ns += end - start;
        picture.note_stage("texture upload returned");
        // A smoothed picture has set its kind already, so what is left here is a whole board
        // frame.
        if (m_row.kind == pass_kind::nothing)
            m_row.kind = pass_kind::whole_frame;
        m_state.upload_pending = false;
        uploaded = true;
    }
    const bool shown = uploaded || (m_parts.board.smoothing_on() && m_picture_drawn);
    if (shown) {
        ++m_state.stats.shown;
        ++m_fps_label_shown;
    }

    if (!m_switches.capture.empty() && m_parts.script) {
        const command_script& script = *m_parts.script;
        const std::size_t frame = script.cursor;
        // The range excludes its end: a start of 10 and a stop of 12 save frames 10 and 11. Passes
        // that showed nothing new save no file.
        if (shown && script.record_start != command_script::unset && frame >= script.record_start &&
            frame < script.record_stop) {
            char name[32];
            // The files are numbered by saved picture, not by frame: sequence 7 gives
            // "/00007.png".
            std::snprintf(name, sizeof name, "/%05zu.png", m_capture_sequence);
            if (capture(m_switches.capture + name, picture.board_picture())) {
                std::fprintf(stderr, "CAP %d frame %zu\n", int(m_capture_sequence), frame);
                ++m_capture_sequence;
            }
        }
        // Tested apart from the capture, so the run also ends when the pass that reaches the stop
        // frame showed no picture.
        if (script.record_stop != command_script::unset && frame >= script.record_stop)
            m_state.running = false;
    }

    // The notice is taken before the menu is looked at, so a run without a menu drops it.
    if (shown)
        if (const std::string notice = picture.take_notice(); !notice.empty() && m_parts.menu)
            m_parts.menu->show_toast(notice, notice_seconds);

    const uint64_t now = clock.now_ns();
    if (m_fps_label_time == 0)
        m_fps_label_time = now;
    // The rate covers the time since the last refresh: 30 pictures in 0.5 s read "60 FPS". With
    // show_fps off the empty label removes the text.
    if (now - m_fps_label_time >= fps_label_interval_ns) {
        if (m_parts.menu) {
            std::string label;
            if (m_parts.settings.show_fps) {
                const double fps = double(m_fps_label_shown) * 1e9 / double(now - m_fps_label_time);
                label = std::to_string(std::lround(fps)) + " FPS";
            }
            m_parts.menu->set_fps_text(label);
        }
        m_fps_label_time = now;
        m_fps_label_shown = 0;
    }
    // trace_row() measures present_ms from here, so that figure also holds the drawing, the video
    // frames and the wait for an early frame.
    m_preparation_end = now;
}

// Remembers the answer: once the window is gone the picture output is not asked again, and
// present() reads the flag alone.
bool main_loop::window_gone()
{
    if (!m_window_gone && m_parts.picture.window_gone()) {
        m_window_gone = true;
        m_state.running = false;
    }
    return m_window_gone;
}

bool main_loop::draw()
{
    picture_output& picture = m_parts.picture;
    picture.note_stage("clear begin");
    picture.clear();
    picture.note_stage("clear returned; picture/filter draw begin");
    // The host is asked here just when this pass has neither fed nor run a frame; otherwise the
    // answer from the last input poll stands.
    const bool hide = m_fed || m_frames_this_pass > 0 ? m_hide_picture : m_parts.host.after_input_poll();
    if (!hide) {
        std::string error;
        if (!picture.draw_picture(error)) {
            std::fprintf(stderr, "CRT colours: picture draw failed: %s\n", error.c_str());
            m_state.exit_status = 1;
            // Fatal makes the run end without writing saves.
            m_state.fatal = true;
            m_state.running = false;
            return false;
        }
    }
    picture.note_stage("picture/filter draw returned; menu render begin");
    if (m_parts.render_menu)
        m_parts.render_menu();
    picture.note_stage("menu render returned");
    return true;
}

// Hands one board frame to the game thread. The job writes m_job_ns, which the loop may read after
// wait_idle(). Pass true for `record` when the frame's input has been fed but not yet recorded.
void main_loop::post_game_job(bool record)
{
    m_early_posted = true;
    m_parts.thread.post([this, record] { m_job_ns = m_parts.input.run_frame_job(record); });
}

// Posts the early frame first, so that the game thread works while the present holds up this one.
void main_loop::present()
{
    // The board's one-shot call is withdrawn before the worker may run a
    // frame: it must never be made from the game thread.
    m_parts.board.set_early_frame_call(nullptr);
    frame_input& input = m_parts.input;
    // The board made its call during the drawing, so the recording step can be left to the game
    // thread.
    if (m_early_ready) {
        ++m_state.stats.early_from_draw;
        post_game_job(true);
    } else if (m_fed) {
        // Fed, but the board made no call: record here, then post the frame without a second
        // recording.
        input.record();
        post_game_job(false);
    } else if (!m_switches.no_early_frame && !input.recorded_play() && !input.making_recording() &&
               m_switches.capture.empty() && can_start_early_frame()) {
        // Nothing was fed while the picture was prepared, as when no smoothed picture was due; a
        // false from the feed means that no frame is posted.
        if (input.feed_and_record()) {
            m_hide_picture = m_parts.host.after_input_poll();
            post_game_job(false);
        }
    }

    // Comes after the posting: an input already fed still gets its frame, and after_present()
    // still waits for it.
    if (m_window_gone)
        return;
    picture_output& picture = m_parts.picture;
    picture.note_stage("SDL_RenderPresent begin");
    std::string error;
    // A failed present is logged and the loop goes on, unlike a failed picture draw.
    if (!picture.present(error))
        std::fprintf(stderr, "display: SDL_RenderPresent failed: %s\n", error.c_str());
    picture.note_stage("SDL_RenderPresent returned");
}

void main_loop::after_present()
{
    frame_stats& stats = m_state.stats;
    const uint64_t now = m_parts.clock.now_ns();
    // Long means over one and a half refresh periods: more than 25 ms at 60 Hz. The time is taken
    // before the wait below, and an early frame is not yet in m_frames_this_pass, so it does not
    // make the pass one "with a frame".
    if (m_display.refresh_hz > 0 && double(now - m_pass_start) > 1.5e9 / m_display.refresh_hz) {
        if (m_frames_this_pass > 0)
            ++stats.long_with_frame;
        else if (m_picture_drawn || m_row.kind != pass_kind::nothing)
            ++stats.long_picture_only;
        else
            ++stats.long_neither;
    }
    if (!m_early_posted)
        return;
    ++stats.early_frames;
    // Must come before anything below: until the worker is idle it may still be writing m_job_ns
    // and running the board.
    m_parts.thread.wait_idle();
    stats.add_game_frame(m_job_ns);
    m_parts.board.draw_pending_frame();
    // An early frame is never posted while Tab is held, so false is this pass's Tab state.
    m_session.frame_step(false);
    ++m_frames_this_pass;
}

// Fills in the rest of the row and writes it. It runs after after_present(), so the early frame is
// counted, and before end_of_pass(), which moves passes_done on.
void main_loop::trace_row()
{
    if (!m_trace)
        return;
    loop_board& board = m_parts.board;
    frame_timings_row& row = m_row;
    row.pass = m_state.passes_done;
    row.t_ms = ms_between(m_loop_start, m_pass_start);
    row.frames = m_frames_this_pass;
    // A negative frame number is written as 0; cast straight to unsigned it would become a huge
    // one.
    row.newest_frame = uint64_t(std::max<int64_t>(0, board.newest_logic_frame()));
    row.present_ms = ms_between(m_preparation_end, m_parts.clock.now_ns());
    row.stopped = m_state.paused || menu_open();
    // Stopped wins over every other kind, and held is used just for a pass that made no picture of
    // its own.
    if (row.stopped)
        row.kind = pass_kind::stopped;
    else if (m_state.hold.active && row.kind == pass_kind::nothing)
        row.kind = pass_kind::held;
    row.hold = m_state.hold.active;
    row.board = board.take_counters();
    row.uploads = m_parts.picture.take_upload_counts();
    uint32_t probes[6] = {};
    m_parts.host.frame_timing_probes(probes);
    std::copy(std::begin(probes), std::end(probes), row.probes.begin());
    row.quads = board.quad_count();
    row.mode = board.game_mode();
    row.blend = board.last_blend();
    // Turns the bytes still queued into milliseconds of sound.
    if (m_parts.sound.stream)
        row.queued_ms = double(m_parts.sound.stream->queued_bytes()) * 1000.0 / sound_bytes_per_second;
    write_frame_timings_row(m_trace, row);
}

void main_loop::end_of_pass()
{
    platform::clock& clock = m_parts.clock;
    frame_stats& stats = m_state.stats;
    // Taken before the pacer's own end of pass, so time spent in there does not count as busy.
    stats.busy_ns += clock.now_ns() - m_pass_start;
    m_pacer.end_of_pass();

    // Reports the keyboard focus once. Until the focus comes or the countdown runs out, the window
    // is raised on each 30th pass.
    if (!m_switches.hidden && !m_focus_logged) {
        const bool focus = m_parts.picture.display().keyboard_focus;
        if (focus || m_focus_countdown <= 0) {
            std::fprintf(stderr, "keyboard: %s\n", focus ? "ours" : "not ours (click the window)");
            m_focus_logged = true;
        } else {
            if (m_pass_number % focus_raise_every == 0)
                m_parts.picture.raise_window();
            --m_focus_countdown;
        }
    }

    stats.picture_ns += m_pass_picture_ns;
    ++stats.passes;
    const uint64_t now = clock.now_ns();
    // Runs with a pass budget skip the periodic save check.
    if (m_switches.quit_after < 0 && m_parts.save_check)
        m_parts.save_check(now);
    if (m_parts.pass_work)
        m_parts.pass_work();

    if (m_pass_number % stats_passes == 0) {
        if (stats.display) {
            // The lower bound keeps the statistics from dividing by zero.
            const double seconds = std::max(1e-9, double(now - stats.start_ns) / 1e9);
            const std::string title =
                title_statistics(m_parts.game_title, m_parts.settings.scale, stats, seconds);
            m_parts.picture.set_title(title);
            std::fprintf(stderr, "%s\n", title.c_str());
        }
        if (m_trace)
            std::fprintf(m_trace, "# pass %lld long passes: %d with a frame, %d a picture only, %d neither; frames "
                                  "run during the present %d\n",
                         static_cast<long long>(m_pass_number), stats.long_with_frame, stats.long_picture_only,
                         stats.long_neither, stats.early_frames);
        // Restarts whether or not the title is shown, so the long-pass line in the trace covers
        // one block of passes.
        stats.restart(now);
    }
    m_state.passes_done = m_pass_number;
}

// Brings the picture up to date while no frames run. It uploads by itself because
// after_preparation() holds uploads back during a pause.
void main_loop::redraw_stopped_frame()
{
    // The board draws its whole picture into its screen bitmap (after a
    // picture put together on the GPU that bitmap held only part of it),
    // and the upload shows it in the frame texture.
    m_parts.picture.note_stage("stopped redraw begin");
    m_parts.board.update_screen();
    m_parts.picture.upload_frame();
    m_parts.picture.note_stage("stopped redraw returned");
}

}  // namespace loop
