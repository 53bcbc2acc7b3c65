/*
 * Swaps the model of a car object and works out which colour each face of the new model takes.
 * Models are decoded from polygon ROM into face lists, and each painted player face is matched to
 * the closest painted rival face. The result is cached per pair of descriptors and left in the
 * mapping along with the object's tag. Painting happens later, when the surface function looks up
 * each face by its index, so the face order of the decoder must match the one used in drawing.
 */
#include "game/kartova/cars/rival_paint.h"

#include "core/board/corvin.h"
#include "game/framework/polygon_rom.h"
#include "game/kartova/cars/video_effects.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/memory/game_memory.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace game::kv {

namespace {

constexpr uint32_t rival_rows = 0xFCD395;  // row r at + 32 r, r = 1 to 15
constexpr uint32_t player_descriptors = 0xFCD235;
// The field at offset 4 of each row in rival_rows.
constexpr uint32_t rival_bodies = 0xFCD399;  // + 32 r
constexpr uint32_t texture_base = 0x40000;
constexpr uint32_t painted_colour = 486;
// Least dot product of two unit normals that count as facing alike, an angle of about 75 degrees.
constexpr float facing_alike = 0.25f;

// One kind of fault for every way a model's data can be broken.
[[noreturn]] void broken_geometry() { fail("KV rival paint: invalid or unterminated body geometry"); }

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Reads three consecutive words as x, y, z. Infinities and NaN are refused here, so the distance
// comparisons later work on finite corners.
glm::vec3 vertex(const corvin& board, uint32_t at)
{
    const glm::vec3 v{polygon_rom_float(board, at), polygon_rom_float(board, at + 1), polygon_rom_float(board, at + 2)};
    if (!finite(v))
        broken_geometry();
    return v;
}

uint16_t colour_of(const corvin& board, uint32_t index) { return board.texture_ram[index] & 0x3FF; }

// A triangle repeats its third corner as the fourth. Averaging all four would pull the centre
// towards that corner.
glm::vec3 centre(const body_face& f)
{
    if (f.c[3] != f.c[2])
        return (f.c[0] + f.c[1] + f.c[2] + f.c[3]) / 4.0f;
    return (f.c[0] + f.c[1] + f.c[2]) / 3.0f;
}

// Splits the quad along the diagonal from corner 0 to corner 2. For a triangle the first half
// collapses to that line, which is an edge of the second half, so the minimum is still right.
float face_distance2(glm::vec3 p, const body_face& a)
{
    return std::min(point_triangle_distance2(p, {a.c[0], a.c[2], a.c[3]}),
                    point_triangle_distance2(p, {a.c[0], a.c[1], a.c[2]}));
}

float segment_distance2(glm::vec3 p, glm::vec3 a, glm::vec3 b)
{
    const glm::vec3 ab = b - a;
    const float l2 = glm::dot(ab, ab);
    // A segment of zero length keeps t at 0, which measures the distance to its single point.
    float t = l2 > 0.0f ? glm::dot(p - a, ab) / l2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const glm::vec3 d = p - (a + ab * t);
    return glm::dot(d, d);
}

bool valid_descriptor(uint32_t p) { return valid_model_pointer(p); }

}  // namespace

// Drops p onto the triangle's plane and uses that distance if the foot lies inside; otherwise the
// nearest edge decides. The normal is not normalised, so d carries its length and d * d / n2 is
// the true squared distance. A triangle without area skips the plane test.
float point_triangle_distance2(glm::vec3 p, const std::array<glm::vec3, 3>& t)
{
    const glm::vec3 n = glm::cross(t[1] - t[0], t[2] - t[0]);
    const float n2 = glm::dot(n, n);
    if (n2 > 0.0f) {
        const float d = glm::dot(p - t[0], n);
        const glm::vec3 q = p - n * (d / n2);
        // Inside when q lies on the inner side of all three edges.
        const bool inside = glm::dot(glm::cross(t[1] - t[0], q - t[0]), n) >= 0.0f &&
                            glm::dot(glm::cross(t[2] - t[1], q - t[1]), n) >= 0.0f &&
                            glm::dot(glm::cross(t[0] - t[2], q - t[2]), n) >= 0.0f;
        if (inside)
            return d * d / n2;
    }
    return std::min({segment_distance2(p, t[0], t[1]), segment_distance2(p, t[1], t[2]),
                     segment_distance2(p, t[2], t[0])});
}

// Walks a strip: two starting corners of three words each, then records of ten words holding
// header, normal and two new corners. Each face shares an edge with an earlier one, so a record
// cannot be decoded without those before it.
std::vector<body_face> body_faces(corvin& board, uint32_t descriptor)
{
    const uint32_t model = bus32(board, descriptor);
    uint32_t cursor = bus32(board, descriptor + 4);
    const uint64_t words = polygon_rom_words(board);
    if (uint64_t(model) + 6 > words)
        broken_geometry();
    glm::vec3 first = vertex(board, model);
    glm::vec3 second = vertex(board, model + 3);
    std::vector<body_face> faces;
    for (uint64_t x = uint64_t(model) + 6;; x += 10) {
        if (x >= words)
            broken_geometry();
        const uint32_t header = polygon_rom_word(board, uint32_t(x));
        if ((header & 3) == 0)
            return faces;
        // The end mark may sit in the last few words of the ROM, so a full record is demanded only
        // after the mark has been ruled out.
        if (words - x < 10)
            broken_geometry();
        // The cursor moves before it is used. A face without this bit shares the colour of the
        // face before it.
        if (header & 0x1000)
            ++cursor;
        // Unsigned subtraction catches both ends: a cursor below texture_base wraps to a huge
        // value and fails too.
        if (cursor - texture_base > 0xBFFFF)
            broken_geometry();
        body_face f;
        f.texture = cursor - texture_base;
        glm::vec3 n = vertex(board, uint32_t(x + 1));
        const glm::vec3 a = vertex(board, uint32_t(x + 4));
        const glm::vec3 b = (header & 3) == 2 ? a : vertex(board, uint32_t(x + 7));
        const float length = std::sqrt(glm::dot(n, n));
        // A zero normal stays zero. Its dot product is then 0, below facing_alike, so it matches
        // only when direction is ignored.
        if (length > 0.0f)
            n = n / length;
        f.normal = n;
        f.c = {second, first, a, b};
        const uint32_t link = (header >> 8) & 3;
        const uint16_t colour = colour_of(board, f.texture);
        // Faces with link 0 or header bit 0x2000 are not painted but are still added to the list,
        // because the index of a face must equal its place in the model.
        f.painted = link != 0 && !(header & 0x2000) &&
                    (colour == painted_colour || livery_mirror_colour(colour, no_colour, true));
        faces.push_back(f);
        // Picks the edge the next face starts from: link 0 takes the far edge a-b, link 1 the edge
        // from first to a, and other values the edge from second to b.
        if (link == 0) {
            first = a;
            second = b;
        } else if (link == 1) {
            second = a;
        } else {
            first = b;
        }
    }
}

// The table has one entry for each player face. Only painted faces of colour 486, 19 or 31 are
// looked up; the rest hold keep_colour.
face_table nearest_painted_faces(corvin& board, uint32_t rival, uint32_t player)
{
    const std::vector<body_face> a = body_faces(board, rival);
    const std::vector<body_face> b = body_faces(board, player);
    face_table table(b.size(), keep_colour);
    for (std::size_t i = 0; i < b.size(); ++i) {
        const uint16_t colour = colour_of(board, b[i].texture);
        if (!b[i].painted || (colour != painted_colour && colour != 19 && colour != 31))
            continue;
        const glm::vec3 p = centre(b[i]);
        // Searches the rival's painted faces for the one closest to the centre p. On a tie the
        // earlier face wins.
        const auto nearest = [&](bool facing) -> const body_face* {
            const body_face* best = nullptr;
            float best_d = std::numeric_limits<float>::infinity();
            for (const body_face& f : a) {
                if (!f.painted || (facing && glm::dot(f.normal, b[i].normal) < facing_alike))
                    continue;
                const float d = face_distance2(p, f);
                if (!best || d < best_d) {
                    best = &f;
                    best_d = d;
                }
            }
            return best;
        };
        // Faces pointing a similar way come first, so one side of a thin part does not take the
        // colour of the other. Direction is dropped only if none qualifies.
        const body_face* best = nearest(true);
        if (!best)
            best = nearest(false);
        if (!best)
            fail("KV rival paint: no painted surface for player face %zu", i);
        table[i] = best->texture;
    }
    return table;
}

std::vector<uint32_t> read_livery_models(corvin& board)
{
    std::vector<uint32_t> models{model_at(board, reflector_model_a)};
    for (uint32_t i = 0; i < 16; ++i)
        models.push_back(model_at(board, reflector_models_c + 4 * i));
    for (uint32_t i = 0; i < 3; ++i)
        models.push_back(model_at(board, reflector_models_d + 4 * i));
    return models;
}

namespace {

// The player's own car with the standalone colour: its livery models become
// the chosen extra car's body. True when this case applied.
bool swap_player_model(corvin& board, const gameplay_state& s, rival_paint_mapping& m, uint32_t tag,
                       uint32_t& texture, uint32_t& polygon, uint32_t& size)
{
    if (s.extra_car_count == 0 || s.chosen_car < 1 || !s.standalone_colour || !standalone(board) ||
        tag != player_record(board))
        return false;
    // From here on true is returned even when nothing is swapped, which keeps the player's object
    // out of the rival step.
    if (!is_car_record(tag))
        return true;
    if (!m.livery_models)
        m.livery_models = read_livery_models(board);
    if (std::find(m.livery_models->begin(), m.livery_models->end(), polygon) == m.livery_models->end())
        return true;
    const uint32_t d = bus32(board, extra_car_address(s.chosen_car, s.extra_car_record_size) + 20);
    if (d < 0x200000 || d > 0x7FFFF0)
        return true;
    const uint32_t q = bus32(board, d);
    // An empty descriptor, or one naming the model already in place, leaves texture and size
    // untouched as well.
    if (q == 0 || q == polygon)
        return true;
    polygon = q;
    texture = bus32(board, d + 4);
    size = 0;
    return true;
}

void paint_rival(corvin& board, const gameplay_state& s, rival_paint_mapping& m, uint32_t tag, uint32_t& texture,
                 uint32_t& polygon, uint32_t& size)
{
    const int slot = car_slot_of_record(tag) - 1;
    if (!s.rival_paint || slot < 0 || slot >= 16 || tag == player_record(board))
        return;
    // Pairs of rival row field and player descriptor field. Rival fields 0 and 4 both lead to the
    // player's descriptor at 4, field 12 to the one at 12.
    constexpr std::array<std::pair<uint32_t, uint32_t>, 3> columns{{{0, 4}, {4, 4}, {12, 12}}};
    for (uint32_t r = 1; r <= 15; ++r) {
        for (const auto& [k, j] : columns) {
            const uint32_t h = bus32(board, rival_rows + 32 * r + k);
            if (!valid_model_pointer(h) || bus32(board, h) != polygon)
                continue;
            const uint32_t player = bus32(board, player_descriptors + j);
            // The colours come from the row's body at offset 4 whichever column matched.
            const uint32_t rival = bus32(board, rival_bodies + 32 * r);
            if (!valid_descriptor(player) || !valid_descriptor(rival))
                fail("KV rival paint: invalid body descriptor in row %d", int(r));
            // If matching throws, the entry stays empty and the next object with this pair tries
            // again.
            std::shared_ptr<const face_table>& faces = m.cache[{rival, player}];
            if (!faces)
                faces = std::make_shared<const face_table>(nearest_painted_faces(board, rival, player));
            // The caller's values change only after the face table exists, so a fault in building
            // it leaves the object with its own model.
            polygon = bus32(board, player);
            texture = bus32(board, player + 4);
            size = 0;
            m.tag = tag;
            m.polygon = polygon;
            m.faces = faces;
            return;
        }
    }
}

}  // namespace

void rival_paint_remap(corvin& board, const gameplay_state& s, rival_paint_mapping& m, fault_log& log, uint32_t tag,
                       uint32_t& texture, uint32_t& polygon, uint32_t& size)
{
    // Cleared first, so a mapping from an earlier object cannot be taken for this one's.
    m.tag = 0;
    if (swap_player_model(board, s, m, tag, texture, polygon, size))
        return;
    try {
        paint_rival(board, s, m, tag, texture, polygon, size);
    } catch (const data_fault& fault) {
        m.tag = 0;
        log.note(fault, "rival cars keep their own models");
    }
}

// The colour is read from texture RAM on each call, so later changes there show up. The board is
// held by pointer and must outlive the returned function.
surface_function rival_paint_surface(corvin& board, std::shared_ptr<const face_table> faces, surface_function earlier)
{
    return [b = &board, faces = std::move(faces), earlier = std::move(earlier)](
               int i, uint32_t header, const std::array<float, 3>& normal, bool collecting,
               game::surface_effects& e) {
        // Replaces the low ten bits and keeps the upper six: 0x81E6 with a source colour of 0x013
        // becomes 0x8013. This runs before the earlier function, which therefore sees the new
        // colour.
        if (i >= 0 && std::size_t(i) < faces->size() && (*faces)[std::size_t(i)] != keep_colour)
            e.colour = uint16_t((b->texture_ram[(*faces)[std::size_t(i)]] & 0x3FF) | (e.colour & 0xFC00));
        if (earlier)
            earlier(i, header, normal, collecting, e);
    };
}

}  // namespace game::kv
