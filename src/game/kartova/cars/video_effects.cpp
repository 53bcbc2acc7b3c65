/*
 * Decides how each polygon of an object takes part in ray-traced shadows, lamps and reflections.
 * The costly part, comparing the model with number lists and with tables in the game's program, is
 * done once per object and stored in a surface_rules record. The surface function shares that
 * record and applies it polygon by polygon, combining it with the polygon's colour, normal, header
 * and index. Car tables are consulted only for car records and only while reflections are on.
 */
#include "game/kartova/cars/video_effects.h"

#include "core/board/corvin.h"
#include "game/framework/polygon_rom.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>

namespace game::kv {

namespace {

// The ray tracer's switches as this frame's objects see them.
struct rt_switches {
    bool shadows = false;
    bool reflections = false;
};
rt_switches rt_switches_of(const corvin& board) { return {board.rt_shadows, board.rt_reflections}; }

// a + d k for k = 0 to last.
bool in_run(uint32_t model, uint32_t a, uint32_t d, uint32_t last)
{
    // The first test keeps the unsigned subtraction from wrapping. With a = 1572868 and d = 1421,
    // model 1574289 is k = 1, while 1574290 leaves a remainder and is refused. `last` is
    // inclusive.
    return model >= a && (model - a) % d == 0 && (model - a) / d <= last;
}

bool one_of(uint32_t v, std::initializer_list<uint32_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

bool traced_100_model(uint32_t m) { return in_run(m, 1572868, 1421, 31) || in_run(m, 1618340, 1331, 127); }
bool full_lamp_model(uint32_t m) { return in_run(m, 2365028, 2401, 15); }
bool dim_lamp_model(uint32_t m)
{
    return one_of(m, {0x280019, 0x280402, 0x28DBBE, 0x28E097}) || in_run(m, 2623967, 2001, 26);
}
bool swapped_colour_model(uint32_t m) { return one_of(m, {0x8168, 0x101C0, 0x16210, 0x1C2F6}); }
bool shadow_bit_model(uint32_t m) { return one_of(m, {0x12A822, 0x12A927}); }
bool lamp_model(uint32_t m) { return one_of(m, {0xA41D3, 0xA4A12, 0xA7BE5, 0xA9B08}); }
bool glass_colour(uint32_t c)
{
    return one_of(c, {573, 579, 590, 591, 652, 653, 654, 655, 688, 690, 691, 836, 865, 866});
}

constexpr uint32_t model_no_shadow_flag = 0x100EDE;
constexpr uint32_t car_shadow_model = 0x106EC4;
constexpr uint32_t texture_base = 0x40000;
constexpr uint32_t last_texture_offset = 0xBFFFF;

bool faces_down(const std::array<float, 3>& n)
{
    return n[1] < 0.0f && n[1] * n[1] >= 0.64f * (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// The caller must have checked that t lies in the texture range, as the index is not checked here.
uint16_t texture_colour(const corvin& board, uint32_t t) { return board.texture_ram[t - texture_base] & 0x3FF; }

// The livery flags of the reference model's polygons: 1 where a polygon is
// painted in a livery colour.
std::vector<uint8_t> reference_flags(corvin& board, uint32_t model, uint32_t texture)
{
    // Steps through the ten-word records after the two starting corners, so entry i belongs to
    // polygon i. Bad data ends the list early instead of failing, and polygons past its end count
    // as unpainted.
    std::vector<uint8_t> flags;
    if (texture > 0xFFFFF)
        return flags;
    const uint64_t words = polygon_rom_words(board);
    for (uint64_t x = uint64_t(model) + 6; x + 10 <= words; x += 10) {
        const uint32_t header = polygon_rom_word(board, uint32_t(x));
        if ((header & 3) == 0)
            break;
        if (header & 0x1000)
            ++texture;
        // An address below texture_base wraps round and is caught by the same test.
        if (texture - texture_base > last_texture_offset)
            break;
        flags.push_back(one_of(texture_colour(board, texture), {2, 19, 31, 394}) ? 1 : 0);
    }
    return flags;
}

// The livery table's search: the first slot and field whose model is the
// object's.
void search_livery(corvin& board, uint32_t tag, surface_rules& r)
{
    for (uint32_t s = 0; s < 8; ++s) {
        for (uint32_t f = 0; f <= livery_entry_field; f += 4) {
            const uint32_t slot = livery_table_address + livery_slot_size * s;
            if (r.model != model_at(board, slot + f))
                continue;
            // Only a match in the field at offset 8 of the player's own car asks for the fixed
            // mirror normal.
            r.fixed_mirror_normal = f == 8 && tag == player_record(board);
            r.livery_colour = livery_colour_of_entry(board, bus32(board, slot + livery_entry_field));
            r.livery_matched = 1;
            // The reference is the model in slot 0 at the same field, whichever slot matched. Its
            // painted polygons are then applied by position, so they hold for other slots whatever
            // their colours.
            const uint32_t pointer = bus32(board, livery_table_address + f);
            const uint32_t reference = model_of_pointer(board, pointer);
            // Sixteen words are the two starting corners and one record. On failure the match
            // stands with an empty flag list, so this search marks no polygon as a mirror.
            if (reference == 0xFFFFFFFF || uint64_t(reference) + 16 > polygon_rom_words(board)) {
                std::fprintf(stderr, "KV: invalid reference livery model at table field %d\n", int(f));
                return;
            }
            r.reference_flags = reference_flags(board, reference, bus32(board, pointer + 4));
            return;
        }
    }
}

bool listed_in_reflector_table(corvin& board, uint32_t model)
{
    for (uint32_t k = 0; k < 15; ++k) {
        const uint32_t slot = reflector_table + livery_slot_size * k;
        // The field at offset 8 is not compared.
        for (uint32_t f : {0u, 4u, 12u, 16u}) {
            if (model == model_at(board, slot + f))
                return true;
        }
    }
    return false;
}

bool further_reflector(corvin& board, uint32_t model)
{
    if (model == model_at(board, reflector_model_a))
        return true;
    for (uint32_t k = 0; k < 16; ++k) {
        if (model == model_at(board, reflector_models_c + 4 * k))
            return true;
    }
    for (uint32_t k = 0; k < 3; ++k) {
        if (model == model_at(board, reflector_models_d + 4 * k))
            return true;
    }
    return false;
}

// Models under the 100 rule are traced only for polygons 0 to 99.
void traced_rule(const surface_rules& r, int i, game::surface_effects& e) { e.traced = !r.traced_100 || i < 100; }

void shadow_bit_rule(const surface_rules& r, bool s, uint32_t header, game::surface_effects& e)
{
    // Header bit 13 hides the polygon only while collecting with shadows on, and only for the
    // shadow-bit models. Otherwise the flag is reset to 0.
    e.hidden = s && shadow_bit_model(r.model) ? (header >> 13) & 1 : 0;
}

}  // namespace

// The upper bound leaves room for the two four-byte words of a descriptor below 0x300000.
bool valid_model_pointer(uint32_t pointer) { return pointer >= 0x200000 && pointer <= 0x2FFFF8; }

uint32_t model_of_pointer(corvin& board, uint32_t pointer)
{
    // An unusable pointer gives 0xFFFFFFFF, which callers can compare with a model number without
    // a separate check.
    return valid_model_pointer(pointer) ? bus32(board, pointer) : 0xFFFFFFFF;
}

uint32_t model_at(corvin& board, uint32_t address) { return model_of_pointer(board, bus32(board, address)); }

uint16_t livery_colour_of_entry(corvin& board, uint32_t pointer)
{
    if (!valid_model_pointer(pointer))
        return no_colour;
    const uint32_t l = bus32(board, pointer + 4);
    // The limit is one below the last texture offset because the entry after l is the one read.
    if (l - texture_base > 0xBFFFE)
        return no_colour;
    return texture_colour(board, l + 1);
}

// Fills the record from general to specific. Objects that are not cars leave with the tag and
// model rules alone, and cars without reflections add just the lamp rules. The table searches come
// last because they need a program image long enough to hold the tables.
surface_rules video_surface_rules(corvin& board, uint32_t tag, uint32_t model)
{
    const rt_switches rt = rt_switches_of(board);
    surface_rules r;
    r.shadows_on = rt.shadows;
    r.reflections_on = rt.reflections;
    r.untagged = tag < 0x400000 || tag > 0x40FFFF;
    r.model = model;
    r.swap_colours = r.untagged && swapped_colour_model(model);
    r.traced_100 = traced_100_model(model);
    if (!is_car_record(tag))
        return r;
    r.full_lamps = full_lamp_model(model);
    r.dim_lamps = dim_lamp_model(model);
    r.car = 1;
    if (!rt.reflections || board.roms.maincpu.size() <= reflector_tables_end)
        return r;
    search_livery(board, tag, r);
    const bool player = tag == player_record(board);
    r.colour_244_mirror = player && model == model_at(board, reflector_model_b);
    if (r.colour_244_mirror)
        r.fixed_mirror_normal = 1;
    // Must follow the livery search and the colour 244 test, as it combines their results.
    r.extra_reflector = r.livery_matched || r.colour_244_mirror || further_reflector(board, model);
    r.listed_reflector = listed_in_reflector_table(board, model);
    const uint8_t colour = read8(board, livery_colour_address);
    // For the player's car a colour byte of 1 to 7 overrides the livery colour found by the
    // search, using the entry of that slot.
    if (r.extra_reflector && player && colour >= 1 && colour <= 7)
        r.livery_colour =
            livery_colour_of_entry(board, bus32(board, livery_table_address + livery_slot_size * colour + livery_entry_field));
    return r;
}

game::object_effects video_effects(corvin& board, uint32_t tag, uint32_t model, const float* data)
{
    // Data from anywhere but the start of the polygon ROM gets polygon_ram_model added to its
    // number before the rules compare it.
    if (static_cast<const void*>(data) != static_cast<const void*>(board.roms.polygons.data()))
        model |= polygon_ram_model;
    game::object_effects fx;
    // One model has this flag cleared regardless of the switches, the car shadow model only while
    // ray-traced shadows are on.
    fx.flags[1] = model == model_no_shadow_flag || (board.rt_shadows && model == car_shadow_model) ? 0 : 1;
    // Held by shared pointer, so the rules live as long as any copy of the surface function.
    auto rules = std::make_shared<const surface_rules>(video_surface_rules(board, tag, model));
    fx.surface = [rules](int polygon, uint32_t header, const std::array<float, 3>& normal, bool collecting,
                         game::surface_effects& e) {
        livery_surface_effect(*rules, polygon, header, normal, collecting, e);
    };
    return fx;
}

// The order matters: colour swap and lamps, then glass, then the shadow bit, and reflections last
// because that part can return early.
void livery_surface_effect(const surface_rules& r, int i, uint32_t h, const std::array<float, 3>& n, bool collecting,
                           game::surface_effects& e)
{
    // Taken before the swap below, so the glass and mirror tests still see the original colour.
    const uint16_t colour = e.colour & 0x3FF;
    const bool s = collecting && r.shadows_on;
    bool glass_step = r.untagged;
    if (!s) {
        e.lamp_grouped = 0;
        e.lamp_intensity = 0.0f;
    } else {
        if (r.swap_colours && n[1] < 0.0f) {
            if (colour == 539)
                e.colour = uint16_t((e.colour & 0xFC00) | 541);
            else if (colour == 542)
                e.colour = uint16_t((e.colour & 0xFC00) | 540);
        }
        if (!r.reflections_on) {
            e.lamp_grouped = 0;
            e.lamp_intensity = 0.0f;
        } else if ((r.full_lamps || r.dim_lamps) && (h & 3) == 2) {
            e.lamp_grouped = 1;
            // A model in both lamp groups counts as dim.
            e.lamp_intensity = r.dim_lamps ? 0.125f : 1.0f;
        } else {
            e.lamp_grouped = 0;
            e.lamp_intensity = 0.0f;
            if (r.untagged && colour == 867) {
                e.lamp_intensity = lamp_model(r.model) ? 1.0f : 0.0f;
                glass_step = false;  // a lamp of the scenery is no glass
            }
        }
    }
    // Glass facing the negative y side casts no shadow, and is traced only when reflections are
    // on.
    if (glass_step && glass_colour(colour) && faces_down(n)) {
        e.no_cast = 1;
        e.depth_bias = 0.05f;
        if (r.reflections_on)
            traced_rule(r, i, e);
        else
            e.traced = 0;
    } else {
        e.no_cast = 0;
        traced_rule(r, i, e);
    }
    shadow_bit_rule(r, s, h, e);
    if (!r.reflections_on)
        return;

    // This kind takes precedence: returning here keeps the car rules from replacing it with kind
    // 2.
    if (reflective_face(r.model, colour, n)) {
        e.reflect_kind = 1;
        return;
    }
    if (r.car && (r.extra_reflector || r.listed_reflector)) {
        bool mirror;
        // A livery match goes by polygon index alone and ignores the colour; other reflectors are
        // judged by colour.
        if (r.livery_matched)
            mirror = std::size_t(i) < r.reference_flags.size() && i >= 0 && r.reference_flags[std::size_t(i)] == 1;
        else
            mirror = livery_mirror_colour(colour, r.livery_colour, r.listed_reflector) ||
                     (colour == 244 && r.colour_244_mirror);
        if (mirror)
            e.reflect_kind = 2;
    }
    // Levels slightly tilted mirrors: a normal of (0, -0.98, -0.2) becomes (0, -1, 0), while (0,
    // -0.9, -0.44) is too steep and stays.
    if (e.reflect_kind == 2 && r.fixed_mirror_normal && n[1] < -0.95f && n[2] < -0.15f) {
        e.mirror = {0.0f, -1.0f, 0.0f};
        e.has_mirror = 1;
    }
}

bool reflective_face(uint32_t model, uint16_t colour, const std::array<float, 3>& normal)
{
    if (model > 0x7FFFF)
        return false;
    return one_of(colour, {601, 602, 603, 629, 631, 632, 699, 700, 701, 702, 789, 790, 791}) && faces_down(normal);
}

// Four colours mirror for any caller, the livery colour when there is one, and the longer list
// only for listed models. Colour 19, for instance, needs `listed` or a livery of 19.
bool livery_mirror_colour(uint16_t colour, uint16_t livery, bool listed)
{
    if (one_of(colour, {2, 31, 238, 246}))
        return true;
    if (livery != no_colour && livery == colour)
        return true;
    if (!listed)
        return false;
    return one_of(colour, {7, 8, 19, 260, 496}) || (colour >= 262 && colour <= 271);
}

}  // namespace game::kv
