#pragma once

// Head and neck fit. A made fighter may wear another fighter's head, which
// then floats above or sinks into the torso. From the geometry the game
// draws, the torso's top and the head's lowest point are measured along the
// torso's up axis (the axis along which the head object lies from the torso
// object, in the torso's space), and the head is moved down by a smoothed
// offset so that it sits on the neck. Also decides whose fighter a polygon
// shared by both players' models belongs to.
//
// All geometry is in the game's object coordinates: each drawn object comes
// with the view's 3 x 4 matrix (three rotation columns, then the
// translation).

#include "game/brawlka/state/video_members.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

class corvin;

namespace game::bk {

class gameplay_state;

using view_matrix = std::array<float, 12>;

// The memory a drawn object's polygons live in: the polygon ROM, or the
// polygon RAM (polygon words with bit 23 set).
struct polygon_memory {
    const float* data = nullptr;
    std::size_t words = 0;
    bool ram = false;
};

inline constexpr uint32_t polygon_ram_flag = 0x800000;
inline constexpr uint32_t polygon_word_mask = 0x7FFFFF;
inline constexpr uint32_t max_polygon_records = 4096;

// The memory whose base the board handed over with an object.
polygon_memory polygon_memory_of(const corvin& board, const float* data);
// The memory a polygon word (bit 23: the polygon RAM) points into.
polygon_memory polygon_memory_for(const corvin& board, uint32_t polygon_word);

// The object-space points of the polygon list at word p: the header's two
// points, then both points of each polygon record that lies wholly inside
// the memory, up to the end record (at most 4096 records). Built once per
// polygon list and memory, kept for the run.
const std::vector<vec3>& polygon_vertices(video_members& s, const polygon_memory& m, uint32_t p);

void capture_player_camera(video_members& s, int player, const polygon_memory& m, uint32_t p, const view_matrix& view);

struct head_shift {
    uint8_t apply = 0;
    vec3 offset;
};
head_shift head_offset(video_members& s, int player, uint8_t extra, const polygon_memory& m, uint32_t p, float cos,
                       float sin, const view_matrix& view);

// 0 or 1, or -1 when neither player's model holds the polygon.
int player_of_polygon(video_members& s, const std::array<std::unordered_set<uint32_t>, 2>& model_sets, uint32_t p,
                      const view_matrix& view);
// The same for the polygon drawn now, with the state's model sets and the
// board's view (the builder's object timing asks this).
int owner_of_polygon(gameplay_state& s, uint32_t p);

// Switches of the neck fit, read once per process from BK_NO_NECK_FIT,
// BK_NECKLOG and BK_HEADLOG.
struct neck_switches {
    bool no_fit = false;
    bool neck_log = false;
    bool head_log = false;
};
const neck_switches& process_neck_switches();

// What the head log prints beside the matrices: the board's frame and the
// players' move numbers.
struct head_log_values {
    uint64_t frame = 0;
    std::array<uint16_t, 2> moves{};
};

// Start of a live walk of the display list: the gap between head and torso
// measured in the last walk moves each player's neck offset by 35 % toward
// it; the frame's captures and measurements are then cleared.
void fit_heads(video_members& s, const neck_switches& switches, bool repeated_pass, const head_log_values& log);
void fit_heads(gameplay_state& s);

// A player's head-fit record as the builder's switch leaves it.
void reset_player_views(video_members& s);

// 3 x 3 column matrices.
float determinant(const matrix3& m);
matrix3 inverse_of(const matrix3& m);
matrix3 multiply(const matrix3& a, const matrix3& b);
vec3 times(const matrix3& m, const vec3& v);
matrix3 rotation_of(const view_matrix& view);
inline vec3 translation_of(const view_matrix& view) { return {view[9], view[10], view[11]}; }

}  // namespace game::bk
