#include "host/media/composer/board_parts.h"

#include <algorithm>

namespace composer {

void from_board(const corvin::gpu_parts& in, int width, gpu_parts& out)
{
    for (int i = 0; i < part_layers; ++i) {
        const corvin::part_picture& s = in.slots[std::size_t(i)];
        out.layers[std::size_t(i)] = {s.pixels, s.width, s.height, s.stride, int64_t(s.generation)};
    }
    out.commands.clear();
    out.commands.reserve(in.entries.size());
    for (const corvin::gpu_part& p : in.entries) {
        draw_command c;
        c.layer = p.picture < 0 ? -1 : p.picture;
        c.source = {p.src_x, p.src_y, p.src_w, p.src_h};
        c.destination = {p.dst_x, p.dst_y, p.dst_w, p.dst_h};
        c.clip_x0 = std::max(0, p.clip_x0);
        c.clip_x1 = std::min(width, p.clip_x1);
        c.colour = p.colour & 0xFFFFFFu;
        out.commands.push_back(c);
    }
    out.changed_3d.clear();
    for (const corvin::dirty_rect& r : in.dirty)
        out.changed_3d.push_back({r.x0, r.y0, r.x1, r.y1});
    out.whole_3d_changed = in.full;
    out.gpu3d_texture = in.target;
    out.edge = false;
}

corvin::gpu_parts to_board(const gpu_parts& in)
{
    corvin::gpu_parts out;
    for (int i = 0; i < part_layers; ++i) {
        const layer_picture& l = in.layers[std::size_t(i)];
        out.slots[std::size_t(i)] = {l.pixels, l.width, l.height, l.stride, uint64_t(l.identity)};
    }
    for (const draw_command& c : in.commands) {
        corvin::gpu_part p;
        p.picture = c.layer < 0 ? corvin::slot_solid : c.layer;
        p.src_x = c.source.x;
        p.src_y = c.source.y;
        p.src_w = c.source.w;
        p.src_h = c.source.h;
        p.dst_x = c.destination.x;
        p.dst_y = c.destination.y;
        p.dst_w = c.destination.w;
        p.dst_h = c.destination.h;
        p.clip_x0 = c.clip_x0;
        // The composer's clip ends at the picture's width when none is set.
        p.clip_x1 = c.clip_x1 > 0 ? c.clip_x1 : corvin::unclipped;
        p.colour = c.colour;
        out.entries.push_back(p);
    }
    for (const change_rect& r : in.changed_3d)
        out.dirty.push_back({r.x0, r.y0, r.x1, r.y1});
    out.full = in.whole_3d_changed;
    out.target = in.gpu3d_texture;
    return out;
}

std::vector<uint32_t> board_composition(const gpu_parts& parts, int width, int height)
{
    std::vector<uint32_t> out;
    corvin::compose_cpu(to_board(parts), width, height, out);
    return out;
}

void corvin_parts_board::draw_directly(const board_picture& picture)
{
    if (picture.smoothed)
        m_board.render_smooth(picture.position, picture.remember);
    else
        m_board.update_screen();
}

bool corvin_parts_board::draw_as_parts(const board_picture& picture, gpu_parts& out, int& width, int& height)
{
    // Without the GPU's 3D there is nothing to gain: the board's usual
    // drawing for the host.
    if (!m_board.gpu3d_usable()) {
        draw_directly(picture);
        return false;
    }
    // The board collects the picture as parts only where the composer
    // gains from it (above 1x); otherwise it draws the picture directly and
    // says so by leaving no parts ready.
    m_board.gpu_compose = {true, true};
    m_board.gpu_to_texture = true;
    int smoothed = 1;
    if (picture.smoothed)
        smoothed = m_board.render_smooth_parts(picture.position, picture.remember);
    else
        m_board.draw_frame();
    m_board.gpu_compose = {false, false};
    m_board.gpu_to_texture = false;
    // Before the first remembered smoothed picture the collector draws
    // nothing: the board draws it itself.
    if (smoothed == 0)
        draw_directly(picture);
    if (smoothed != 1 || !m_board.parts_ready)
        return false;
    width = m_board.screen.width;
    height = m_board.screen.height;
    from_board(m_board.collector, width, out);
    return true;
}

const std::vector<uint32_t>& corvin_parts_board::draw_whole(const board_picture& picture)
{
    draw_directly(picture);
    // The screen bitmap now holds a whole picture: the next parts frame
    // clears all of it, not just what the last parts frame drew.
    m_board.parts_full_clear = true;
    m_board.parts_ready = false;
    return m_board.screen.pixels;
}

bool corvin_parts_board::finished_sky(layer_picture& out)
{
    corvin::sky_picture sky;
    if (!m_board.take_sky_picture(sky))
        return false;
    out = {sky.pixels, sky.width, sky.height, int(sky.row_length), int64_t(sky.version)};
    return true;
}

}  // namespace composer
