#pragma once

// The frame loop's recording and free-camera ports on this program's own
// parts: the video recorder drawing from the window's renderer, and the
// path script read at start.

#include "host/media/camera_path/camera_script.h"
#include "host/single_cabinet/loop/loop_ports.h"
#include "host/media/recording/video_recorder.h"
#include "host/system/environment/environment.h"

struct SDL_Renderer;

class recorder_port final : public loop::video_recording {
public:
    recorder_port(const env::record_request& request, SDL_Renderer* renderer)
        : m_request(request), m_renderer(renderer)
    {
    }

    uint64_t first_frame() const override { return m_request.first_frame; }
    uint64_t last_frame() const override { return m_request.last_frame; }
    int fps() const override { return m_request.frames_per_second; }
    const std::string& folder() const override { return m_request.folder; }
    std::string start(int width, int height) override;
    bool active() const override { return m_recorder.active(); }
    loop::wav_output* wav() override { return m_recorder.wav_file ? &m_wav : nullptr; }
    std::string add_video_frame() override;
    std::string add_silence(uint64_t sample_frames) override;
    uint64_t video_frames() const override { return m_video_frames; }
    std::string finish() override;

private:
    // The frame step appends samples through `m_wav`; the recorder's count
    // follows it before the recorder writes, and the other way after.
    void take_sample_count() { m_recorder.wav_data_bytes = m_wav.data_bytes; }
    std::string hand_back(bool ok);

    env::record_request m_request;
    SDL_Renderer* m_renderer;
    video_recorder m_recorder;
    loop::wav_output m_wav;
    uint64_t m_video_frames = 0;
};

class camera_port final : public loop::camera_path {
public:
    explicit camera_port(const camera_script& script) : m_script(script) {}
    std::optional<std::array<float, 5>> sample(double t) override;

private:
    const camera_script& m_script;
};
