/*
 * Turns a display list into batches of points and quads, with one short-lived walker holding the
 * state that outlasts a record. walk_display_list picks the words to read, a captured frame or a
 * live bank, and run() then acts on each record's code. Matrix records set the pose and tag that
 * later object requests use, and decoding appends at the board's shared point and quad cursors
 * until end_batch hands the work over. Extras and carried objects borrow the board's view, so they
 * put the matrix, light and blend pointers back before the next record. In a replay,
 * logic_object_cursor counts matrix records to find the captured object.
 */
#include "core/board/corvin.h"

#include <cmath>

// The display-list walk: record by record through the chosen bank (or the
// captured list of a logic frame while a smoothed picture replays it). View
// records change the view; objects, the game's extra objects and the list's
// own polygons join the current batch; each viewport record and the end of
// the list hand the batch over to be drawn. The overlay walk of the same
// list decodes only the overlay objects. A silent walk (the extra walk of a
// blended picture) transforms points but draws nothing and calls no hooks.

using namespace render3d;

namespace {

// Viewport rows count upward from the bottom of the board's picture.
constexpr float viewport_row_base = 422.0f;

// The comparison is exact, so a table entry has to hold the very values the list yields, before
// any widening shift. A null table matches nothing, which covers a board without a video profile.
bool matches(const std::vector<game::view_shift>* table, float x, float y)
{
    if (!table)
        return false;
    for (const game::view_shift& e : *table) {
        if (e.x == x && e.y == y)
            return true;
    }
    return false;
}

// `object` carried by the list matrix: the columns rotated, the translation
// moved.
std::array<float, 12> compose(const std::array<float, 12>& list, const std::array<float, 12>& object)
{
    // Both poses are stored by columns: elements 0-2, 3-5 and 6-8 are the rotated axes and 9-11
    // the translation. With an unrotated list matrix moved by (0, 0, 5), an object at (1, 2, 3)
    // lands at (1, 2, 8).
    std::array<float, 12> out{};
    for (int col = 0; col < 4; ++col) {
        const float* v = &object[std::size_t(col) * 3];
        for (int r = 0; r < 3; ++r) {
            float s = list[std::size_t(r)] * v[0] + list[std::size_t(3 + r)] * v[1] + list[std::size_t(6 + r)] * v[2];
            // Only the fourth column is a position; the first three are directions and must not
            // pick up the translation.
            if (col == 3)
                s += list[std::size_t(9 + r)];
            out[std::size_t(col) * 3 + std::size_t(r)] = s;
        }
    }
    return out;
}

// Made for a single walk: it keeps references to the target and clip, and its running depth, tag
// and shift flags start afresh with each list.
class list_walk {
public:
    list_walk(corvin& board, bitmap_rgb32& target, const rectangle& clip, int mode, bool replay, int bank)
        : b(board), target(target), clip(clip), mode(mode), replay(replay), bank(bank), silent(board.smooth_silent)
    {
    }
    void run();

private:
    // Asked anew for each object, because viewport and centre records change the two shift flags
    // part way through a list.
    bool turn_flag() const
    {
        return b.list_reference_on && !b.free_camera.on && !shifted_viewport && !shifted_centre;
    }
    void end_batch();
    void request(uint32_t texture, uint32_t polygon, uint32_t size, bool turn);
    void viewport(uint32_t p);
    void apply_projection();
    void matrix(uint32_t p);
    void draw_extra(const game::extra_object& e, std::size_t index);
    void draw_separate_requests();
    bool separate_pending() const;
    // Relies on the quads of one decode lying together from first up to the cursor, so it has to
    // run before the batch ends.
    void mark_objects(corvin::quad_t* first, uint32_t polygon) const
    {
        for (corvin::quad_t* q = first; q < b.quad_cursor; ++q)
            q->object = polygon;
    }

    corvin& b;
    bitmap_rgb32& target;
    const rectangle& clip;
    const int mode;
    const bool replay;
    const int bank;
    const bool silent;

    // Runs on from object to object: polygons in the nearest or farthest depth mode write it, and
    // those in the walk mode sort at the last value written.
    float depth_value = 0.0f;
    bool projection_seen = false;
    // The pair as the list gave it, kept unblended so that it can be applied again after a
    // viewport or centre record.
    float projection_a = 0.0f, projection_b = 0.0f;
    // The viewport record's six longs fill the first six slots; the last two stay zero.
    std::array<uint32_t, 8> key{};
    bool shifted_viewport = false;
    bool shifted_centre = false;
    uint32_t tag = 0;
    bool separate_drawn = false;
};

// Ends the current batch: drawn (or gathered) unless the walk is silent,
// whose batches are dropped.
void list_walk::end_batch()
{
    if (!silent) {
        b.flush_batch(target, clip);
        return;
    }
    // Rewinding both cursors lets the next batch reuse the same storage, and the triangles go too
    // because they belong to the dropped quads.
    b.point_cursor = b.point_batch_start;
    b.quad_cursor = b.quad_batch_start;
    b.triangle_list.clear();
}

// Draws one object at its blended pose when a replay has one, otherwise at the list's matrix,
// which is back in place on return.
void list_walk::request(uint32_t texture, uint32_t polygon, uint32_t size, bool turn)
{
    corvin::quad_t* const first = b.quad_cursor;
    std::array<float, 12> pose;
    const std::array<float, 12> saved = b.view.matrix;
    const bool posed = replay && b.smoothed_object_pose(polygon, pose);
    if (posed) {
        b.view.matrix = pose;
        b.blend_pointers.captured_pose = &saved;
    }
    b.decode_object(texture, polygon, size, &depth_value, tag, nullptr, turn);
    mark_objects(first, polygon);
    // captured_pose points at a local of this call, so it must not survive into the next decode.
    b.blend_pointers = {};
    if (posed)
        b.view.matrix = saved;
}

void list_walk::apply_projection()
{
    float a = projection_a, c = projection_b;
    b.smoothed_pair(key, a, c);
    b.view.set_projection(4.0f * a, 4.0f * c);
}

void list_walk::viewport(uint32_t p)
{
    // The key has to be filled before apply_projection below, which looks up the smoothed pair by
    // it.
    for (uint32_t k = 0; k < 6; ++k)
        key[k] = b.list_u32(p + 4 + 2 * k);
    end_batch();
    // The words are signed: 0xFFF0 reads as -16.
    auto w = [&](uint32_t i) { return float(int16_t(b.list_word(p + i))); };
    const float cx = w(4);
    const float cy = viewport_row_base - w(6);
    const game::video_profile* vp = b.video_profile;
    // Tested on the list's own centre, before the wide shift is added.
    shifted_viewport = matches(vp ? &vp->viewport_shifts : nullptr, cx, cy);
    const float shift = b.wide_viewport_shift(cx, cy, true);
    // Centre and both side edges move by the same shift, so the width is kept. Flipping the rows
    // reverses their order, hence word 14 before word 10: 400 and 30 become rows 22 and 392.
    b.view.set_viewport(cx + shift, cy, w(8) + shift, w(12) + shift, viewport_row_base - w(14),
                        viewport_row_base - w(10));
    if (projection_seen)
        apply_projection();
}

void list_walk::draw_extra(const game::extra_object& e, std::size_t index)
{
    const std::array<float, 3> light = b.view.light_vector;
    const std::array<float, 12> list_matrix = b.view.matrix;
    // A replayed record follows its object's blended pose; the poses the
    // blend went from and to are composed the same way for the decoder.
    std::array<float, 12> base = list_matrix;
    const bool posed = replay && b.smoothed_object_pose(e.polygon, base);
    std::array<float, 12> from, to, captured = list_matrix;
    if (e.has_matrix) {
        std::array<float, 12> m;
        b.smoothed_matrix(index, e.matrix, m);
        b.view.matrix = compose(base, m);
        // Composed from the captured matrices, not the blended m, because this is the pose the
        // logic frame itself had.
        captured = compose(list_matrix, e.matrix);
    } else {
        b.view.matrix = base;
    }
    if (posed) {
        b.blend_pointers.captured_pose = &captured;
        if (b.blend_pointers.from_pose && b.blend_pointers.to_pose && e.has_matrix) {
            // An extra with no partner in the earlier frame uses its present matrix at both ends,
            // so only the motion of its carrier is blended.
            const std::array<float, 12>* earlier = b.smooth_blend.paired_extra_matrix(b.logic_object_cursor, index);
            from = compose(*b.blend_pointers.from_pose, earlier ? *earlier : e.matrix);
            to = compose(*b.blend_pointers.to_pose, e.matrix);
            b.blend_pointers.from_pose = &from;
            b.blend_pointers.to_pose = &to;
        }
    }
    if (e.has_light) {
        // Cached colours are keyed by texture, polygon, size and rotation but not by light. A
        // boxed extra with its own light would otherwise take colours lit differently, and leave
        // its own behind, so the cache is emptied before and after it.
        if (e.has_box)
            b.colour_cache.clear();
        b.view.set_light_vector(e.light[0], e.light[1], e.light[2]);
    }
    // Needs no cache clearing, since the decoder dims a colour after storing it.
    b.object_brightness = e.brightness;
    corvin::quad_t* const first = b.quad_cursor;
    // A copy, so that an extra starts from the running depth but does not alter it for the list's
    // next objects.
    float depth = depth_value;
    b.decode_object(e.texture, e.polygon, e.size, &depth, e.tag ? e.tag : tag, e.has_box ? e.box.data() : nullptr,
                    turn_flag());
    b.object_brightness = 1.0f;
    mark_objects(first, e.polygon);
    if (e.has_light && e.has_box)
        b.colour_cache.clear();
    b.view.light_vector = light;
    b.view.matrix = list_matrix;
    b.blend_pointers = {};
}

// Objects the capture kept apart from the list (tracked objects the game
// hid, carried on from the frame before), each at its blended pose or, when
// it has none, at its captured one.
void list_walk::draw_separate_requests()
{
    // Both matrix() and the end of run() can get here; the flag keeps the objects from being drawn
    // twice in a walk.
    separate_drawn = true;
    const std::array<float, 3> light = b.view.light_vector;
    const std::array<float, 12> list_matrix = b.view.matrix;
    const int32_t cursor = b.logic_object_cursor;
    const std::vector<corvin::frame_object>& objects = b.replay_frame->objects;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const corvin::frame_object& o = objects[k];
        if (!o.separate)
            continue;
        for (const corvin::captured_request& r : o.requests) {
            // The blend numbers the captured objects from 1 in list order.
            b.logic_object_cursor = int32_t(k + 1);
            // current_frame_object takes the 1 off again: k = 4 sets the cursor to 5, which finds
            // objects[4].
            std::array<float, 12> pose = o.matrix;
            if (b.smoothed_object_pose(r.polygon, pose))
                b.blend_pointers.captured_pose = &o.matrix;
            b.view.matrix = pose;
            if (o.has_light)
                b.view.set_light_vector(o.light[0], o.light[1], o.light[2]);
            corvin::quad_t* const first = b.quad_cursor;
            // Unlike an extra, a carried object reads and writes the running depth itself, and it
            // brings its own tag.
            b.decode_object(r.texture, r.polygon, r.size, &depth_value, o.tag, nullptr, turn_flag() && !o.no_turn);
            mark_objects(first, r.polygon);
            b.blend_pointers = {};
            b.view.matrix = list_matrix;
            b.view.light_vector = light;
        }
    }
    // matrix() goes on counting from this value, so the borrowed cursor has to be returned.
    b.logic_object_cursor = cursor;
}

// Whether a replayed frame holds separate requests the walk has not drawn.
bool list_walk::separate_pending() const
{
    if (!replay || separate_drawn || mode != corvin::walk_main || !b.replay_frame)
        return false;
    for (const corvin::frame_object& o : b.replay_frame->objects)
        if (o.separate)
            return true;
    return false;
}

void list_walk::matrix(uint32_t p)
{
    float m[12];
    for (uint32_t k = 0; k < 12; ++k)
        m[k] = b.list_float(p + 2 + 2 * k);
    b.view.set_matrix(m);
    // The position can run past the end of the bank, while the notes are indexed by the word
    // within it.
    const uint32_t word = p & list_index_mask;

    if (!replay) {
        const std::vector<uint32_t>& tags = b.list_notes[std::size_t(bank)].tags;
        tag = word < tags.size() ? tags[word] : 0;
        // The overlay walk still needs the tag for its own objects, but extras belong to the main
        // walk.
        if (mode != corvin::walk_main)
            return;
        b.colour_cache.clear();
        const auto& extras = b.list_notes[std::size_t(bank)].extra_objects;
        const auto found = extras.find(word);
        if (found == extras.end())
            return;
        const std::vector<game::extra_object>& list = found->second;
        for (std::size_t i = 0; i < list.size(); ++i)
            draw_extra(list[i], i);
        return;
    }

    // Counted in overlay walks as well, and before the lookup, so the first matrix record gives 1
    // and finds objects[0].
    ++b.logic_object_cursor;
    const corvin::frame_object* object = b.current_frame_object();
    tag = object ? object->tag : 0;
    if (mode != corvin::walk_main)
        return;
    b.colour_cache.clear();
    if (!object)
        return;
    if (object->separate && !separate_drawn)
        draw_separate_requests();
    for (std::size_t i = 0; i < object->extra_objects.size(); ++i)
        draw_extra(object->extra_objects[i], i);
}

void list_walk::run()
{
    // These defaults stand when the list has no reference: the origin, with the axis along
    // positive y.
    b.reference_point = {0.0f, 0.0f, 0.0f};
    b.reference_axis = {0.0f, 1.0f, 0.0f};
    if (b.list_reference_on && !b.free_camera.on)
        b.take_list_reference();
    b.view.set_identity();
    if (b.gameplay.list_begin && !silent)
        b.gameplay.list_begin();

    const bool ray_traced = b.rt_shadows || b.rt_reflections;
    if (mode == corvin::walk_main && !silent)
        b.rt_walk_start();
    const game::video_profile* vp = b.video_profile;
    uint32_t p = 0;
    // A list without an end code ends after one pass round its bank.
    uint64_t walked = 0;
    // The word count stops a list that keeps advancing, and the record limit one whose records add
    // no words.
    for (uint32_t records = 0; records < corvin::max_list_records && walked < list_words; ++records) {
        // Worked out again at each record, as a viewport or centre record may just have set or
        // cleared a shift flag.
        b.rt_collect = ray_traced && mode == corvin::walk_main && !shifted_viewport && !shifted_centre && !silent;
        const std::optional<uint32_t> size = b.list_record_size(p);
        if (!size)
            break;
        uint32_t next = p + *size;
        switch (b.list_u32(p)) {
        case code_object:
            if (mode == corvin::walk_main)
                request(b.list_u32(p + 2), b.list_u32(p + 4), b.list_u32(p + 6), turn_flag());
            break;
        case code_list_polygons:
            // The decoder returns the position after the end entry it reached, stepping through
            // entries by the same sizes and limit as list_polygons_size.
            if (mode == corvin::walk_main)
                next = b.decode_list_polygons(p);
            break;
        case code_viewport: viewport(p); break;
        case code_load_words:
        case code_load_longs:
            if (!replay)
                b.upload_list_record(p);
            break;
        case code_load_lights: b.upload_list_record(p); break;
        case code_specular: b.view.specular_on = b.list_word(p + 2) & 1; break;
        case code_projection:
            projection_a = b.list_float(p + 2);
            projection_b = b.list_float(p + 4);
            projection_seen = true;
            apply_projection();
            break;
        case code_light_vector:
            b.view.set_light_vector(b.list_float(p + 2), b.list_float(p + 4), b.list_float(p + 6));
            break;
        case code_matrix: matrix(p); break;
        case code_centre: {
            const float x = b.list_float(p + 2), y = b.list_float(p + 4);
            shifted_centre = matches(vp ? &vp->centre_shifts : nullptr, x, y);
            b.view.set_centre(x + b.wide_viewport_shift(x, y, false), y);
            if (projection_seen)
                apply_projection();
            break;
        }
        case code_overlay_object:
            if (!b.free_camera.on) {
                // Set by the main walk too, so an overlay object is noticed even in a walk that
                // does not draw it.
                b.overlay_seen = true;
                if (mode == corvin::walk_overlay)
                    request(b.list_u32(p + 2), b.list_u32(p + 4), b.list_u32(p + 6), false);
            }
            break;
        default: break;  // no operation, skip
        }
        walked += uint64_t(uint32_t(next - p));
        p = next;
    }
    // Carried objects come after the objects of the list's own matrix
    // records, so no record reaches them: they join the last batch.
    if (separate_pending())
        draw_separate_requests();
    // Has to come before rt_walk_end, since objects after the last viewport record are still
    // waiting in this batch.
    end_batch();
    b.rt_collect = false;
    if (mode == corvin::walk_main && !silent)
        b.rt_walk_end();
    if (b.gameplay.list_end && !silent)
        b.gameplay.list_end();
}

}  // namespace

void corvin::walk_display_list(bitmap_rgb32& target, const rectangle& clip, int mode)
{
    list_walked = true;
    // A captured list shorter than a full bank is not replayed; the live list is walked instead.
    const bool replay = smooth_replay && replay_frame && replay_frame->list.size() >= list_words;
    int bank = 0;
    bool walk = true;
    if (replay) {
        current_list = replay_frame->list.data();
        logic_object_cursor = 0;
    } else if (!list_processing_on()) {
        walk = false;
    } else {
        bank = choose_list_bank();
    }
    if (walk)
        list_walk(*this, target, clip, mode, replay, bank).run();

    // Marked even when list processing is off and nothing was walked.
    if (mode == walk_main && !gpu3d_usable())
        picture_drawn[0] = true;
}

void corvin::take_list_reference()
{
    if (smooth_replay && replay_frame) {
        for (std::size_t k = 0; k < replay_frame->objects.size(); ++k) {
            const frame_object& o = replay_frame->objects[k];
            if (!o.reference)
                continue;
            // Its blended pose when the picture has one (the blend numbers
            // the captured objects from 1).
            std::array<float, 12> m = o.matrix;
            // smoothed_object_pose finds the object through the cursor, so it is lent for this one
            // call and then put back.
            const int32_t cursor = logic_object_cursor;
            logic_object_cursor = int32_t(k + 1);
            smoothed_object_pose(0, m);
            logic_object_cursor = cursor;
            blend_pointers = {};
            // The object's translation is the point, and its second column, scaled to unit length,
            // is the axis.
            reference_point = {m[9], m[10], m[11]};
            const float length = std::sqrt(m[3] * m[3] + m[4] * m[4] + m[5] * m[5]);
            reference_axis = {m[3] / length, m[4] / length, m[5] / length};
            return;
        }
        return;
    }
    // The notes are kept per bank, and the bank is recognised by the address of the list being
    // read.
    const int bank = current_list == list_banks[1].data() ? 1 : 0;
    const int32_t record = list_notes[std::size_t(bank)].reference_record;
    if (record < 0)
        return;
    const uint32_t r = uint32_t(record);
    // Element k of a matrix record lies at word 2 + 2k, so elements 9 to 11, the translation, are
    // at 20, 22 and 24, and the second column, 3 to 5, is at 8, 10 and 12.
    reference_point = {list_float(r + 20), list_float(r + 22), list_float(r + 24)};
    const float axis[3] = {list_float(r + 8), list_float(r + 10), list_float(r + 12)};
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    reference_axis = {axis[0] / length, axis[1] / length, axis[2] / length};
}
