/*
 * Closes the gap between a fighter's head and torso by shifting head objects towards the torso. As
 * objects are drawn, capture_player_camera stores the torso's view and box, and head_offset
 * measures the head's lowest point in the torso's space and returns the current shift. After the
 * draws, fit_heads compares that point with the torso's top and moves neck_offset part of the way,
 * so a shift comes from earlier measurements. The player views and the vertex cache carry the data
 * between these steps, and a torso must be captured before its head can be measured.
 */
#include "game/brawlka/video/head_fit.h"

#include "core/board/corvin.h"
#include "game/brawlka/memory/game_memory.h"
#include "game/brawlka/state/gameplay_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace game::bk {

namespace {

constexpr uint32_t header_words = 6;
constexpr uint32_t record_words = 10;
constexpr float far_away = 1e30f;
constexpr float neck_radius_share = 0.165f;  // of the torso's wider cross-section
constexpr float neck_step = 0.35f;           // share of the gap closed per walk
constexpr uint32_t move_number_address = 0x4006C8;

// The RAM flag is taken from the memory actually used, not from the word, so equal offsets in ROM
// and RAM get different keys.
uint32_t cache_key(const polygon_memory& m, uint32_t p) { return (p & polygon_word_mask) | (m.ram ? polygon_ram_flag : 0); }

float square(float v) { return v * v; }

vec3 minus(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 plus(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

float squared_distance(const vec3& a, const vec3& b)
{
    const vec3 d = minus(a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Takes the scale out of each column so that the logged matrices show directions only; a column of
// length zero is left as it is.
matrix3 columns_normalised(matrix3 m)
{
    for (int c = 0; c < 3; ++c) {
        const float length = std::sqrt(m[3 * c] * m[3 * c] + m[3 * c + 1] * m[3 * c + 1] + m[3 * c + 2] * m[3 * c + 2]);
        if (length > 0.0f)
            for (int r = 0; r < 3; ++r)
                m[3 * c + r] /= length;
    }
    return m;
}

}  // namespace

float determinant(const matrix3& m)
{
    // m[3c + r] is row r of column c.
    return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) + m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// Divides the adjugate by the determinant. A determinant of zero would give infinities or NaN, so
// callers here test for at least 1e-12 in size first.
matrix3 inverse_of(const matrix3& m)
{
    const float d = determinant(m);
    matrix3 r{};
    r[0] = (m[4] * m[8] - m[7] * m[5]) / d;
    r[3] = (m[6] * m[5] - m[3] * m[8]) / d;
    r[6] = (m[3] * m[7] - m[6] * m[4]) / d;
    r[1] = (m[7] * m[2] - m[1] * m[8]) / d;
    r[4] = (m[0] * m[8] - m[6] * m[2]) / d;
    r[7] = (m[6] * m[1] - m[0] * m[7]) / d;
    r[2] = (m[1] * m[5] - m[4] * m[2]) / d;
    r[5] = (m[3] * m[2] - m[0] * m[5]) / d;
    r[8] = (m[0] * m[4] - m[3] * m[1]) / d;
    return r;
}

// The product applies b first and then a, with both stored column by column.
matrix3 multiply(const matrix3& a, const matrix3& b)
{
    matrix3 r{};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r[3 * c + row] = a[row] * b[3 * c] + a[3 + row] * b[3 * c + 1] + a[6 + row] * b[3 * c + 2];
    return r;
}

vec3 times(const matrix3& m, const vec3& v)
{
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

matrix3 rotation_of(const view_matrix& view)
{
    matrix3 r{};
    std::copy(view.begin(), view.begin() + 9, r.begin());
    return r;
}

// Recognises polygon RAM by its start address; every other pointer, null included, is answered
// with the ROM. The ROM's size is in bytes, hence the division into words.
polygon_memory polygon_memory_of(const corvin& board, const float* data)
{
    if (data && data == reinterpret_cast<const float*>(board.polygon_ram.data()))
        return {data, board.polygon_ram.size(), true};
    return {reinterpret_cast<const float*>(board.roms.polygons.data()), board.roms.polygons.size() / 4, false};
}

polygon_memory polygon_memory_for(const corvin& board, uint32_t polygon_word)
{
    if (polygon_word & polygon_ram_flag)
        return {reinterpret_cast<const float*>(board.polygon_ram.data()), board.polygon_ram.size(), true};
    return {reinterpret_cast<const float*>(board.roms.polygons.data()), board.roms.polygons.size() / 4, false};
}

const std::vector<vec3>& polygon_vertices(video_members& s, const polygon_memory& m, uint32_t p)
{
    // Keyed with the memory as well as the word: the ROM and the RAM hold
    // different lists at the same word.
    auto [it, fresh] = s.vertex_cache.try_emplace(cache_key(m, p));
    // A hit is answered without reading the memory again. An unreadable list is cached too, as an
    // empty one, because the entry already exists before the bounds are checked.
    if (!fresh)
        return it->second;
    std::vector<vec3>& points = it->second;
    const uint64_t start = p & polygon_word_mask;
    if (!m.data || start + header_words > m.words)
        return points;
    const float* f = m.data + start;
    points.push_back({f[0], f[1], f[2]});
    points.push_back({f[3], f[4], f[5]});
    const uint32_t* words = reinterpret_cast<const uint32_t*>(m.data);
    // Each record adds two points to the two of the header, so three records give eight points.
    // The list ends at a record whose two lowest bits are clear, at the end of the memory or at
    // the record limit.
    for (uint32_t k = 0; k < max_polygon_records; ++k) {
        const uint64_t record = start + header_words + uint64_t(record_words) * k;
        if (record + record_words > m.words || (words[record] & 3) == 0)
            break;
        const float* q = m.data + record;
        points.push_back({q[4], q[5], q[6]});
        points.push_back({q[7], q[8], q[9]});
    }
    return points;
}

void capture_player_camera(video_members& s, int player, const polygon_memory& m, uint32_t p, const view_matrix& view)
{
    player_view& v = s.player_views[std::size_t(player)];
    const matrix3 rotation = rotation_of(view);
    // A flattened view cannot be inverted. Returning before the first assignment leaves the
    // previous capture whole instead of mixing two views.
    if (std::fabs(determinant(rotation)) < 1e-12f)
        return;
    v.rotation = rotation;
    v.inverse = inverse_of(rotation);
    v.translation = translation_of(view);
    // The box starts inside out so that the first point sets both corners. With no points it stays
    // that way, and captured becomes 0 below to keep the measuring code from using it.
    v.box_min = {far_away, far_away, far_away};
    v.box_max = {-far_away, -far_away, -far_away};
    const std::vector<vec3>& points = polygon_vertices(s, m, p);
    for (const vec3& q : points)
        for (int i = 0; i < 3; ++i) {
            v.box_min[i] = std::min(v.box_min[i], q[i]);
            v.box_max[i] = std::max(v.box_max[i], q[i]);
        }
    // This is the cache key rather than the raw word, because fit_heads uses it to find the
    // torso's points again.
    v.torso_polygon = cache_key(m, p);
    v.captured = points.empty() ? 0 : 1;
}

// Measures a head object when extra is 0, then returns the shift for it in the object's own space.
// Objects with another extra skip the measurement and get the shift along the axis already stored.
// Without a captured torso there is neither.
head_shift head_offset(video_members& s, int player, uint8_t extra, const polygon_memory& m, uint32_t p, float cos,
                       float sin, const view_matrix& view)
{
    player_view& v = s.player_views[std::size_t(player)];
    head_shift out;
    if (!v.captured)
        return out;
    const matrix3 rotation = rotation_of(view);
    const vec3 translation = translation_of(view);
    if (extra == 0) {
        // Only the first measured object since the last fit_heads is logged.
        if (!v.log_flag) {
            v.log_r = columns_normalised(multiply(v.inverse, rotation));
            v.log_v = columns_normalised(rotation);
            v.log_flag = 1;
        }
        // The head object's origin in the torso's space: the axis it lies
        // along from the torso is the torso's up.
        const vec3 d = times(v.inverse, minus(translation, v.translation));
        // Picks the component of largest size: d = (0.1, 0.9, -0.2) gives axis 1 with sign +1.
        int axis;
        if (std::fabs(d.y) > std::fabs(d.x))
            axis = std::fabs(d.y) < std::fabs(d.z) ? 2 : 1;
        else
            axis = std::fabs(d.x) < std::fabs(d.z) ? 2 : 0;
        const float sign = d[axis] < 0.0f ? -1.0f : 1.0f;
        // The two remaining axes, which span the cross-section: axis 1 gives a = 2 and b = 0.
        const int a = axis == 0 ? 1 : axis == 1 ? 2 : 0;
        const int b = axis == 0 ? 2 : axis == 1 ? 0 : 1;
        // Only points close to the line through the head's origin count as neck. A torso 2 wide
        // and 1 deep gives a radius of 0.33, compared as its square, 0.1089.
        const float radius2 =
            square(neck_radius_share * std::max(v.box_max[b] - v.box_min[b], v.box_max[a] - v.box_min[a]));
        float lowest = far_away;
        for (vec3 q : polygon_vertices(s, m, p)) {
            // The extra turn is about the y axis. Both sums need the old x and z, so neither is
            // stored until both are worked out.
            if (sin != 0.0f) {
                const float z = cos * q.z - sin * q.x;
                const float x = cos * q.x + sin * q.z;
                q.x = x;
                q.z = z;
            }
            // The point goes from the head's space through its view, then back through the torso's
            // inverse, so that head and torso heights can be compared.
            const vec3 e = times(v.inverse, minus(plus(times(rotation, q), translation), v.translation));
            // Multiplying by the sign makes a smaller value mean nearer the torso whichever way up
            // points.
            if (square(e[a] - d[a]) + square(e[b] - d[b]) <= radius2)
                lowest = std::min(lowest, sign * e[axis]);
        }
        // If no point fell within the radius, lowest is still far_away and the stored measurement
        // is kept.
        if (lowest < 1e29f) {
            // Several head objects in one pass share the lowest value, but only along the same
            // axis and sign; heights on different axes cannot be compared, so a change of axis
            // starts afresh.
            if (v.seen && v.up_axis == axis && v.up_sign == sign)
                lowest = std::min(lowest, v.head_bottom);
            v.seen = 1;
            v.up_axis = axis;
            v.up_sign = sign;
            v.head_bottom = lowest;
        }
    }
    if (v.neck_offset <= 0.0f || std::fabs(determinant(rotation)) < 1e-12f)
        return out;
    vec3 down;
    // The shift runs against up: an offset of 0.2 with up_sign -1 becomes +0.2 on that axis.
    down[v.up_axis] = -v.up_sign * v.neck_offset;
    // The torso's rotation takes the shift out of torso space and the head's inverse rotation
    // takes it into head space. Translations are left out because a shift is a direction, not a
    // place.
    out.offset = times(inverse_of(rotation), times(v.rotation, down));
    out.apply = 1;
    return out;
}

int player_of_polygon(video_members& s, const std::array<std::unordered_set<uint32_t>, 2>& model_sets, uint32_t p,
                      const view_matrix& view)
{
    // The word is looked up as given, without masking, so it must have the form stored in the
    // model sets.
    const bool in0 = model_sets[0].count(p) != 0;
    const bool in1 = model_sets[1].count(p) != 0;
    if (!(in0 && in1)) {
        // A polygon in neither set gives -1 and also clears the remembered owner.
        const int result = in0 ? 0 : in1 ? 1 : -1;
        s.last_owner = result;
        return result;
    }
    // A shared polygon goes to player 0 unless both torsos are captured, and it never changes
    // last_owner.
    int result = 0;
    const player_view& v0 = s.player_views[0];
    const player_view& v1 = s.player_views[1];
    if (v0.captured && v1.captured) {
        // Both fighters wear the polygon: the nearer captured torso owns
        // it, but the last sole owner keeps it unless the other is much
        // nearer, so that the two do not trade it back and forth.
        const vec3 t = translation_of(view);
        const std::array<float, 2> distance{squared_distance(t, v0.translation), squared_distance(t, v1.translation)};
        result = distance[0] > distance[1] ? 1 : 0;
        if (s.last_owner == 0 || s.last_owner == 1) {
            const int h = s.last_owner;
            // The distances are squared, so the factor 4 means less than half as far. With last
            // owner 0 and squared distances 9 and 3, 12 is not below 9 and player 0 keeps it; with
            // 9 and 2, 8 is below 9 and player 1 takes it.
            result = 4.0f * distance[std::size_t(1 - h)] < distance[std::size_t(h)] ? 1 - h : h;
        }
    }
    return result;
}

int owner_of_polygon(gameplay_state& s, uint32_t p)
{
    return player_of_polygon(s, s.model_sets, p, s.board.view.matrix);
}

const neck_switches& process_neck_switches()
{
    // Only the presence of a variable counts, so BK_NO_NECK_FIT=0 also turns the fit off. They are
    // read once, at the first call.
    static const neck_switches switches{std::getenv("BK_NO_NECK_FIT") != nullptr,
                                        std::getenv("BK_NECKLOG") != nullptr, std::getenv("BK_HEADLOG") != nullptr};
    return switches;
}

// Ends a pass: works out each player's gap, moves the neck offset towards it and clears the marks
// of the pass.
void fit_heads(video_members& s, const neck_switches& switches, bool repeated_pass, const head_log_values& log)
{
    s.shared_torso_draws = 0;
    for (int k = 0; k < 2; ++k) {
        player_view& v = s.player_views[std::size_t(k)];
        float gap = 0.0f;
        const auto torso = s.vertex_cache.find(v.torso_polygon);
        // If any of these is missing, the gap stays 0 and the offset shrinks back over the
        // following passes instead of jumping.
        if (v.captured && v.seen && s.torso_polygon[std::size_t(k)] != 0 && torso != s.vertex_cache.end()) {
            const int i = v.up_axis, i2 = (i + 2) % 3, i3 = (i + 1) % 3;
            const float c2 = (v.box_min[i2] + v.box_max[i2]) / 2.0f;
            const float c3 = (v.box_min[i3] + v.box_max[i3]) / 2.0f;
            const float radius2 =
                square(neck_radius_share * std::max(v.box_max[i2] - v.box_min[i2], v.box_max[i3] - v.box_min[i3]));
            // The top is the highest torso point near the line through the middle of the box along
            // the up axis.
            float top = -far_away;
            for (const vec3& q : torso->second)
                if (square(q[i3] - c3) + square(q[i2] - c2) <= radius2)
                    top = std::max(top, v.up_sign * q[i]);
            const float height = v.box_max[i] - v.box_min[i];
            if (top > -1e29f) {
                // The head should sink 5% of the torso's height into it. With height 2, top 1.0
                // and head bottom 1.1 the gap is 0.2, within the limit of 0.5. A head already deep
                // enough, or further off than a quarter of the height, counts as gap 0.
                gap = v.head_bottom - (top - 0.05f * height);
                if (gap > 0.0f && gap <= 0.25f * height) {
                    if (switches.neck_log)
                        std::fprintf(stderr, "NECK pl%d gap %.3f (head %.3f top %.3f axis %d%c, torso height %.3f)\n",
                                     k, double(gap), double(v.head_bottom), double(top), i,
                                     v.up_sign < 0.0f ? '-' : '+', double(height));
                } else {
                    gap = 0.0f;
                }
            }
        }
        // A repeated pass leaves the offset alone, so drawing a frame again does not advance the
        // fit.
        if (!repeated_pass) {
            // Each pass closes 35% of what remains: a steady gap of 0.2 takes the offset from 0 to
            // 0.07 and then to 0.1155.
            if (switches.no_fit)
                v.neck_offset = 0.0f;
            else
                v.neck_offset += neck_step * (gap - v.neck_offset);
            // Shrinking by a share approaches 0 without promptly reaching it, so a tiny rest is
            // cut off; head_offset then returns early.
            if (v.neck_offset < 1e-6f)
                v.neck_offset = 0.0f;
        }
        if (switches.head_log && v.log_flag) {
            std::fprintf(stderr, "HEAD f%llu pl%d move %04x lean %.1f r", static_cast<unsigned long long>(log.frame), k,
                         unsigned(log.moves[std::size_t(k)]), double(s.head_lean[std::size_t(k)]));
            for (float x : v.log_r)
                std::fprintf(stderr, " %.4f", double(x));
            std::fprintf(stderr, " v");
            for (float x : v.log_v)
                std::fprintf(stderr, " %.4f", double(x));
            std::fprintf(stderr, "\n");
        }
        // The marks are cleared on repeated passes as well, so the next head measurement replaces
        // head_bottom instead of being combined with the old one.
        v.log_flag = 0;
        v.seen = 0;
        // Without a torso this pass, the stored view is given up and head_offset returns no shift
        // until a new capture. Otherwise the capture stays valid.
        if (s.torso_polygon[std::size_t(k)] == 0)
            v.captured = 0;
    }
}

void fit_heads(gameplay_state& s)
{
    head_log_values log;
    log.frame = s.board.frame_count;
    // The second player's move number lies one record stride after the first; an unreadable one is
    // logged as 0.
    for (int k = 0; k < 2; ++k)
        log.moves[std::size_t(k)] = ram_u16(s.board, move_number_address + player_record_stride * uint32_t(k)).value_or(0);
    fit_heads(s, process_neck_switches(), s.board.repeat_draw, log);
}

void reset_player_views(video_members& s)
{
    // Until a head has been measured, up is taken as the positive y axis.
    for (player_view& v : s.player_views) {
        v = player_view{};
        v.up_axis = 1;
        v.up_sign = 1.0f;
    }
}

}  // namespace game::bk
