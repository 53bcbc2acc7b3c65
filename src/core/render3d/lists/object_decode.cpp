#include "core/board/corvin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

// Object decode. An object in the polygons ROM (or in polygon RAM) is two
// vertices and then 10-word polygon records; each record brings one or two
// new vertices and, through its link code, draws the quad of the two kept
// points and the new ones. Every vertex goes through the object matrix into
// view space; every polygon is back-face tested, lit, coloured through the
// palette and the colour ramps, given a sort depth, and clipped into the
// frame's quads. The game's object hooks and picture tables act here.

using namespace render3d;

namespace {

// Polygon addresses: bit 23 chooses polygon RAM, the rest is a word index.
constexpr uint32_t polygon_ram_bit = 1u << 23;
constexpr uint32_t polygon_index_bits = 0x7FFFFF;
// A request is valid within these bounds.
constexpr uint32_t lowest_texture = 0x3FFFF;
constexpr uint32_t highest_texture = 0xFFFFF;
constexpr uint32_t largest_size = 0xFFFFFF;
// Texture RAM's list addresses.
constexpr uint32_t texture_base = 0x40000;
constexpr uint32_t texture_end = 0x100000;

constexpr uint32_t vertex_words = 6;   // the first two vertices
constexpr uint32_t record_words = 10;  // one polygon record

// Polygon header bits.
constexpr uint32_t type_bits = 0x3;
constexpr uint32_t type_triangle = 2;
constexpr int link_shift = 8;
constexpr int depth_mode_shift = 10;
constexpr uint32_t texture_advance = 1u << 12;
constexpr uint32_t shadow_header = 1u << 13;
constexpr uint32_t double_sided = 1u << 14;
constexpr int light_low_shift = 17;  // four bits
constexpr int light_high_shift = 22;  // light index bit 7

enum depth_mode : uint32_t { depth_walk = 0, depth_nearest = 1, depth_farthest = 2, depth_zero = 3 };

// Colour word bits.
constexpr uint16_t full_brightness = 1u << 10;
constexpr int rotate_shift = 10;  // bits 10-11 = 01: channels rotate on odd frames
constexpr uint16_t blank_colour = 0xFFFF;  // takes the object's fill value
constexpr uint16_t fill_bits = 0xFC00;
constexpr uint32_t colour_index_bits = 0x3FF;
constexpr uint32_t palette_3d_base = 4096;

// Strong and weak reflections.
constexpr uint32_t reflect_strong = 2;
constexpr uint32_t reflect_weak = 4;
// How far a non-casting polygon's triangles are lifted toward the eye.
constexpr float no_cast_lift = 0.002f;

// A vertex not projected yet: polygons that share it project it once.
constexpr float not_projected = std::numeric_limits<float>::quiet_NaN();

// The vertex cache: 64 slots an object.
constexpr int cache_slots = 64;

using vec3 = std::array<float, 3>;

vec3 sub(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 cross(const vec3& a, const vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
vec3 position(const corvin::point_t& p) { return {p.x, p.y, p.z}; }

uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }

float word_float(uint32_t w) { return std::bit_cast<float>(w); }

template <typename T>
bool holds(const std::vector<T>& v, T x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

bool has_no_effects(const game::object_effects& e)
{
    return e.value < 0 && !e.adjust_vertex && !e.adjust_vector && !e.polygon_value && !e.remap_colour &&
           !e.surface && !e.recolour;
}

class object_decoder {
public:
    object_decoder(corvin& board, uint32_t texture, uint32_t polygon, uint32_t size, float* depth_value,
                   uint32_t tag, const float* box, bool turn)
        : b(board), texture(texture), polygon(polygon), size(size), depth_value(depth_value), tag(tag), box(box),
          turn(turn)
    {
    }

    void run();

private:
    void error(const char* what, uint32_t cursor_texture, uint32_t cursor_polygon) const;
    corvin::point_t* store_point(const uint32_t* raw);
    void emit_point(corvin::point_t& p);
    void transform(corvin::point_t& p) const;
    vec3 posed_position(const corvin::point_t& raw, const std::array<float, 12>& pose) const;
    void note_move(corvin::point_t& p) const;
    bool moved_across_the_eye(const std::array<corvin::point_t*, 4>& c) const;
    bool eye_in_view(const std::array<float, 12>& m, vec3& out) const;
    bool set_up_sight();
    void polygon_record(uint32_t header, uint32_t x, uint32_t i, const vec3& normal, corvin::point_t* p0,
                        corvin::point_t* p1, corvin::point_t* a, corvin::point_t* bp, int light);
    void emit_triangles(const game::surface_effects& se, uint32_t header, const std::array<corvin::point_t*, 4>& c,
                        corvin::quad_t& q, uint16_t colour_word);
    uint32_t colour_of(uint16_t colour_word, const vec3& normal, int light, uint32_t word_index, int value) const;
    uint32_t paired_colour(uint16_t colour_word, const vec3& normal, int light, uint32_t word_index, int value) const;

    corvin& b;
    uint32_t texture, polygon, size;
    float* depth_value;
    uint32_t tag;
    const float* box;
    bool turn;

    bool marked = false;
    bool silent = false;
    const uint32_t* data = nullptr;
    std::size_t length = 0;  // in words
    bool in_rom = false;
    uint32_t index = 0;
    uint32_t cursor = 0;  // texture cursor
    uint16_t fill = 0;
    game::object_effects effects;
    uint16_t group = 0;
    bool skip_polygons = false;  // the box lies outside the view
    std::vector<int32_t>* colours = nullptr;
    int32_t first_pair = -1;
    // The line-of-sight test of a silent walk, and the probe of an
    // extrapolated picture (the same test for an object drawn at a blended
    // pose, from the eye of the pose its frame captured).
    bool sight = false;
    bool probe = false;
    vec3 sight_point{};
    // The poses the object's blend went from and to, and the light of the
    // earlier frame, while a blended picture is drawn.
    bool paired = false;
    std::array<float, 12> from_pose{}, to_pose{};
    std::array<float, 4> from_light{};
    float weight = 1.0f;
    // The vertex cache.
    bool cache_on = false;
    uint64_t cache_mask = 0;
    std::array<std::array<uint32_t, 3>, cache_slots> cache_keys{};
    std::array<vec3, cache_slots> cache_values{};
    // The object's open edges while a blended picture is drawn, and the
    // colour each polygon number got.
    const std::vector<seam_edge>* seams = nullptr;
    std::vector<std::pair<int32_t, uint32_t>> seam_colours;
};

void object_decoder::error(const char* what, uint32_t cursor_texture, uint32_t cursor_polygon) const
{
    std::fprintf(stderr,
                 "Corvin renderer: %s (frame %llu, object texture %08x polygon %08x size %08x, cursor texture %08x "
                 "polygon %08x)\n",
                 what, static_cast<unsigned long long>(b.frame_count), texture, polygon, size, cursor_texture,
                 cursor_polygon);
}

corvin::point_t* object_decoder::store_point(const uint32_t* raw)
{
    corvin::point_t* p = b.point_cursor++;
    *p = corvin::point_t{};
    p->x = word_float(raw[0]);
    p->y = word_float(raw[1]);
    p->z = word_float(raw[2]);
    p->rx = not_projected;
    if (effects.adjust_vertex)
        effects.adjust_vertex(p->x, p->y, p->z);
    return p;
}

void object_decoder::transform(corvin::point_t& p) const
{
    b.view.transform_point(p);
    if (turn || b.free_camera.on)
        b.turn_and_free_camera(p, turn);
}

// A raw vertex placed in view space by another pose of the object.
vec3 object_decoder::posed_position(const corvin::point_t& raw, const std::array<float, 12>& pose) const
{
    const std::array<float, 12> drawn = b.view.matrix;
    b.view.matrix = pose;
    corvin::point_t q = raw;
    transform(q);
    b.view.matrix = drawn;
    return position(q);
}

// A vertex that went from one side of the eye's plane to the other between
// the two logic frames: how far it moved, and whether that move is large
// beside its distance from the eye where it crossed the plane (a blend
// would sweep it past the eye).
void object_decoder::note_move(corvin::point_t& p) const
{
    const vec3 s = posed_position(p, from_pose), t = posed_position(p, to_pose);
    if ((s[2] > 0.0f) == (t[2] > 0.0f))
        return;
    const vec3 d = sub(t, s);
    const float moved = std::sqrt(dot(d, d));
    const float f = s[2] / (s[2] - t[2]);
    const vec3 crossing{s[0] + d[0] * f, s[1] + d[1] * f, 0.0f};
    p.moved = moved;
    p.moved_far = moved * 16.0f > std::sqrt(dot(crossing, crossing)) ? 1 : 0;
}

// A polygon that swept past the eye by more than its own size.
bool object_decoder::moved_across_the_eye(const std::array<corvin::point_t*, 4>& c) const
{
    float moved = 0.0f;
    for (const corvin::point_t* corner : c)
        if (corner->moved_far)
            moved = std::max(moved, corner->moved);
    if (!(moved > 0.0f))
        return false;
    const vec3 d1 = sub(position(*c[3]), position(*c[1])), d2 = sub(position(*c[2]), position(*c[0]));
    return moved > std::sqrt(std::max(dot(d1, d1), dot(d2, d2)));
}

void object_decoder::emit_point(corvin::point_t& p)
{
    if (paired)
        note_move(p);
    if (!cache_on) {
        transform(p);
        return;
    }
    const std::array<uint32_t, 3> key{std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y),
                                      std::bit_cast<uint32_t>(p.z)};
    const uint32_t h = key[0] ^ std::rotl(key[2], 22) ^ std::rotl(key[1], 11);
    const uint32_t slot = ((h ^ (h >> 16)) * 0x9E3779B1u) >> 26;
    const uint64_t bit = uint64_t(1) << slot;
    if ((cache_mask & bit) && cache_keys[slot] == key) {
        p.x = cache_values[slot][0];
        p.y = cache_values[slot][1];
        p.z = cache_values[slot][2];
        return;
    }
    b.view.transform_point(p);
    cache_mask |= bit;
    cache_keys[slot] = key;
    cache_values[slot] = {p.x, p.y, p.z};
}

// The eye of pose m (its inverse applied to the origin), carried into the
// current view.
bool object_decoder::eye_in_view(const std::array<float, 12>& m, vec3& out) const
{
    // Columns are the images of the axes: R = [c0 c1 c2], t = column 3.
    const double r[3][3] = {{m[0], m[3], m[6]}, {m[1], m[4], m[7]}, {m[2], m[5], m[8]}};
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    if (!(std::fabs(det) > 1e-12))
        return false;
    // The inverse by cofactors, applied to the negated translation.
    double inv[3][3];
    inv[0][0] = (r[1][1] * r[2][2] - r[1][2] * r[2][1]) / det;
    inv[0][1] = (r[0][2] * r[2][1] - r[0][1] * r[2][2]) / det;
    inv[0][2] = (r[0][1] * r[1][2] - r[0][2] * r[1][1]) / det;
    inv[1][0] = (r[1][2] * r[2][0] - r[1][0] * r[2][2]) / det;
    inv[1][1] = (r[0][0] * r[2][2] - r[0][2] * r[2][0]) / det;
    inv[1][2] = (r[0][2] * r[1][0] - r[0][0] * r[1][2]) / det;
    inv[2][0] = (r[1][0] * r[2][1] - r[1][1] * r[2][0]) / det;
    inv[2][1] = (r[0][1] * r[2][0] - r[0][0] * r[2][1]) / det;
    inv[2][2] = (r[0][0] * r[1][1] - r[0][1] * r[1][0]) / det;
    const double t[3] = {-double(m[9]), -double(m[10]), -double(m[11])};
    corvin::point_t eye;
    eye.x = float(inv[0][0] * t[0] + inv[0][1] * t[1] + inv[0][2] * t[2]);
    eye.y = float(inv[1][0] * t[0] + inv[1][1] * t[1] + inv[1][2] * t[2]);
    eye.z = float(inv[2][0] * t[0] + inv[2][1] * t[1] + inv[2][2] * t[2]);
    b.view.transform_point(eye);
    b.turn_and_free_camera(eye, turn);
    out = position(eye);
    return true;
}

// The eye of the captured object's sight pose, carried into the current
// view: the test point of a silent walk's line-of-sight test.
bool object_decoder::set_up_sight()
{
    const corvin::frame_object* object = b.current_frame_object();
    if (b.occlusion_seen || !object || object->matrix != b.view.matrix)
        return false;
    return eye_in_view(object->sight_pose, sight_point);
}

void object_decoder::run()
{
    const game::video_profile* vp = b.video_profile;
    marked = vp && holds(vp->marked_polygons, polygon);
    if (turn && !marked) {
        if (b.gameplay.remap_unlisted_object)
            b.gameplay.remap_unlisted_object(tag, texture, polygon, size);
    } else {
        turn = false;
    }
    if (b.gameplay.remap_object)
        b.gameplay.remap_object(tag, texture, polygon, size);

    if (texture < lowest_texture || texture > highest_texture || size > largest_size) {
        error("invalid object request", texture, polygon);
        return;
    }
    if (vp) {
        for (const game::polygon_value& pv : vp->polygon_values) {
            if (polygon >= pv.first && polygon <= pv.last && uint32_t(pv.texture) == texture)
                fill = pv.value;
        }
    }

    index = polygon & polygon_index_bits;
    in_rom = !(polygon & polygon_ram_bit);
    if (in_rom) {
        data = reinterpret_cast<const uint32_t*>(b.roms.polygons.data());
        length = b.roms.polygons.size() / 4;
    } else {
        data = b.polygon_ram.data();
        length = b.polygon_ram.size();
    }
    if (index > length || length - index < vertex_words) {
        error("truncated object vertices", texture, index);
        return;
    }
    if (marked && b.free_camera.on)
        return;

    silent = b.smooth_silent;
    if (!silent && b.gameplay.object_effects_for) {
        effects = b.gameplay.object_effects_for(tag, texture, index, size, reinterpret_cast<const float*>(data));
        if (effects.flags[0])
            return;
    }
    if (vp && vp->car_slot_of)
        group = uint16_t(vp->car_slot_of(tag));

    if (box) {
        if (!turn && !effects.adjust_vertex && b.box_outside_view(box))
            skip_polygons = true;
        if (has_no_effects(effects)) {
            const std::array<float, 12>& m = b.view.matrix;
            colour_key key{texture, index, size};
            for (int k = 0; k < 9; ++k)
                key[3 + k] = std::bit_cast<uint32_t>(m[k]);
            colours = &b.colour_cache[key];
        }
    }

    // Objects the game lists are widened with the picture on a wide scene.
    struct offset_guard {
        float& offset;
        float saved;
        ~offset_guard() { offset = saved; }
    } guard{b.view.offset_x, b.view.offset_x};
    if (vp && b.wide_scene() && holds(vp->listed_polygons, index))
        b.view.offset_x += float(b.side_columns);

    cache_on = b.vertex_cache && in_rom && !effects.adjust_vertex && !turn && !b.free_camera.on &&
               !(b.blend_weight < 1.0f);
    // A probe of an extrapolated picture follows the eye from the pose the
    // frame captured to the one drawn: an object whose polygon that path
    // crosses would be seen from its far side, and the extrapolation is
    // refused.
    const smoothing::decoder_pointers& blend = b.blend_pointers;
    if (silent && b.probe_walk && blend.captured_pose)
        probe = !b.probe_failed && eye_in_view(*blend.captured_pose, sight_point);
    else if (silent)
        sight = set_up_sight();
    if (!silent && b.blend_active && blend.from_pose && blend.to_pose) {
        paired = true;
        from_pose = *blend.from_pose;
        to_pose = *blend.to_pose;
        if (blend.from_light)
            from_light = *blend.from_light;
        weight = float(b.smooth_blend.blend_weight);
    }
    if (!silent && !box && !effects.adjust_vertex && in_rom && b.keeps_seams(polygon)) {
        const std::vector<seam_edge>& edges = b.seam_edges_for(data, index, length, size, polygon);
        seams = edges.empty() ? nullptr : &edges;
    }

    b.check_capacity(2, 0);
    corvin::point_t* p0 = store_point(data + index);
    corvin::point_t* p1 = store_point(data + index + 3);
    emit_point(*p0);
    emit_point(*p1);

    cursor = texture;
    uint32_t x = index + vertex_words;
    for (uint64_t i = 0; size == 0 || i < size; ++i) {
        if (x >= length) {
            error("unterminated object", cursor, x);
            break;
        }
        const uint32_t header = data[x];
        if ((header & type_bits) == 0)
            break;
        if (length - x < record_words) {
            error("truncated object polygon", cursor, x);
            break;
        }
        if (header & texture_advance) {
            ++cursor;
            if (cursor >= texture_end) {
                error("object texture address out of range", cursor, x);
                break;
            }
        }
        b.check_capacity(2, 0);
        vec3 normal{word_float(data[x + 1]), word_float(data[x + 2]), word_float(data[x + 3])};
        if (effects.adjust_vector)
            effects.adjust_vector(normal[0], normal[1], normal[2]);
        corvin::point_t* a = store_point(data + x + 4);
        emit_point(*a);
        corvin::point_t* bp;
        if ((header & type_bits) == type_triangle) {
            bp = b.point_cursor++;
            *bp = *a;
        } else {
            bp = store_point(data + x + 7);
            emit_point(*bp);
        }
        const int light = effects.value >= 0
                              ? effects.value
                              : int(((header >> light_low_shift) & 0xF) | ((header >> light_high_shift) & 1) << 7);

        const uint32_t link = (header >> link_shift) & 3;
        if (link != 0 && !skip_polygons)
            polygon_record(header, x, uint32_t(i), normal, p0, p1, a, bp, light);
        switch (link) {
        case 1: p1 = a; break;
        case 3: p0 = bp; break;
        default:  // 0 and 2 keep both new points
            p0 = a;
            p1 = bp;
            break;
        }
        x += record_words;
    }
    if (seams)
        b.record_seams(*seams, seam_colours, turn, marked);
}

void object_decoder::polygon_record(uint32_t header, uint32_t x, uint32_t i, const vec3& normal, corvin::point_t* p0,
                                    corvin::point_t* p1, corvin::point_t* a, corvin::point_t* bp, int light)
{
    const std::array<corvin::point_t*, 4> c{p1, p0, a, bp};
    if (silent) {
        if ((sight || probe) && corvin::sight_crosses_quad(sight_point, {c[0], c[1], c[2], c[3]})) {
            (probe ? b.probe_failed : b.occlusion_seen) = true;
            sight = probe = false;
        }
        return;
    }

    // The colour word, through the game's remap and surface effects.
    uint16_t colour_word = 0;
    if (cursor >= texture_base) {
        colour_word = b.texture_ram[cursor - texture_base];
        if (colour_word == blank_colour && fill != 0)
            colour_word = uint16_t(fill | fill_bits);
    }
    if (effects.remap_colour)
        colour_word = effects.remap_colour(colour_word);
    game::surface_effects se;
    se.colour = colour_word;
    if (!marked && effects.surface)
        effects.surface(int(i), header, normal, b.rt_collect, se);
    colour_word = se.colour;

    corvin::quad_t q;
    if (b.rt_collect && effects.flags[1] && se.traced && !marked && !(header & shadow_header))
        emit_triangles(se, header, c, q, colour_word);

    // Back faces, seen from the eye at the origin.
    if (!(header & double_sided)) {
        const vec3 v1 = position(*p1);
        if (dot(v1, cross(sub(position(*p0), v1), sub(position(*a), v1))) > 0.0f)
            return;
    }

    float depth = 0.0f;
    switch ((header >> depth_mode_shift) & 3) {
    case depth_nearest:
    case depth_farthest: {
        const bool nearest = ((header >> depth_mode_shift) & 3) == depth_nearest;
        depth = c[0]->z;
        for (int k = 1; k < 4; ++k)
            depth = nearest ? std::min(depth, c[k]->z) : std::max(depth, c[k]->z);
        *depth_value = depth;
        break;
    }
    case depth_walk: depth = *depth_value; break;
    default: depth = 0.0f; break;
    }
    if (se.depth_bias != 0.0f) {
        const float length = std::sqrt(dot(normal, normal));
        float v[3] = {se.depth_bias * (normal[0] / length), se.depth_bias * (normal[1] / length),
                      se.depth_bias * (normal[2] / length)};
        b.view.rotate_vector(v);
        const float moved = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        depth -= se.depth_bias > 0.0f ? moved : -moved;
    }
    if (se.hidden)
        return;
    if (paired && moved_across_the_eye(c))
        return;

    int plane = 0;
    if (box) {
        uint32_t outside_any = 0;
        for (int p = 0; p < plane_count; ++p) {
            int outside = 0;
            for (const corvin::point_t* corner : c)
                outside += b.view.outside(p, *corner) ? 1 : 0;
            if (outside == 4)
                return;
            outside_any |= outside;
        }
        if (!outside_any)
            plane = plane_count;
    }

    const int value = effects.polygon_value ? effects.polygon_value(int(i)) : 0;
    if (value < 0)
        return;
    uint32_t colour;
    if (colours && i < colours->size() && (*colours)[i] != -1) {
        colour = uint32_t((*colours)[i]);
    } else {
        colour = paired ? paired_colour(colour_word, normal, light, x, value)
                        : colour_of(colour_word, normal, light, x, value);
        if (colours) {
            if (colours->size() <= i)
                colours->resize(std::size_t(i) + 1, -1);
            (*colours)[i] = int32_t(colour);
        }
    }
    if (b.object_brightness < 1.0f) {
        uint32_t dimmed = colour & 0xFF000000;
        for (int shift : {16, 8, 0}) {
            const float channel = float((colour >> shift) & 0xFF) * b.object_brightness;
            dimmed |= uint32_t(std::lround(channel)) << shift;
        }
        colour = dimmed;
    }
    if (b.rt_reflections && q.receiver >= 0) {
        corvin_raytrace::triangle* t = &b.triangle_list[std::size_t(q.receiver) * 2];
        t[0].colour = t[1].colour = colour & 0xFFFFFF;
    }
    if (seams)
        seam_colours.emplace_back(int32_t(i), colour);
    if (header & shadow_header)
        colour |= shadow_polygon_bit;

    for (corvin::point_t* corner : c) {
        if (corner->z > 0.0f) {
            if (std::isnan(corner->rx))
                b.view.project(*corner);
        } else {
            corner->screen_x = corner->screen_y = 0;
            corner->screen_xf = corner->screen_yf = 0.0f;
        }
    }
    q.corners = c;
    q.depth = depth;
    q.colour = colour;
    q.late = marked ? 1 : 0;
    q.group = group;
    b.clip_quad(plane, q, 0);
}

// Two triangles of the polygon's quad for the ray tracer; the quad becomes
// their receiver.
void object_decoder::emit_triangles(const game::surface_effects& se, uint32_t header,
                                    const std::array<corvin::point_t*, 4>& c, corvin::quad_t& q,
                                    uint16_t colour_word)
{
    std::array<vec3, 4> v{position(*c[0]), position(*c[1]), position(*c[2]), position(*c[3])};
    if (se.no_cast) {
        // Lifted toward the eye along the polygon's normal, so that it never
        // shadows the surface it lies on.
        vec3 n = cross(sub(v[0], v[1]), sub(v[2], v[1]));  // of (P0, P1, A)
        if (dot(n, n) < 1e-6f)
            n = cross(sub(v[2], v[0]), sub(v[3], v[0]));  // of (P1, A, B)
        const float length = std::sqrt(dot(n, n));
        if (std::isfinite(length) && length > 0.0f) {
            const float toward = dot(n, v[0]) > 0.0f ? -no_cast_lift : no_cast_lift;
            for (vec3& p : v)
                for (int k = 0; k < 3; ++k)
                    p[k] += toward * n[k] / length;
        }
    }
    const int32_t pair = int32_t(b.triangle_list.size() / 2);
    if (first_pair < 0)
        first_pair = pair;
    const bool mirrored = b.rt_reflections && cursor >= texture_base;
    uint32_t colour = 0;
    if (mirrored) {
        const uint16_t rgb = b.palette_ram[palette_3d_base + (colour_word & colour_index_bits)];
        colour = expand5(rgb & 0x1F) << 16 | expand5((rgb >> 5) & 0x1F) << 8 | expand5((rgb >> 10) & 0x1F);
    }
    corvin_raytrace::triangle t;
    t.id = pair;
    t.colour = colour;
    t.one_sided = (header & double_sided) ? 0 : 1;
    t.no_shadow = se.no_cast ? 1 : 0;
    t.lamp = se.lamp_intensity;
    t.lamp_group = se.lamp_grouped ? first_pair : -1;
    t.p0 = v[0];
    t.p1 = v[1];
    t.p2 = v[2];
    b.triangle_list.push_back(t);
    t.p1 = v[2];
    t.p2 = v[3];
    b.triangle_list.push_back(t);

    q.receiver = pair;
    if (mirrored && (se.reflect_kind == 1 || se.reflect_kind == 2)) {
        q.reflect = se.reflect_kind == 1 ? reflect_strong : reflect_weak;
        if (se.has_mirror) {
            float m[3] = {se.mirror[0], se.mirror[1], se.mirror[2]};
            b.view.rotate_vector(m);
            q.mirror = {m[0], m[1], m[2]};
        }
    }
}

uint32_t object_decoder::colour_of(uint16_t colour_word, const vec3& normal, int light, uint32_t word_index,
                                   int value) const
{
    const int level = (colour_word & full_brightness) ? 255 : b.light_level(normal.data(), light);
    const int intensity = std::min(63, std::max(level, 0) / 4);
    const uint16_t rgb = b.palette_ram[palette_3d_base + (colour_word & colour_index_bits)];
    int r = rgb & 0x1F, g = (rgb >> 5) & 0x1F, bl = (rgb >> 10) & 0x1F;
    if (((colour_word >> rotate_shift) & 3) == 1 && (b.frame_count & 1)) {
        const int red = r;
        r = g;
        g = bl;
        bl = red;
    }
    if (effects.recolour)
        effects.recolour(word_index, value, r, g, bl);
    return b.ramp_colour(uint32_t(r), uint32_t(g), uint32_t(bl), intensity);
}

// The colours the polygon takes under the pose and light of each logic
// frame, mixed channel by channel by the blend weight.
uint32_t object_decoder::paired_colour(uint16_t colour_word, const vec3& normal, int light, uint32_t word_index,
                                       int value) const
{
    const std::array<float, 12> drawn = b.view.matrix;
    const std::array<float, 3> drawn_light = b.view.light_vector;
    b.view.matrix = from_pose;
    if (from_light[3] != 0.0f)
        b.view.light_vector = {from_light[0], from_light[1], from_light[2]};
    const uint32_t from = colour_of(colour_word, normal, light, word_index, value);
    b.view.light_vector = drawn_light;
    b.view.matrix = to_pose;
    const uint32_t to = colour_of(colour_word, normal, light, word_index, value);
    b.view.matrix = drawn;
    uint32_t mixed = 0;
    for (int shift : {16, 8, 0}) {
        const float f = float((from >> shift) & 0xFF), t = float((to >> shift) & 0xFF);
        mixed |= uint32_t(std::lround(f + (t - f) * weight)) << shift;
    }
    return mixed;
}

}  // namespace

void corvin::decode_object(uint32_t texture, uint32_t polygon, uint32_t size, float* depth_value, uint32_t tag,
                           const float* box, bool turn)
{
    object_decoder(*this, texture, polygon, size, depth_value, tag, box, turn).run();
}

const corvin::frame_object* corvin::current_frame_object() const
{
    if (!replay_frame || logic_object_cursor < 1 || std::size_t(logic_object_cursor) > replay_frame->objects.size())
        return nullptr;
    return &replay_frame->objects[std::size_t(logic_object_cursor) - 1];
}
