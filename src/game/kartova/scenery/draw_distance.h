#pragma once

// The extended draw distance. The game draws only the scenery of the course
// cells near the camera, within a polygon budget, and leaves out the cars,
// trackside objects and animated scenery of the other cells. Two hooks add
// them back as extra objects of the display list: one notes the game's
// scenery-cell list and camera cell each frame (a watched write of the
// list's count byte), the other builds the objects when the game writes the
// list record that follows its scenery. With the extended draw distance
// everything left out is added; without it, while the list's reference
// record turns the world and the free camera is off, only what lies within
// two cells of the camera.
//
// The helpers below throw data_fault when the game's data is not what they
// expect; the two hooks catch it, drop the frame's additions and log it.

#include "core/render3d/object_records.h"
#include "game/framework/data_fault.h"
#include "game/framework/object_pose.h"
#include "game/framework/polygon_rom.h"
#include "game/kartova/hooks/gameplay_state.h"

#include <cstdint>
#include <vector>

class corvin;

namespace game::kv {

// The game's scenery-cell list in work RAM: the count (at most 25), then
// the cells in drawing order.
inline constexpr uint32_t scenery_count_address = 0x501CC0;
inline constexpr uint32_t scenery_list_address = 0x501CC1;
inline constexpr uint32_t max_scenery_cells = 25;
// The 256-bit table of course cells whose objects the game draws itself.
inline constexpr uint32_t drawn_cells_table = 0x501AC0;
inline constexpr uint32_t course_cell_count = 256;
inline constexpr uint32_t course_columns = 16;

// Trackside records: 128 bytes each, at most 127 of them.
inline constexpr uint32_t trackside_record_size = 128;
inline constexpr uint32_t trackside_span = 16256;
inline constexpr uint32_t record_kind = 10;  // 32-bit: the game's routine for the record
inline constexpr uint32_t kind_lifted = 0xFFCC7D;
inline constexpr uint32_t kind_two_part = 0xFFD2D8;
inline constexpr uint32_t kind_cows = 0xFFC380;
inline constexpr uint32_t kind_tilted = 0xFFACF0;

// Kinds of the animated scenery records that the game's visibility routine
// tests; the last three are drawn only while the game's switch byte is set.
inline constexpr uint32_t kind_post = 0xFFAAB5;
inline constexpr uint32_t kind_post_b = 0xFFB66A;
inline constexpr uint32_t kind_sign = 0xFFB0DC;
inline constexpr uint32_t kind_windmill = 0xFFB75A;
inline constexpr uint32_t kind_board = 0xFFC1A3;
inline constexpr uint32_t kind_tumbler = 0xFFD0D3;
inline constexpr uint32_t kind_flock = 0xFFBF6C;
inline constexpr uint32_t kind_palm = 0xFFDC3E;
inline constexpr uint32_t kind_crane = 0xFFD76B;
inline constexpr uint32_t kind_gantry = 0xFFD919;
inline constexpr uint32_t kind_bridge = 0xFFDAAB;
bool animated_kind(uint32_t kind);
bool switched_animated_kind(uint32_t kind);

// A model descriptor of the program: polygon address, then texture word.
struct descriptor {
    uint32_t polygon = 0;
    uint32_t texture = 0;
};

// watched_write on the scenery count byte: notes the cell list and the
// camera cell when the game's scenery pass writes the count.
void note_scenery_cells(corvin& board, gameplay_state& state, uint16_t mask, fault_log& log);

// extra_objects: the far scenery, cars, trackside and animated objects when
// the game writes the list record after its scenery; else nothing.
std::vector<game::extra_object> draw_distance_objects(corvin& board, gameplay_state& state, uint32_t& index,
                                                      fault_log& log);

// The word at `address` of the program ROM when the `length` bytes from it
// lie in the ROM's low part or in 0xF80000-0xFFFFFF.
uint32_t read_scenery_rom32(corvin& board, uint32_t address, uint32_t length);
float read_scenery_rom_float(corvin& board, uint32_t address);
descriptor read_descriptor(corvin& board, uint32_t address);

// Where the trackside records start: with the extended program the word at
// 0x501358 plus 128, else 0x407900.
uint32_t trackside_records_start(corvin& board);

// A record's pose: turned about y by a0, x by a1, z by a2, placed at its
// position lifted by `lift` and moved by `offset` along its own y axis.
pose record_pose(corvin& board, uint32_t record, int16_t a0, int16_t a1, int16_t a2, float lift = 0.0f,
                 float offset = 0.0f);
// Turned about y by the record's yaw (+44), at its position.
pose record_yaw_pose(corvin& board, uint32_t record);
// Turned about y by the record's yaw, at the three ROM floats at p.
pose rom_point_pose(corvin& board, uint32_t record, uint32_t p);

// An extra object for part `part` of a record: the descriptor's model with
// the pose.
game::extra_object posed_object(const descriptor& d, const pose& p, uint32_t record, uint32_t part);

// Appends part `part` of an animated record: the model of the descriptor at
// `address`, whose polygon must lie in the polygons ROM.
void add_animated_part(corvin& board, std::vector<game::extra_object>& out, const pose& p, uint32_t address,
                       uint32_t record, uint32_t part);

// The extra objects of one animated scenery record, by its kind.
std::vector<game::extra_object> animated_record_parts(corvin& board, uint32_t record);

}  // namespace game::kv
