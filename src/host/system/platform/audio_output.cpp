/*
 * Plays signed 16-bit sound through SDL's own queue: the caller pushes samples with queue() and
 * reads queued_bytes() to see how much still waits. start_audio comes first, then
 * open_audio_output, which returns a stream that owns its device and closes it when destroyed. The
 * stream accepts samples at once but stays silent until set_paused(false). Volume is applied on
 * the way into the queue, so a new gain affects later samples only.
 */
#include "host/system/platform/audio_output.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

void scale_samples(const int16_t* in, std::size_t count, float gain, int16_t* out)
{
    if (gain == 1.0f) {
        if (out != in)
            std::memmove(out, in, count * sizeof(int16_t));
        return;
    }
    // A negative factor would turn the wave upside down instead of silencing it.
    const float g = std::max(gain, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        // Held to the range while still a float, because converting an out-of-range float to
        // int16_t is undefined: 20000 at gain 2 gives 40000, stored as 32767.
        const float v = std::nearbyint(float(in[i]) * g);
        out[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
}

namespace {

class sdl_audio_output final : public audio_output {
public:
    sdl_audio_output(SDL_AudioDeviceID device, int channels) : m_device(device), m_channels(channels) {}
    ~sdl_audio_output() override { SDL_CloseAudioDevice(m_device); }

    bool queue(const int16_t* samples, std::size_t count) override
    {
        // An odd count in stereo, say 1023, would swap left and right for everything queued after
        // it.
        if (count % std::size_t(m_channels) != 0) {
            m_error = "partial sample frame";
            return false;
        }
        const int16_t* data = samples;
        if (m_gain != 1.0f) {
            // SDL copies what it is given, so the buffer can be reused by the next call; at gain 1
            // it is not touched.
            m_scratch.resize(count);
            scale_samples(samples, count, m_gain, m_scratch.data());
            data = m_scratch.data();
        }
        if (SDL_QueueAudio(m_device, data, Uint32(count * sizeof(int16_t))) != 0) {
            m_error = SDL_GetError();
            return false;
        }
        return true;
    }

    // In stereo a sample frame takes 4 bytes, so at 48,000 frames a second 19,200 bytes are 100 ms
    // of sound.
    std::size_t queued_bytes() const override { return SDL_GetQueuedAudioSize(m_device); }
    void clear() override { SDL_ClearQueuedAudio(m_device); }
    void set_gain(float gain) override { m_gain = std::max(gain, 0.0f); }
    float gain() const override { return m_gain; }

    void set_paused(bool paused) override
    {
        SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
        m_paused = paused;
    }
    bool paused() const override { return m_paused; }
    const std::string& error() const override { return m_error; }

private:
    SDL_AudioDeviceID m_device;
    int m_channels;
    float m_gain = 1.0f;
    bool m_paused = true;  // SDL opens a device paused
    std::vector<int16_t> m_scratch;
    std::string m_error;
};

}  // namespace

namespace {

// ALSA prints every failed look for a sound card on standard error itself,
// some ten lines an attempt. Its error handler is switched off around a
// quiet attempt when SDL has the library loaded (SDL loads it itself, so it
// is looked up, never loaded here).
void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

class quiet_sound_library {
public:
    explicit quiet_sound_library(bool quiet)
    {
        if (!quiet)
            return;
        // RTLD_NOLOAD yields a handle only when the library is already loaded; that handle still
        // counts as a reference, which the destructor gives back.
        m_library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (!m_library)
            return;
        m_set = reinterpret_cast<set_handler>(dlsym(m_library, "snd_lib_error_set_handler"));
        if (m_set)
            m_set(alsa_says_nothing);
    }
    ~quiet_sound_library()
    {
        if (m_set)
            m_set(nullptr);  // ALSA's own handler again
        if (m_library)
            dlclose(m_library);
    }
    quiet_sound_library(const quiet_sound_library&) = delete;
    quiet_sound_library& operator=(const quiet_sound_library&) = delete;

private:
    using handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using set_handler = int (*)(handler);
    void* m_library = nullptr;
    set_handler m_set = nullptr;
};

}  // namespace

std::unique_ptr<audio_output> open_audio_output(const audio_format& format, std::string& error, bool quiet)
{
    // Must be a named object: it lives until the function returns, so the handler stays off
    // throughout the device opening.
    const quiet_sound_library hush(quiet);
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(format.channels);
    want.samples = 1024;
    want.callback = nullptr;  // queued sound
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts our format to the device's.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        return nullptr;
    }
    return std::make_unique<sdl_audio_output>(device, format.channels);
}

bool start_audio(std::string& error)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

void stop_audio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

}  // namespace platform
