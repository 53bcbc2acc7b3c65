// Object decode: objects built word by word in the polygons ROM (a cube, a
// strip through every link code, truncated and unterminated objects) walked
// from a synthetic display list; points, quads, colours, depths and the
// error lines; the caches; the game's object hooks.

#include "../scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace render3d_test;
using quad = corvin::quad_t;

constexpr uint32_t texture0 = 0x40000;
constexpr uint16_t bright = 1u << 10;  // colour word: full brightness

vec3 view_position(const corvin::point_t& p) { return {p.x, p.y, p.z}; }

class object_decode : public ::testing::Test {
protected:
    // A scene looking down +z: the whole screen, projection scale 400.
    list_builder start()
    {
        list_builder l = s.list();
        l.full_viewport().projection(100, 100);
        return l;
    }
    scene_board s;
};

TEST_F(object_decode, a_strip_through_every_link_code_keeps_the_points_each_link_names)
{
    const vec3 v[11] = {{0, 0, 0},  {1, 0, 0},  {0, 1, 0},  {1, 1, 0},  {0, 2, 0}, {1, 2, 0},
                        {0, 3, 0},  {1, 3, 0},  {5, 5, 0},  {6, 5, 0},  {7, 7, 0}};
    const vec3 n{0, 0, -1};
    object_words o(v[0], v[1]);
    o.polygon(quad_type | double_sided | link(2), n, v[2], v[3]);  // then P0 = A, P1 = B
    o.polygon(quad_type | double_sided | link(1), n, v[4], v[5]);  // then P1 = A
    o.polygon(quad_type | double_sided | link(3), n, v[6], v[7]);  // then P0 = B
    o.polygon(quad_type | double_sided | link(0), n, v[8], v[9]);  // no polygon: P0 = A, P1 = B
    o.polygon(triangle_type | double_sided | link(1), n, v[10]);   // B is a copy of A
    o.end();
    put_rom(*s, 0x100, o.words);
    start().translation(0, 0, 50).object(texture0, 0x100).end();
    s.decode_only();

    // Each quad is (P1, P0, A, B).
    const int expected[][4] = {{1, 0, 2, 3}, {3, 2, 4, 5}, {4, 2, 6, 7}, {9, 8, 10, 10}};
    const std::vector<quad> q = s.decoded();
    ASSERT_EQ(q.size(), std::size(expected));
    for (std::size_t i = 0; i < q.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            const vec3& m = v[expected[i][k]];
            EXPECT_EQ(view_position(*q[i].corners[std::size_t(k)]), (vec3{m[0], m[1], m[2] + 50}))
                << "quad " << i << " corner " << k;
        }
        EXPECT_EQ(q[i].object, 0x100u) << "the walk names the requested polygon word";
    }
    EXPECT_NE(q[3].corners[2], q[3].corners[3]) << "a triangle's B is a point of its own";
    // Two points an object, two a record, whatever the link.
    EXPECT_EQ(s->point_cursor - s->points.get(), 2 + 2 * 5);
}

TEST_F(object_decode, a_lit_cube_shows_three_faces_each_coloured_by_its_light_level)
{
    // Faces x-, x+, y-, y+, z-, z+ take colour indices 1 to 6.
    for (int face = 1; face <= 6; ++face) {
        s->texture_ram[std::size_t(face)] = uint16_t(face);
        s->palette_ram[4096 + std::size_t(face)] = rgb555(face, 2 * face, 3 * face);
    }
    put_rom(*s, 0x200, cube(quad_type | depth_mode(2)).words);
    // Ambient 50 / 255, diffuse 200 / 255; the light falls from the upper
    // right: a face turned left gets 0.6 of the diffuse, one turned down 0.8.
    start().light(0, 50 << 8 | 200).light_vector(-0.6f, -0.8f, 0).translation(3, 3, 10).object(texture0, 0x200).end();
    s.decode_only();

    struct seen {
        int index;  // colour index = face number
        int intensity;
    };
    // Up and to the right of the eye, the cube shows its left, bottom and
    // front faces: levels 50 + 200 x 0.6 = 170, 50 + 200 x 0.8 = 210 and 50.
    const seen expected[] = {{1, 170 / 4}, {3, 210 / 4}, {5, 50 / 4}};
    const std::vector<quad> q = s.decoded();
    ASSERT_EQ(q.size(), std::size(expected));
    for (std::size_t i = 0; i < q.size(); ++i) {
        const int k = expected[i].index;
        EXPECT_EQ(q[i].colour, ramp_colour(k, 2 * k, 3 * k, expected[i].intensity)) << "face " << k;
        float farthest = 0;
        for (const corvin::point_t* p : q[i].corners) {
            farthest = std::max(farthest, p->z);
            EXPECT_EQ(std::fabs(p->x - 3), 1.0f);
            EXPECT_EQ(std::fabs(p->y - 3), 1.0f);
            EXPECT_EQ(std::fabs(p->z - 10), 1.0f);
            EXPECT_EQ(p->screen_x, int(400 * p->x / p->z + 248));
        }
        EXPECT_EQ(q[i].depth, farthest) << "depth mode 2: the farthest corner";
    }
}

TEST_F(object_decode, depth_modes_share_the_walks_depth_value_across_objects)
{
    const vec3 n{0, 0, -1};
    object_words o({0, 0, 1}, {1, 0, 2});
    o.polygon(quad_type | double_sided | link(2) | depth_mode(1), n, {0, 1, 3}, {1, 1, 4});  // nearest: 1
    o.polygon(quad_type | double_sided | link(2) | depth_mode(0), n, {0, 2, 5}, {1, 2, 6});  // the walk's: 1
    o.polygon(quad_type | double_sided | link(2) | depth_mode(2), n, {0, 3, 7}, {1, 3, 8});  // farthest: 8
    o.polygon(quad_type | double_sided | link(2) | depth_mode(3), n, {0, 4, 9}, {1, 4, 9});  // zero
    o.end();
    object_words second({0, 0, 1}, {1, 0, 1});
    second.polygon(quad_type | double_sided | link(2) | depth_mode(0), n, {0, 1, 1}, {1, 1, 1}).end();
    put_rom(*s, 0x300, o.words);
    put_rom(*s, 0x400, second.words);
    start().translation(0, 0, 10).object(texture0, 0x300).object(texture0, 0x400).end();
    s.decode_only();
    const std::vector<quad> q = s.decoded();
    ASSERT_EQ(q.size(), 5u);
    const float expected[] = {11, 11, 18, 0, 18};
    for (std::size_t i = 0; i < q.size(); ++i)
        EXPECT_EQ(q[i].depth, expected[i]) << "quad " << i;
}

TEST_F(object_decode, errors_end_only_the_object_with_one_line_each)
{
    // A polygons ROM of 0x800 words: the board keeps a ROM at the size it
    // has, and the decoder meets its end.
    const uint32_t rom_words = 0x800;
    s->roms.polygons.assign(std::size_t(rom_words) * 4, 0);
    const vec3 n{0, 0, -1};
    object_words one({0, 0, 0}, {1, 0, 0});
    one.polygon(quad_type | double_sided | link(2), n, {0, 1, 0}, {1, 1, 0});
    // An object whose last record has no end after it, and one whose last
    // record is cut short by the end of the data.
    std::copy(one.words.begin(), one.words.end(), s->polygon_ram.end() - 16);
    std::vector<uint32_t> cut = one.words;
    cut.push_back(quad_type | link(1));
    cut.push_back(0);
    put_rom(*s, rom_words - 18, cut);
    object_words plain(one);
    plain.end();
    put_rom(*s, 0x500, plain.words);
    std::vector<uint32_t> advancing = one.words;
    advancing[6] |= advance;
    advancing.push_back(0);
    put_rom(*s, 0x600, advancing);

    struct error_case {
        const char* name;
        uint32_t texture, polygon, size;
        std::size_t quads;
        const char* line;
    };
    const error_case cases[] = {
        {"texture_below_the_table", 0x3FFFE, 0x500, 0, 0,
         "invalid object request (frame 0, object texture 0003fffe polygon 00000500 size 00000000, cursor texture "
         "0003fffe polygon 00000500)"},
        {"size_too_large", 0x40000, 0x500, 0x1000000, 0,
         "invalid object request (frame 0, object texture 00040000 polygon 00000500 size 01000000, cursor texture "
         "00040000 polygon 00000500)"},
        {"vertices_past_the_rom", 0x40000, rom_words - 5, 0, 0,
         "truncated object vertices (frame 0, object texture 00040000 polygon 000007fb size 00000000, cursor "
         "texture 00040000 polygon 000007fb)"},
        {"object_beyond_the_rom", 0x40000, 0x1000, 0, 0,
         "truncated object vertices (frame 0, object texture 00040000 polygon 00001000 size 00000000, cursor "
         "texture 00040000 polygon 00001000)"},
        {"vertices_end_with_the_rom", 0x40000, rom_words - 6, 0, 0,
         "unterminated object (frame 0, object texture 00040000 polygon 000007fa size 00000000, cursor texture "
         "00040000 polygon 00000800)"},
        {"vertices_past_polygon_ram", 0x40000, 0x800000 | 0x3FFFFE, 0, 0,
         "truncated object vertices (frame 0, object texture 00040000 polygon 00bffffe size 00000000, cursor "
         "texture 00040000 polygon 003ffffe)"},
        {"no_end_before_polygon_ram_ends", 0x40000, 0x800000 | 0x3FFFF0, 0, 1,
         "unterminated object (frame 0, object texture 00040000 polygon 00bffff0 size 00000000, cursor texture "
         "00040000 polygon 00400000)"},
        {"last_record_cut_short", 0x40000, rom_words - 18, 0, 1,
         "truncated object polygon (frame 0, object texture 00040000 polygon 000007ee size 00000000, cursor "
         "texture 00040000 polygon 000007fe)"},
        {"cursor_past_texture_ram", 0xFFFFF, 0x600, 0, 0,
         "object texture address out of range (frame 0, object texture 000fffff polygon 00000600 size 00000000, "
         "cursor texture 00100000 polygon 00000606)"},
        // The first colour word lies below texture RAM: colour index 0.
        {"lowest_texture_is_valid", 0x3FFFF, 0x500, 0, 1, nullptr},
        {"size_limits_the_records", 0x40000, 0x500, 1, 1, nullptr},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.name);
        s->frame_count = 0;
        start().translation(0, 0, 10).object(c.texture, c.polygon, c.size).end();
        ::testing::internal::CaptureStderr();
        s.decode_only();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.line ? "Corvin renderer: " + std::string(c.line) + "\n" : std::string());
        EXPECT_EQ(s.decoded().size(), c.quads);
    }
}

// The same scene with the caches on and off: extra objects with boxes under
// one matrix record (the colour cache), objects sharing vertices (the
// vertex cache).
TEST_F(object_decode, the_colour_and_vertex_caches_do_not_change_the_result)
{
    object_words o({0, 0, 0}, {0, 0, 0});
    int face = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            vec3 n{0, 0, 0};
            n[std::size_t(axis)] = sign;
            o.face(quad_type | advance | light_index(uint32_t(face)), n, cube_face(axis, sign));
            ++face;
            s->texture_ram[std::size_t(face)] = uint16_t(face);
            s->palette_ram[4096 + std::size_t(face)] = rgb555(face, 31 - face, 2 * face);
            s->view.lights[std::size_t(face - 1)] = {0.1f * float(face), 0.5f, 0.0f, 0};
        }
    o.end();
    put_rom(*s, 0x700, o.words);
    put_rom(*s, 0x780, o.words);  // the same object for the dimmed copy
    start()
        .light_vector(-0.3f, -0.5f, 0.8f)
        .matrix({0.8f, 0, 0.6f, 0, 1, 0, -0.6f, 0, 0.8f, 0, 0, 20})
        .object(texture0, 0x700)
        .end();
    const uint32_t matrix_word = 16 + 6 + 8;  // after the viewport, projection and light vector
    std::vector<game::extra_object> extras;
    for (int i = 0; i < 4; ++i) {
        game::extra_object e;
        e.texture = texture0;
        e.polygon = i == 3 ? 0x780 : 0x700;
        e.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(3 * (i % 3 % 2)), float(i % 3 / 2) * 3, 0};
        e.has_matrix = 1;
        e.box = {0, 0, 0, 1, 1, 1};
        e.has_box = 1;
        e.brightness = i == 3 ? 0.5f : 1.0f;
        extras.push_back(e);
    }
    s->list_notes[0].extra_objects[matrix_word] = extras;

    auto decode = [&](bool caches) {
        s->vertex_cache = caches;
        // Any effect member keeps the colour cache out.
        s->gameplay.object_effects_for = [caches](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
            game::object_effects e;
            if (!caches)
                e.recolour = [](uint32_t, int, int&, int&, int&) {};
            return e;
        };
        s->colour_cache.clear();
        s.decode_only();
        return s.decoded();
    };
    const std::vector<quad> off = decode(false);
    EXPECT_TRUE(s->colour_cache.empty());
    const std::vector<quad> on = decode(true);
    EXPECT_EQ(s->colour_cache.size(), 2u) << "boxed copies of one object share a colour vector";
    ASSERT_EQ(on.size(), off.size());
    ASSERT_GE(on.size(), 5u * 2);
    for (std::size_t i = 0; i < on.size(); ++i) {
        EXPECT_EQ(on[i].colour, off[i].colour) << i;
        EXPECT_EQ(on[i].depth, off[i].depth) << i;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(view_position(*on[i].corners[std::size_t(k)]), view_position(*off[i].corners[std::size_t(k)]));
            EXPECT_EQ(on[i].corners[std::size_t(k)]->screen_xf, off[i].corners[std::size_t(k)]->screen_xf);
        }
    }
    // The dimmed copy (the extra objects come at the matrix record, before
    // the list's own object, which it repeats): each channel halved,
    // rounded to nearest.
    std::vector<const quad*> dimmed;
    for (const quad& q : on)
        if (q.object == 0x780)
            dimmed.push_back(&q);
    ASSERT_GT(dimmed.size(), 0u);
    for (std::size_t i = 0; i < dimmed.size(); ++i) {
        const quad& full = on[on.size() - dimmed.size() + i];
        const quad& dim = *dimmed[i];
        for (int shift : {16, 8, 0})
            EXPECT_EQ(dim.colour >> shift & 0xFF, uint32_t(std::lround(float(full.colour >> shift & 0xFF) * 0.5f)));
    }
}

TEST_F(object_decode, the_games_object_hooks_and_tables_act_on_each_polygon)
{
    const vec3 n{0, 0, -1};
    object_words o({0, 0, 0}, {1, 0, 0});
    for (int i = 0; i < 4; ++i)
        o.polygon(quad_type | double_sided | link(2) | advance, n, {0, float(i + 1), 0}, {1, float(i + 1), 0});
    o.end();
    put_rom(*s, 0x800, o.words);
    for (int k = 1; k <= 4; ++k) {
        s->texture_ram[std::size_t(k)] = uint16_t(k | bright);
        s->palette_ram[4096 + std::size_t(k)] = rgb555(k, k, k);
    }
    s->texture_ram[3] = 0xFFFF;  // takes the object's fill value
    s->palette_ram[4096 + 0x3F] = rgb555(7, 8, 9);
    s.video.polygon_values = {{0x800, 0x800, int32_t(texture0), 0x3F}};
    s.video.marked_polygons = {0x900};

    std::vector<std::string> calls;
    s->gameplay.remap_unlisted_object = [&](uint32_t, uint32_t&, uint32_t&, uint32_t&) { calls.push_back("unlisted"); };
    s->gameplay.remap_object = [&](uint32_t, uint32_t&, uint32_t& polygon, uint32_t&) {
        calls.push_back("remap");
        if (polygon == 0x900)
            polygon = 0x800;  // the marked request draws the same object, late
    };
    s->gameplay.object_effects_for = [&](uint32_t, uint32_t, uint32_t index, uint32_t, const float* data) {
        game::object_effects e;
        EXPECT_EQ(std::bit_cast<uint32_t>(data[index + 6]), quad_type | double_sided | link(2) | advance);
        e.polygon_value = [](int i) { return i == 1 ? -1 : i; };  // the second polygon is skipped
        e.recolour = [](uint32_t word, int value, int& r, int&, int&) {
            if (value == 3)
                r = int(word >> 1 & 0x1F);  // from the record's word index
        };
        e.surface = [](int i, uint32_t, const std::array<float, 3>&, bool, game::surface_effects& se) {
            if (i == 0)
                se.colour = uint16_t(4 | bright);
        };
        return e;
    };
    // Objects turn half round the reference axis, here the vertical
    // through (0, 0, 10), which keeps the first object in view.
    s->list_reference_on = true;
    s->list_notes[0].reference_record = 1000;
    s.list(1000 + 8).f32(0).f32(1).f32(0);
    s.list(1000 + 20).f32(0).f32(0).f32(10);
    start().translation(0, 0, 10).object(texture0, 0x800).object(texture0, 0x900).end();
    s.decode_only();
    EXPECT_EQ(calls, (std::vector<std::string>{"unlisted", "remap", "remap"})) << "a marked object does not turn";

    const std::vector<quad> q = s.decoded();
    ASSERT_EQ(q.size(), 6u);
    const uint32_t x3 = 0x800 + 6 + 3 * 10;  // the fourth record's word index
    const uint32_t expected[] = {ramp_colour(4, 4, 4, 63), ramp_colour(7, 8, 9, 63),
                                 ramp_colour(int(x3 >> 1 & 0x1F), 4, 4, 63)};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(q[i].colour, expected[i]) << i;
        EXPECT_EQ(q[i].late, 0) << i;
        EXPECT_EQ(q[3 + i].late, 1) << "marked: drawn after all others";
        EXPECT_EQ(q[3 + i].object, 0x900u);
    }
    EXPECT_EQ(q[4].colour, q[1].colour);
    EXPECT_EQ(q[3].colour, ramp_colour(1, 1, 1, 63)) << "marked objects get no surface effects";
}

TEST_F(object_decode, back_faces_shadows_triangles_and_light_overrides)
{
    // Faces (c0, c1, c2, c3) at z = 0, turned toward the eye or away.
    auto toward = [](float y) { return std::array<vec3, 4>{{{0, y, 0}, {0, y + 1, 0}, {1, y + 1, 0}, {1, y, 0}}}; };
    auto away = [](float y) { return std::array<vec3, 4>{{{0, y, 0}, {1, y, 0}, {1, y + 1, 0}, {0, y + 1, 0}}}; };
    const vec3 n{0, 0, -1};
    object_words o({0, 0, 0}, {1, 0, 0});
    o.face(quad_type, n, toward(0));
    o.face(quad_type, n, away(2));
    o.face(quad_type | double_sided, n, away(4));
    o.face(quad_type | shadow | double_sided, n, toward(6));
    o.end();
    put_rom(*s, 0xA00, o.words);
    s->texture_ram[0] = 1;
    s->palette_ram[4096 + 1] = rgb555(3, 4, 5);
    s->view.lights[0] = {0.0f, 0.0f, 0.0f, 0};
    s->view.lights[7] = {0.9f, 0.0f, 0.0f, 0};
    s->gameplay.object_effects_for = [](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
        game::object_effects e;
        e.value = 7;  // every polygon lit by entry 7
        return e;
    };
    s->view.set_viewport(248, 192, 0, 495, 0, 383);
    s->view.set_projection(400, 400);
    const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 30};
    s->view.set_matrix(m);
    s->rt_collect = true;
    float depth = 0;
    s->decode_object(texture0, 0xA00, 0, &depth, 0, nullptr, false);

    const std::vector<quad> q = s.decoded();
    ASSERT_EQ(q.size(), 3u) << "the second face is turned away";
    const uint32_t lit = ramp_colour(3, 4, 5, int(0.9f * 255) / 4);
    EXPECT_EQ(q[0].colour, lit);
    EXPECT_EQ(q[1].colour, lit);
    EXPECT_EQ(q[2].colour, lit | 0x1000000);
    // Triangles come before the back-face test, but none for shadows.
    ASSERT_EQ(s->triangle_list.size(), 6u);
    EXPECT_EQ(q[0].receiver, 0);
    EXPECT_EQ(q[1].receiver, 2);
    EXPECT_EQ(q[2].receiver, -1);
    const corvin_raytrace::triangle& t = s->triangle_list[2];  // the face turned away
    EXPECT_EQ(t.id, 1);
    EXPECT_EQ(t.one_sided, 1);
    EXPECT_EQ(t.p0, (vec3{0, 2, 30}));
    EXPECT_EQ(t.p2, (vec3{1, 3, 30}));
    EXPECT_EQ(s->triangle_list[3].p2, (vec3{0, 3, 30}));
    EXPECT_EQ(s->triangle_list[4].one_sided, 0);
}

}  // namespace
