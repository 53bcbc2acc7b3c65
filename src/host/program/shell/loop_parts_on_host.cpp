/*
 * Passes the frame loop's recording and camera calls on to the video recorder and the path script;
 * a recording call returns an empty string on success, else the recorder's error.
 */
#include "host/program/shell/loop_parts_on_host.h"

// The file and count are copied back after a failure too, so `m_wav` keeps matching the recorder.
std::string recorder_port::hand_back(bool ok)
{
    m_wav.file = m_recorder.wav_file;
    m_wav.data_bytes = m_recorder.wav_data_bytes;
    return ok ? std::string() : m_recorder.error;
}

std::string recorder_port::start(int width, int height)
{
    return hand_back(m_recorder.start(m_request.folder, width, height, m_request.frames_per_second));
}

std::string recorder_port::add_video_frame()
{
    take_sample_count();
    const bool ok = m_recorder.add_video_frame(m_renderer);
    m_video_frames += ok ? 1 : 0;
    return hand_back(ok);
}

std::string recorder_port::add_silence(uint64_t sample_frames)
{
    take_sample_count();
    return hand_back(m_recorder.add_silence(sample_frames));
}

std::string recorder_port::finish()
{
    take_sample_count();
    return hand_back(m_recorder.finish());
}

std::optional<std::array<float, 5>> camera_port::sample(double t)
{
    camera_pose pose{};
    // The leading `::` is needed: inside this class `camera_path` names its base.
    if (!::camera_path::sample(m_script.keys, t, pose))
        return std::nullopt;
    return pose;
}
