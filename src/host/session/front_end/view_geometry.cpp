/*
 * Computes picture rectangles and redraw times purely from the arguments, with no state kept
 * between calls. place_view chooses the shape of the shared area, centres it in the window, has
 * split_screen_rect cut out one view and derives that view's aspect. fit_aspect_rect centres a
 * picture inside such a rectangle, and filter_box rounds that to whole pixels. redraw_decision is
 * separate: the caller passes back the next time it returned.
 */
#include "host/session/front_end/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float narrowest = 4.0f / 3.0f;
constexpr float widest = 32.0f / 9.0f;
constexpr float widest_monitor = 64.0f / 9.0f;

// The far side takes the remainder, so a width of 1281 splits into 640 and 641 without a gap.
view_rect quadrant(int w, int h, int column, int row)
{
    const int hw = w / 2, hh = h / 2;
    return {column ? hw : 0, row ? hh : 0, column ? w - hw : hw, row ? h - hh : hh};
}

}  // namespace

view_rect split_screen_rect(int layout, int w, int h, int i, int n, bool monitor_above)
{
    const int hw = w / 2, hh = h / 2;
    // With one or two players the monitor, view n, spans the top half. Three players and the
    // monitor take a quadrant each further down, and view 4 beside four players gets an empty
    // rectangle.
    if (monitor_above && (n <= 2 || layout == 0)) {
        if (i == n)
            return {0, 0, w, hh};
        if (n == 1)
            return i == 0 ? view_rect{0, hh, w, h - hh} : view_rect{};
        if (i == 0)
            return {0, hh, hw, h - hh};
        if (i == 1)
            return {hw, hh, w - hw, h - hh};
        return {};
    }
    if (layout == 0)
        return {0, 0, w, h};
    if (n >= 4)
        return i >= 0 && i < 4 ? quadrant(w, h, i & 1, i / 2) : view_rect{};
    if (n == 3) {
        if (monitor_above) {
            switch (i) {
            case 3: return quadrant(w, h, 0, 0);
            case 0: return quadrant(w, h, 1, 0);
            case 1: return quadrant(w, h, 0, 1);
            case 2: return quadrant(w, h, 1, 1);
            default: return {};
            }
        }
        switch (i) {
        case 0: return {0, 0, w, hh};
        case 1: return quadrant(w, h, 0, 1);
        case 2: return quadrant(w, h, 1, 1);
        default: return {};
        }
    }
    if (n == 2) {
        if (layout == 1)
            return i == 0 ? view_rect{0, 0, hw, h} : i == 1 ? view_rect{hw, 0, w - hw, h} : view_rect{};
        return i == 0 ? view_rect{0, 0, w, hh} : i == 1 ? view_rect{0, hh, w, h - hh} : view_rect{};
    }
    return i == 0 ? view_rect{0, 0, w, h} : view_rect{};
}

view_frect fit_aspect_rect(const view_rect& r, float aspect)
{
    if (r.w <= 0 || r.h <= 0)
        return {};
    const float x = float(r.x), y = float(r.y), w = float(r.w), h = float(r.h);
    // For 1000x500 at 4:3 the width becomes 666.7 and x moves in by 166.7.
    if (w > h * aspect) {
        const float fw = h * aspect;
        return {x + (w - fw) / 2.0f, y, fw, h};
    }
    const float fh = w / aspect;
    return {x, y + (h - fh) / 2.0f, w, fh};
}

view_place place_view(const view_request& q)
{
    view_place p;
    if (q.width < 1 || q.height < 1)
        return p;
    const float W = float(q.width), H = float(q.height);
    float a = q.picture_aspect;
    if (a <= 0) {
        a = std::clamp(W / H, narrowest, widest);
    } else if (q.views == 2 && !q.monitor_in_window && (q.layout == 1 || q.layout == 2)) {
        // Two players of a chosen shape: the area holds two pictures of
        // that shape side by side or one above the other, so that each
        // half is a whole picture of the shape and not half of one.
        a = q.layout == 1 ? a * 2.0f : a / 2.0f;
    }
    float aw = W, ah = H, ox = 0, oy = 0;
    // Two 4:3 players side by side in 1920x1080 give a = 8/3: the area is 1920x720, 180 down, and
    // each half is 960x720.
    if (W > a * H) {
        aw = a * H;
        ox = (W - aw) / 2.0f;
    } else {
        ah = W / a;
        oy = (H - ah) / 2.0f;
    }
    view_rect r = split_screen_rect(q.layout, int(std::lround(aw)), int(std::lround(ah)), q.index, q.views,
                                    q.monitor_in_window);
    r.x += int(std::lround(ox));
    r.y += int(std::lround(oy));
    p.rect = r;
    // An empty rectangle keeps the default aspect, which also avoids dividing by zero.
    if (!r.empty())
        p.aspect = std::clamp(float(r.w) / float(r.h), narrowest, q.wide_monitor ? widest_monitor : widest);
    return p;
}

redraw_step redraw_decision(uint64_t now, uint64_t next, uint64_t period, bool has_picture, float difference,
                            bool forced)
{
    if (now >= next) {
        // Missed periods are skipped without losing the rhythm: now 35, next 10 and period 10 give
        // 40. The first branch also keeps a zero period out of the division.
        if (next == 0 || period == 0)
            next = now + period;
        else
            next += ((now - next) / period + 1) * period;
        return {true, next};
    }
    if (has_picture && difference <= 0.001f && !forced)
        return {false, next};
    // An early redraw leaves the scheduled time unchanged.
    return {true, next};
}

view_rect filter_box(const view_rect& viewport, float aspect)
{
    const view_frect f = fit_aspect_rect(viewport, aspect);
    // Edges are rounded, not the size: 166.7 to 833.3 gives 167 to 833, 666 wide.
    const long x0 = std::lround(f.x), x1 = std::lround(f.x + f.w);
    const long y0 = std::lround(f.y), y1 = std::lround(f.y + f.h);
    if (x1 - x0 < 1 || y1 - y0 < 1)
        return {};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}
