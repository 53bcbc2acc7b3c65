#pragma once

// The menu's look, read from assets/ui/menu.style: "name.property = value"
// lines naming the looks of the menu's parts (row, info, heading, sub,
// with-value, selected, error, label, value, arrow, back, key, and the
// panel, breadcrumb, note, version and overlay around them). Sizes are in
// pixels of a 720-line output; the view scales them by output height / 720.
// The defaults here are a plain fallback; the file gives the menu its look.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The three faces of the menu's font family.
enum class menu_face { medium, semibold, bold_italic };
constexpr int menu_face_count = 3;

struct menu_colour {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;
    bool operator==(const menu_colour&) const = default;
};

struct menu_text_style {
    menu_face face = menu_face::medium;
    float size = 24;
    menu_colour colour;
    bool operator==(const menu_text_style&) const = default;
};

struct menu_style {
    menu_colour veil{0, 0, 0, 128};  // over the game picture while the menu is open

    float panel_width = 720;
    float panel_margin = 32;  // least distance from the output's edges
    float panel_padding = 24;
    float panel_rounding = 8;
    menu_colour panel_colour{16, 16, 16, 230};
    menu_colour panel_border{64, 64, 64, 255};
    float accent_height = 4;
    menu_colour accent{255, 255, 255, 255};

    menu_text_style crumb{menu_face::bold_italic, 26, {}};

    float row_height = 42;
    float row_rounding = 6;
    float row_padding = 16;  // text inset at both ends of a row
    menu_text_style label{menu_face::semibold, 26, {}};
    menu_text_style value{menu_face::medium, 24, {200, 200, 200, 255}};
    menu_colour arrow{200, 200, 200, 255};
    menu_colour back{200, 200, 200, 255};  // the step-back arrow
    menu_colour info{150, 150, 150, 255};  // labels of informational rows
    menu_text_style heading{menu_face::bold_italic, 20, {200, 200, 200, 255}};
    float heading_space = 10;  // extra space above a heading
    float sub_indent = 24;
    menu_colour sub{210, 210, 210, 255};
    float with_value_gap = 24;  // least gap between a label and its value
    menu_colour selected_background{255, 255, 255, 255};
    menu_colour selected_colour{0, 0, 0, 255};
    menu_colour selected_arrow{0, 0, 0, 255};
    menu_colour selected_bar{255, 255, 255, 255};
    float selected_bar_width = 0;
    menu_text_style error{menu_face::medium, 20, {255, 96, 96, 255}};
    float error_height = 28;

    menu_text_style note{menu_face::medium, 22, {200, 200, 200, 255}};
    float note_lines = 2;  // the note's least room, in lines (a longer one grows it)
    menu_text_style key{menu_face::bold_italic, 24, {255, 255, 255, 255}};  // a prompt's text
    menu_text_style ver{menu_face::medium, 16, {128, 128, 128, 255}};

    menu_colour overlay_background{0, 0, 0, 160};
    float overlay_padding = 8;
    float overlay_margin = 16;
    float overlay_rounding = 6;
    menu_text_style fps{menu_face::semibold, 22, {}};
    menu_text_style notice{menu_face::semibold, 22, {}};
    menu_text_style toast{menu_face::semibold, 24, {}};
};

// Applies the lines of a style file to `style`. Comment lines begin with
// "#", empty lines are skipped. A line that cannot be read, an unknown name
// or a bad value leaves the style as it was and adds one text to `problems`
// (with its line number); the other lines still apply.
void parse_menu_style(std::string_view text, menu_style& style, std::vector<std::string>& problems);

// Reads the file; false when it is missing, or when it is no regular file
// within the limits (then `problems` tells why).
bool read_menu_style(const std::string& path, menu_style& style, std::vector<std::string>& problems);
