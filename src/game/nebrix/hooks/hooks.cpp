/*
 * Answers the board's calls into the game: chooses wide or 4:3 frames, rewrites words on their way
 * to the geometry processor, replaces values read back from it or from memory, and hides the
 * coarse ground tiles. The read patches are keyed by program counter, and the memory ones also by
 * an address built from CPU registers, so other reads pass unchanged. State shared between calls
 * lives in gameplay_state, where the reads leave slot keys, capture flags and captured objects for
 * the code that places extra objects. reset_run_state restarts the run's part of it, and
 * frame_begin_hook trims it at a frame's start.
 */
#include "game/nebrix/hooks/hooks.h"

#include "core/board/corvin.h"
#include "game/framework/data_fault.h"
#include "game/framework/program_image.h"
#include "game/nebrix/hooks/capture.h"
#include "game/nebrix/hooks/memory.h"
#include "game/nebrix/hooks/rules.h"

#include <algorithm>
#include <bit>
#include <span>

namespace game::nbx {

namespace {

constexpr uint32_t wide_flag_address = 0x40F783;
constexpr uint32_t viewport_command = 49;

// The game's ground grids: 2-byte offsets, each relative to its own entry,
// to a record of a u16 kind (0, or 3 with a u16 angle after it), then the
// texture and polygon words.
constexpr uint32_t coarse_grid = 0xB40AE;
constexpr int coarse_cells = 16;

bool is_one_of(uint32_t pc, std::initializer_list<uint32_t> pcs)
{
    return std::find(pcs.begin(), pcs.end(), pc) != pcs.end();
}

uint32_t zero(gameplay_state& s, uint32_t value)
{
    // Only values that really change are counted; a zero read at a patched place leaves the
    // counter alone.
    if (value != 0)
        ++s.zeroed_values;
    return 0;
}

// Values the game takes from the geometry processor outside the named
// places: small values at three places are dropped unless the patches are off.
uint32_t zeroing_tail(gameplay_state& s, uint32_t pc, uint32_t value)
{
    // The comparison is unsigned, so a word with its top bit set passes through as well; 0x6FFF is
    // the largest value that can be dropped.
    if (s.patches_off || value > 0x6FFF)
        return value;
    for (uint32_t p : pc_zeroed)
        if (pc == p)
            return zero(s, value);
    return value;
}

bool is_sign_set(uint32_t value) { return (value & 0x80000000u) != 0; }

// A read past the end clears `fits` and nothing here sets it again, so a caller can chain reads,
// in whatever order the operands are evaluated, and test once at the end. The zero returned then
// is only filler.
uint8_t rom_byte(std::span<const uint8_t> rom, uint32_t address, bool& fits)
{
    if (address >= rom.size()) {
        fits = false;
        return 0;
    }
    return rom[address];
}

uint32_t rom16(std::span<const uint8_t> rom, uint32_t address, bool& fits)
{
    return rom_byte(rom, address, fits) | uint32_t(rom_byte(rom, address + 1, fits)) << 8;
}

uint32_t rom32(std::span<const uint8_t> rom, uint32_t address, bool& fits)
{
    return rom16(rom, address, fits) | rom16(rom, address + 2, fits) << 16;
}

}  // namespace

bool decide_wide_frame(corvin& board)
{
    const uint8_t a = board.ram_a[scene_address - 0x400000];
    const uint8_t b = board.ram_a[step_address - 0x400000];
    const uint8_t c = board.ram_a[wide_flag_address - 0x400000];
    return !(a == 3 && b == 3 && c != 0);
}

uint64_t layer3_key(const gameplay_state& s, int layer) { return layer == 3 ? uint64_t(s.fill_layer3) : 0; }

int layer_reuse_rule(const corvin& board, int layer)
{
    // The cast turns bit 15 of the tile word into a sign: on layer 6, 0x8000 gives rule 2 and
    // 0x7FFF gives rule 1.
    return layer == 6 && int16_t(board.tiles.tile_ram[0x5007]) < 0 ? 2 : 1;
}

void reset_run_state(gameplay_state& s)
{
    // -1 means no viewport command is being followed; 0 would make the next word written count as
    // the command's first.
    s.viewport_word = -1;
    s.capture_frame = 0;
    s.capture_site = -1;
    s.capture_scene = false;
    s.capture_flag = false;
    s.capture_base = 0;
    s.slot_keys.clear();
    s.seen_objects.clear();
    s.object_lists.clear();
    s.default_list.clear();
    s.capture_store = capture_store_t{};
    s.site_address = 0;
}

void frame_begin_hook(corvin& board, gameplay_state& s)
{
    const uint8_t scene = peek8(board, scene_address);
    const uint8_t step = peek8(board, step_address);
    // While this state lasts, the slot keys and seen objects are kept from frame to frame.
    // capture_scene turns on at step 2 and holds through later steps, until object capture is
    // switched off or the state ends.
    if (scene == 3 && peek8(board, reg(board, 25) + 0x7770) == 1) {
        if (!s.object_capture)
            s.capture_scene = false;
        else if (step == 2)
            s.capture_scene = true;
        return;
    }
    s.capture_scene = false;
    s.slot_keys.clear();
    s.seen_objects.clear();
}

// Counts the words after a viewport command: the command sets the count to 0, words 0 to 5 advance
// it, and word 5 returns it to -1. Words 2 and 3 go through viewport_word_rule when the view is
// widened, and must still advance the count or the words after them would be misnumbered.
uint32_t patch_geometry_write(corvin& board, gameplay_state& s, uint32_t value)
{
    if (value == viewport_command) {
        s.viewport_word = 0;
        return value;
    }
    if (s.viewport_word < 0)
        return value;
    const int32_t i = s.viewport_word;
    const int w = widened_columns(board);
    if (w > 0 && (i == 2 || i == 3)) {
        s.viewport_word = i + 1;
        return viewport_word_rule(uint32_t(i), value, w);
    }
    s.viewport_word = i == 5 ? -1 : i + 1;
    return value;
}

uint32_t patch_geometry_read(corvin& board, gameplay_state& s, uint32_t pc, uint32_t value)
{
    if (!s.object_capture) {
        if (s.patches_off)
            return value;
        if (pc == pc_far_limit)
            return value > 0x13FFF ? value : zero(s, value);
        return zeroing_tail(s, pc, value);
    }

    if (pc == pc_far_limit) {
        // The clamp shows only with the patches off, where 0x20000 becomes 0x13FFF. With them on
        // the result is zero whatever the value, unlike the branch above, which lets values over
        // 0x13FFF through.
        const uint32_t clamped = std::min<uint32_t>(value, 0x13FFF);
        return s.patches_off ? clamped : zero(s, clamped);
    }
    if (is_one_of(pc, {0xDDE54, 0xDDF87, 0xDE017, 0xDE0A7})) {
        // Compared as a float, so both zeros also become -1.0, while negative values go on to the
        // tail.
        if (std::bit_cast<float>(value) >= 0.0f)
            return 0xBF800000u;  // -1.0
        return zeroing_tail(s, pc, value);
    }
    if (is_sign_set(value) && is_one_of(pc, {0xDB278, 0xDB3C6, 0xDB574, 0xDB672, 0xDB927})) {
        capture_object(board, s, reg(board, 20), false);
        return s.object_capture ? zeroing_tail(s, pc, value) : value;
    }
    if (is_sign_set(value) && pc == 0xDBF96) {
        if ((s.capture_flag || s.capture_scene) && peek8(board, reg(board, 25) + 0x7009) <= 3)
            capture_object(board, s, reg(board, 18), true);
        return value;
    }
    if (pc == 0xEAE2D || pc == 0xEAE31 || pc == 0xEAE35) {
        // The scale of a far object: below 0.45 the game would shrink it
        // away; the last good ratios keep it at the floor instead.
        const int k = pc == 0xEAE2D ? 0 : pc == 0xEAE31 ? 1 : 2;
        const uint32_t a = reg(board, 28);
        // The word below R28 is read as a scale only when R28 lies in this range; elsewhere the
        // value passes unchanged.
        if (a < 0x99BE4 || a > 0x99CE3)
            return value;
        const float scale = peek_float(board, a - 4);
        if (scale >= 0.45f) {
            // One ratio is kept per component: scale 0.9 with value 1.8 stores 2.0, and a later
            // scale of 0.3 then returns 0.45 * 2.0 = 0.9. The set becomes valid at the third
            // component, so no floor is applied from a partly filled first set.
            s.ratio[k] = std::bit_cast<float>(value) / scale;
            if (k == 2)
                s.ratio_valid = true;
            return value;
        }
        if (!s.ratio_valid)
            return value;
        if (k == 2)
            ++s.floored_scales;
        return std::bit_cast<uint32_t>(0.45f * s.ratio[k]);
    }
    return zeroing_tail(s, pc, value);
}

uint32_t patch_read32(corvin& board, gameplay_state& s, uint32_t pc, uint32_t address, uint32_t value)
{
    if (s.patches_off)
        return value;
    if (pc == 0xC18AF && address == reg(board, 20) + 2) {
        switch (value) {
        case 0x23B68E:
        case 0x23B692:
        case 0x23B696:
            return value - 12;
        case 0x23C016:
        case 0x23C01A:
            // A model the wide view shows from the side: swapped, and the
            // object drawn next is replaced (the extra-objects hook).
            ++s.patched_reads;
            s.replacement_pending = true;
            return 0x23C01E;
        default:
            return value;
        }
    }
    if (pc == 0xC18AA && address == reg(board, 20) + 6) {
        switch (value) {
        case 0x451A8:
            return 0x44F9F;
        case 0x45224:
            return 0x450DA;
        case 0x452A0:
            return 0x451A7;
        case 0x5360F:
        case 0x53698:
            return 0x536AD;
        default:
            return value;
        }
    }
    return value;
}

uint16_t patch_read16(corvin& board, gameplay_state& s, uint32_t pc, uint32_t address, uint16_t value)
{
    if ((pc == 0xDB1DD || pc == 0xDB46D) && address == reg(board, 4)) {
        // Records R11 under the start of the table entry being read, which live_object looks up
        // later. The word read lies 26 bytes into a 28-byte entry: 0xDF3A4 - 26 = 0xDF38A is entry
        // 0, and index 37 is the last. This comes before the patches_off test, so keys are
        // gathered either way.
        if (address >= 0xDF3A4 && (address - 0xDF3A4) % 28 == 0 && (address - 0xDF3A4) / 28 <= 37)
            s.slot_keys[address - 26] = reg(board, 11);
        return value;
    }
    if (pc == 0xDB85B && address == reg(board, 4)) {
        if (address >= 0xDF7C2 && (address - 0xDF7C2) % 20 == 0 && (address - 0xDF7C2) / 20 <= 4)
            s.slot_keys[address - 16] = reg(board, 11);
        return value;
    }
    if (pc == 0xDBE87 && address == reg(board, 4)) {
        // Starts a new list: what the previous one left is dropped, and R20 is kept as the base
        // from which place_listed reads the live objects.
        s.capture_flag = false;
        s.capture_base = reg(board, 20);
        s.object_lists.clear();
        s.default_list.clear();
        return value;
    }
    if (pc == 0xDBEE0 && address == reg(board, 25) + 0x77C4) {
        s.capture_flag = (value & reg(board, 0) & 0xFFFF) != 0;
        return value;
    }
    if (s.patches_off)
        return value;
    if (pc == 0xDC336 && address == reg(board, 20) + 0x3A) {
        // The high byte is dropped as well, so 0x127F becomes 0x7F and counts as patched; a low
        // byte other than 0x7F gives 0xFF.
        const uint16_t result = (value & 0xFF) == 0x7F ? 0x7F : 0xFF;
        if (result != value)
            ++s.patched_reads;
        return result;
    }
    if (pc == 0xDC341 && address == reg(board, 25) + 0x7009 && value == 2)
        return 0;
    if (pc == 0xDCE68 && address == reg(board, 20) + 0x44) {
        if (peek8(board, reg(board, 20) + 0x3A) == 0xFF && peek8(board, reg(board, 25) + 0x7009) != 2)
            return value;
        return 0xFFFF;
    }
    return value;
}

std::vector<uint32_t> coarse_grid_polygons(corvin& board, game::fault_log& faults)
{
    // The program as loaded: the board's padding past it is not the game's.
    const std::span<const uint8_t> rom(board.roms.maincpu.data(), game::loaded_program_size(board));
    std::vector<uint32_t> polygons;
    bool fits = true;
    for (int i = 0; i < coarse_cells && fits; ++i) {
        for (int j = 0; j < coarse_cells && fits; ++j) {
            const uint32_t entry = coarse_grid + 2 * uint32_t(coarse_cells * i + j);
            // The offset counts from the entry itself, not from the grid's start: cell (1, 1) is
            // entry 17, at 0xB40AE + 34 = 0xB40D0, and its record lies that entry's word further
            // on.
            const uint32_t record = entry + rom16(rom, entry, fits);
            const uint32_t kind = rom16(rom, record, fits);
            if (kind == 0)
                polygons.push_back(rom32(rom, record + 6, fits) & 0x7FFFFF);
            else if (kind == 3)
                polygons.push_back(rom32(rom, record + 8, fits) & 0x7FFFFF);
        }
    }
    // A list cut short is thrown away whole, so no tile is hidden on the strength of a partial
    // table.
    if (!fits) {
        constexpr const char* kind = "NBX: the coarse ground grid runs past the program's end";
        faults.note(game::data_fault(kind, kind), "its tiles stay drawn");
        return {};
    }
    std::sort(polygons.begin(), polygons.end());
    return polygons;
}

game::object_effects effects_for_object(corvin& board, gameplay_state& s, game::fault_log& faults,
                                        uint32_t polygon_index)
{
    game::object_effects effects;
    if (s.patches_off)
        return effects;
    if (!s.hidden_polygons_built) {
        s.hidden_polygons = coarse_grid_polygons(board, faults);
        // Set even when the list came back empty, so a table that does not fit is walked and
        // logged once, not for each object.
        s.hidden_polygons_built = true;
    }
    // The coarse tiles are drawn by the extra-objects hook as their four
    // fine cells, which the widened view needs.
    if (std::binary_search(s.hidden_polygons.begin(), s.hidden_polygons.end(), polygon_index & 0x7FFFFF)) {
        effects.flags[0] = 1;
        ++s.hidden_objects;
    }
    return effects;
}

}  // namespace game::nbx
