#pragma once

// The recorder of CV_RECORD: frames of `width` x `height` RGBA pixels (bytes
// R, G, B, A, rows top to bottom) go through a pipe to an outside ffmpeg
// that writes "<folder>/video.mp4"; the sound goes to "<folder>/sound.wav",
// whose header is written at the start (saying 0 bytes) and again at the
// end. Every failure keeps its text in `error` (the first one wins) and
// answers false; the caller logs "record: <error>" and ends the recording.
// Only the main thread uses it.

#include "host/system/platform/fed_process.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct SDL_Renderer;

class video_recorder {
public:
    video_recorder() = default;
    ~video_recorder();  // finishes a recording still open
    video_recorder(const video_recorder&) = delete;
    video_recorder& operator=(const video_recorder&) = delete;

    // Recording: both outputs open and no error.
    bool active() const { return video_pipe && wav_file && error.empty(); }

    // Creates the folder, starts the encoder at the size with each side
    // made even, and creates "sound.wav" with its header.
    bool start(const std::string& folder, int width, int height, int fps);
    // Sends the top-left `width` x `height` pixels of a picture of 0xAARRGGBB
    // words (rows `stride` words apart) as one frame.
    bool add_video_frame(const uint32_t* argb, int picture_width, int picture_height, int stride);
    // Reads the renderer's whole output and sends it as one frame.
    bool add_video_frame(SDL_Renderer* renderer);
    // Appends silent sample frames (4 zero bytes each).
    bool add_silence(uint64_t sample_frames);
    // Writes the header for the data so far at the start of the file and
    // goes back to its end.
    bool write_wav_header();
    // Completes the wave file, closes both outputs and waits for the encoder.
    // Again: nothing, answering whether no error was met.
    bool finish();

    // The encoder's arguments for a folder and frame shape.
    static std::vector<std::string> encoder_arguments(const std::string& video_path, int width, int height, int fps);

    std::unique_ptr<platform::fed_process> video_pipe;  // set while the encoder runs
    // The frame step appends each frame's samples here itself and keeps
    // `wav_data_bytes` (within `wav_data_limit`).
    std::FILE* wav_file = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    uint32_t wav_data_bytes = 0;
    std::string error;

    // How long the encoder may refuse input, and take to end after its
    // input closed, before it counts as failed.
    std::chrono::milliseconds stall_limit{60000};
    std::chrono::milliseconds exit_limit{120000};

private:
    bool fail(const std::string& text);

    std::vector<uint8_t> m_row;  // one row converted to RGBA
};
