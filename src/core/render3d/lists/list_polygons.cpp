#include "core/board/corvin.h"
#include "core/render3d/list_records.h"

#include <algorithm>
#include <bit>
#include <numeric>

// List record 2: the list's own flat polygons (HUD panels and the like) in
// board coordinates, chained like an object's polygons through two previous
// points, each coloured from texture RAM, the palette and a brightness byte.
// On a wide picture, sets of joined polygons that span the 4:3 width are
// stretched into the side columns, and sets wholly on one side follow it.

using namespace render3d;

namespace {

// Entry header bits (as for objects).
constexpr uint32_t type_bits = 0x3;
constexpr uint32_t type_triangle = 2;
constexpr int link_shift = 8;
constexpr uint32_t texture_advance = 1u << 12;
constexpr uint32_t shadow_header = 1u << 13;

// Entry sizes in words and where the first entry starts.
constexpr uint32_t first_entry = 18;
constexpr uint32_t triangle_entry = 12;
constexpr uint32_t quad_entry = 20;
constexpr uint32_t end_entry = 4;
// A record cannot hold more entries than one pass round its bank; a record
// whose entries never end is cut there, so that a broken list always ends.
constexpr uint32_t max_entries = list_words / triangle_entry + 1;

constexpr uint32_t texture_base = 0x40000;
constexpr uint32_t palette_3d_base = 4096;
constexpr uint32_t colour_index_mask = 0x3FF;

// Native (4:3) columns of the picture and the edge bands of a spanning set.
constexpr float native_width = 496.0f;
constexpr float left_edge = 0.5f;
constexpr float right_edge = 495.5f;

}  // namespace

uint32_t corvin::list_polygons_size(uint32_t p) const
{
    uint32_t e = p + first_entry;
    for (uint32_t n = 0; n < max_entries; ++n) {
        const uint32_t type = list_word(e + 2) & type_bits;
        if (type == 0)
            break;
        e += type == type_triangle ? triangle_entry : quad_entry;
    }
    return e + end_entry;
}

corvin::point_t* corvin::store_flat_point(float x, float y, uint32_t z_word)
{
    point_t* p = point_cursor++;
    *p = point_t{};
    p->x = x;
    p->y = y;
    p->z = std::bit_cast<float>(z_word);
    view.project_flat(*p);
    return p;
}

uint32_t corvin::decode_list_polygons(uint32_t p)
{
    point_t* const first_point = point_cursor;
    quad_t* const first_quad = quad_cursor;
    uint32_t texture = list_u32(p + 2);

    check_capacity(2, 0);
    point_t* p0 = store_flat_point(list_float(p + 6), list_float(p + 8), list_u32(p + 10));
    point_t* p1 = store_flat_point(list_float(p + 14), list_float(p + 16), list_u32(p + 18));

    uint32_t e = p + first_entry;
    for (uint32_t n = 0; n < max_entries; ++n) {
        const uint32_t header = list_u32(e + 2);
        const uint32_t type = header & type_bits;
        if (type == 0)
            break;
        check_capacity(2, 1);
        if (header & texture_advance)
            ++texture;
        const uint32_t brightness = list_word(e + 5) >> 8;
        point_t* a = store_flat_point(list_float(e + 8), list_float(e + 10), list_u32(e + 12));
        point_t* b;
        float depth;
        if (type == type_triangle) {
            depth = list_float(e + 12);
            b = point_cursor++;
            *b = *a;
            e += triangle_entry;
        } else {
            depth = list_float(e + 14);
            b = store_flat_point(list_float(e + 16), list_float(e + 18), list_u32(e + 20));
            e += quad_entry;
        }

        const uint32_t link = (header >> link_shift) & 3;
        if (link == 0) {
            p0 = a;
            p1 = b;
            continue;
        }

        // A texture cursor outside texture RAM reads colour index 0.
        const uint32_t slot = texture - texture_base;
        const uint32_t index = slot < texture_ram_words ? texture_ram[slot] & colour_index_mask : 0;
        const uint16_t rgb = palette_ram[palette_3d_base + index];
        const int intensity = std::min(63, int(brightness * 2.0) >> 2);
        uint32_t colour = ramp_colour(rgb & 0x1F, (rgb >> 5) & 0x1F, (rgb >> 10) & 0x1F, intensity);
        bool drawn = true;
        if (header & shadow_header) {
            if (index == 0)
                colour = palette_rgb[0] & 0xFFFFFF;
            colour |= shadow_polygon_bit;
            // A shadow collapsed to one pixel is not drawn at all.
            drawn = !(p1->screen_x == p0->screen_x && p0->screen_x == a->screen_x && a->screen_x == b->screen_x &&
                      p1->screen_y == p0->screen_y && p0->screen_y == a->screen_y && a->screen_y == b->screen_y);
        }
        if (drawn) {
            quad_t& q = *quad_cursor++;
            q = quad_t{};
            q.corners = {p1, p0, a, b};
            q.depth = depth;
            q.colour = colour;
        }

        switch (link) {
        case 1: p1 = a; break;
        case 2: p0 = a; p1 = b; break;
        default: p0 = b; break;
        }
    }

    stretch_wide_groups(first_point, first_quad);
    shift_wide_groups(first_point, first_quad);
    return e + end_entry;
}

const std::vector<uint32_t>& corvin::point_groups(point_t* first_point, quad_t* first_quad)
{
    std::vector<uint32_t>& parent = group_roots;
    const std::size_t count = std::size_t(point_cursor - first_point);
    parent.resize(count);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];  // path halving
            i = parent[i];
        }
        return i;
    };
    auto index_of = [&](const point_t* p) { return std::size_t(p - first_point); };
    for (const quad_t* q = first_quad; q < quad_cursor; ++q) {
        const std::size_t c0 = index_of(q->corners[0]);
        if (c0 >= count)
            continue;
        for (int k = 1; k < 4; ++k) {
            const std::size_t ck = index_of(q->corners[k]);
            if (ck >= count)
                continue;
            const uint32_t ra = find(uint32_t(c0));
            const uint32_t rb = find(uint32_t(ck));
            if (ra != rb)
                parent[rb] = ra;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        parent[i] = find(i);
    return parent;
}

void corvin::wide_group_ranges(point_t* first_point, const std::vector<uint32_t>& roots, std::vector<float>& lo,
                               std::vector<float>& hi) const
{
    const float m = float(side_columns);
    lo.assign(roots.size(), native_width);
    hi.assign(roots.size(), 0.0f);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const float x = first_point[i].screen_xf / view.scale - m;
        lo[roots[i]] = std::min(lo[roots[i]], x);
        hi[roots[i]] = std::max(hi[roots[i]], x);
    }
}

void corvin::stretch_wide_groups(point_t* first_point, quad_t* first_quad)
{
    if (side_columns == 0 || !wide_frame || quad_cursor == first_quad)
        return;
    const std::vector<uint32_t>& roots = point_groups(first_point, first_quad);
    std::vector<float> lo, hi;
    wide_group_ranges(first_point, roots, lo, hi);
    const float m = float(side_columns);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const uint32_t r = roots[i];
        if (lo[r] > left_edge || hi[r] < right_edge)
            continue;
        point_t& p = first_point[i];
        const float x = p.screen_xf / view.scale - m;
        if (x <= left_edge)
            shift_point_x(p, -m);
        else if (x >= right_edge)
            shift_point_x(p, m);
    }
}

void corvin::shift_wide_groups(point_t* first_point, quad_t* first_quad)
{
    if (!wide_scene())
        return;
    const std::vector<uint32_t>& roots = point_groups(first_point, first_quad);
    std::vector<float> lo, hi;
    wide_group_ranges(first_point, roots, lo, hi);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const float dx = wide_shift(lo[roots[i]], hi[roots[i]]);
        if (dx != 0.0f)
            shift_point_x(first_point[i], dx);
    }
}
