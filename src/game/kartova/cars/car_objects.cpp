/*
 * Decides, for one object about to be drawn, whether it is hidden and how its colours, surface and
 * vertices change. car_object_effects starts from the general video effects, then handles rival
 * paint and trackside objects, and in scenes with cars passes the object to the branch for another
 * car, the player's arcade car or the player's extra car. The tag is the object's record address
 * and tells cars apart; the polygon tells models apart. Lists, boxes and colour tables are built
 * on first need and kept in the state passed in.
 */
#include "game/kartova/cars/car_objects.h"

#include "core/board/corvin.h"
#include "game/framework/polygon_rom.h"
#include "game/kartova/cars/livery.h"
#include "game/kartova/cars/video_effects.h"
#include "game/kartova/hooks/end_of_frame.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/scenery/draw_distance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

constexpr uint32_t livery_palette = 0x2EC980;
constexpr uint32_t seat_model_a = 0x2E0780;
constexpr uint32_t seat_model_b = 0x2E0790;
constexpr uint32_t shadow_block = 40;  // extra-car record: address of its shadow block
constexpr uint32_t body_model = 16;
constexpr uint32_t cockpit_model = 24;
constexpr uint32_t cockpit_list_length = 64;
constexpr float box_margin = 0.05f;

template <std::size_t N>
bool in(const std::array<uint32_t, N>& set, uint32_t v)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

void hide(game::object_effects& fx) { fx.flags[0] = 1; }

bool trackside_kind(uint32_t kind)
{
    return kind == kind_lifted || kind == kind_two_part || kind == kind_cows || kind == kind_tilted;
}

// True for a trackside record of one of the four kinds while the extended draw distance is on; the
// caller then hides the object.
bool redrawn_trackside(corvin& board, const gameplay_state& s, uint32_t tag, uint32_t size)
{
    if (!s.extended_draw_distance || size == 0)
        return false;
    const uint32_t start = trackside_records_start(board);
    // The lower bound is tested first because the unsigned difference would wrap for a smaller
    // tag, and the record is read only once the tag is known to lie in the span.
    return tag >= start && tag - start < trackside_span && trackside_kind(read32(board, tag + record_kind));
}

bool scene_with_cars(uint8_t scene) { return scene == scene_grid || scene == scene_race || (scene >= 21 && scene <= 30); }

void log_object(corvin& board, car_object_memory& m, uint32_t tag, uint32_t polygon, uint8_t scene)
{
    // Car numbers count from 0 and slots from 1, so slot 0 becomes -1 and means no car.
    const int n = car_slot_of_record(tag) - 1;
    if (!m.switches.log_objects || (scene != scene_grid && scene != scene_race) || n < 0)
        return;
    const uint32_t player = player_record(board);
    const int p = car_slot_of_record(player) - 1;
    const uint32_t view = read8(board, view_address) & 3;
    // The set makes each combination of model, player or other car, and view print once, not once
    // a frame.
    if (!m.logged.insert({polygon, p != n, view}).second)
        return;
    std::fprintf(stderr, "car objects: view %02x %s car %2u draws %06x\n", view, tag == player ? "player" : "other ",
                 unsigned(n), polygon);
}

// Collects the models named by lists 1 to 15 but absent from list 0, plus address 0. Duplicates
// may stay, since the result is only searched.
std::vector<uint32_t> cockpit_rule_models(corvin& board)
{
    const auto list = [&](uint32_t i) {
        std::vector<uint32_t> models;
        const uint32_t start = bus32(board, reflector_models_c + 4 * i);
        // An entry is 16 bytes and its first word is the model; a zero word or one with bit 23 set
        // ends the list, and the fixed limit stops a list that has no end mark.
        for (uint32_t k = 0; k < cockpit_list_length; ++k) {
            const uint32_t w = bus32(board, start + 16 * k);
            if (w == 0 || (w & 0x800000))
                break;
            models.push_back(w);
        }
        return models;
    };
    const std::vector<uint32_t> first = list(0);
    std::vector<uint32_t> models{0};
    for (uint32_t i = 1; i < 16; ++i) {
        for (uint32_t w : list(i)) {
            if (std::find(first.begin(), first.end(), w) == first.end())
                models.push_back(w);
        }
    }
    return models;
}

// The box of all vertices of a model's data, as far as the data lasts.
std::array<float, 6> model_box(const corvin& board, uint32_t model)
{
    // The box starts inside out, so the first vertex sets both bounds. A model too short for its
    // first two vertices keeps this empty box, which no eye position can be inside.
    std::array<float, 6> box{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    const uint64_t words = polygon_rom_words(board);
    const auto take = [&](uint64_t at) {
        for (int k = 0; k < 3; ++k) {
            const float v = polygon_rom_float(board, uint32_t(at + k));
            // With the box value as first argument, a NaN coordinate leaves the bound as it was.
            box[k] = std::min(box[k], v);
            box[3 + k] = std::max(box[3 + k], v);
        }
    };
    if (uint64_t(model) + 6 > words)
        return box;
    take(model);
    take(model + 3);
    // After two leading vertices come records of ten words: a header, three words skipped here, a
    // vertex at word 4 and another at word 7. Header bits 0-1 equal to 0 end the model, and equal
    // to 2 mean that the second vertex is not used. The 64-bit index cannot wrap near the end of
    // the address range.
    for (uint64_t x = uint64_t(model) + 6; x + 10 <= words; x += 10) {
        const uint32_t header = polygon_rom_word(board, uint32_t(x));
        if ((header & 3) == 0)
            break;
        take(x + 4);
        if ((header & 3) != 2)
            take(x + 7);
    }
    return box;
}

// The eye lies inside the model's box, in the model's own space.
bool eye_inside(corvin& board, car_object_memory& m, uint32_t model)
{
    auto found = m.boxes.find(model);
    if (found == m.boxes.end())
        found = m.boxes.emplace(model, model_box(board, model)).first;
    const std::array<float, 6>& box = found->second;
    const std::array<float, 12>& mx = board.view.matrix;
    // The squared length of the x axis image serves as the squared scale for all three axes, so
    // the test assumes a rotation with uniform scale. The negated comparison also turns away NaN.
    const float a0 = mx[0] * mx[0] + mx[1] * mx[1] + mx[2] * mx[2];
    if (!(a0 > 0.0f))
        return false;
    for (int k = 0; k < 3; ++k) {
        // The eye is the origin of view space, so its model position solves R e + t = 0. With
        // scale 2 and an x translation of -4, e = -(2 * -4) / 4 = 2, and 2 * 2 - 4 is indeed 0.
        const float e = -(mx[3 * k] * mx[9] + mx[3 * k + 1] * mx[10] + mx[3 * k + 2] * mx[11]) / a0;
        if (!(e >= box[k] - box_margin && e <= box[3 + k] + box_margin))
            return false;
    }
    return true;
}

void other_car(corvin& board, gameplay_state& s, game::object_effects& fx, uint32_t tag, uint32_t polygon)
{
    const int n = car_slot_of_record(tag) - 1;
    if (s.other_cars == 0 || n < 0)
        return;
    const uint32_t block = other_car_model_block(board, s, n);
    if (block == 0)
        return;
    if (polygon == car_shadow_polygon) {
        // car_shadow reads its block address at record + 40, so passing block - 44 makes it read
        // the word at block - 4. Without a valid shadow block the shadow is hidden.
        if (!car_shadow(board, block - 44, fx))
            hide(fx);
        return;
    }
    if (in(arcade_rival_parts, polygon))
        hide(fx);
    // The palette is read and all the tables built once, at the first car that gets here; later
    // palette changes do not reach them.
    if (s.livery_tables.empty()) {
        livery_table palette;
        for (uint32_t i = 0; i < palette_entries; ++i)
            palette[i] = read16(board, livery_palette + 2 * i);
        s.livery_tables.resize(livery_colours);
        for (int c = 0; c < livery_colours; ++c)
            livery_remap_table(s.livery_tables[std::size_t(c)], palette, c);
    }
    const int p = car_slot_of_record(player_record(board)) - 1;
    if (n == p)
        return;
    int colour;
    // Car 0 takes the colour of the player's number, because its own would be 0, which means no
    // change. Other cars use the low four bits: car 18 gets colour 2 and car 16 stays as it is.
    // With a player number of 16 or more, car 0 also stays unchanged.
    if (n == 0 && p >= 1 && p <= 15)
        colour = p;
    else if (n == 0 && p >= 16)
        return;
    else
        colour = n & 15;
    if (colour == 0)
        return;
    // The table is copied into the function, which therefore does not depend on the state's vector
    // when it is called.
    fx.remap_colour = [table = s.livery_tables[std::size_t(colour)]](uint16_t w) {
        return livery_colour_remap(table, w);
    };
}

// Gives the player's car one of the colours 1 to 7; 0 leaves it alone. The remap is set last, so
// when a check throws, fx still holds the effects it came with.
void arcade_player_car(corvin& board, rival_paint_mapping& mapping, game::object_effects& fx, uint32_t polygon)
{
    const uint8_t c = read8(board, livery_colour_address);
    if (c == 0)
        return;
    if (c > 7)
        fail("KV: invalid standalone livery color %u", unsigned(c));
    if (!mapping.livery_models)
        mapping.livery_models = read_livery_models(board);
    const std::vector<uint32_t>& models = *mapping.livery_models;
    if (std::find(models.begin(), models.end(), polygon) == models.end())
        return;
    // The entry's texture address is checked like every other read of
    // texture RAM: an entry outside it names no colour.
    const uint32_t entry = bus32(board, livery_table_address + livery_slot_size * c + livery_entry_field);
    const uint16_t colour = livery_colour_of_entry(board, entry);
    if (colour == no_colour)
        fail("KV: invalid standalone livery entry %08x for color %u", entry, unsigned(c));
    fx.remap_colour = [colour](uint16_t w) { return standalone_colour_remap(colour, w); };
}

void extra_player_car(corvin& board, gameplay_state& s, car_object_memory& m, game::object_effects& fx,
                      uint32_t polygon)
{
    const uint32_t r = extra_car_address(s.chosen_car, s.extra_car_record_size);
    // Only ever sets the flag, so the rules below add up and a later one cannot show what an
    // earlier one hid.
    const auto hide_if = [&](bool b) {
        if (b)
            hide(fx);
    };
    // An extra car whose record has no shadow block address hides the arcade car's parts in every
    // view.
    hide_if(read32(board, r + shadow_block) == 0 && in(arcade_car_parts, polygon));
    if (polygon == car_shadow_polygon && !fx.flags[0])
        car_shadow(board, r, fx);
    // The remaining rules apply only in view 1 and are chosen by the bits of the switch: 1 arcade
    // parts when there is no seat offset, 2 the body, 4 the record's cockpit model when there is
    // no seat offset, 8 the models from cockpit_rule_models. The seat models and the eye test need
    // only a nonzero switch.
    const int k = m.switches.cockpit_hide;
    if (k == 0 || (read8(board, view_address) & 3) != 1)
        return;
    float seat_x = 0.0f, seat_z = 0.0f;
    const bool seat = seat_offsets(board, s, seat_x, seat_z);
    if (seat)
        hide_if(polygon == model_at(board, seat_model_a) || polygon == model_at(board, seat_model_b));
    else
        hide_if((k & 1) && in(arcade_car_parts, polygon));
    const uint32_t body = model_at(board, r + body_model);
    hide_if((k & 2) && polygon == body);
    if (polygon == body && eye_inside(board, m, polygon)) {
        hide(fx);
        // The frame is remembered because the eye is tested only when the body is drawn, while the
        // arcade parts are separate objects.
        s.car_hidden_frame = board.frame_count;
    }
    // Parts drawn before the body in a frame rely on the mark of the frame before. A body hidden
    // in frame 100 hides them in frames 100 and 101, and they return in 102 unless the mark is
    // renewed. A mark of 0 means never hidden.
    hide_if(s.car_hidden_frame != 0 && board.frame_count - s.car_hidden_frame <= 1 && in(arcade_car_parts, polygon));
    hide_if((k & 4) && !seat && polygon == model_at(board, r + cockpit_model));
    if (k & 8) {
        if (!m.cockpit_models)
            m.cockpit_models = cockpit_rule_models(board);
        hide_if(std::find(m.cockpit_models->begin(), m.cockpit_models->end(), polygon) != m.cockpit_models->end());
    }
}

}  // namespace

const car_object_switches& car_object_switches_from_environment()
{
    // The environment is read at the first call only; later changes to it have no effect. A
    // KV_COCKPIT_HIDE that is not a number reads as 0, which turns the view 1 rules off.
    static const car_object_switches switches = [] {
        car_object_switches s;
        s.log_objects = std::getenv("KV_LOG_CAR_OBJECTS") != nullptr;
        if (const char* k = std::getenv("KV_COCKPIT_HIDE"))
            s.cockpit_hide = std::atoi(k);
        return s;
    }();
    return switches;
}

game::object_effects car_object_effects(corvin& board, gameplay_state& s, rival_paint_mapping& mapping,
                                        car_object_memory& m, fault_log& log, uint32_t tag, uint32_t polygon,
                                        uint32_t size, const float* data)
{
    game::object_effects fx = video_effects(board, tag, polygon, data);
    // The mapping holds for one record and model pair, so both must match; tag 0 is excluded so
    // that an object without a record never takes the paint. The surface effect already chosen is
    // handed on to the new one.
    if (s.rival_paint && tag != 0 && mapping.tag == tag && mapping.polygon == polygon && mapping.faces)
        fx.surface = rival_paint_surface(board, mapping.faces, std::move(fx.surface));
    // This comes before the scene test, so it holds in every scene.
    if (redrawn_trackside(board, s, tag, size)) {
        hide(fx);
        return fx;
    }
    const uint8_t scene = board.scene_byte();
    if (!scene_with_cars(scene))
        return fx;
    log_object(board, m, tag, polygon, scene);
    if (!s.standalone_colour || !standalone(board))
        return fx;
    const uint32_t player = player_record(board);
    if (tag != player) {
        other_car(board, s, fx, tag, polygon);
        return fx;
    }
    if (s.chosen_car < 1) {
        // A data fault costs only the repaint: it is caught here, logged, and the object is still
        // drawn with its earlier effects.
        try {
            arcade_player_car(board, mapping, fx, polygon);
        } catch (const data_fault& fault) {
            log.note(fault, "the car keeps the arcade colour");
        }
        return fx;
    }
    extra_player_car(board, s, m, fx, polygon);
    return fx;
}

// Returns false and leaves fx alone when the record has no shadow block or the block lacks its
// tag. The ten floats are read now and copied into the function, so no board memory is read per
// vertex.
bool car_shadow(corvin& board, uint32_t record, game::object_effects& fx)
{
    const uint32_t block = read32(board, record + shadow_block);
    if (block == 0 || read32(board, block + 96) != shadow_tag)
        return false;
    std::array<float, 10> s;
    for (uint32_t i = 0; i < 10; ++i)
        s[i] = read_float(board, block + 100 + 4 * i);
    fx.adjust_vertex = [s](float& shade, float& unused, float& y) { car_shadow_shade(s, shade, unused, y); };
    return true;
}

void car_shadow_shade(const std::array<float, 10>& s, float& shade, float& /*unused*/, float& y)
{
    // Maps y from -2 to 2.3 onto 0 to 1. It must be taken before y is overwritten on the next
    // line.
    const float t = (2.0f + y) / 4.3f;
    y = s[0] + (s[1] - s[0]) * std::clamp(t, 0.0f, 1.0f) - 0.1f;
    if (shade == 0.0f)
        return;
    // The eight samples s[2] to s[9] sit at the middles of eight equal steps of t. For t = 0.5, f
    // is 3.5 and g is 3, so the shade lies halfway between s[5] and s[6]; beyond the end samples
    // it stays constant.
    const float f = 8.0f * t - 0.5f;
    float v;
    if (f < 0.0f) {
        v = s[2];
    } else if (f > 7.0f) {
        v = s[9];
    } else {
        // At f = 7 exactly, g would be 7 and s[10] would be read; held at 6, the formula gives
        // s[9].
        const int g = std::min(int(f), 6);
        v = s[std::size_t(g + 2)] + (s[std::size_t(g + 3)] - s[std::size_t(g + 2)]) * (f - float(g));
    }
    // Only the magnitude comes from the samples; the vertex keeps the sign of its shade.
    shade = std::copysign(std::fabs(v), shade);
}

// Replaces the low ten bits through the table and keeps the upper six: with table[2] = 5, 0x0402
// becomes 0x0405. The value 0xFFFF passes unchanged.
uint16_t livery_colour_remap(const livery_table& table, uint16_t w)
{
    return w == 0xFFFF ? w : uint16_t((w & 0xFC00) | table[w & 0x3FF]);
}

// Only colours 2, 238 and 246 are replaced. The colour must fit in ten bits, or it would disturb
// the upper six that are kept.
uint16_t standalone_colour_remap(uint16_t colour, uint16_t w)
{
    const uint16_t c = w & 0x3FF;
    return c == 2 || c == 238 || c == 246 ? uint16_t((w & 0xFC00) | colour) : w;
}

}  // namespace game::kv
