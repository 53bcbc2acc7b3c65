/*
 * Feeds raw picture rows to an ffmpeg process and silence to a WAV file in the same folder. start
 * opens the encoder first and the sound file second, frames and silence are taken while they are
 * open, and finish rewrites the WAV header before it closes both. wav_data_bytes links the two
 * halves of the sound: appends add to it and the header is built from it. An error text, once set,
 * is not cleared here, so finish keeps answering false after a failure.
 */
#include "host/media/recording/video_recorder.h"

#include "host/media/recording/wav_header.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace {

// The output path reaches ffmpeg as one argument behind "file:", so that
// neither a leading '-' (an option) nor a "name:" start (a network or
// other protocol) can change what ffmpeg does with it; it is kept to plain
// characters all the same, the same rule on every system.
bool plain_path(const std::string& path)
{
    for (const char c : path) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter && std::string_view(" -./:\\_").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

constexpr uint64_t silence_count_limit = uint64_t(1) << 62;
constexpr std::size_t silence_block = 4096;
constexpr uint32_t wav_frame_bytes = 4;

}  // namespace

// The answer of finish is lost here, so a caller that wants to know whether the recording
// succeeded must call finish itself first.
video_recorder::~video_recorder() { finish(); }

bool video_recorder::fail(const std::string& text)
{
    if (error.empty())
        error = text;
    return false;
}

// ffmpeg applies options to the next file named after them, and raw video has no header, so pixel
// format, size and rate must stand before "-i -", which reads standard input. "-y" replaces an
// existing video without asking.
std::vector<std::string> video_recorder::encoder_arguments(const std::string& video_path, int width, int height,
                                                           int fps)
{
    return {"ffmpeg",  "-loglevel", "error",    "-y",   "-f",   "rawvideo",
            "-pixel_format", "rgba", "-video_size", std::to_string(width) + "x" + std::to_string(height),
            "-framerate", std::to_string(fps), "-i", "-", "-c:v", "libx264", "-preset", "slow", "-crf", "12",
            "-pix_fmt", "yuv420p", "-movflags", "+faststart", "file:" + video_path};
}

bool video_recorder::start(const std::string& folder, int w, int h, int frames_per_second)
{
    if (video_pipe || wav_file)
        return fail("recording already started");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail("couldn't create " + folder + ": " + ec.message());
    // Clearing the lowest bit rounds each side down to even, since yuv420p halves the colour
    // planes both ways: 641x481 becomes 640x480. A side of 1 becomes 0 and is refused below.
    width = w & ~1;
    height = h & ~1;
    fps = frames_per_second;
    if (width <= 0 || height <= 0)
        return fail("renderer output is too small");
    const std::string video_path = folder + "/video.mp4";
    if (!plain_path(video_path))
        return fail("recording path contains unsupported shell characters");

    auto encoder = std::make_unique<platform::fed_process>();
    encoder->stall_limit = stall_limit;
    encoder->exit_limit = exit_limit;
    if (!encoder->start(encoder_arguments(video_path, width, height, fps)))
        return fail("couldn't start ffmpeg");
    // Kept only once the process runs, so a failed start leaves no encoder behind for finish to
    // wait for.
    video_pipe = std::move(encoder);

    // "e": the encoder started next time must not inherit the file.
    wav_file = std::fopen((folder + "/sound.wav").c_str(), "wbe");
    if (!wav_file) {
        // The reason stays the file, not the encoder that ends without input.
        fail("couldn't create " + folder + "/sound.wav");
        finish();
        return false;
    }
    wav_data_bytes = 0;
    if (!write_wav_header())
        return fail("couldn't write the WAV header");
    return true;
}

bool video_recorder::add_video_frame(const uint32_t* argb, int picture_width, int picture_height, int stride)
{
    if (!video_pipe || !wav_file)
        return fail("recording is not active");
    // A larger picture is cropped, but a smaller one can't fill the frame size ffmpeg was told,
    // and a short frame would shift every later one in the raw stream.
    if (picture_width < width || picture_height < height)
        return fail("renderer output changed size during recording");
    if (height <= 0)
        return true;
    m_row.resize(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = argb + std::size_t(y) * std::size_t(stride);
        uint8_t* out = m_row.data();
        for (int x = 0; x < width; ++x) {
            // Shifts give the same byte order on every machine: 0xFF102030 goes out as 10 20 30
            // FF.
            const uint32_t p = src[x];
            *out++ = uint8_t(p >> 16);
            *out++ = uint8_t(p >> 8);
            *out++ = uint8_t(p);
            *out++ = uint8_t(p >> 24);
        }
        if (!video_pipe->write(m_row.data(), m_row.size()))
            return fail("ffmpeg stopped accepting video frames");
    }
    return true;
}

bool video_recorder::add_silence(uint64_t n)
{
    if (n >= silence_count_limit)
        return fail("silent WAV audio size overflow");
    if (!wav_file)
        return fail("WAV output is not open");
    const uint64_t bytes = n * wav_frame_bytes;
    if (uint64_t(wav_data_bytes) + bytes > wav_data_limit)
        return fail("WAV recording exceeds the 4 GiB RIFF limit");
    static const std::array<uint8_t, silence_block> zeros{};
    for (uint64_t left = bytes; left > 0;) {
        // The last piece may be shorter than the block: 3,000 sample frames are 12,000 bytes,
        // written as 4,096, 4,096 and 3,808.
        const std::size_t piece = std::size_t(std::min<uint64_t>(left, zeros.size()));
        if (std::fwrite(zeros.data(), 1, piece, wav_file) != piece)
            return fail("couldn't write silent WAV audio");
        left -= piece;
    }
    // Counted after the last piece is written, so a failed append does not enlarge the size in the
    // header.
    wav_data_bytes += uint32_t(bytes);
    return true;
}

bool video_recorder::write_wav_header()
{
    if (!wav_file)
        return false;
    const auto header = wav_header(wav_data_bytes);
    // The seek back to the end matters as much as the first one: without it the next samples would
    // overwrite the start of the sound data.
    if (std::fseek(wav_file, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), wav_file) != header.size() ||
        std::fseek(wav_file, 0, SEEK_END) != 0)
        return fail("couldn't update the WAV header");
    return true;
}

bool video_recorder::finish()
{
    if (!wav_file && !video_pipe)
        return error.empty();
    bool result = error.empty();
    if (wav_file) {
        const bool header = write_wav_header();
        // fclose writes out what is still buffered, so it can fail even when each earlier write
        // succeeded. The pointer is dropped either way, as the stream can't be used after fclose.
        const bool closed = std::fclose(wav_file) == 0;
        wav_file = nullptr;
        if (!closed)
            result = fail("couldn't finish WAV audio");
        else
            result = result && header;
    }
    // Done even when the WAV part failed, so that the encoder is still ended and its status read.
    if (video_pipe) {
        const int status = video_pipe->finish();
        video_pipe.reset();
        if (status != 0)
            result = fail("ffmpeg did not finish successfully");
    }
    return result;
}
