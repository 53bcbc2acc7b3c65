/*
 * Calls the optional builder callbacks held in s.calls, so that callers need not test whether one
 * is set. Each function tests its callback at the moment of the call and falls back to a fixed
 * answer when it is empty.
 */
#include "game/brawlka/video/builder_calls.h"

#include "game/brawlka/state/gameplay_state.h"

namespace game::bk {

// The pointer is the address of what the callback returns by reference; no copy is made here.
const cast_table_set* cast_tables_of(gameplay_state& s) { return s.calls.cast_tables ? &s.calls.cast_tables(s) : nullptr; }

bool timing_of(gameplay_state& s, uint32_t polygon, object_timing_record& out)
{
    // Without a callback, out is left as the caller passed it.
    return s.calls.object_timing && s.calls.object_timing(s, polygon, out);
}

int32_t material_of(gameplay_state& s) { return s.calls.dominant_material ? s.calls.dominant_material(s) : -1; }

std::string record_name_of(gameplay_state& s, uint32_t record)
{
    return s.calls.record_name ? s.calls.record_name(record) : std::string("???");
}

float lean_of_record(gameplay_state& s, uint32_t record)
{
    return s.calls.lean_for_record ? s.calls.lean_for_record(s, record) : 0.0f;
}

uint32_t polygons_of_part(gameplay_state& s, uint32_t part)
{
    return s.calls.part_polygons ? s.calls.part_polygons(s.board, part) : 0;
}

void strands_of_player(gameplay_state& s, int player, std::vector<uint32_t>& out)
{
    // Without a callback, the list keeps whatever it held.
    if (s.calls.strand_polygons)
        s.calls.strand_polygons(s, player, out);
}

}  // namespace game::bk
