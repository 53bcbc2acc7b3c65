#pragma once

// The two records through which a game adds to what the display list draws:
// an extra object that the game attaches to one list write (drawn where the
// list's walk reaches that word), and the per-polygon surface effects that a
// game's `surface` hook may change while an object is decoded. Plain data;
// game modules build them, the board reads them.

#include <array>
#include <cstdint>

namespace game {

struct extra_object {
    uint32_t texture = 0;  // texture address of the object request
    uint32_t polygon = 0;  // polygon address
    uint32_t size = 0;     // size word
    uint32_t tag = 0;      // 0: the tag of the list's matrix record
    // Relative to the list's current matrix: images of the x, y and z axes,
    // then the translation.
    std::array<float, 12> matrix{};
    uint8_t has_matrix = 0;
    float brightness = 1.0f;  // multiplies the object's colour channels
    std::array<float, 6> box{};  // model-space centre x, y, z, then half extents
    uint8_t has_box = 0;
    uint64_t key = 0;  // the game's identity of the object across frames
    std::array<float, 3> light{};
    uint8_t has_light = 0;
};

struct surface_effects {
    uint16_t colour = 0;        // the polygon's colour word from here on
    uint8_t traced = 1;         // 0 keeps the polygon out of ray tracing
    uint8_t hidden = 0;         // 1: the polygon is not drawn
    int32_t reflect_kind = 0;   // 1 strong, 2 weak reflection
    float lamp_intensity = 0.0f;
    uint8_t lamp_grouped = 0;   // the object's polygons make one lamp
    float depth_bias = 0.0f;    // model units taken off the sort depth
    uint8_t no_cast = 0;        // lifted toward the eye; casts no shadow
    std::array<float, 3> mirror{};  // model-space reflection normal
    uint8_t has_mirror = 0;
};

}  // namespace game
