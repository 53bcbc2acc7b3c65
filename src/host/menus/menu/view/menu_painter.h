#pragma once

// Lays the menu out and draws it into a Dear ImGui draw list: the veil over
// the picture, the panel with its breadcrumb, rows and note, the version
// text, or, while the menu is closed, the overlay's frame rate, notice and
// toast. It keeps where each row landed, so it answers the menu's hit tests
// for the drawing it made last. It needs an ImGui context with its fonts but
// no window or renderer, so it also runs headless.
//
// Every text is drawn as plain bytes with an explicit end: a user's text is
// never an ImGui identifier or a format string, so "%", "##" or markup in a
// name shows as typed.

#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/view/menu_style.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct ImDrawList;
struct ImFont;
struct ImFontAtlas;

// The TrueType data of the three faces (kept alive as long as the atlas).
using menu_face_data = std::array<std::vector<uint8_t>, menu_face_count>;

// The fonts of every text look of a style, baked at size x density pixels.
class menu_fonts {
public:
    // Clears `atlas` and adds each distinct face and size the style uses.
    // `faces` null bakes ImGui's built-in font instead (tests without the
    // font files). False when a face cannot be added.
    bool build(ImFontAtlas& atlas, const menu_face_data* faces, const menu_style& style, float density);
    ImFont* font(const menu_text_style& look) const;

private:
    std::map<std::pair<int, int>, ImFont*> m_fonts;  // (face, pixel size) -> font
    float m_density = 1;
};

class menu_painter final : public menu_layout {
public:
    menu_painter(const menu_style& style, const menu_fonts& fonts) : m_style(style), m_fonts(fonts) {}

    // The open menu over an output of `width` x `height` pixels, where one
    // pixel of the style is `density` output pixels.
    void paint_menu(menu_ui& menu, ImDrawList& draw, float width, float height, float density);
    // The closed menu's overlay texts.
    void paint_overlay(const menu_ui& menu, ImDrawList& draw, float width, float height, float density);

    menu_hit hit(float x, float y) const override;

    float scroll() const { return m_scroll; }

    // Where the note (the selected row's help or the prompt) was drawn last:
    // its whole wrapped text fits.
    struct box {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    box note_box() const { return m_note; }

private:
    struct line_box {
        float x0, y0, x1, y1;  // visible part of the line
        float back_x0 = 0, back_x1 = 0;  // the step-back arrow; empty when none
    };

    const menu_style& m_style;
    const menu_fonts& m_fonts;
    float m_scroll = 0;  // rows scrolled out at the top, in output pixels
    uint64_t m_serial = 0;
    bool m_drawn = false;
    float m_rows_x0 = 0, m_rows_y0 = 0, m_rows_x1 = 0, m_rows_y1 = 0;  // the rows' clip area
    std::vector<line_box> m_lines;
    box m_note;
};
