/*
 * Builds a repeatable PCM signal, has an ffmpeg child process compress it to MP2, and decodes such
 * a stream in memory with libmpg123. The encoder passes data through two files, input.raw and
 * output.mp2, and waits for the child before reading the result. Failures come back as text, in
 * `error` or `decoded::error`, rather than as exceptions thrown here. The functions share no
 * state, but two encodes in the same folder overwrite each other's files.
 */
#include "mp2_reference.h"

#include <mpg123.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; it lets the ffmpeg child inherit our environment.
extern char** environ;

namespace mp2_reference {

std::vector<int16_t> synthetic_signal(int rate, int channels, double seconds)
{
    const int frames = int(rate * seconds);
    std::vector<int16_t> out(std::size_t(frames) * channels);
    uint32_t noise = 12345;
    const double two_pi = 2.0 * std::numbers::pi;
    double phase_glide[2] = {0.0, 0.0};
    for (int n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        const double where = t / seconds;  // 0..1 through the signal
        for (int ch = 0; ch < channels; ++ch) {
            double x = 0.0;
            // A tone gliding up over the signal, different per channel.
            const double glide_hz = (ch == 0 ? 80.0 : 150.0) + where * (rate * 0.4);
            // The phase is summed step by step because the frequency changes with every sample;
            // computing sin(2π·f·t) from the current f would sweep faster than intended. At 32 kHz
            // channel 0 climbs from 80 Hz towards 80 + 0.4 × 32,000 = 12,880 Hz.
            phase_glide[ch] += two_pi * glide_hz / rate;
            x += 0.25 * std::sin(phase_glide[ch]);
            // A steady chord.
            x += 0.12 * std::sin(two_pi * 440.0 * t) + 0.08 * std::sin(two_pi * (ch ? 1318.5 : 659.3) * t);
            // Noise bursts, four a second.
            noise = noise * 1664525u + 1013904223u;
            // The generator advances for every sample of every channel, even outside the bursts,
            // so the noise depends only on the sample's position. Reading the 32-bit state as
            // signed gives a value in [-1, 1).
            const double white = double(int32_t(noise)) / 2147483648.0;
            if (std::fmod(t * 4.0, 1.0) < 0.3)
                x += 0.15 * white;
            // Silence from 40% to 50% of the way.
            if (where >= 0.4 && where < 0.5)
                x = 0.0;
            // From 75% to 85% a square wave at full scale, which the encoder
            // can only approach with overshoot.
            if (where >= 0.75 && where < 0.85)
                x = std::fmod(t * 220.0, 1.0) < 0.5 ? 0.999 : -0.999;
            // The mix stays within 0.25 + 0.12 + 0.08 + 0.15 = 0.60 and the square wave reaches
            // 0.999 × 32,767, about 32,734, so the limits only matter if the levels are raised.
            const double y = std::round(x * 32767.0);
            out[std::size_t(n) * channels + ch] = int16_t(y > 32767.0 ? 32767 : y < -32768.0 ? -32768 : y);
        }
    }
    return out;
}

namespace {

// A failed open also makes the write fail, so the one check at the end covers both.
bool write_file(const std::filesystem::path& path, const void* data, std::size_t size)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(f);
}

// A file that cannot be opened gives an empty vector, which encode_mp2 reports as a missing
// stream.
std::vector<uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<uint8_t> encode_mp2(const std::filesystem::path& folder, const std::vector<int16_t>& pcm, int input_rate,
                                int input_channels, int rate, int channels, const std::string& bitrate,
                                const std::vector<std::string>& extra, std::string& error)
{
    const auto raw = folder / "input.raw";
    const auto mp2 = folder / "output.mp2";
    if (!write_file(raw, pcm.data(), pcm.size() * sizeof(int16_t))) {
        error = "cannot write " + raw.string();
        return {};
    }
    // Raw samples have no header, so the format, rate and channels before -i describe the input;
    // the second -ar and -ac, after it, set the output. -y replaces a file left by an earlier run.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                     "-f", "s16le", "-ar", std::to_string(input_rate), "-ac", std::to_string(input_channels),
                                     "-i", raw.string(), "-ar", std::to_string(rate), "-ac", std::to_string(channels)};
    bool has_codec = false;
    for (const auto& e : extra)
        has_codec = has_codec || e == "-c:a";
    if (!has_codec) {
        args.push_back("-c:a");
        args.push_back("mp2");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-b:a", bitrate, "-f", "mp2", mp2.string()});

    // These pointers refer to the strings in `args`, which must not change until the spawn; the
    // list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        error = "cannot start ffmpeg (is it installed and on PATH?): " + std::string(std::strerror(rc));
        return {};
    }
    int status = 0;
    // Death by signal counts as failure too. The message carries the raw wait status, so on Linux
    // exit code 1 reads as 256.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg failed (status " + std::to_string(status) + ") for bit rate " + bitrate;
        return {};
    }
    auto out = read_file(mp2);
    if (out.empty())
        error = "ffmpeg wrote no stream";
    return out;
}

decoded decode_with_mpg123(const std::vector<uint8_t>& stream, bool as_float)
{
    decoded d;
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) {
        d.error = "mpg123_new failed";
        return d;
    }
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | (as_float ? MPG123_FORCE_FLOAT : 0), 0.0);
    if (mpg123_open_feed(mh) != MPG123_OK || mpg123_feed(mh, stream.data(), stream.size()) != MPG123_OK) {
        d.error = "mpg123 cannot take the stream";
        mpg123_delete(mh);
        return d;
    }
    int encoding = 0;
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(mh, &frame, &audio, &bytes);
        // The format is announced before the samples it applies to, and this return brings no
        // audio. The encoding is checked here because the casts below rely on it.
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            mpg123_getformat(mh, &rate, &d.channels, &encoding);
            d.rate = int(rate);
            if ((as_float && encoding != MPG123_ENC_FLOAT_32) || (!as_float && encoding != MPG123_ENC_SIGNED_16)) {
                d.error = "mpg123 chose an unexpected output encoding";
                break;
            }
            continue;
        }
        // Since the whole stream was fed at once, a request for more data is the ordinary end.
        if (r != MPG123_OK)
            break;
        // `audio` points into the handle's own buffer, so the samples are copied before the next
        // call. `bytes` covers all channels: a stereo 16-bit frame of 1,152 samples has 4,608
        // bytes, or 2,304 values.
        if (as_float) {
            const float* p = reinterpret_cast<const float*>(audio);
            d.f32.insert(d.f32.end(), p, p + bytes / sizeof(float));
        } else {
            const int16_t* p = reinterpret_cast<const int16_t*>(audio);
            d.s16.insert(d.s16.end(), p, p + bytes / sizeof(int16_t));
        }
    }
    mpg123_delete(mh);
    return d;
}

}  // namespace mp2_reference
