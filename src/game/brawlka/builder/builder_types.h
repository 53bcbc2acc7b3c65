#pragma once

// The fighter builder's types and its members of Brawlka's per-board state.
//
// The builder makes new fighters out of the parts of the game's own
// characters by rewriting the game's model records in the program image the
// board holds; the emulated CPU then draws and animates whatever the records
// say. This header holds only data: the state (state/gameplay_state.h) takes
// `builder_members` as a base, so every member is a member of the state.
//
// Nothing here is process-wide: the switches, the copies of program bytes
// taken on first use (preset, attach table, roster sites) and the cast
// tables all belong to one board's state, so two boards in one process (or
// two tests in one program) never see each other's.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace game::bk {

class gameplay_state;

// A model record: 374 bytes in the program image at 0xFDxxxx.
inline constexpr std::size_t record_size = 374;
using record_bytes = std::array<uint8_t, record_size>;

// RENKO's two records, where the players' own made fighters live.
inline constexpr uint32_t renko_first = 0xFD4F99;
inline constexpr uint32_t renko_second = 0xFD3F6F;

// The builder's environment switches, read once when the state is made
// (`read_builder_switches`). Tests set the members directly.
struct builder_switches {
    std::optional<uint32_t> seed;       // BK_SEED: the first seed when set
    bool cast_log = false;              // BK_CASTLOG
    bool part_log = false;              // BK_PARTLOG
    std::optional<std::string> lean;    // BK_LEAN: "fd3811:2.5,fd3987"
    bool random_funny = false;          // BK_RANDOM_FUNNY: every mix is a funny one
    std::optional<std::string> force_head;  // BK_FORCE_HEAD: "quessa" or a hex head pointer
    bool any_look = false;              // BK_ANY_LOOK: the catalogue keeps unbalanced fighters
    bool rand_log = false;              // BK_RANDLOG
    bool look_log = false;              // BK_LOOKLOG
    bool short_names = false;           // BK_SHORT_NAMES
    bool hold_log = false;              // BK_HOLDLOG
    bool stance_bk = false;             // BK_STANCE_BK: no holds, own moves-number code
    bool strand_log = false;            // BK_STRANDLOG
    int64_t build_delay = 0;            // BK_BUILD_DELAY
    bool no_build = false;              // BK_NO_BUILD
    bool nymro_slot_shrink = false;     // BK_NYMRO_SLOT_SHRINK: NYMRO's slot left alone
};

// The switches as the process environment sets them.
builder_switches read_builder_switches();

// A maximal run of moves-table slots [first, end) used by some moves table.
struct used_run {
    uint32_t first = 0;
    uint32_t end = 0;
    bool operator==(const used_run&) const = default;
};

// What the builder learns of the cast once, from the game's own image.
struct cast_table_set {
    bool built = false;
    std::map<uint32_t, record_bytes> copies;        // pristine bytes per record
    std::vector<uint32_t> records;                  // in collection order
    std::vector<uint32_t> head_records;             // records with a head table in 0xFDxxxx
    std::vector<uint32_t> moves_tables;             // distinct, in order of first appearance
    std::map<std::string, std::vector<uint32_t>> names;  // cast name -> its records
    std::vector<used_run> used_runs;
    std::map<uint32_t, uint8_t> id_bytes;           // first 64 records
    std::unordered_map<uint16_t, float> move_leans; // NaN where fighters disagree
};

// The last mode a record was given (0 own, 1 catalogue, 2 by seed, 3 kind).
struct record_mode {
    int32_t mode = 0;
    int32_t choice = 0;
    bool operator==(const record_mode&) const = default;
};

// One polygon of a player's model: its build class (0..6 the build groups,
// 7 sub-tables and extra slots, 8 head parts) and polygon count.
struct model_entry {
    int32_t model_class = 0;
    int32_t polygons = 0;
};

// What the builder knows of the model a player shows.
struct model_map {
    uint32_t record = 0;
    int64_t expiry = -1;  // frame; -1 = none
    std::unordered_map<uint32_t, model_entry> entries;
};

// The model a player left, kept 12 frames for the picture effects. The
// outfit histogram and skin tone of the record are copied by the picture
// effects (`builder_links::keep_outgoing_looks`).
struct outgoing_record {
    uint32_t record = 0;
    int64_t expiry = -1;
    std::unordered_set<uint32_t> models;
    float outfit_fraction = -1.0f;
    int32_t outfit_theme = 0;
};

// A made fighter set aside while players play and restored by a rebuild.
struct saved_fighter {
    record_bytes bytes{};
    std::string name;
    record_mode mode;
    std::optional<float> look_fraction;
    std::optional<float> outfit_fraction;
    std::optional<int32_t> outfit_theme;
    std::optional<uint32_t> fighter_entry;
    std::optional<uint32_t> source_moves;
    std::optional<uint8_t> fighter_index;
    std::optional<std::array<uint8_t, 6>> special_bytes;
};

// What the builder calls of the module's picture side (text layer, object
// adjustments, head fit, recolouring). Each is optional: an empty one is a
// step the module does not have on this board.
struct builder_links {
    std::function<bool()> logo_present;          // the title logo is on the text layer
    std::function<void()> update_picture;        // keep the replacement picture on the logo
    std::function<void()> draw_player_panels;
    std::function<void()> draw_name_plates;
    std::function<void()> update_ranking_names;
    std::function<void()> lean_by_move;          // one object-adjustment pass
    std::function<void()> reset_player_views;    // head-fit records back to rest
    std::function<int(uint32_t)> player_of_polygon;  // 0, 1 or -1; unset: the first model set holding it
    std::function<void(uint32_t)> forget_looks;  // drop a record's outfit histogram and skin tone
    std::function<void(int, uint32_t)> keep_outgoing_looks;  // copy them into player p's outgoing record
};

struct builder_members {
    builder_switches switches = read_builder_switches();
    builder_links links;

    cast_table_set cast;

    // Per-record overrides: fighter-table entry, source moves table, fighter
    // index and the six special bytes.
    std::map<uint32_t, uint32_t> fighter_entry_override;
    std::map<uint32_t, uint32_t> source_moves_override;
    std::map<uint32_t, uint8_t> fighter_index_override;
    std::map<uint32_t, std::array<uint8_t, 6>> special_override;

    // The last mix: the dominant donor's share of the look, and whether the
    // head came from the torso's donor.
    float look_share = 0.0f;
    uint8_t head_is_torso = 0;

    std::map<uint32_t, uint32_t> held_moves;   // record -> moves pointer held back during boot
    uint64_t boot_frame = 0;
    std::array<uint32_t, 2> last_targets{};
    uint8_t keep_flag = 0;
    int32_t keep_counter = 0;
    std::set<uint32_t> recent_records;
    std::set<uint32_t> built_records;
    std::map<uint32_t, saved_fighter> saved_fighters;
    int32_t dominant_material_cache = -2;      // -2 not computed, -1 none
    std::array<uint32_t, 2> selected_records{};
    int32_t saved_fighter_byte = -1;           // ROM 0xFD0524 before the builder
    std::optional<std::vector<uint8_t>> pristine_strands;  // the game's character strand table
    uint8_t tables_on = 0;
    uint8_t id_tables_on = 0;
    uint8_t hold_on = 0;
    std::map<uint32_t, std::string> made_names;
    int32_t roster = 0;
    std::array<uint8_t, 2> attach_key_overrides{};  // entry 9, entry 8
    std::array<model_map, 2> model_maps;
    std::array<std::unordered_set<uint32_t>, 2> model_sets;
    uint8_t previous_pass_mode = 0;
    std::map<uint32_t, std::string> source_names;
    uint8_t remake_request = 0;
    uint8_t rebuilding = 0;
    std::array<uint32_t, 2> roster_records{};
    std::map<uint32_t, float> look_fraction;
    std::map<uint32_t, float> outfit_fraction;
    std::map<uint32_t, int32_t> outfit_theme;
    std::array<outgoing_record, 2> outgoing;
    std::map<uint32_t, record_mode> record_modes;
    std::array<uint32_t, 2> player_record{};
    std::map<uint32_t, std::vector<uint32_t>> attach_polygons;
    std::map<std::string, uint32_t> named_catalogue;
    int32_t preset_index = -1;
    std::map<uint32_t, std::vector<float>> strand_roots;  // task offset -> x, y, z, at rest per strand

    // Program bytes saved on first use, for this board only.
    std::optional<std::vector<uint32_t>> extra_head_records;  // the extras without a head table
    std::optional<std::array<uint8_t, 18>> saved_preset;
    std::optional<std::vector<uint8_t>> attach_copy;          // 71 bytes, keys set to 22 and 11
    std::optional<std::vector<std::vector<uint8_t>>> roster_saved;

    // The program bytes as they were before the builder, the stance mode or
    // the roster first wrote them (their window is 0xF80000..0xFFFFFF):
    // once all three are off, every byte goes back exactly.
    std::vector<uint8_t> journal_bytes;
    std::vector<bool> journal_taken;
};

inline constexpr uint32_t journal_first = 0xF80000;
inline constexpr uint32_t journal_end = 0x1000000;

inline builder_switches read_builder_switches()
{
    auto set = [](const char* name) { return std::getenv(name) != nullptr; };
    auto text = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    builder_switches s;
    if (const char* v = std::getenv("BK_SEED"))
        s.seed = uint32_t(std::atoi(v));
    s.cast_log = set("BK_CASTLOG");
    s.part_log = set("BK_PARTLOG");
    s.lean = text("BK_LEAN");
    s.random_funny = set("BK_RANDOM_FUNNY");
    s.force_head = text("BK_FORCE_HEAD");
    s.any_look = set("BK_ANY_LOOK");
    s.rand_log = set("BK_RANDLOG");
    s.look_log = set("BK_LOOKLOG");
    s.short_names = set("BK_SHORT_NAMES");
    s.hold_log = set("BK_HOLDLOG");
    s.stance_bk = set("BK_STANCE_BK");
    s.strand_log = set("BK_STRANDLOG");
    if (const char* v = std::getenv("BK_BUILD_DELAY"))
        s.build_delay = std::atoll(v);
    s.no_build = set("BK_NO_BUILD");
    s.nymro_slot_shrink = set("BK_NYMRO_SLOT_SHRINK");
    return s;
}

}  // namespace game::bk
