#pragma once

// The fighter builder's answers the picture effects and the text layer ask
// for, each with the answer of a board whose builder has nothing to say.

#include "game/brawlka/state/builder_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game::bk {

class gameplay_state;

// Null without cast tables.
const cast_table_set* cast_tables_of(gameplay_state& s);
bool timing_of(gameplay_state& s, uint32_t polygon, object_timing_record& out);
int32_t material_of(gameplay_state& s);           // -1 none
std::string record_name_of(gameplay_state& s, uint32_t record);  // "???" without a cast entry
float lean_of_record(gameplay_state& s, uint32_t record);
uint32_t polygons_of_part(gameplay_state& s, uint32_t part);     // 0 none
void strands_of_player(gameplay_state& s, int player, std::vector<uint32_t>& out);

}  // namespace game::bk
