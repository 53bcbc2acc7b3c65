/*
 * Checks how a command list in a bank of 16-bit words becomes a logic_frame, and how such frames
 * are hashed, compared and kept. bank_writer assembles the list, walk() captures its words into a
 * frame, and the tests read the resulting objects and views. Notes refer to a matrix record by its
 * word position, so a test saves w.here just before writing that record. Object 0 is the identity
 * record even when nothing is drawn with it, which puts the first matrix at index 1. The later
 * tests build their frames by hand.
 */
#include "core/smoothing/capture.h"

#include "bank_writer.h"
#include "core/render3d/view.h"

#include <gtest/gtest.h>

namespace {

using namespace smoothing;
using smoothing_test::bank_writer;
using smoothing_test::moved_pose;

logic_frame walk(const bank_writer& w, const list_notes& notes = {}, const std::vector<view_origin>& origins = {})
{
    logic_frame f;
    f.words = w.words;
    capture_objects(f, notes, origins);
    return f;
}

TEST(capture, walk_collects_poses_models_views_and_lights)
{
    bank_writer w;
    w.object(0x10);  // drawn before any matrix: the identity record
    w.viewport(10, 20).projection(1.0f, 2.0f);
    const pose_t a = moved_pose(1, 2, 3);
    w.matrix(a).object(0x11).object(0x12, 65);
    // The light comes after the objects drawn under a, so only b, the next matrix, has it.
    w.light(0.0f, -3.0f, 4.0f);
    const uint32_t at_b = w.here;
    w.matrix(moved_pose(4, 5, 6)).object(0x13);
    w.projection(7.0f, 8.0f).object(0x14);  // the same view, another projection
    w.centre(5, 6).object(0x15);
    w.end();

    list_notes notes;
    notes.tags.assign(0x8000, 0);
    notes.tag_flags.assign(0x8000, 1);
    notes.tags[at_b] = 7;
    notes.tag_flags[at_b] = 0;
    game::extra_object extra;
    extra.polygon = 0x55;
    notes.extra_objects[at_b] = {extra};

    const logic_frame f = walk(w, notes);
    ASSERT_EQ(f.objects.size(), 3u);
    EXPECT_EQ(f.objects[0].pose, identity_pose);
    EXPECT_EQ(f.objects[0].models, (std::vector<uint32_t>{0x10}));
    EXPECT_EQ(f.objects[1].pose, a);
    EXPECT_EQ(f.objects[1].models, (std::vector<uint32_t>{0x11, 0x12}));
    EXPECT_TRUE(f.objects[1].overlay);
    EXPECT_FALSE(f.objects[1].has_light);
    EXPECT_EQ(f.objects[1].tag, 0u);
    EXPECT_TRUE(f.objects[1].tag_flag);

    const frame_object& b = f.objects[2];
    // The extra object's polygon goes ahead of the models the list itself draws under that matrix.
    EXPECT_EQ(b.models, (std::vector<uint32_t>{0x55, 0x13, 0x14, 0x15}));
    EXPECT_EQ(b.extras.size(), 1u);
    EXPECT_EQ(b.tag, 7u);
    EXPECT_FALSE(b.tag_flag);
    ASSERT_TRUE(b.has_light);
    float light[3];
    render3d::make_light_vector(light, 0.0f, -3.0f, 4.0f);
    EXPECT_EQ(b.light, (std::array<float, 3>{light[0], light[1], light[2]}));

    // Six object commands, 0x10 to 0x15; the extra object is not counted.
    EXPECT_EQ(f.object_count, 6);
    EXPECT_TRUE(f.has_overlay);
    // The view drawn under two projections keeps the first; the centre
    // command makes another view.
    ASSERT_EQ(f.views.size(), 2u);
    // 0x10 is drawn before the first viewport command and adds no view. Elements 6 and 7 of the
    // key are the centre, which the centre command changes from 0, 0 to 5, 6.
    const view_key first{10, 20, 100, 100, 100, 100, 0, 0};
    ASSERT_TRUE(f.views.count(first));
    EXPECT_EQ(f.views.at(first).a, 1.0f);
    EXPECT_FALSE(f.views.at(first).consistent);
    view_key centred = first;
    centred[6] = 5, centred[7] = 6;
    EXPECT_TRUE(f.views.at(centred).consistent);
    // The projection in force carries over to the new centre: 7, not 1.
    EXPECT_EQ(f.views.at(centred).a, 7.0f);
}

TEST(capture, matrix_records_take_listed_views_reference_and_tracked_objects)
{
    bank_writer w;
    // The viewport's y of 363 matches the listed origin's 59 because 422 - 363 = 59. The last
    // check moves that origin by one, to 58, and the match is gone.
    w.viewport(405, 422 - 59);
    const uint32_t at = w.here;
    w.matrix(moved_pose(0, 0, 9)).object(0x21).object(0x22, 65).end();
    list_notes notes;
    notes.tags.assign(0x8000, 0);
    notes.tags[at] = 0x400100;
    notes.reference_record = int32_t(at);
    // The object takes its values from the entry whose record equals its tag, here the second. The
    // first entry belongs to no object but is still copied to f.tracked.
    notes.tracked = {{0x400000, {1, 1, 1}, false}, {0x400100, {2, 3, 4}, true}};

    const logic_frame f = walk(w, notes, {{405.0f, 59.0f}});
    ASSERT_EQ(f.objects.size(), 2u);
    const frame_object& o = f.objects[1];
    EXPECT_TRUE(o.listed_view);
    EXPECT_TRUE(o.reference);
    EXPECT_TRUE(o.tracked);
    EXPECT_EQ(o.tracked_record, 0x400100u);
    EXPECT_EQ(o.tracked_position, (std::array<float, 3>{2, 3, 4}));
    EXPECT_EQ(o.hidden, 1u);
    EXPECT_EQ(f.tracked.size(), 2u);
    // One drawing record per plain object command, none for the overlay.
    ASSERT_EQ(o.draws.size(), 1u);
    EXPECT_EQ(o.draws[0].texture, 0x40000u);
    EXPECT_EQ(o.draws[0].polygon, 0x21u);
    EXPECT_EQ(o.draws[0].size, 3u);
    EXPECT_EQ(o.draws[0].brightness, 1.0f);

    EXPECT_FALSE(walk(w, notes, {{405.0f, 58.0f}}).objects[1].listed_view);
}

TEST(capture, walks_of_lists_without_end_are_bounded)
{
    struct row {
        const char* name;
        void (*fill)(bank_writer&);
    };
    // None of these lists calls end(). A walk that does not stop shows up as a hanging test, not
    // as a failed check.
    const row rows[] = {
        {"skip records round the whole bank",
         [](bank_writer& w) {
             w.object(1);
             while (w.here < 0x8000)
                 w.u32(8).u32(0);
         }},
        {"polygon entries that never end",
         [](bank_writer& w) {
             w.u32(2);
             // Each u32 takes two words, hence the step of 2 and the start at 2, just past the
             // command word.
             for (uint32_t i = 2; i < 0x8000; i += 2)
                 w.u32(1);  // every entry's word 2 has its low bits set
         }},
        {"a load count that wraps the position",
         [](bank_writer& w) { w.object(1).u32(4).u32(0).u32(0x7FFFFFFF).u32(0); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bank_writer w;
        r.fill(w);
        const logic_frame f = walk(w);
        EXPECT_LE(f.object_count, int32_t(max_walked_commands));
    }
}

TEST(capture, hash_tells_new_lists_and_extras_apart)
{
    bank_writer w;
    w.matrix(moved_pose(0, 0, 5)).object(3).end();
    logic_frame f = walk(w);
    const uint64_t plain = hash_extras(hash_words(f.words), f);
    EXPECT_EQ(plain, hash_words(f.words));  // no extras, nothing added
    bank_writer other = w;
    other.words[40] ^= 1;
    EXPECT_NE(hash_words(other.words), hash_words(w.words));

    game::extra_object e;
    e.polygon = 9;
    f.objects[1].extras = {e};
    const uint64_t with_extra = hash_extras(hash_words(f.words), f);
    EXPECT_NE(with_extra, plain);
    f.objects[1].extras[0].has_matrix = 1;
    f.objects[1].extras[0].matrix[11] = 2.0f;
    EXPECT_NE(hash_extras(hash_words(f.words), f), with_extra);
    // The same records under another pose.
    logic_frame moved = f;
    // The words and the extra stay the same and only its owner changes, from object 1 to object 0,
    // so the hash has to depend on where an extra belongs.
    moved.objects[0].extras = moved.objects[1].extras;
    moved.objects[1].extras.clear();
    EXPECT_NE(hash_extras(hash_words(moved.words), moved), hash_extras(hash_words(f.words), f));
}

logic_frame frame_of(const std::vector<std::pair<uint32_t, float>>& objects)
{
    logic_frame f;
    for (auto [model, x] : objects) {
        frame_object o;
        o.pose = moved_pose(x, 0, 0);
        if (model)
            o.models = {model};
        f.objects.push_back(o);
    }
    return f;
}

TEST(capture, median_move_of_corresponding_objects)
{
    // Model 0 stands for an object record without models.
    const logic_frame base = frame_of({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    struct row {
        const char* name;
        logic_frame newest, next;
        double expected;
    };
    // In the first row the objects without models are left out, even the one that moved 5; the
    // others moved 0.1, 0.5 and 0.2, whose middle value is 0.2. With four distances, element 4 / 2
    // = 2 of the sorted 0.1, 0.2, 0.3, 0.4 gives 0.3. A result of -1 means there is no usable
    // measure.
    const row rows[] = {
        {"three distances", frame_of({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 0}}),
         frame_of({{0, 5}, {1, 0.1f}, {2, 0.5f}, {3, 0.2f}, {0, 0}}), 0.2},
        {"four: the upper median", base, frame_of({{0, 0}, {1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}}), 0.3},
        {"a model lost", base, frame_of({{0, 0}, {0, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}}), -1.0},
        {"a model changed", base, frame_of({{0, 0}, {9, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}}), -1.0},
        {"another object count", base, frame_of({{0, 0}, {1, 0.1f}}), -1.0},
        {"nothing to measure", frame_of({{0, 0}}), frame_of({{0, 1}}), -1.0},
    };
    for (const row& r : rows)
        EXPECT_NEAR(median_move(r.newest, r.next), r.expected, 1e-6) << r.name;
}

TEST(capture, stall_after_a_regular_move)
{
    struct row {
        double newest_move, next_move;
        int32_t spacing;
        bool stalled;
    };
    // The two frames before are 10 and 12, so a spacing of 2 keeps the pace and 3 breaks it. In
    // the first row 0.005 is below 5% of 0.2, which is 0.01.
    const row rows[] = {
        {0.2, 0.005, 2, true},
        {0.2, 0.01, 2, false},   // not below 5% of the last move
        {0.2, 0.005, 3, false},  // uneven spacing
        {0.5, 0.001, 2, false},  // the last move was not a small regular one
        {0.2, -1.0, 2, false},   // frames do not correspond
    };
    for (const row& r : rows) {
        logic_frame previous, newest, next;
        previous.words = {1};
        previous.frame = 10;
        newest.frame = 12;
        newest.median_move = r.newest_move;
        next.frame = 12 + r.spacing;
        next.median_move = r.next_move;
        stall_test(next, newest, previous);
        EXPECT_EQ(next.stalled, r.stalled) << r.newest_move << " " << r.next_move << " " << r.spacing;
        // A stalled frame records the regular move before it, 0.2 and not its own 0.005; otherwise
        // the value is 0.
        EXPECT_EQ(next.stall_move, r.stalled ? r.newest_move : 0.0);
    }
}

TEST(capture, slots_rotate_empty_and_forget)
{
    frame_slots slots;
    for (int32_t n : {1, 2, 3}) {
        logic_frame f;
        f.frame = n;
        f.words = {uint16_t(n)};
        rotate_slots(slots, std::move(f));
    }
    // Indices do not follow age: slot 1 is the newest frame, slot 0 the one before it and slot 2
    // the oldest.
    EXPECT_EQ(slots[1].frame, 3);
    EXPECT_EQ(slots[0].frame, 2);
    EXPECT_EQ(slots[2].frame, 1);

    // Afterwards slots 1 and 0 both show the newest frame and the oldest slot is empty.
    forget_history(slots);
    EXPECT_EQ(slots[1].frame, 3);
    EXPECT_EQ(slots[0].frame, 3);
    EXPECT_TRUE(slots[2].words.empty());

    empty_slots(slots);
    for (const logic_frame& f : slots) {
        EXPECT_TRUE(f.words.empty());
        EXPECT_EQ(f.median_move, -1.0);
    }
}

}  // namespace
