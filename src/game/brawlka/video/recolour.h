#pragma once

// Outfit and skin recolouring of a made fighter's polygons. The board calls
// `recolour_rgb555` once per polygon of an object with the polygon's colour
// as three 5-bit channels and its appearance stage, and takes the channels
// back. Colour work is done in HSV, in single precision.
//
// A closure is built on the walk thread for one drawn object; the board may
// call it from the row pool's threads. Everything shared it touches is
// reached through shared owners it holds and is changed under the state's
// `colour_lock`; it never inserts into the state's maps.

#include "game/brawlka/state/video_members.h"

#include <cstdint>
#include <memory>

namespace game::bk {

struct recolour_closure {
    uint64_t frame = 0;            // the board's frame counter when the object was drawn
    float tint_hue = -1.0f;        // negative = no tint
    float tint_saturation = -1.0f;
    float brightness = 1.0f;
    float outfit_fraction = -1.0f;  // negative = no outfit
    int32_t outfit_theme = 0;
    std::shared_ptr<outfit_histogram> histogram;  // may be null
    uint32_t skin_key = 0;                        // model record; 0 = no skin matching
    uint8_t own_counter = 0;
    std::shared_ptr<skin_tone> own = std::make_shared<skin_tone>();  // this object's own skin counters
    std::shared_ptr<video_members> state;
    std::shared_ptr<skin_tone> reference;   // may be null
    int32_t material = -1;                  // -1 none
    std::shared_ptr<skin_tone> skin_entry;  // the state's entry for `skin_key`, made on the walk thread
    std::shared_ptr<pending_skin_samples> samples;
};

// The HSV of a colour of 5-bit channels, and back.
struct hsv {
    float h = 0.0f, s = 0.0f, v = 0.0f, delta = 0.0f;
};
hsv hsv_of(int r, int g, int b);
void channels_of(float hue, float chroma, float value, int& r, int& g, int& b);

inline bool in_skin_band(float hue) { return hue > 0.015f && hue < 0.13f; }

void recolour_rgb555(const recolour_closure& c, uint32_t polygon, int32_t value, int& r, int& g, int& b);

// Folds the skin samples the closures took since the last call into the
// state's per-polygon skin tones. Walk thread only.
void fold_skin_samples(video_members& state);

inline constexpr uint64_t skin_sample_cap = 100000;

}  // namespace game::bk
