/*
 * Works out, object by object, whether a polygon group is shown, how its vertices are turned and
 * shifted, and which colours it takes. `configure_video` installs the callbacks; `begin_list` has
 * to run before a list's objects, since it resets the draw counts and folds in earlier skin
 * samples. `fighter_effects` then combines a colour source, an adjustment and a torso capture from
 * the shared state into closures that the board calls later. Those closures hold shared owners of
 * histograms and skin tones, which `forget_looks` and `keep_outgoing_looks` drop or copy under
 * `colour_lock`.
 */
#include "game/brawlka/video/video_config.h"

#include "core/board/corvin.h"
#include "game/brawlka/state/gameplay_state.h"
#include "game/brawlka/video/builder_calls.h"
#include "game/brawlka/video/fighter_dump.h"
#include "game/brawlka/video/head_fit.h"
#include "game/brawlka/video/recolour.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace game::bk {

namespace {

// The one record `source_of` may give a material, and then just when it is a made one and
// `remake_cast` is set.
constexpr uint32_t quessa_record = 0xFD369B;
constexpr int64_t outgoing_lead = 8;  // frames before its expiry an outgoing record stops being first choice

// Where an object's colours come from (see `fighter_effects`).
struct colour_source {
    // Negative means no outfit, because 0 is a usable fraction. With `skin_key` 0 and `material`
    // -1 as well, a default object asks for no recolouring.
    float outfit = -1.0f;
    int32_t theme = 0;
    std::shared_ptr<outfit_histogram> histogram;
    uint32_t skin_key = 0;
    std::shared_ptr<skin_tone> reference;
    uint8_t own_counter = 0;
    int32_t material = -1;
};

bool holds(const outgoing_record& r, uint32_t h) { return r.models.count(h) != 0; }

// BK_OUTFIT can replace or remove an outfit the record already has, but cannot give one to a
// record without: the override needs a fraction of at least 0. Text that is not a number becomes 0
// through `atof`, which still counts as an outfit.
void from_outgoing(gameplay_state& s, int p, const outfit_switches& sw, colour_source& c)
{
    const outgoing_record& r = s.outgoing[std::size_t(p)];
    const outgoing_look& looks = s.outgoing_looks[std::size_t(p)];
    float fraction = r.outfit_fraction;
    if (sw.outfit) {
        if (*sw.outfit == "off")
            fraction = -1.0f;
        else if (!sw.outfit->empty() && fraction >= 0.0f)
            fraction = float(std::atof(sw.outfit->c_str()));
    }
    if (fraction >= 0.0f) {
        c.outfit = fraction;
        c.theme = sw.theme.value_or(r.outfit_theme);
        c.histogram = looks.histogram;
    }
    // `own_counter` 1 later stops `fighter_effects` from making an entry in the live `skin_tones`
    // map for a fighter that is on its way out.
    if (sw.skin_match && looks.skin_present) {
        c.skin_key = r.record;
        c.reference = looks.skin;
        c.own_counter = 1;
    }
}

// An outgoing record comes first until 8 frames before its expiry, then the live fighter, then the
// outgoing record again as a fallback. With expiry 100, frame 91 still prefers the outgoing look
// (92 > 91); from frame 92 the live fighter is tried first, and the outgoing one can still match
// up to and including frame 100.
colour_source source_of(gameplay_state& s, uint32_t h, const outfit_switches& sw)
{
    colour_source c;
    if (!s.active || s.logo_seen)
        return c;
    const int64_t frame = int64_t(s.board.frame_count);
    for (int p = 0; p < 2; ++p) {
        const outgoing_record& r = s.outgoing[std::size_t(p)];
        if (r.record != 0 && r.expiry - outgoing_lead > frame && holds(r, h)) {
            from_outgoing(s, p, sw, c);
            return c;
        }
    }
    if (!s.outfit_fraction.empty()) {
        const int p = owner_of_polygon(s, h);
        const uint32_t r = p < 0 ? 0 : s.model_maps[std::size_t(p)].record;
        if (r != 0) {
            const bool made = s.made_names.count(r) != 0;
            if (made && sw.skin_match)
                c.skin_key = r;
            {
                // The shared owner taken here keeps the tone alive even if `forget_looks` erases
                // its map entry while a closure is still using it.
                std::lock_guard lock(s.colour_lock);
                if (auto it = s.skin_tones.find(r); it != s.skin_tones.end())
                    c.reference = it->second;
            }
            if (r == quessa_record && s.remake_cast && made)
                c.material = material_of(s);
            // A material rules out an outfit. As with outgoing records, BK_OUTFIT replaces a
            // fraction the record has and never adds one.
            if (c.material < 0 && made && !(sw.outfit && *sw.outfit == "off") && s.outfit_fraction.count(r)) {
                c.outfit = sw.outfit && !sw.outfit->empty() ? float(std::atof(sw.outfit->c_str())) : s.outfit_fraction[r];
                const auto theme = s.outfit_theme.find(r);
                c.theme = sw.theme.value_or(theme == s.outfit_theme.end() ? 0 : theme->second);
                // Created on first use, so the closure gets an owner and has no need to insert
                // into the map itself.
                std::shared_ptr<outfit_histogram>& hist = s.outfit_histograms[r];
                if (!hist)
                    hist = std::make_shared<outfit_histogram>();
                c.histogram = hist;
            }
            // A reference or a material alone does not end the search; the outgoing records below
            // may still supply an outfit or a skin key.
            if (c.skin_key != 0 || c.outfit >= 0.0f)
                return c;
        }
    }
    for (int p = 0; p < 2; ++p) {
        const outgoing_record& r = s.outgoing[std::size_t(p)];
        if (r.expiry >= frame && holds(r, h)) {
            from_outgoing(s, p, sw, c);
            return c;
        }
    }
    return c;
}

// No square root is needed, because the result is just compared with another squared distance.
float squared_distance(const vec3& a, const vec3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

// Of the two flag bits, 0x01000000 excludes a polygon unless 0x80000000 is set too: flags
// 0x01000000 give nothing, 0x81000000 give the colour.
std::optional<uint32_t> wireframe_colour_for(uint32_t polygon_word, uint32_t flags, uint32_t colour)
{
    if ((polygon_word & polygon_word_mask) < fighter_polygon_floor)
        return std::nullopt;
    if ((flags & 0x01000000u) && !(flags & 0x80000000u))
        return std::nullopt;
    return colour;
}

void configure_video(corvin&, const std::shared_ptr<gameplay_state>& state, game::gameplay_callbacks& g)
{
    // Read once, when the hooks are installed. The text is hexadecimal and its top byte is forced
    // to FF, so "FF00" becomes 0xFF00FF00.
    if (const char* w = std::getenv("BK_WIREFRAME")) {
        const uint32_t colour = uint32_t(std::strtoul(w, nullptr, 16)) | 0xFF000000u;
        g.wireframe_colour = [colour](uint32_t polygon, uint32_t flags) {
            return wireframe_colour_for(polygon, flags, colour);
        };
    }
    gameplay_state* s = state.get();
    // The raw pointer is valid because the same closure holds `owner`.
    g.list_begin = [s, owner = state] { begin_list(*s); };
    g.object_effects_for = [owner = state](uint32_t, uint32_t texture, uint32_t polygon, uint32_t size,
                                           const float* data) {
        return fighter_effects(owner, texture, polygon, size, data);
    };
}

// The counts must restart at 0 for each list, or `fighter_effects` could not tell an object's
// second draw from its first.
void begin_list(gameplay_state& s)
{
    s.draw_counts.clear();
    fold_skin_samples(s);
    fit_heads(s);
}

const outfit_switches& process_outfit_switches()
{
    // A static local is initialised once, even with several threads calling, so later changes to
    // the environment are not seen.
    static const outfit_switches switches = [] {
        outfit_switches o;
        // A variable that is set but empty gives an engaged, empty string, which the readers treat
        // as no override.
        if (const char* v = std::getenv("BK_OUTFIT"))
            o.outfit = v;
        if (const char* v = std::getenv("BK_OUTFIT_THEME"))
            o.theme = std::atoi(v);
        const char* skin = std::getenv("BK_SKIN_MATCH");
        o.skin_match = !(skin && std::strcmp(skin, "off") == 0);
        return o;
    }();
    return switches;
}

game::object_effects fighter_effects(const std::shared_ptr<gameplay_state>& state, uint32_t texture, uint32_t polygon,
                                     uint32_t size, const float* polygon_data)
{
    // Unlike the outfit switches, these two are read again for each object.
    const hiding_switches hiding{std::getenv("BK_FIGHTERS_ONLY") != nullptr, std::getenv("BK_STAGE_ONLY") != nullptr};
    return fighter_effects(state, texture, polygon, size, polygon_data, hiding, process_outfit_switches());
}

game::object_effects fighter_effects(const std::shared_ptr<gameplay_state>& state, uint32_t texture, uint32_t polygon,
                                     uint32_t size, const float* polygon_data, const hiding_switches& hiding,
                                     const outfit_switches& outfit)
{
    gameplay_state& s = *state;
    corvin& board = s.board;
    const uint32_t h = polygon & polygon_word_mask;
    game::object_effects fx;
    const bool stage = h < fighter_polygon_floor;
    // With both switches set everything is hidden; the early return also skips the dump, the draw
    // counts and the torso capture.
    if ((hiding.fighters_only && (stage || hiding.stage_only)) || (!hiding.fighters_only && hiding.stage_only && !stage)) {
        fx.flags[0] = 1;
        return fx;
    }
    const polygon_memory memory = polygon_memory_of(board, polygon_data);
    if (fighter_dump* dump = process_fighter_dump())
        dump_fighter(*dump, board, texture, h | (memory.ram ? polygon_ram_flag : 0), size);

    object_timing_record timing;
    // The lookup is skipped when neither player has a running expiry.
    const bool timed = (s.model_maps[0].expiry != -1 || s.model_maps[1].expiry != -1) && timing_of(s, h, timing);

    const colour_source colours = source_of(s, h, outfit);

    // The adjustment: a polygon both fighters wear has player 2's values in
    // the previous map, used for the draw nearer player 2's torso (or, with
    // no pair of captures, for the second draw in the frame).
    object_adjustment adjustment;
    const view_matrix& view = board.view.matrix;
    if (auto now = s.current_adjustments.find(h); now != s.current_adjustments.end()) {
        adjustment = now->second;
        if (auto before = s.previous_adjustments.find(h); before != s.previous_adjustments.end()) {
            // Post-increment: the first draw reads 0 and the second 1, the value tested below. A
            // third draw reads 2 and keeps the current map's values.
            const int32_t n = s.draw_counts[h]++;
            const player_view& v0 = s.player_views[0];
            const player_view& v1 = s.player_views[1];
            const vec3 t = translation_of(view);
            const bool both = v0.captured && v1.captured;
            if ((both && squared_distance(t, v0.translation) > squared_distance(t, v1.translation)) || (!both && n == 1))
                adjustment = before->second;
        }
    }

    const uint32_t n0 = s.torso_polygon[0], n1 = s.torso_polygon[1];
    int capture = -1;
    // When both fighters wear the same torso polygon, its first draw is credited to player 0 and
    // later ones to player 1, going by `shared_torso_draws`. The capture comes after the distance
    // test above, so that test used the views stored before this draw.
    if (n0 != 0 && h == n0)
        capture = h == n1 && s.shared_torso_draws++ > 0 ? 1 : 0;
    else if (n0 != 0 && h == n1)
        capture = 1;
    else if (n0 == 0 && n1 != 0)
        capture = h == 0 ? 0 : h == n1 ? 1 : -1;
    if (capture >= 0)
        capture_player_camera(s, capture, memory, h, view);

    head_shift shift;
    if (adjustment.owner >= 0)
        shift = head_offset(s, adjustment.owner, adjustment.extra, memory, h, adjustment.cos, adjustment.sin, view);

    // Holds the whole object back until `class_six` frames have passed, the same span in which
    // `appearance_stage` returns -1 for its polygons.
    fx.flags[0] = timed && timing.frames_since_expiry < int64_t(timing.class_six) ? 1 : 0;
    fx.value = colours.material;
    const float sin = adjustment.sin, cos = adjustment.cos;
    if (sin != 0.0f || shift.apply) {
        // The turn is about the y axis and comes before the shift, so the offset itself is not
        // rotated. A `sin` of 0 counts as no turn, whatever `cos` is.
        fx.adjust_vertex = [sin, cos, shift](float& x, float& y, float& z) {
            if (sin != 0.0f) {
                // Computed before `x` is overwritten, since it needs the old value. With sin 1 and
                // cos 0, (1, 0, 0) becomes (0, 0, -1).
                const float turned_z = cos * z - sin * x;
                x = cos * x + sin * z;
                z = turned_z;
            }
            if (shift.apply) {
                x += shift.offset.x;
                y += shift.offset.y;
                z += shift.offset.z;
            }
        };
        // Vectors carry a direction, so they are turned but never shifted.
        if (sin != 0.0f)
            fx.adjust_vector = [sin, cos](float& x, float&, float& z) {
                const float turned_z = cos * z - sin * x;
                x = cos * x + sin * z;
                z = turned_z;
            };
    }
    if (timed)
        fx.polygon_value = [timing](int i) {
            return appearance_stage(timing.frames_since_expiry, timing.class_six, timing.class_offset, timing.polygons, i);
        };
    // A timed object needs the closure even without new colours, because the white and grey stages
    // are painted through it.
    if (timed || adjustment.tone >= 0.0f || colours.outfit >= 0.0f || colours.skin_key != 0 || colours.material >= 0) {
        recolour_closure c;
        c.frame = board.frame_count;
        c.tint_hue = adjustment.tone;
        c.tint_saturation = adjustment.tint2;
        c.brightness = adjustment.tint3;
        c.outfit_fraction = colours.outfit;
        c.outfit_theme = colours.theme;
        c.histogram = colours.histogram;
        c.skin_key = colours.skin_key;
        c.own_counter = colours.own_counter;
        c.state = state;
        c.reference = colours.reference;
        c.material = colours.material;
        // Whatever the closure may add to is made here, on the walk thread.
        if (c.skin_key != 0 && c.tint_saturation < 0.0f) {
            // One lock covers both the tone map and the list of pending batches. A tinted live
            // fighter gets the state's entry; an untinted one with a reference gets a batch for
            // samples instead.
            std::lock_guard lock(s.colour_lock);
            if (c.tint_hue >= 0.0f && !c.own_counter) {
                std::shared_ptr<skin_tone>& entry = s.skin_tones[c.skin_key];
                if (!entry)
                    entry = std::make_shared<skin_tone>();
                c.skin_entry = entry;
            } else if (c.tint_hue < 0.0f && c.reference) {
                c.samples = std::make_shared<pending_skin_samples>();
                // Closure and state share the batch, so samples added while drawing are there when
                // the next `begin_list` folds them in.
                s.pending_samples.push_back(c.samples);
            }
        }
        fx.recolour = [c = std::move(c)](uint32_t word, int value, int& r, int& g, int& b) {
            recolour_rgb555(c, word, value, r, g, b);
        };
    }
    return fx;
}

// With A 10, B 40 and 32 polygons, at t 14 polygon 0 is grey, 1 to 8 are white and the rest are
// not drawn. At t 44 polygon 0 has its own colours, 1 to 12 are white and the others grey.
int appearance_stage(int64_t t, uint32_t a, uint32_t b, uint32_t d, int i)
{
    const int64_t count = d;
    // The + 1 shows the first polygon on the base frame itself, and `min` caps the count. Each use
    // first checks that `at` has reached `base`, so the difference is never negative.
    auto shown = [count](int64_t at, int64_t base, int64_t div) { return std::min(count, (at - base) * count / div + 1); };
    const int64_t A = a, B = b;
    if (t < A || i >= shown(t, A, 16))
        return -1;
    if (t - 4 < A || i >= shown(t - 4, A, 16))
        return 2;
    if (t < B || i >= shown(t, B, 10))
        return 3;
    if (t - 4 < B || i >= shown(t - 4, B, 10))
        return 2;
    return 0;
}

// Closures already built keep the erased objects through their own shared owners; the next draw of
// the record starts with fresh ones.
void forget_looks(gameplay_state& s, uint32_t record)
{
    std::lock_guard lock(s.colour_lock);
    s.outfit_histograms.erase(record);
    s.skin_tones.erase(record);
}

// Deep copies, so the departing fighter's look no longer follows the record's live data. For the
// same record this must come before `forget_looks`, which would leave nothing to copy.
void keep_outgoing_looks(gameplay_state& s, int player, uint32_t record)
{
    std::lock_guard lock(s.colour_lock);
    outgoing_look& looks = s.outgoing_looks[std::size_t(player)];
    const auto hist = s.outfit_histograms.find(record);
    if (hist != s.outfit_histograms.end() && hist->second) {
        looks.histogram = std::make_shared<outfit_histogram>(*hist->second);
    } else {
        // No statistics yet: the copy is taken again in its first frame.
        looks.histogram = std::make_shared<outfit_histogram>();
        looks.histogram->frame = ~uint64_t(0);
    }
    const auto skin = s.skin_tones.find(record);
    // A tone without samples counts as absent, and `from_outgoing` then skips skin matching;
    // `looks.skin` still points to a default tone, not null.
    looks.skin_present = skin != s.skin_tones.end() && skin->second && skin->second->count != 0 ? 1 : 0;
    looks.skin = std::make_shared<skin_tone>(looks.skin_present ? *skin->second : skin_tone{});
}

}  // namespace game::bk
