#pragma once

// What the 3D tests build their scenes from: a board with its own video
// profile and worker pool, recognisable colour ramps, objects written into
// the polygons ROM word by word, and display lists written record by record.

#include "board_fixture.h"
#include "core/workers/row_pool.h"
#include "list_writer.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace render3d_test {

// Colour-ramp entry of table t (0 red, 1 green, 2 blue) for channel value c
// at intensity i: a recognisable 5-bit value.
inline uint16_t ramp_entry(int t, int c, int i) { return uint16_t(((c + i + 7 * t) & 0x1F) << 3); }
inline uint32_t channel8(int t, int c, int i)
{
    const uint32_t c5 = (ramp_entry(t, c, i) >> 3) & 0x1F;
    return (c5 << 3) | (c5 >> 2);
}
// The drawn colour of palette channels r, g, b at intensity i.
inline uint32_t ramp_colour(int r, int g, int b, int i)
{
    return channel8(0, r, i) << 16 | channel8(1, g, i) << 8 | channel8(2, b, i);
}
inline void fill_ramps(corvin& b)
{
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 32; ++c)
            for (int i = 0; i < 256; ++i)
                b.colour_ram[std::size_t(t * 0x2000 + c * 256 + i)] = ramp_entry(t, c, i);
}
inline uint16_t rgb555(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

// Polygon header bits.
inline constexpr uint32_t quad_type = 1, triangle_type = 2;
inline uint32_t link(uint32_t n) { return n << 8; }
inline uint32_t depth_mode(uint32_t n) { return n << 10; }
inline constexpr uint32_t advance = 1u << 12, shadow = 1u << 13, double_sided = 1u << 14;
inline uint32_t light_index(uint32_t n) { return (n & 0xF) << 17 | (n >> 7 & 1) << 22; }

using vec3 = std::array<float, 3>;

// An object in the polygons-ROM format: two vertices, then 10-word records.
struct object_words {
    std::vector<uint32_t> words;

    object_words(const vec3& p0, const vec3& p1)
    {
        put(p0);
        put(p1);
    }
    object_words& put(const vec3& v)
    {
        for (float f : v)
            words.push_back(std::bit_cast<uint32_t>(f));
        return *this;
    }
    object_words& polygon(uint32_t header, const vec3& normal, const vec3& a, const vec3& b = {})
    {
        words.push_back(header);
        return put(normal).put(a).put(b);
    }
    object_words& end()
    {
        words.push_back(0);
        return *this;
    }
    // A face (c0, c1, c2, c3) in drawing order, on its own: a record without
    // a polygon loads c1 and c0, then the face's record draws.
    object_words& face(uint32_t header, const vec3& normal, const std::array<vec3, 4>& c)
    {
        polygon(quad_type | link(0), normal, c[1], c[0]);
        return polygon(header | link(2), normal, c[2], c[3]);
    }
};

// A face of the cube from -1 to 1 with the outward normal along `axis`
// (sign +1 or -1), its corners wound so that it is drawn when the eye is on
// its outer side.
inline std::array<vec3, 4> cube_face(int axis, float sign)
{
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float du[4] = {-1, 1, 1, -1}, dv[4] = {-1, -1, 1, 1};
    std::array<vec3, 4> c{};
    for (std::size_t k = 0; k < 4; ++k) {
        c[k][std::size_t(axis)] = sign;
        c[k][std::size_t(u)] = du[k];
        c[k][std::size_t(v)] = dv[k];
    }
    // (c1 - c0) x (c2 - c0) must point along the outward normal: its part
    // along the axis is du1 dv2 - dv1 du2 = 4 before the sign.
    if (sign < 0)
        std::swap(c[1], c[3]);
    return c;
}

// A cube of six faces, x-, x+, y-, y+, z-, z+, each advancing the texture
// cursor so that face k (1 to 6) takes texture word k.
inline object_words cube(uint32_t header)
{
    object_words o({0, 0, 0}, {0, 0, 0});
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            vec3 n{0, 0, 0};
            n[std::size_t(axis)] = sign;
            o.face(header | advance, n, cube_face(axis, sign));
        }
    o.end();
    return o;
}

// Writes words into the polygons ROM at a word index.
inline void put_rom(corvin& b, uint32_t index, const std::vector<uint32_t>& words)
{
    std::vector<uint8_t>& rom = b.roms.polygons;
    if (rom.size() < (std::size_t(index) + words.size()) * 4)
        rom.resize((std::size_t(index) + words.size()) * 4, 0);
    for (std::size_t k = 0; k < words.size(); ++k)
        for (int byte = 0; byte < 4; ++byte)
            rom[(index + k) * 4 + std::size_t(byte)] = uint8_t(words[k] >> (8 * byte));
}

// A display list, record by record.
struct list_builder : list_writer {
    list_builder& viewport(int cx, int cy, int x_lo, int x_hi, int y_lo, int y_hi)
    {
        u32(3).u32(0);
        for (int v : {cx, 422 - cy, x_lo, 422 - y_hi, x_hi, 422 - y_lo})
            word(uint16_t(v)).word(0);
        return *this;
    }
    list_builder& full_viewport() { return viewport(248, 192, 0, 495, 0, 383); }
    list_builder& projection(float a, float b)
    {
        u32(9).f32(a).f32(b);
        return *this;
    }
    list_builder& centre(float x, float y)
    {
        u32(12).f32(x).f32(y);
        return *this;
    }
    list_builder& matrix(const std::array<float, 12>& m)
    {
        u32(11);
        for (float f : m)
            f32(f);
        return *this;
    }
    // The identity rotation moved to (x, y, z).
    list_builder& translation(float x, float y, float z) { return matrix({1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}); }
    list_builder& light_vector(float x, float y, float z)
    {
        u32(10).f32(x).f32(y).f32(z);
        return *this;
    }
    list_builder& light(uint32_t index, uint32_t value)
    {
        u32(6).u32(index).u32(1).u32(value);
        return *this;
    }
    list_builder& object(uint32_t texture, uint32_t polygon, uint32_t size = 0, uint32_t code = 1)
    {
        u32(code).u32(texture).u32(polygon).u32(size);
        return *this;
    }
    list_builder& end()
    {
        u32(0xFF);
        return *this;
    }
};

// An overlay object (list record 65) alone in the list of bank 0: a square
// of `size` units whose lower left corner is at (x, y, 10) in a full
// viewport, 40 board pixels to the unit about the centre (248, 192), with x
// to the right and y up. Its full-brightness colour is returned; list
// processing is turned on.
inline uint32_t overlay_square_list(corvin& b, float x, float y, float size)
{
    object_words o({0, 0, 0}, {0, size, 0});
    o.polygon(quad_type | double_sided | link(2), {0, 0, -1}, {size, 0, 0}, {size, size, 0}).end();
    put_rom(b, 0x100, o.words);
    b.texture_ram[0] = 1 | 1u << 10;
    b.palette_ram[4096 + 1] = rgb555(31, 31, 0);
    fill_ramps(b);
    list_builder{{b, 0, 0}}.full_viewport().projection(100, 100).translation(x, y, 10).object(0x40000, 0x100, 0, 65).end();
    b.list_control[1] = 0x1F;
    return ramp_colour(31, 31, 0, 63);
}

// A quad on float screen corners (the whole-pixel corners truncated from
// them) appended to the board's quad buffer.
inline corvin::quad_t& add_screen_quad(corvin& b, const std::array<std::array<float, 2>, 4>& c, uint32_t colour,
                                       float depth = 0, uint32_t object = 0)
{
    b.check_capacity(4, 1);
    corvin::quad_t q;
    for (std::size_t k = 0; k < 4; ++k) {
        corvin::point_t* p = b.point_cursor++;
        *p = corvin::point_t{};
        p->z = 1;
        p->screen_xf = c[k][0];
        p->screen_yf = c[k][1];
        p->screen_x = int32_t(c[k][0]);
        p->screen_y = int32_t(c[k][1]);
        q.corners[k] = p;
    }
    q.colour = colour;
    q.depth = depth;
    q.object = object;
    *b.quad_cursor = q;
    return *b.quad_cursor++;
}

// A board on its own video profile and pool, lists processed, ramps filled.
struct scene_board {
    row_pool pool{2};
    game::video_profile video;
    std::unique_ptr<corvin> board = board_test::make_board(board_test::game8);

    scene_board()
    {
        board->video_profile = &video;
        board->tiles.pool = &pool;
        board->list_control[1] = 0x1F;
        fill_ramps(*board);
    }
    corvin* operator->() { return board.get(); }
    corvin& operator*() { return *board; }
    list_builder list(uint32_t at = 0) { return list_builder{{*board, 0, at}}; }
    // The quads the last walk decoded (they stay in the buffers when the
    // batches are kept).
    std::vector<corvin::quad_t> decoded() const { return {board->quads.get(), board->quad_cursor}; }
    // Walks the list keeping every batch in the buffers, drawing nothing.
    void decode_only()
    {
        bitmap_rgb32 none(1, 1);
        board->begin_3d_frame(none);
        board->keep_batches = true;
        board->walk_display_list(none, {0, 0, 0, 0}, corvin::walk_main);
    }
};

// A lit cube of six coloured faces turned to show three, with ramps that
// brighten with the intensity, in the board's display list.
inline void lit_cube_list(scene_board& s)
{
    for (int face = 1; face <= 6; ++face) {
        s->texture_ram[std::size_t(face)] = uint16_t(face);
        s->palette_ram[4096 + std::size_t(face)] = rgb555(8 + 3 * face, 31 - 4 * face, 6 * face);
    }
    put_rom(*s, 0x40, cube(quad_type | depth_mode(2)).words);
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 32; ++c)
            for (int i = 0; i < 64; ++i)
                s->colour_ram[std::size_t(t * 0x2000 + c * 256 + i)] = uint16_t((c * i / 63) << 3);
    // Turned 30 degrees about y, then tilted 20 degrees about x.
    const float cy = std::cos(0.5236f), sy = std::sin(0.5236f), cx = std::cos(0.349f), sx = std::sin(0.349f);
    const std::array<float, 12> m{cy, sx * sy, -cx * sy, 0, cx, sx, sy, -sx * cy, cx * cy, 0.5f, -0.3f, 6};
    s.list().full_viewport().projection(100, 100).light(0, 40 << 8 | 215).light_vector(-0.5f, -0.7f, 0.5f).matrix(m).object(0x40000, 0x40).end();
}

}  // namespace render3d_test
