#include "list_fuzz.h"

#include "core/render3d/raytrace/raytrace.h"
#include "core/render3d/scene_fixture.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace list_fuzz {

namespace {

using namespace render3d_test;

// The first input byte.
constexpr uint8_t scale_bits = 0x03;  // scale 1, 2, 1, 3
constexpr uint8_t wide_bit = 0x04;    // a wide picture of a wide scene
constexpr uint8_t shadows_bit = 0x08;
constexpr uint8_t reflections_bit = 0x10;
constexpr uint8_t half_tracing_bit = 0x20;  // traced at half resolution
constexpr uint8_t parts_bit = 0x40;         // overlays as a picture part
constexpr uint8_t owner_bit = 0x80;         // a floor for the owner test
// The second.
constexpr uint8_t wireframe_bit = 0x01;
constexpr uint8_t surfaces_bit = 0x02;  // the game's surface effects
constexpr uint8_t native_bit = 0x04;    // the native edge walk above scale 1
constexpr uint8_t free_camera_bit = 0x08;
constexpr std::size_t setting_bytes = 2;

// Objects in the polygons ROM (word indices) for lists to ask for.
constexpr uint32_t rom_cube = 0x40, rom_shadow = 0x100, rom_square = 0x140, rom_strip = 0x180;
constexpr uint32_t texture0 = 0x40000;
constexpr uint32_t polygon_ram_base = 0x800000;
constexpr uint32_t owner_floor = 0x140;

// Upload counts are held to this many words: a list that fills polygon RAM
// with one long object and asks for it again and again would pass the
// geometry buffers' capacity, which ends the program by design.
constexpr int32_t max_upload = 64;

// What 3D pixels outside the rectangle hold; the 3D never writes a top byte
// of 0x7E.
constexpr uint32_t outside = 0x7E5A5A5A;
constexpr uint32_t empty = 0xFF000000;

row_pool& pool()
{
    static row_pool p(2);
    return p;
}

void put_objects(corvin& b)
{
    put_rom(b, rom_cube, cube(quad_type | depth_mode(2)).words);
    object_words shadow_square({-1, 0, -1}, {1, 0, -1});
    shadow_square.polygon(quad_type | shadow | double_sided | link(2), {0, 1, 0}, {1, 0, 1}, {-1, 0, 1}).end();
    put_rom(b, rom_shadow, shadow_square.words);
    object_words square({0, 0, 0}, {0, 1, 0});
    square.polygon(quad_type | double_sided | link(2), {0, 0, -1}, {1, 0, 0}, {1, 1, 0}).end();
    put_rom(b, rom_square, square.words);
    // A strip of every link, a triangle and a light entry.
    object_words strip({0, 0, 0}, {1, 0, 0});
    strip.polygon(quad_type | link(2) | advance | light_index(3), {0, 0, -1}, {1, 1, 0}, {0, 1, 0})
        .polygon(triangle_type | link(1) | double_sided | depth_mode(1), {0, 0, -1}, {2, 1, 0})
        .polygon(quad_type | link(3) | advance | light_index(0x85), {0, 0, -1}, {3, 1, 0}, {3, 0, 0})
        .end();
    put_rom(b, rom_strip, strip.words);
    for (uint32_t k = 0; k < 64; ++k)
        b.palette_ram[4096 + k] = rgb555(int(k * 5 % 32), int(31 - k % 32), int(k * 3 % 32));
}

// Texture words 0 to 63 name palette entries 0 to 63 (a list may upload
// others over them).
void put_colour_words(corvin& b)
{
    for (uint32_t k = 0; k < 64; ++k)
        b.texture_ram[k] = uint16_t(k | (k & 3) << 10);
}

void set_hooks(corvin& b, uint8_t settings)
{
    if (settings & wireframe_bit) {
        b.gameplay.wireframe_colour = [](uint32_t object, uint32_t colour) -> std::optional<uint32_t> {
            if (object == rom_strip)
                return std::nullopt;
            return (colour ^ object) & 0xFFFFFF;
        };
    }
    if (settings & surfaces_bit) {
        b.gameplay.object_effects_for = [](uint32_t, uint32_t, uint32_t index, uint32_t, const float*) {
            game::object_effects e;
            e.surface = [index](int polygon, uint32_t, const std::array<float, 3>&, bool,
                                game::surface_effects& s) {
                const uint32_t n = index + uint32_t(polygon);
                s.reflect_kind = int(n % 3);
                s.lamp_intensity = n % 4 == 1 ? 2.0f : 0.0f;
                s.lamp_grouped = n % 8 == 5;
                s.hidden = n % 9 == 7;
                s.depth_bias = float(n % 5);
                s.no_cast = n % 6 == 2;
                s.has_mirror = n % 2;
                s.mirror = {0.0f, 1.0f, 0.0f};
            };
            return e;
        };
    }
}

// What uploads of one list may write: each record's first entry and count.
struct upload_range {
    bool texture;
    int64_t first, count;
};

// Holds every upload record's count to `max_upload`, front to back, so
// that a count written over a later word is seen there too, and notes
// where each may write (every word is taken for the start of a record, so
// the walk's records are among them).
std::vector<upload_range> hold_uploads(uint16_t* bank, std::size_t words)
{
    std::vector<upload_range> ranges;
    for (uint32_t p = 0; p < words; ++p) {
        const uint32_t code = render3d::list_u32(bank, p);
        if (code != render3d::code_load_words && code != render3d::code_load_longs &&
            code != render3d::code_load_lights)
            continue;
        if (int32_t(render3d::list_u32(bank, p + 4)) > max_upload) {
            bank[(p + 4) & render3d::list_index_mask] = uint16_t(max_upload);
            bank[(p + 5) & render3d::list_index_mask] = 0;
        }
        const int64_t a = render3d::list_u32(bank, p + 2), n = int32_t(render3d::list_u32(bank, p + 4));
        if (code == render3d::code_load_words)
            ranges.push_back({true, a - texture0, n + 1});
        else if (code == render3d::code_load_longs)
            ranges.push_back({false, a - polygon_ram_base, n});
    }
    return ranges;
}

// One board for the whole run (a board of its own for every input would
// cost far more than drawing it); each input starts from the same state.
struct fuzz_board {
    game::video_profile video;
    std::unique_ptr<corvin> board = board_test::make_board(board_test::game8);
    std::vector<upload_range> uploaded;

    fuzz_board()
    {
        corvin& b = *board;
        b.tiles.pool = &pool();
        b.list_control[1] = 0x1F;
        fill_ramps(b);
        put_objects(b);
    }

    // Everything an earlier list or its settings left behind goes.
    corvin& fresh()
    {
        corvin& b = *board;
        for (const upload_range& r : uploaded) {
            auto clear = [&](auto& table) {
                const int64_t lo = std::clamp<int64_t>(r.first, 0, int64_t(table.size()));
                const int64_t hi = std::clamp<int64_t>(r.first + std::max<int64_t>(r.count, 0), lo, int64_t(table.size()));
                std::fill(table.begin() + lo, table.begin() + hi, 0);
            };
            r.texture ? clear(b.texture_ram) : clear(b.polygon_ram);
        }
        uploaded.clear();
        put_colour_words(b);
        std::fill(b.list_banks[0].begin(), b.list_banks[0].end(), uint16_t(0));
        video = game::video_profile{};
        b.video_profile = &video;
        b.gameplay = game::gameplay_callbacks{};
        b.view = render3d::view_t{};
        b.colour_cache.clear();
        b.kept_bvhs.clear();
        b.set_free_camera(false);
        b.wide_frame = false;
        b.work_ram[corvin::scene_byte_offset] = 0;
        b.collector.reset();
        b.composer = nullptr;
        b.overlay_deferred = false;
        return b;
    }
};

fuzz_board& shared_board()
{
    static fuzz_board shared;
    return shared;
}

rectangle inner(const bitmap_rgb32& p, int scale)
{
    const int m = 3 * scale;
    return {m, p.width - 1 - m, m, p.height - 1 - m};
}

void fill_around(bitmap_rgb32& p, const rectangle& r)
{
    std::fill(p.pixels.begin(), p.pixels.end(), outside);
    for (int y = r.min_y; y <= r.max_y; ++y)
        std::fill(p.row(y) + r.min_x, p.row(y) + r.max_x + 1, empty);
}

std::string untouched_around(const bitmap_rgb32& p, const rectangle& r, const char* what)
{
    for (int y = 0; y < p.height; ++y) {
        const uint32_t* row = p.row(y);
        const bool beside = y >= r.min_y && y <= r.max_y;
        for (int x = 0; x < p.width; ++x) {
            if (beside && x == r.min_x)
                x = r.max_x + 1;
            if (x < p.width && row[x] != outside)
                return std::string(what) + " drawn outside its rectangle at " + std::to_string(x) + "," +
                       std::to_string(y);
        }
    }
    return {};
}

}  // namespace

std::string fuzz_one(const uint8_t* data, std::size_t size)
{
    const uint8_t first = size > 0 ? data[0] : 0;
    const uint8_t second = size > 1 ? data[1] : 0;
    fuzz_board& shared = shared_board();
    corvin* const b = &shared.fresh();
    game::video_profile& video = shared.video;
    set_hooks(*b, second);

    constexpr int scales[4] = {1, 2, 1, 3};
    const bool wide = first & wide_bit;
    const float aspect = wide ? 16.0f / 9.0f : corvin::narrowest_aspect;
    if (b->aspect != aspect)
        b->set_aspect(aspect);
    b->set_scale(scales[first & scale_bits]);  // this also sets the view's scale again
    if (second & native_bit)
        b->hires_raster = false;
    if (wide) {
        video.wide_allowed = 1;
        b->wide_frame = true;
        b->work_ram[corvin::scene_byte_offset] = 18;  // a race
    }
    video.ray_tracing_allowed = 1;
    b->rt_host_shadows = (first & shadows_bit) != 0;
    b->rt_host_reflections = (first & reflections_bit) != 0;
    b->rt_half_shadows = b->rt_half_reflections = (first & half_tracing_bit) != 0;
    if (first & owner_bit)
        video.object_polygon_floor = owner_floor;
    if (second & free_camera_bit) {
        b->set_free_camera(true);
        const float pose[5] = {0.5f, 1.0f, -2.0f, 0.3f, -0.2f};
        b->set_free_camera_pose(pose);
    }

    uint16_t* bank = b->list_banks[0].data();
    const std::size_t words = std::min((size - std::min(size, setting_bytes)) / 2, max_list_words);
    for (std::size_t k = 0; k < words; ++k)
        bank[k] = uint16_t(data[setting_bytes + 2 * k] | data[setting_bytes + 2 * k + 1] << 8);
    shared.uploaded = hold_uploads(bank, words);

    static bitmap_rgb32 picture;
    if (picture.width != b->screen.width || picture.height != b->screen.height)
        picture = bitmap_rgb32(b->screen.width, b->screen.height);
    const rectangle r = inner(picture, b->scale);
    fill_around(picture, r);
    b->begin_3d_frame(picture);
    b->overlay_seen = false;
    b->walk_display_list(picture, r, corvin::walk_main);
    if (b->overlay_seen) {
        if (first & parts_bit) {
            video.layers_prepared_ahead = 1;
            b->composer = &b->collector;
            b->overlay_picture.resize(picture.width, picture.height, empty);
            fill_around(b->overlay_picture, r);
            b->walk_overlay_parts(r);
            if (std::string broke = untouched_around(b->overlay_picture, r, "the overlay picture"); !broke.empty())
                return broke;
        } else {
            b->build_overlay_mask(picture, r);
            b->walk_display_list(picture, r, corvin::walk_overlay);
            b->apply_overlay_stencil(picture, r);
        }
    }
    return untouched_around(picture, r, "the 3D");
}

std::vector<std::vector<uint8_t>> seeds()
{
    // Written with the shared board's list writer (its next input clears
    // the bank).
    corvin* const b = shared_board().board.get();
    std::vector<std::vector<uint8_t>> out;
    // One list under the two setting bytes.
    auto seed = [&](uint8_t first, uint8_t second, auto&& write) {
        std::fill(b->list_banks[0].begin(), b->list_banks[0].end(), uint16_t(0));
        list_builder l{{*b, 0, 0}};
        write(l);
        std::vector<uint8_t> bytes{first, second};
        for (uint32_t k = 0; k < l.at && k < max_list_words; ++k) {
            bytes.push_back(uint8_t(b->list_banks[0][k]));
            bytes.push_back(uint8_t(b->list_banks[0][k] >> 8));
        }
        out.push_back(std::move(bytes));
    };
    const float cy = std::cos(0.5236f), sy = std::sin(0.5236f), cx = std::cos(0.349f), sx = std::sin(0.349f);
    const std::array<float, 12> turned{cy, sx * sy, -cx * sy, 0, cx, sx, sy, -sx * cy, cx * cy, 0.5f, -0.3f, 6};
    auto lit_cube = [&](list_builder& l) -> list_builder& {
        l.full_viewport().projection(100, 100).light(0, 40 << 8 | 215).light_vector(-0.5f, -0.7f, 0.5f);
        return l.matrix(turned).object(texture0, rom_cube);
    };
    // The lit cube at each scale, wide, traced, with the game's hooks.
    for (uint8_t first : {0x00, 0x01, 0x03, 0x05, 0x19, 0x39, 0x9D})
        seed(first, first & 0x10 ? surfaces_bit : 0, [&](list_builder& l) { lit_cube(l).end(); });
    seed(0x00, wireframe_bit, [&](list_builder& l) { lit_cube(l).end(); });
    seed(0x01, native_bit | free_camera_bit, [&](list_builder& l) { lit_cube(l).end(); });

    // A shadow under the cube, two viewports, a moved centre, specular light
    // and a skipped record.
    auto shadowed = [&](list_builder& l) {
        lit_cube(l);
        l.u32(7).u32(1);  // specular on
        l.translation(0, -1.2f, 6).object(texture0, rom_shadow);
        l.viewport(124, 96, 0, 247, 0, 191).centre(30, -20).translation(-1, 0, 8).object(texture0, rom_strip, 3);
        l.u32(8).u32(0);  // skip
        l.end();
    };
    for (uint8_t first : {0x00, 0x01, 0x81, 0x89})
        seed(first, 0, shadowed);

    // Uploads: colour words, an object in polygon RAM and the light table.
    auto uploaded = [&](list_builder& l) {
        l.u32(4).u32(texture0 + 8).u32(3).u32(5).u32(9).u32(17).u32(33);
        object_words o({-1, -1, 0}, {1, -1, 0});
        o.polygon(quad_type | link(2) | advance | double_sided, {0, 0, -1}, {-1, 1, 0}, {1, 1, 0}).end();
        l.u32(5).u32(polygon_ram_base + 0x20).u32(uint32_t(o.words.size()));
        for (uint32_t w : o.words)
            l.u32(w);
        l.u32(6).u32(2).u32(2).u32(0x10203040).u32(0xFF7F3F1F);
        l.full_viewport().projection(80, 80).translation(0, 0, 5).object(texture0 + 7, polygon_ram_base + 0x20);
        l.end();
    };
    seed(0x00, 0, uploaded);
    seed(0x02, 0, uploaded);

    // The list's own polygons: a quad, a triangle and a shadow entry, and
    // the same with corners far off the screen and at NaN.
    auto flat = [&](float far, float nan) {
        return [=](list_builder& l) {
            l.full_viewport();
            // Each entry starts with its header; the z word of the point
            // before it comes first.
            l.u32(2).u32(texture0 + 1).u32(0).f32(-50).f32(-40).u32(0).u32(0).f32(50).f32(-40).u32(0);
            l.u32(quad_type | link(2) | advance).word(0).word(0x4000).u32(0).f32(60).f32(far).u32(0);
            l.f32(3).f32(-60).f32(30).u32(0);
            l.u32(triangle_type | link(1)).word(0).word(0x8000).u32(0).f32(nan).f32(0).f32(2);
            l.u32(quad_type | link(3) | shadow).word(0).word(0x2000).u32(0).f32(-far).f32(far).u32(0);
            l.f32(1).f32(far).f32(-far).u32(0);
            l.u32(0);
            l.end();
        };
    };
    seed(0x00, 0, flat(10, 20));
    seed(0x00, 0, flat(3e9f, std::numeric_limits<float>::quiet_NaN()));
    seed(0x01, 0, flat(3e9f, std::numeric_limits<float>::quiet_NaN()));
    seed(0x05, native_bit, flat(-2.1e9f, std::numeric_limits<float>::infinity()));

    // Objects posed far off, at NaN and behind the eye.
    auto posed = [&](float z, float far) {
        return [=](list_builder& l) {
            l.full_viewport().projection(100, 100).translation(far, 0, z).object(texture0, rom_cube);
            l.translation(0, far, z).object(texture0, rom_strip);
            l.matrix({far, 0, 0, 0, far, 0, 0, 0, 1, 0, 0, 4}).object(texture0, rom_square).end();
        };
    };
    seed(0x00, 0, posed(0.001f, 1e7f));
    seed(0x01, 0, posed(std::numeric_limits<float>::quiet_NaN(), 5));
    seed(0x09, surfaces_bit, posed(-3, 1e30f));

    // Overlay objects, drawn straight into the picture and as a part, one
    // batch with a shadow.
    auto overlays = [&](list_builder& l) {
        lit_cube(l);
        l.translation(-6, -3, 10).object(texture0, rom_square, 0, 65);
        l.full_viewport().translation(0, -3, 10).object(texture0, rom_shadow, 0, 65).end();
    };
    seed(0x00, 0, overlays);
    seed(0x41, 0, overlays);
    seed(0x41, 0, [&](list_builder& l) {
        lit_cube(l).translation(-6, -3, 10).object(texture0, rom_square, 0, 65).end();
    });
    return out;
}

}  // namespace list_fuzz
