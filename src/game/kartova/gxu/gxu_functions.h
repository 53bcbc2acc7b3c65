#pragma once

// Kartova's own geometry-processor functions, by the processor's function
// numbers: twelve functions of its DSP program written out for the
// high-level path. Each pops its arguments from the board's geometry input
// FIFO and pushes its results to the output FIFO; the ground-height query
// leaves its answer in the processor's shared RAM. The data they read are
// the processor's data words: a table base (function 0x0D) names the words
// that hold the offsets of the course's cell lists and polygon table.
//
// Kartova runs the processor's own program, so nothing installs this table
// by default. `gxu_function_dispatch` is the way to use it on the high-level
// path: the board's operations with these twelve in the op numbers the
// board leaves free.

#include "core/gxu/gxu_hle.h"

#include <array>
#include <cstdint>

class corvin;

namespace game::kv {

struct gxu_hle_state {
    corvin* board = nullptr;
    uint32_t table_base = 0;              // word index of the table's header
    std::array<float, 4> sphere{};        // x, y, z, radius
    std::array<float, 3> circle{};        // x, z, radius
    std::array<uint32_t, 12> matrix{};    // kept, read by nothing here

    void gxu_set_base();            // 0x0D
    void gxu_set_sphere();          // 0x0E
    void gxu_corner_words();        // 0x18
    void gxu_centre_words();        // 0x2C
    void gxu_sphere_distance();     // 0x2E
    void gxu_polygon_attribute();   // 0x30
    void gxu_set_matrix();          // 0x31
    void gxu_no_hit();              // 0x32
    void gxu_ground_height();       // 0x36
    void gxu_set_circle();          // 0x40
    void gxu_circle_distance();     // 0x41
    void gxu_offset_by_angle();     // 0x47
};

struct gxu_function_entry {
    uint32_t number;
    uint32_t arguments;
    void (gxu_hle_state::*handler)();
};

inline constexpr std::array<gxu_function_entry, 12> gxu_functions{{
    {0x0D, 1, &gxu_hle_state::gxu_set_base},
    {0x0E, 4, &gxu_hle_state::gxu_set_sphere},
    {0x18, 1, &gxu_hle_state::gxu_corner_words},
    {0x2C, 1, &gxu_hle_state::gxu_centre_words},
    {0x2E, 3, &gxu_hle_state::gxu_sphere_distance},
    {0x30, 1, &gxu_hle_state::gxu_polygon_attribute},
    {0x31, 12, &gxu_hle_state::gxu_set_matrix},
    {0x32, 3, &gxu_hle_state::gxu_no_hit},
    {0x36, 4, &gxu_hle_state::gxu_ground_height},
    {0x40, 3, &gxu_hle_state::gxu_set_circle},
    {0x41, 2, &gxu_hle_state::gxu_circle_distance},
    {0x47, 4, &gxu_hle_state::gxu_offset_by_angle},
}};

// The entry of a function number, or null.
const gxu_function_entry* gxu_function(uint32_t number);
// Its argument count, or 0xFFFFFFFF for a number not in the table.
uint32_t gxu_argument_count(uint32_t number);
// Runs the function on the state: 1, or 0 (nothing popped) for a number not
// in the table.
int gxu_call(gxu_hle_state& state, uint32_t number);

// A dispatcher's replacement object: the function state and the skip
// counters the board's dispatcher keeps.
struct gxu_function_dispatch : gxu_hle_state {
    uint32_t skipped = 0;
    uint32_t to_skip = 0;
};

// The op table of the board's operations with Kartova's functions in the
// free op numbers.
const gxu_op_table<gxu_function_dispatch>& gxu_function_op_table();

// Takes the whole commands waiting in the board's input FIFO: the push hook
// of a high-level path that uses the table.
void run_gxu_functions(gxu_function_dispatch& dispatch);

}  // namespace game::kv
