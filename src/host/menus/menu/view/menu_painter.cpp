/*
 * Draws the menu and its overlay texts through Dear ImGui draw lists, and tells which line lies
 * under a point. Fonts must be built first, for the density that will be painted with. Painting
 * the menu lays out the panel, scrolls and draws the rows, and leaves their boxes and the menu's
 * serial behind; hit testing reads those, so it answers for the last menu painted. Painting the
 * overlay turns hits off until the menu is painted again. Style sizes are multiplied by the
 * density and rounded to whole pixels.
 */
#include "host/menus/menu/view/menu_painter.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Latin with its accents (player names), dashes, quotes, the ellipsis and
// single guillemets, and the euro sign.
const ImWchar glyph_ranges[] = {0x0020, 0x024F, 0x2010, 0x2027, 0x2039, 0x203A, 0x20AC, 0x20AC, 0};

// The smallest text the fonts are baked at, so a tiny window stays legible.
constexpr int min_pixel_size = 8;

ImU32 colour(const menu_colour& c) { return IM_COL32(c.r, c.g, c.b, c.a); }

int pixel_size(const menu_text_style& look, float density)
{
    return std::max(min_pixel_size, int(std::lround(look.size * density)));
}

// The huge width limit and the wrap of 0 keep the text from being cut or wrapped, so this is its
// full width.
float text_width(const ImFont* font, const std::string& text)
{
    return font->CalcTextSizeA(font->FontSize, 1e9f, 0.0f, text.data(), text.data() + text.size()).x;
}

// Draws at the size the font was baked at, so glyphs are not rescaled. The point is the text's top
// left corner, and a wrap of 0 means no wrapping.
void text(ImDrawList& draw, const ImFont* font, float x, float y, ImU32 col, const std::string& s,
          const ImVec4* clip = nullptr, float wrap = 0.0f)
{
    draw.AddText(font, font->FontSize, ImVec2(x, y), col, s.data(), s.data() + s.size(), wrap, clip);
}

}  // namespace

// Bakes one font for each distinct pair of face and pixel size. It stops with false at the first
// empty face or refused font; the map then holds only the fonts added so far, and `font` answers
// null for the others.
bool menu_fonts::build(ImFontAtlas& atlas, const menu_face_data* faces, const menu_style& style, float density)
{
    // Clearing the atlas destroys its fonts, so the map of pointers to them has to be emptied
    // along with it.
    atlas.Clear();
    m_fonts.clear();
    // Kept because `font` must round with the same density to find these keys again.
    m_density = density;
    const menu_text_style* looks[] = {&style.crumb, &style.label, &style.value, &style.heading,
                                      &style.error, &style.note,  &style.key,   &style.ver,
                                      &style.fps,   &style.notice, &style.toast};
    for (const menu_text_style* look : looks) {
        const std::pair<int, int> key{int(look->face), pixel_size(*look, density)};
        // Looks that round to the same size of the same face share a font: at density 1, sizes 14
        // and 14.3 both use 14.
        if (m_fonts.count(key))
            continue;
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the view keeps the bytes
        config.SizePixels = float(key.second);
        ImFont* font = nullptr;
        if (faces) {
            const std::vector<uint8_t>& data = (*faces)[size_t(key.first)];
            if (data.empty())
                return false;
            // ImGui keeps the pointer to the glyph ranges until the atlas is built, which is why
            // they are a constant of the file and not a local array.
            font = atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(data.data()), int(data.size()),
                                              float(key.second), &config, glyph_ranges);
        } else {
            // Without face data, the built-in font stands in for each face. The face stays part of
            // the key, so two faces of equal size still get a font each.
            font = atlas.AddFontDefault(&config);
        }
        if (!font)
            return false;
        m_fonts[key] = font;
    }
    // Comes after the loop because building packs the glyphs of all added fonts into one texture.
    return atlas.Build();
}

// Null means no font was baked for this face and rounded size, so a style whose sizes change needs
// a new build first.
ImFont* menu_fonts::font(const menu_text_style& look) const
{
    const auto found = m_fonts.find({int(look.face), pixel_size(look, m_density)});
    return found == m_fonts.end() ? nullptr : found->second;
}

// The density given here scales the layout, while the fonts keep the density they were built for,
// so the two must agree or text and rows will not fit each other. The menu is not const because
// painting takes its scroll request.
void menu_painter::paint_menu(menu_ui& menu, ImDrawList& draw, float width, float height, float density)
{
    const menu_style& st = m_style;
    const auto px = [density](float v) { return std::round(v * density); };
    const ImFont* crumb_font = m_fonts.font(st.crumb);
    const ImFont* label_font = m_fonts.font(st.label);
    const ImFont* value_font = m_fonts.font(st.value);
    const ImFont* heading_font = m_fonts.font(st.heading);
    const ImFont* error_font = m_fonts.font(st.error);
    const ImFont* note_font = m_fonts.font(menu.note_is_prompt() ? st.key : st.note);
    const ImFont* ver_font = m_fonts.font(st.ver);
    // Leaving this early also leaves the scroll request untaken, so the next frame that can draw
    // still honours it.
    if (!crumb_font || !label_font || !value_font || !heading_font || !error_font || !note_font || !ver_font ||
        !m_fonts.font(st.note) || !m_fonts.font(st.key))
        return;  // the fonts could not be built for this size

    draw.AddRectFilled(ImVec2(0, 0), ImVec2(width, height), colour(st.veil));

    const float margin = px(st.panel_margin);
    const float pad = px(st.panel_padding);
    const float accent = px(st.accent_height);
    // The style's width, cut to leave a margin on both sides, but at least four paddings so that
    // two remain inside. With a margin of 10 and a style width of 600, a window 400 wide gives
    // 380.
    const float panel_w = std::floor(std::max(pad * 4, std::min(px(st.panel_width), width - 2 * margin)));
    const float panel_x = std::floor((width - panel_w) / 2);
    const bool has_crumb = !menu.breadcrumb().empty();
    const float crumb_h = has_crumb ? crumb_font->FontSize + std::floor(pad / 2) : 0;
    // The taller of the help and prompt fonts sets the line, so the reserved room stays the same
    // when a prompt replaces the help.
    const float note_line = std::max(m_fonts.font(st.note)->FontSize, m_fonts.font(st.key)->FontSize);
    const float half = std::floor(pad / 2);
    // The note keeps its room of lines, and grows the panel when its text
    // wraps onto more, so that every help is read whole; only a note taller
    // than the screen leaves the rows their one line and is cut.
    const float note_w = panel_w - 2 * pad;
    const std::string& note = menu.note();
    // Measured with the same wrap width the note is drawn with below; otherwise its lines would
    // break differently and the height would be wrong.
    const float note_text_h =
        note_font->CalcTextSizeA(note_font->FontSize, 1e9f, note_w, note.data(), note.data() + note.size()).y;
    const float least_rows = px(st.row_height);
    // All the height except note and rows: the accent, the paddings, the breadcrumb and the rule
    // with half a padding on each side. These terms must match the steps `y` takes further down.
    const float fixed_without_note = accent + pad + crumb_h + half + 1 + half + pad;
    // With a height of 600, margins of 20, 60 fixed and rows of 30, the note may grow to 470. If
    // its reserved lines take 40, a text 60 high gets 60 and one 500 high gets 470.
    const float note_h = std::ceil(std::max(note_line * std::max(1.0f, st.note_lines),
                                            std::min(note_text_h, height - 2 * margin - fixed_without_note -
                                                                      least_rows)));

    // Where each line sits in the scrolled content; headings get air above.
    const auto& lines = menu.rows_view();
    std::vector<float> tops(lines.size()), heights(lines.size());
    float content = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A heading on the first line needs no air. With rows of 30 and a space of 10, the lines
        // row, heading, row start at 0, 40 and 70, and the content is 100 high.
        if (lines[i].heading && i > 0)
            content += px(st.heading_space);
        tops[i] = content;
        heights[i] = lines[i].error_line ? px(st.error_height) : px(st.row_height);
        content += heights[i];
    }
    const float fixed = fixed_without_note + note_h;
    // The rows take what the window leaves, and never less than one row. A short list makes the
    // panel smaller, a long one scrolls: with 400 of room, content of 900 shows 400 at a time.
    const float rows_room = std::max(least_rows, height - 2 * margin - fixed);
    const float rows_h = std::min(content, rows_room);
    const float panel_h = fixed + rows_h;
    // Held at 0 so that a panel taller than the window still shows its top.
    const float panel_y = std::floor(std::max(0.0f, (height - panel_h) / 2));

    // The panel and its accent bar.
    const float rounding = px(st.panel_rounding);
    draw.AddRectFilled(ImVec2(panel_x, panel_y), ImVec2(panel_x + panel_w, panel_y + panel_h),
                       colour(st.panel_colour), rounding);
    draw.AddRect(ImVec2(panel_x, panel_y), ImVec2(panel_x + panel_w, panel_y + panel_h), colour(st.panel_border),
                 rounding, 0, std::max(1.0f, std::floor(density)));
    if (accent > 0)
        draw.AddRectFilled(ImVec2(panel_x, panel_y), ImVec2(panel_x + panel_w, panel_y + accent), colour(st.accent),
                           rounding, ImDrawFlags_RoundCornersTop);

    float y = panel_y + accent + pad;
    const float inner_x0 = panel_x + pad;
    const float inner_x1 = panel_x + panel_w - pad;
    if (has_crumb) {
        const ImVec4 clip(inner_x0, y, inner_x1, y + crumb_font->FontSize);
        text(draw, crumb_font, inner_x0, y, colour(st.crumb.colour), menu.breadcrumb(), &clip);
        y += crumb_h;
    }

    // The rows, scrolled so that the selected row is in view when asked.
    m_rows_x0 = panel_x + half;
    m_rows_x1 = panel_x + panel_w - half;
    // The bounds of the rows' area are members because `hit` tests against them after the frame is
    // done.
    m_rows_y0 = y;
    m_rows_y1 = y + rows_h;
    // Without a request the scroll position carries over from the last frame, even when the
    // selected row is out of view.
    if (menu.take_scroll_request()) {
        for (size_t i = 0; i < lines.size(); ++i) {
            // Error lines are passed over, so the match is the selected row's own line and not a
            // message.
            if (lines[i].error_line || lines[i].row != menu.selected())
                continue;
            // Scrolls by the least that shows the whole row: a row above goes to the top edge, one
            // below to the bottom edge. With 400 of room, a row 30 high at 500 needs a scroll of
            // 130.
            if (tops[i] < m_scroll)
                m_scroll = tops[i];
            else if (tops[i] + heights[i] > m_scroll + rows_h)
                m_scroll = tops[i] + heights[i] - rows_h;
            break;
        }
    }
    // Done in each frame, since the list may have shrunk or the window grown since the last one.
    // When everything fits, the upper bound is 0.
    m_scroll = std::clamp(m_scroll, 0.0f, std::max(0.0f, content - rows_h));

    const float inset = px(st.row_padding);
    const float gap = px(st.with_value_gap);
    const float bar_w = px(st.selected_bar_width);
    const float row_rounding = px(st.row_rounding);
    const std::string back_arrow = "<", forward_arrow = ">";
    const float arrow_gap = value_font->CalcTextSizeA(value_font->FontSize, 1e9f, 0.0f, "  ").x;
    // One box for each line, in the same order, so an index found by `hit` is an index into the
    // lines drawn here.
    m_lines.assign(lines.size(), line_box{0, 0, 0, 0});
    draw.PushClipRect(ImVec2(m_rows_x0, m_rows_y0), ImVec2(m_rows_x1, m_rows_y1), true);
    for (size_t i = 0; i < lines.size(); ++i) {
        const menu_row_view& line = lines[i];
        const float ly = m_rows_y0 + tops[i] - m_scroll;
        const float lh = heights[i];
        line_box& box = m_lines[i];
        // The box is cut to the visible area, while the drawing below uses the full top and
        // height, so a row half scrolled out keeps its shape and is merely clipped.
        box = {m_rows_x0, std::max(ly, m_rows_y0), m_rows_x1, std::min(ly + lh, m_rows_y1)};
        // A line out of view is left with an empty box: in an area from 100 to 500, a line from 60
        // to 90 gets 100 to 90, which contains no point.
        if (box.y1 <= box.y0 || ly >= m_rows_y1)
            continue;

        if (line.selected) {
            draw.AddRectFilled(ImVec2(m_rows_x0, ly), ImVec2(m_rows_x1, ly + lh), colour(st.selected_background),
                               row_rounding);
            if (bar_w > 0)
                draw.AddRectFilled(ImVec2(m_rows_x0, ly), ImVec2(m_rows_x0 + bar_w, ly + lh),
                                   colour(st.selected_bar), row_rounding, ImDrawFlags_RoundCornersLeft);
        }

        const ImFont* font = line.error_line ? error_font : line.heading ? heading_font : label_font;
        // The first match wins: error and heading colours come before the selection, and the
        // selection before the info and sub colours.
        ImU32 label_col = colour(st.label.colour);
        if (line.error_line)
            label_col = colour(st.error.colour);
        else if (line.heading)
            label_col = colour(st.heading.colour);
        else if (line.selected)
            label_col = colour(st.selected_colour);
        else if (line.info)
            label_col = colour(st.info);
        else if (line.sub)
            label_col = colour(st.sub);
        const float label_x = m_rows_x0 + inset + (line.sub || line.error_line ? px(st.sub_indent) : 0);
        float label_end = m_rows_x1 - inset;

        // Laid out from the right edge leftwards: forward arrow, value, back arrow. `x` is the
        // left edge of what has been placed, and the label gets the room that remains.
        if (line.value) {
            const float right = m_rows_x1 - inset;
            const ImU32 value_col = line.selected ? colour(st.selected_colour) : colour(st.value.colour);
            const float vy = ly + std::floor((lh - value_font->FontSize) / 2);
            float x = right;
            if (line.arrows) {
                x -= text_width(value_font, forward_arrow);
                text(draw, value_font, x, vy, line.selected ? colour(st.selected_arrow) : colour(st.arrow),
                     forward_arrow);
                x -= arrow_gap;
            }
            const float value_w = text_width(value_font, *line.value);
            // A value too long for the row starts at the label's place and is clipped on its
            // right, before the forward arrow.
            const float value_x = std::max(x - value_w, label_x);
            const ImVec4 value_clip(value_x, ly, x, ly + lh);
            text(draw, value_font, value_x, vy, value_col, *line.value, &value_clip);
            x = value_x;
            if (line.arrows) {
                const float back_x = x - arrow_gap - text_width(value_font, back_arrow);
                text(draw, value_font, back_x, vy, line.selected ? colour(st.selected_arrow) : colour(st.back),
                     back_arrow);
                // The back zone runs from the arrow to the start of the value, gap included, which
                // makes it wider than the glyph itself.
                box.back_x0 = back_x;
                box.back_x1 = value_x;
                x = back_x;
            }
            label_end = x - gap;
        }
        // When a long value fills the row, `label_end` falls to the left of `label_x`; the maximum
        // then gives an empty clip instead of an inverted one.
        const ImVec4 label_clip(label_x, ly, std::max(label_x, label_end), ly + lh);
        text(draw, font, label_x, ly + std::floor((lh - font->FontSize) / 2), label_col, line.label, &label_clip);
    }
    draw.PopClipRect();

    // A thin scroll bar in the panel's right margin when the rows overflow.
    if (content > rows_h + 0.5f) {
        const float bar_x = panel_x + panel_w - std::floor(half / 2) - std::max(2.0f, std::round(2 * density));
        // The thumb is the visible share of the track, but at least half a row high: 400 shown of
        // 900 gives about 178.
        const float thumb_h = std::max(px(st.row_height) / 2, rows_h * rows_h / content);
        // Maps the scroll range onto the track left free by the thumb, so full scroll puts it at
        // the bottom. The divisor is above 0.5 inside this branch.
        const float thumb_y = m_rows_y0 + (rows_h - thumb_h) * m_scroll / (content - rows_h);
        draw.AddRectFilled(ImVec2(bar_x, thumb_y), ImVec2(bar_x + std::max(2.0f, std::round(2 * density)),
                                                          thumb_y + thumb_h),
                           colour(st.arrow), 2 * density);
    }

    // The note: the selected row's help, or the prompt.
    y = m_rows_y1 + half;
    draw.AddRectFilled(ImVec2(inner_x0, y), ImVec2(inner_x1, y + std::max(1.0f, std::floor(density))),
                       colour(st.panel_border));
    // Steps by the same amounts as `fixed_without_note`, so the note ends one padding above the
    // panel's bottom edge.
    y += half + 1;
    const ImVec4 note_clip(inner_x0, y, inner_x1, y + note_h);
    const menu_text_style& note_look = menu.note_is_prompt() ? st.key : st.note;
    text(draw, note_font, inner_x0, y, colour(note_look.colour), note, &note_clip, inner_x1 - inner_x0);
    m_note = {inner_x0, y, inner_x1, y + note_h};

    if (!menu.version_text().empty()) {
        const float vw = text_width(ver_font, menu.version_text());
        text(draw, ver_font, width - std::floor(margin / 2) - vw, height - std::floor(margin / 4) - ver_font->FontSize,
             colour(st.ver.colour), menu.version_text());
    }

    // Stored together with the boxes, so a later hit can say which state of the menu it was
    // measured on.
    m_serial = menu.render_serial();
    m_drawn = true;
}

// Each text is drawn only when there is one: the frame rate at the top right, the notice at the
// top left, the toast at the bottom centre. Called after paint_menu, it switches hits off for the
// rows just painted.
void menu_painter::paint_overlay(const menu_ui& menu, ImDrawList& draw, float width, float height, float density)
{
    const menu_style& st = m_style;
    const auto px = [density](float v) { return std::round(v * density); };
    const float pad = px(st.overlay_padding);
    const float margin = px(st.overlay_margin);
    const float rounding = px(st.overlay_rounding);
    m_drawn = false;  // no rows on screen to hit

    // A text on a rounded plate; `wrap` 0 keeps it on one line.
    const auto plate = [&](const menu_text_style& look, const std::string& s, float x, float y, float wrap) {
        const ImFont* font = m_fonts.font(look);
        if (!font)
            return;
        const ImVec2 size = font->CalcTextSizeA(font->FontSize, 1e9f, wrap, s.data(), s.data() + s.size());
        draw.AddRectFilled(ImVec2(x, y), ImVec2(x + size.x + 2 * pad, y + size.y + 2 * pad),
                           colour(st.overlay_background), rounding);
        text(draw, font, x + pad, y + pad, colour(look.colour), s, nullptr, wrap);
    };
    // Right-aligned, centred and bottom plates need their size before their corner is known. The
    // wrap must be the one later given to `plate`, or size and drawing disagree.
    const auto plate_size = [&](const menu_text_style& look, const std::string& s, float wrap) {
        const ImFont* font = m_fonts.font(look);
        if (!font)
            return ImVec2(0, 0);
        const ImVec2 size = font->CalcTextSizeA(font->FontSize, 1e9f, wrap, s.data(), s.data() + s.size());
        return ImVec2(size.x + 2 * pad, size.y + 2 * pad);
    };

    if (!menu.fps_text().empty()) {
        const ImVec2 size = plate_size(st.fps, menu.fps_text(), 0);
        // In a window 1280 wide, a margin of 16 and a plate of 100 put the left edge at 1164.
        plate(st.fps, menu.fps_text(), width - margin - size.x, margin, 0);
    }
    // Wraps at half the window's width. The lower limit of 1 matters because a wrap of 0 would
    // turn wrapping off.
    if (!menu.notice_text().empty())
        plate(st.notice, menu.notice_text(), margin, margin, std::max(1.0f, width / 2));
    if (menu.toast_running() && !menu.toast_text().empty()) {
        // The paddings come off first, so the whole plate stays within four fifths of the window:
        // at width 1000 and padding 20 the text wraps at 760 and the plate is at most 800.
        const float wrap = std::max(1.0f, std::floor(width * 0.8f) - 2 * pad);
        const ImVec2 size = plate_size(st.toast, menu.toast_text(), wrap);
        plate(st.toast, menu.toast_text(), std::floor((width - size.x) / 2), height - 3 * margin - size.y, wrap);
    }
}

// A miss returns with just the serial filled in. The ranges leave out their far edge, so a point
// on the border between two lines belongs to one of them only.
menu_hit menu_painter::hit(float x, float y) const
{
    menu_hit out;
    out.serial = m_serial;
    if (!m_drawn || x < m_rows_x0 || x >= m_rows_x1 || y < m_rows_y0 || y >= m_rows_y1)
        return out;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const line_box& box = m_lines[i];
        if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) {
            // This is the index of the line, not of the menu row. Headings and error lines have
            // boxes too, so the caller has to look up what was hit.
            out.line = int(i);
            out.back_arrow = x >= box.back_x0 && x < box.back_x1;
            return out;
        }
    }
    // Reached from the air above a heading, which belongs to no box.
    return out;
}
