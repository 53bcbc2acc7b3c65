/*
 * Turns a copied display list into pose records and compares frames by them. capture_objects walks
 * the commands with a small running state; a matrix command opens a record, and the object
 * commands after it add their models there until the next matrix. The words must be in the frame
 * before the walk, and hash_extras and median_move read the objects it leaves. stall_test in turn
 * needs the median stored in both frames, and the slot functions age the finished frames.
 */
#include "core/smoothing/capture.h"

#include "core/render3d/list_records.h"
#include "core/render3d/view.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <cmath>

namespace smoothing {

namespace {

using render3d::list_float;
using render3d::list_u32;
using render3d::list_word;

// Folds a whole value in one step, not byte by byte, whether it is a 16-bit word or an index.
uint64_t mix(uint64_t hash, uint64_t value) { return (hash ^ value) * fnv_prime; }

// Where a record of the polygons command ends: entries follow an 18-word
// head; an entry whose word 2 has its low two bits clear is the last, and
// four words follow it. Entries are 12 words long when those bits are 2,
// else 20. A run of entries longer than the bank never ends, so the walk
// gives up on it (nullopt).
std::optional<uint32_t> polygons_end(const uint16_t* w, uint32_t p)
{
    // One entry with bits 2 followed by the last entry makes a record of 18 + 12 + 4 = 34 words.
    uint32_t e = p + 18;
    for (uint32_t guard = 0; guard < list_words; ++guard) {
        const uint16_t bits = list_word(w, e + 2) & 3;
        if (bits == 0)
            return e + 4;
        e += bits == 2 ? 12 : 20;
    }
    return std::nullopt;
}

// Values that stay in force between commands: a new pose takes the viewport and light set before
// it, and a viewport command leaves the centre in key[6] and key[7] alone.
struct walk_state {
    view_key key{};
    float projection_a = 0.0f;
    float projection_b = 0.0f;
    bool projection_seen = false;
    std::array<float, 3> light{};
    bool light_seen = false;
};

bool listed_view(const view_key& key, const std::vector<view_origin>& origins)
{
    // The low halves are read as signed, so 0xFFF0 gives x = -16, and y is mirrored, so 38 gives
    // 384. Such integers are exact in float, which is why == works here.
    const float x = float(int16_t(uint16_t(key[0] & 0xFFFF)));
    const float y = 422.0f - float(int16_t(uint16_t(key[1] & 0xFFFF)));
    return std::any_of(origins.begin(), origins.end(), [&](const view_origin& o) { return o.x == x && o.y == y; });
}

frame_object matrix_record(const logic_frame& frame, const list_notes& notes, const walk_state& s, uint32_t p,
                           const std::vector<view_origin>& origins)
{
    const uint16_t* w = frame.words.data();
    frame_object o;
    for (uint32_t i = 0; i < 12; ++i)
        o.pose[i] = list_float(w, p + 2 + 2 * i);
    // The sign is tested first because -1 cast to unsigned would become a huge position.
    o.reference = notes.reference_record >= 0 && uint32_t(notes.reference_record) == p;
    o.listed_view = listed_view(s.key, origins);
    o.light = s.light;
    o.has_light = s.light_seen;
    // The note vectors may be empty or end before p; the tag then falls back to 0 and the flag to
    // true.
    o.tag = notes.tags.size() > p ? notes.tags[p] : 0;
    o.tag_flag = notes.tag_flags.size() > p ? notes.tag_flags[p] != 0 : true;
    for (const tracked_object& t : frame.tracked)
        if (t.record == o.tag) {
            o.tracked_record = t.record;
            o.tracked_position = {t.position[0], t.position[1], t.position[2]};
            o.hidden = t.hidden ? 1 : 0;
            o.tracked = true;
            break;
        }
    if (auto e = notes.extra_objects.find(p); e != notes.extra_objects.end()) {
        // These go in before later object commands add theirs, so with extras present
        // models.front() is the first extra's polygon.
        o.extras = e->second;
        for (const game::extra_object& x : o.extras)
            o.models.push_back(x.polygon);
    }
    return o;
}

}  // namespace

uint64_t hash_words(const std::vector<uint16_t>& words)
{
    uint64_t hash = fnv_offset;
    for (uint16_t w : words)
        hash = mix(hash, w);
    return hash;
}

uint64_t hash_extras(uint64_t hash, const logic_frame& frame)
{
    for (std::size_t i = 0; i < frame.objects.size(); ++i) {
        const frame_object& o = frame.objects[i];
        if (o.extras.empty())
            continue;
        // Mixing in the index makes extras that move to another pose count as a change.
        hash = mix(hash, i);
        for (const game::extra_object& x : o.extras) {
            hash = mix(mix(mix(mix(hash, x.texture), x.polygon), x.size), x.tag);
            if (x.has_matrix)
                for (float f : x.matrix)
                    hash = mix(hash, std::bit_cast<uint32_t>(f));
        }
    }
    return hash;
}

void record_view(logic_frame& frame, const view_key& key, float a, float b)
{
    // The first projection of a view is kept; a different one clears `consistent`, and nothing in
    // the walk sets it again.
    auto [it, inserted] = frame.views.try_emplace(key, view_projection{a, b, true});
    if (!inserted && (it->second.a != a || it->second.b != b))
        it->second.consistent = false;
}

void capture_objects(logic_frame& frame, const list_notes& notes, const std::vector<view_origin>& listed_origins)
{
    frame.objects.clear();
    frame.views.clear();
    frame.has_overlay = false;
    frame.object_count = 0;
    frame.tracked = notes.tracked;
    // This identity pose collects objects drawn before the first matrix command and keeps
    // objects.back() valid throughout the walk. A bank that is too short leaves just this record.
    frame.objects.emplace_back();
    if (frame.words.size() < list_words)
        return;

    const uint16_t* w = frame.words.data();
    walk_state s;
    // Called on drawing commands, so a view is entered once something is drawn in it with a known
    // projection.
    auto note_view = [&] {
        if (s.projection_seen)
            record_view(frame, s.key, s.projection_a, s.projection_b);
    };
    uint32_t p = 0;
    for (uint32_t walked = 0; walked < max_walked_commands; ++walked) {
        // Adding a length can carry p past the bank's end; the mask wraps it before the next read.
        p &= render3d::list_index_mask;
        const uint32_t code = list_u32(w, p);
        uint32_t length = 0;
        switch (code) {
        case render3d::code_nop:
            length = 2;
            break;
        case render3d::code_object:
        case render3d::code_overlay_object: {
            note_view();
            frame_object& last = frame.objects.back();
            last.models.push_back(list_u32(w, p + 4));
            if (code == render3d::code_overlay_object) {
                last.overlay = true;
                frame.has_overlay = true;
            } else if (last.tracked) {
                // carry_tracked_objects skips objects without draws, so a pose with nothing but
                // overlay commands is not carried.
                game::extra_object d;
                d.texture = list_u32(w, p + 2);
                d.polygon = list_u32(w, p + 4);
                d.size = list_u32(w, p + 6);
                d.brightness = 1.0f;
                last.draws.push_back(d);
            }
            ++frame.object_count;
            length = 8;
            break;
        }
        case render3d::code_list_polygons: {
            note_view();
            const std::optional<uint32_t> end = polygons_end(w, p);
            // The records gathered so far are kept, as they are at an end code.
            if (!end)
                return;
            length = *end - p;
            break;
        }
        case render3d::code_viewport:
            for (uint32_t i = 0; i < 6; ++i)
                s.key[i] = list_u32(w, p + 4 + 2 * i);
            length = 16;
            break;
        case render3d::code_load_words:
            // 32-bit wrap-round keeps the position right modulo the bank.
            length = 8 + 2 * list_u32(w, p + 4);
            break;
        case render3d::code_load_longs:
        case render3d::code_load_lights:
            length = 6 + 2 * list_u32(w, p + 4);
            break;
        case render3d::code_specular:
        case render3d::code_skip:
            length = 4;
            break;
        case render3d::code_projection:
            s.projection_a = list_float(w, p + 2);
            s.projection_b = list_float(w, p + 4);
            s.projection_seen = true;
            length = 6;
            break;
        case render3d::code_light_vector:
            render3d::make_light_vector(s.light.data(), list_float(w, p + 2), list_float(w, p + 4),
                                        list_float(w, p + 6));
            s.light_seen = true;
            length = 8;
            break;
        case render3d::code_matrix:
            frame.objects.push_back(matrix_record(frame, notes, s, p, listed_origins));
            length = 26;
            break;
        case render3d::code_centre:
            s.key[6] = list_u32(w, p + 2);
            s.key[7] = list_u32(w, p + 4);
            length = 6;
            break;
        default:
            return;  // an end code
        }
        p += length;
    }
}

// Objects correspond by index, so a different object count, a pose drawn in one frame only or a
// different first model gives -1, as does a pair of frames with nothing drawn.
double median_move(const logic_frame& newest, const logic_frame& next)
{
    if (newest.objects.size() != next.objects.size() || newest.objects.empty())
        return -1.0;
    std::vector<double> distances;
    distances.reserve(next.objects.size());
    for (std::size_t i = 0; i < next.objects.size(); ++i) {
        const frame_object& a = newest.objects[i];
        const frame_object& b = next.objects[i];
        if (a.models.empty() != b.models.empty())
            return -1.0;
        if (a.models.empty())
            continue;
        if (a.models.front() != b.models.front())
            return -1.0;
        const double dx = double(b.pose[9]) - a.pose[9], dy = double(b.pose[10]) - a.pose[10],
                     dz = double(b.pose[11]) - a.pose[11];
        distances.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    if (distances.empty())
        return -1.0;
    // For an even count this takes the upper middle: 1, 2, 3, 10 gives 3. One fast object cannot
    // pull the result along.
    const auto mid = distances.begin() + std::ptrdiff_t(distances.size() / 2);
    std::nth_element(distances.begin(), mid, distances.end());
    return *mid;
}

void stall_test(logic_frame& next, const logic_frame& newest, const logic_frame& previous)
{
    // With h = 0.2, a move below 0.01 is a stall. A g of -1 fails the test, as does h outside 0.01
    // to 0.3. The two frame gaps must be equal, or the distances would cover different times.
    const double g = next.median_move, h = newest.median_move;
    // "Below 5% of the last move", as g * 20 < h: 0.05 has no exact double,
    // and 0.05 * h would let a move of exactly 5% count as a stall.
    const bool stalled = g >= 0.0 && h > 0.01 && h < 0.3 && g * 20.0 < h && !previous.words.empty() &&
                         int64_t(next.frame) - newest.frame == int64_t(newest.frame) - previous.frame;
    next.stalled = stalled;
    next.stall_move = stalled ? h : 0.0;
}

void rotate_slots(frame_slots& slots, logic_frame&& next)
{
    // The order matters: the oldest slot is overwritten first, and each later move fills the slot
    // just vacated.
    slots[2] = std::move(slots[0]);
    slots[0] = std::move(slots[1]);
    slots[1] = std::move(next);
}

void empty_slots(frame_slots& slots)
{
    slots[2] = logic_frame{};
    slots[1] = slots[2];
    slots[0] = slots[1];
}

void forget_history(frame_slots& slots)
{
    // Previous and newest become copies of one frame, a gap of 0, so stall_test against these two
    // finds no stall for a frame with a later number.
    slots[0] = slots[1];
    slots[2] = logic_frame{};
}

}  // namespace smoothing
