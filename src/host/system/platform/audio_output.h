#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The board's sound: signed 16-bit samples, left then right, 48,000 sample
// frames a second.
struct audio_format {
    int rate = 48000;
    int channels = 2;
};

// The playback stream the frame loop feeds a frame of sound at a time and
// whose fill level paces the game.
class audio_output {
public:
    virtual ~audio_output() = default;
    // Queues `count` samples (count / channels sample frames). The volume is
    // applied to a copy: the caller's samples stay as the board made them,
    // for a sound recording of the same frame. False with error() set.
    virtual bool queue(const int16_t* samples, std::size_t count) = 0;
    // Bytes queued and not yet played.
    virtual std::size_t queued_bytes() const = 0;
    // Drops everything queued.
    virtual void clear() = 0;
    // The volume factor, 0 (silent) to 1 (the board's own level); values
    // above 1 amplify with saturation, negative ones count as 0.
    virtual void set_gain(float gain) = 0;
    virtual float gain() const = 0;
    // A new stream starts paused.
    virtual void set_paused(bool paused) = 0;
    virtual bool paused() const = 0;
    virtual const std::string& error() const = 0;
};

// Opens the default playback device for queued sound (no callback) in
// `format`; SDL converts to whatever the device plays. SDL's audio part must
// have been started. Null with the reason in `error` when it cannot open.
// `quiet` keeps the system sound library's own complaints off standard error
// for this attempt (a retry the player was already told about).
std::unique_ptr<audio_output> open_audio_output(const audio_format& format, std::string& error, bool quiet = false);

// Starts SDL's audio part (the driver SDL_AUDIODRIVER names, else SDL's
// choice); false with the reason in `error`.
bool start_audio(std::string& error);
void stop_audio();

// out[i] = in[i] x gain, rounded to nearest and held to the 16-bit range.
// Gain 1 copies exactly. `out` may be `in`.
void scale_samples(const int16_t* in, std::size_t count, float gain, int16_t* out);

}  // namespace platform
