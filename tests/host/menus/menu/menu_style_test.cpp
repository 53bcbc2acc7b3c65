// The style file: lines that apply, lines that are reported, and the shipped
// file itself, every line of which must be understood.

#include "host/menus/menu/view/menu_style.h"

#include <gtest/gtest.h>

namespace {

TEST(menu_style, lines_apply_and_problems_name_their_line)
{
    menu_style style;
    const menu_style defaults;
    std::vector<std::string> problems;
    parse_menu_style("# a comment\n"
                     "\n"
                     "  selected.background = #ffb020  \r\n"
                     "label.colour=#01020304\n"
                     "row.height = 46.5\n"
                     "heading.face = bold-italic\n"
                     "row.hieght = 40\n"
                     "panel.colour = #12345\n"
                     "row.height = -1\n"
                     "label.face = heavy\n"
                     "just words\n",
                     style, problems);
    // Six hex digits get the alpha 0xff; eight give their own as the last pair.
    EXPECT_EQ(style.selected_background, (menu_colour{0xff, 0xb0, 0x20, 0xff}));
    EXPECT_EQ(style.label.colour, (menu_colour{1, 2, 3, 4}));
    EXPECT_EQ(style.row_height, 46.5f) << "a bad later line keeps the good value";
    EXPECT_EQ(style.heading.face, menu_face::bold_italic);
    // Comparing with an untouched style shows that a refused value leaves its field alone,
    // whatever the default is.
    EXPECT_EQ(style.panel_colour, defaults.panel_colour);
    EXPECT_EQ(style.label.face, defaults.label.face);
    // The whole list is compared, so the six lines before the first bad one must add nothing, and
    // the order must follow the text.
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "line 7: unknown name 'row.hieght'",
                            "line 8: bad value '#12345' for panel.colour",
                            "line 9: bad value '-1' for row.height",
                            "line 10: bad value 'heavy' for label.face",
                            "line 11: expected name = value",
                        }));
}

TEST(menu_style, the_shipped_style_is_read_whole)
{
    menu_style style;
    std::vector<std::string> problems;
    ASSERT_TRUE(read_menu_style(CV_ASSETS_DIR "/ui/menu.style", style, problems));
    // The message is built only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_NE(style.selected_background, style.panel_colour) << "the selected row stands out from the panel";
    EXPECT_NE(style.selected_colour, style.selected_background);
}

TEST(menu_style, a_missing_file_is_reported)
{
    menu_style style;
    std::vector<std::string> problems;
    EXPECT_FALSE(read_menu_style("/nonexistent/menu.style", style, problems));
}

}  // namespace
