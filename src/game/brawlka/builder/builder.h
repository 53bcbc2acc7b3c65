#pragma once

// The fighter builder's operations on one board's Brawlka state.
//
// Every read and write of game memory is checked against the memory that
// holds it; what does not fit is absent (reads give nothing or 0, writes are
// skipped). Every write to the program image goes through the framework's
// program writer, so native code built from the old bytes never runs again.

#include "game/brawlka/builder/builder_types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class corvin;

namespace game::bk {

class gameplay_state;

// ---- Services -------------------------------------------------------------

// The builder's xorshift stream: a number in 0..n-1 (0 for n = 0). The first
// call seeds from BK_SEED, else from the frame counter and the clock.
uint32_t fighter_seed(gameplay_state& state, uint32_t n);
// A random record of the `k`-th name of `names` / of a random name of it.
uint32_t random_record_of(gameplay_state& state, const std::vector<std::string>& names, std::size_t k);
uint32_t random_record_any(gameplay_state& state, const std::vector<std::string>& names);
// New outfit values (look and outfit fractions, theme) for a record.
void give_outfit(gameplay_state& state, uint32_t record);
// The theme for a draw d in 0..25.
int32_t outfit_theme_for(uint32_t d);
// The record a driven player's fighter is built on; 0 when none.
uint32_t base_record_for(gameplay_state& state, int player);
// Whether a record is kept out of the remade cast.
bool record_reserved(gameplay_state& state, uint32_t record);
// The synthetic head block at 0xF80000 for the extra character at `pos`.
void make_extra_head(gameplay_state& state, uint32_t pos);
// The preset record at 0xFD278B: preset k (1..7), the game's own for 0 or
// below.
void set_record_preset(gameplay_state& state, int32_t k);
// The polygon addresses of a player's strand record, appended to `out`.
void strand_polygons(gameplay_state& state, int player, std::vector<uint32_t>& out);
// One retargeting pass over the live hair and cloth strand tasks.
void retarget_strands(gameplay_state& state);

struct object_timing_record {
    int64_t frames_since_expiry = 0;
    uint32_t class_six = 0;       // 6 x class
    uint32_t class_offset = 0;    // 2 x class + 70
    uint32_t polygons = 1;
};
bool object_timing(gameplay_state& state, uint32_t polygon, object_timing_record& out);
// The player (0, 1) the polygon belongs to: the picture side's answer
// (`builder_links::player_of_polygon`) when it has one, else the first
// player whose model set holds it; -1 for none.
int polygon_player(gameplay_state& state, uint32_t polygon);

// ---- Cast tables ----------------------------------------------------------

// The cast tables, built from the program image on the first call.
const cast_table_set& cast_tables(gameplay_state& state);
// Adds one record during the build.
void collect_record(gameplay_state& state, uint32_t address);
// A record's lean in degrees (BK_LEAN overrides the built-in values).
float lean_for_record(const gameplay_state& state, uint32_t record);
void note_move_lean(cast_table_set& cast, uint16_t move, float lean);
// The name of a record's cast entry, "???" without one.
std::string record_name(uint32_t record);
// RENKO's record of the same side as `record`.
inline uint32_t renko_of_side(uint32_t record) { return record == renko_second ? renko_second : renko_first; }
// The polygon count of the part at a part pointer; -1 when it is none.
int32_t part_polygon_count(const corvin& board, uint32_t part);
// The polygons of the list at word `w` of the polygons region: 10 words
// each from w + 6, up to the first whose first word has its low two bits
// clear or the region's end; at most 4096.
int32_t polygon_count_at(const corvin& board, uint32_t w);
// The word address of a part's polygon list; 0 when the descriptor does not fit.
uint32_t part_polygons(const corvin& board, uint32_t part);
// Switches the builder on or off (off puts every record back).
void set_builder_mode(gameplay_state& state, bool active, bool mix_moves, bool remake);
void tool_set_builder_mode(corvin& board, bool active, bool mix_moves, bool remake);

// ---- Record operations and published tables --------------------------------

int32_t head_kind(gameplay_state& state, uint32_t record);
void make_synthetic_head(gameplay_state& state, uint32_t record, uint32_t part);
void swap_to_kind(gameplay_state& state, uint32_t record, int32_t kind);
void set_record_mode(gameplay_state& state, uint32_t record, int32_t mode, int32_t choice);
uint8_t record_id_byte(gameplay_state& state, uint32_t record, const record_bytes& copy);
void publish_record_tables(gameplay_state& state);
void rebuild_strand_table(gameplay_state& state);
void rebuild_attach_table(gameplay_state& state);
void restore_fighter_bytes(gameplay_state& state);
int32_t dominant_material(gameplay_state& state);

// ---- Names ----------------------------------------------------------------

std::string fighter_names(const std::map<std::string, int>& made_of, bool short_names);
std::vector<std::string> syllables_of(const std::string& name);
std::string join_names(const std::string& a, const std::string& b);

// ---- Mixer and catalogue --------------------------------------------------

void make_look(gameplay_state& state, uint32_t record);
const std::map<std::string, uint32_t>& named_catalogue(gameplay_state& state);
void named_fighter(gameplay_state& state, uint32_t record);
bool enter_player_name(gameplay_state& state, int player, std::string_view text);
std::map<std::string, uint32_t> tool_named_catalogue(corvin& board);
bool tool_enter_player_name(corvin& board, int player, std::string_view text);

// ---- Per-frame driver -----------------------------------------------------

void builder_reset(gameplay_state& state);
void builder_end_of_frame(gameplay_state& state);
void builder_pass(gameplay_state& state);
void rebuild_builder(gameplay_state& state);
void pick_character(gameplay_state& state);
void tool_pick(corvin& board);
void remake_cast(gameplay_state& state);
void build_player_models(gameplay_state& state, int mode);
void hold_records(gameplay_state& state);
void hold_during_boot(gameplay_state& state);

// ---- Stance mode and roster -----------------------------------------------

bool set_stance_mode(gameplay_state& state, bool on);
bool tool_set_stance_mode(corvin& board, bool on);
void set_roster(gameplay_state& state, int32_t roster);
void tool_set_roster(corvin& board, int32_t roster);

}  // namespace game::bk
