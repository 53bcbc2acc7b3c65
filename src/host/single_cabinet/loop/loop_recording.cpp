#include "host/single_cabinet/loop/main_loop.h"

#include "host/single_cabinet/loop/screenshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

// The loop's side of a video recording (when it starts, how many video
// frames each pass adds, the silence while stopped) and the window
// captures of the test switches.

namespace loop {

namespace {

constexpr double recorded_sound_hz = 48000.0;

bool write_window(picture_output& picture, const char* path)
{
    platform::pixel_buffer out;
    std::string error;
    if (!picture.read_output(out, error)) {
        std::fprintf(stderr, "couldn't read the window for %s: %s\n", path, error.c_str());
        return false;
    }
    return write_capture(path, out);
}

}  // namespace

double picture_position(int64_t frames_run, double frame_due)
{
    return double(frames_run) + std::clamp(frame_due - double(frames_run), 0.0, 1.0);
}

uint64_t video_frames_due(double position, double start, int fps, uint64_t recorded)
{
    // Each video frame takes the picture nearest its time: pictures shown
    // at the recording's own rate then fill one frame each, whatever
    // rounding the game time carries.
    const double game_frames = std::max(0.0, position - start);
    const auto wanted = uint64_t(std::floor(game_frames * fps / board_frame_hz + 0.5)) + 1;
    return wanted > recorded ? wanted - recorded : 0;
}

void main_loop::fail_recording(const std::string& error)
{
    std::fprintf(stderr, "record: %s\n", error.c_str());
    m_state.exit_status = 1;
    m_state.running = false;
    m_recording_failed = true;
    if (m_parts.recording)
        m_parts.recording->finish();
}

void main_loop::start_recording()
{
    video_recording* rec = m_parts.recording;
    if (!rec || m_recording_started || m_recording_failed || m_pacer.frames_run < int64_t(rec->first_frame()))
        return;
    const display_facts display = m_parts.picture.display();
    const int width = display.pixel_width & ~1;
    const int height = display.pixel_height & ~1;
    // The encoder writes over the files of an earlier recording in the same
    // folder: the log says so, in case the player wanted to keep them.
    for (const char* name : {"video.mp4", "sound.wav"}) {
        std::error_code ignored;
        if (std::filesystem::exists(rec->folder() + "/" + name, ignored)) {
            std::fprintf(stderr, "record: the earlier recording in %s is replaced (its video.mp4 and sound.wav)\n",
                         rec->folder().c_str());
            break;
        }
    }
    const std::string error = rec->start(width, height);
    if (!error.empty()) {
        fail_recording(error);
        return;
    }
    m_recording_started = true;
    m_recording_start = -1;
    std::fprintf(stderr, "record: starting at game frame %lld, %dx%d at %d FPS in %s\n",
                 static_cast<long long>(m_pacer.frames_run), width, height, rec->fps(), rec->folder().c_str());
}

void main_loop::recording_counts(bool stopped)
{
    video_recording* rec = m_parts.recording;
    m_video_frames_due = 0;
    if (!rec || !m_recording_started || !rec->active())
        return;
    if (stopped) {
        m_stopped_video += rec->fps() * m_camera_dt;
        m_video_frames_due = uint64_t(m_stopped_video);
        m_stopped_video -= double(m_video_frames_due);
    }
    if (m_pacer.frames_run > int64_t(rec->last_frame()))
        m_state.running = false;
}

void main_loop::game_time_video_frames()
{
    // Counted when the picture is on screen, from its game time: the frame
    // count alone jumps by a whole frame when the game thread ran one early,
    // which would record a pass's picture twice and skip the next.
    video_recording* rec = m_parts.recording;
    if (!rec || !m_recording_started || !rec->active() || !m_state.running)
        return;
    const double position = picture_position(m_pacer.frames_run, m_pacer.frame_due);
    if (m_recording_start < 0)
        m_recording_start = position;
    m_video_frames_due = video_frames_due(position, m_recording_start, rec->fps(), m_game_video_frames);
}

void main_loop::add_video_frames(bool stopped)
{
    video_recording* rec = m_parts.recording;
    if (!rec || !m_recording_started || !rec->active())
        return;
    if (!stopped)
        game_time_video_frames();
    for (uint64_t i = 0; i < m_video_frames_due; ++i) {
        const std::string error = rec->add_video_frame();
        if (!error.empty()) {
            fail_recording(error);
            return;
        }
        if (stopped)
            ++m_stopped_video_frames;
        else
            ++m_game_video_frames;
    }
    m_video_frames_due = 0;
    if (!stopped)
        return;
    // The sound keeps pace with the video while no board frames run.
    const auto owed = uint64_t(double(m_stopped_video_frames) * recorded_sound_hz / rec->fps());
    if (owed > m_silence_written) {
        const std::string error = rec->add_silence(owed - m_silence_written);
        m_silence_written = owed;
        if (!error.empty())
            fail_recording(error);
    }
}

void main_loop::fail_capture()
{
    m_state.exit_status = 1;
    m_state.running = false;
}

bool main_loop::capture(const std::string& path, const platform::pixel_buffer& picture)
{
    if (write_capture(path, picture))
        return true;
    fail_capture();
    return false;
}

void main_loop::window_captures()
{
    if (m_switches.quit_after >= 0 && m_pass_number == m_switches.quit_after &&
        !write_window(m_parts.picture, "build/host_window.png"))
        fail_capture();
    if (m_switches.shot_at >= 0 && m_pass_number == m_switches.shot_at &&
        !write_window(m_parts.picture, "build/host_window_at.png"))
        fail_capture();
}

}  // namespace loop
