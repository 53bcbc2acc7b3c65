/*
 * Turns the text of a style file into values of a menu_style. Each parse builds a table that ties
 * every settable name to a pointer into the caller's style, and the pointer's type picks the
 * parser for the value. A parser writes to its field only once the whole value is accepted, so a
 * bad line leaves that field alone. Problems are collected as texts while the remaining lines
 * still apply.
 */
#include "host/menus/menu/view/menu_style.h"

#include "core/common/file_util.h"
#include "core/common/hex_digit.h"
#include "core/common/text_file.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <variant>

namespace {

using target = std::variant<float*, menu_colour*, menu_face*>;

struct entry {
    std::string name;
    // Points into the style the table was built for, so a table must not outlive that style.
    target at;
};

// Every name a style file may set, bound to one style.
std::vector<entry> entries(menu_style& s)
{
    std::vector<entry> e = {
        {"veil.colour", &s.veil},
        {"panel.width", &s.panel_width},
        {"panel.margin", &s.panel_margin},
        {"panel.padding", &s.panel_padding},
        {"panel.rounding", &s.panel_rounding},
        {"panel.colour", &s.panel_colour},
        {"panel.border", &s.panel_border},
        {"accent.height", &s.accent_height},
        {"accent.colour", &s.accent},
        {"row.height", &s.row_height},
        {"row.rounding", &s.row_rounding},
        {"row.padding", &s.row_padding},
        {"arrow.colour", &s.arrow},
        {"back.colour", &s.back},
        {"info.colour", &s.info},
        {"heading.space", &s.heading_space},
        {"sub.indent", &s.sub_indent},
        {"sub.colour", &s.sub},
        {"with-value.gap", &s.with_value_gap},
        {"selected.background", &s.selected_background},
        {"selected.colour", &s.selected_colour},
        {"selected.arrow", &s.selected_arrow},
        {"selected.bar", &s.selected_bar},
        {"selected.bar-width", &s.selected_bar_width},
        {"error.height", &s.error_height},
        {"note.lines", &s.note_lines},
        {"overlay.background", &s.overlay_background},
        {"overlay.padding", &s.overlay_padding},
        {"overlay.margin", &s.overlay_margin},
        {"overlay.rounding", &s.overlay_rounding},
    };
    const std::pair<const char*, menu_text_style*> texts[] = {
        {"crumb", &s.crumb}, {"label", &s.label}, {"value", &s.value}, {"heading", &s.heading},
        {"error", &s.error}, {"note", &s.note},   {"key", &s.key},     {"ver", &s.ver},
        {"fps", &s.fps},     {"notice", &s.notice}, {"toast", &s.toast},
    };
    // Each text look yields three names: "crumb" gives "crumb.face", "crumb.size" and
    // "crumb.colour".
    for (const auto& [name, style] : texts) {
        e.push_back({std::string(name) + ".face", &style->face});
        e.push_back({std::string(name) + ".size", &style->size});
        e.push_back({std::string(name) + ".colour", &style->colour});
    }
    return e;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return is cut at the end only, which lets files with CRLF line ends read the
    // same.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// "#rrggbb" or "#rrggbbaa".
bool parse_colour(std::string_view text, menu_colour& out)
{
    // The length is tested first, so text[0] is not read from an empty value, and the digits after
    // "#" always come in pairs for the loop.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return false;
    // Alpha starts at 255, so the six-digit form is opaque.
    uint8_t bytes[4] = {0, 0, 0, 255};
    for (size_t i = 1; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // i runs over 1, 3, 5 and 7, giving bytes 0 to 3. In "#ff8000", i = 3 reads "80" and
        // stores 128 as green.
        bytes[(i - 1) / 2] = uint8_t(hi * 16 + lo);
    }
    out = {bytes[0], bytes[1], bytes[2], bytes[3]};
    return true;
}

// A size: a plain number from 0 to 4000.
bool parse_number(std::string_view text, float& out)
{
    // strtof needs a terminating zero, which a view into the middle of the file's text lacks.
    const std::string s(text);
    // Without this test an empty value would pass as 0, since strtof stops where it started, which
    // is also the end.
    if (s.empty())
        return false;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // The end test refuses trailing text such as "24px"; the finite test refuses "inf" and "nan",
    // which strtof accepts.
    if (end != s.c_str() + s.size() || !std::isfinite(v) || v < 0 || v > 4000)
        return false;
    out = v;
    return true;
}

bool parse_face(std::string_view text, menu_face& out)
{
    if (text == "medium")
        out = menu_face::medium;
    else if (text == "semibold")
        out = menu_face::semibold;
    else if (text == "bold-italic")
        out = menu_face::bold_italic;
    else
        return false;
    return true;
}

}  // namespace

// Later lines overwrite earlier ones, so the last valid setting of a name wins.
void parse_menu_style(std::string_view text, menu_style& style, std::vector<std::string>& problems)
{
    const std::vector<entry> table = entries(style);
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // A last line without a newline takes all the remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so the reported number matches the
        // file.
        ++number;
        const std::string_view line = trim(raw);
        // Only a "#" at the start of a line makes a comment. "row.height = 42 # tall" hands "42 #
        // tall" to the number parser, which refuses it.
        if (line.empty() || line.front() == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problems.push_back(where + "expected name = value");
            continue;
        }
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        const entry* found = nullptr;
        for (const entry& e : table) {
            if (name == e.name) {
                found = &e;
                break;
            }
        }
        if (!found) {
            problems.push_back(where + "unknown name '" + std::string(name) + "'");
            continue;
        }
        // The lambda is compiled once for each pointer type in the variant, and the type pointed
        // to selects the parser.
        const bool ok = std::visit(
            [&](auto* p) {
                using T = std::remove_pointer_t<decltype(p)>;
                if constexpr (std::is_same_v<T, float>)
                    return parse_number(value, *p);
                else if constexpr (std::is_same_v<T, menu_colour>)
                    return parse_colour(value, *p);
                else
                    return parse_face(value, *p);
            },
            found->at);
        if (!ok)
            problems.push_back(where + "bad value '" + std::string(value) + "' for " + std::string(name));
    }
}

bool read_menu_style(const std::string& path, menu_style& style, std::vector<std::string>& problems)
{
    // A style is a page of short "name: value" lines.
    constexpr text_limits style_limits{1 << 20, 4096};
    const text_file file = read_text_file(path, style_limits, text_form::whole);
    if (file.result != text_file::outcome::read) {
        // A missing file adds no problem, which lets the caller tell it from one that exists but
        // could not be read. True means the file was read, even if some of its lines were bad.
        if (!path_is_missing(path))
            problems.push_back(text_file_problem(file, style_limits));
        return false;
    }
    parse_menu_style(file.text, style, problems);
    return true;
}
