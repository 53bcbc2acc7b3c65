// The painter in a headless Dear ImGui context (ImGui's built-in font, no
// window): where the rows land answers the menu's hit tests, lines come in
// page order, the step-back arrow sits left of the value, a long page
// scrolls the selected row into view, and the layout scales with the
// output's height.

#include "host/menus/menu/view/menu_painter.h"
#include "menu_fixture.h"

#include <imgui.h>

#include <gtest/gtest.h>

namespace {

using namespace menu_test;

class headless_painter : public ::testing::Test, public menu_fixture {
protected:
    headless_painter()
    {
        m_context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        menu.set_layout(&painter);
    }
    ~headless_painter() override { ImGui::DestroyContext(m_context); }

    // One frame of the open menu at `height` lines, 16:9.
    void draw(float height)
    {
        const float density = height / 720.0f;
        ImGuiIO& io = ImGui::GetIO();
        if (density != m_density) {
            ASSERT_TRUE(fonts.build(*io.Fonts, nullptr, style, density));
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
            m_density = density;
        }
        io.DisplaySize = ImVec2(height * 16 / 9, height);
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        painter.paint_menu(menu, *ImGui::GetBackgroundDrawList(), height * 16 / 9, height, density);
        ImGui::Render();
    }

    // The lines met going down the middle of the output, once each.
    std::vector<int> lines_down_the_middle(float height) const
    {
        std::vector<int> seen;
        for (float y = 0; y < height; y += 1) {
            const menu_hit h = painter.hit(height * 8 / 9, y);
            if (h.line >= 0 && (seen.empty() || seen.back() != h.line))
                seen.push_back(h.line);
        }
        return seen;
    }

    // The height of a line at the middle of the output.
    float line_height(int line, float height) const
    {
        float n = 0;
        for (float y = 0; y < height; y += 1)
            n += painter.hit(height * 8 / 9, y).line == line ? 1 : 0;
        return n;
    }

    menu_style style;
    menu_fonts fonts;
    menu_painter painter{style, fonts};

private:
    ImGuiContext* m_context = nullptr;
    float m_density = 0;
};

TEST_F(headless_painter, rows_answer_hits_in_page_order_with_their_error_lines)
{
    menu_item scale = row("Render scale");
    scale.value = [] { return std::string("2x"); };
    scale.on_change = [](int) {};
    scale.error = [] { return std::string("Needs a faster computer"); };
    menu_item note = info_row("Shown only");
    note.value = [] { return std::string("7"); };
    menu.open(page("", {row("Picture"), scale, note, row("Back")}));
    draw(720);

    EXPECT_EQ(lines_down_the_middle(720), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(painter.hit(640, 2).line, -1) << "above the panel";
    EXPECT_EQ(painter.hit(2, 360).line, -1) << "left of the panel";
    EXPECT_EQ(painter.hit(640, 360).serial, menu.render_serial());

    // Along the value row: label, then the step-back arrow, then the value.
    float y = 0;
    for (float t = 0; t < 720; t += 1) {
        if (painter.hit(640, t).line == 1) {
            y = t + 10;
            break;
        }
    }
    std::vector<bool> back_runs;
    for (float x = 0; x < 1280; x += 1) {
        const menu_hit h = painter.hit(x, y);
        if (h.line == 1 && (back_runs.empty() || back_runs.back() != h.back_arrow))
            back_runs.push_back(h.back_arrow);
    }
    EXPECT_EQ(back_runs, (std::vector<bool>{false, true, false}));
}

TEST_F(headless_painter, a_long_page_scrolls_to_the_selected_row)
{
    std::vector<menu_item> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(row("Course " + std::to_string(i + 1)));
    menu.open(page("Courses", std::move(rows)));
    draw(720);
    std::vector<int> seen = lines_down_the_middle(720);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_LT(seen.back(), 39) << "the page does not fit";
    EXPECT_EQ(painter.scroll(), 0.0f);

    menu.move_selection(-1);  // wraps to the last row
    draw(720);
    seen = lines_down_the_middle(720);
    EXPECT_EQ(seen.back(), 39);
    EXPECT_GT(seen.front(), 0);

    menu.handle_event(motion(640, int(720 / 2)));  // hovering does not scroll
    const float scroll = painter.scroll();
    draw(720);
    EXPECT_EQ(painter.scroll(), scroll);
}

// A help that wraps onto more lines than the note keeps room for grows the
// panel: the whole text is shown, the rows still answer below the title.
TEST_F(headless_painter, a_long_help_is_shown_whole)
{
    const std::string help =
        "PC skips the boot screen and is always free play. Arcade has the boot screen, coins and credits, like the "
        "real cabinet: Start needs a credit, and Coin adds one (set it in Controls: a key, or a pad button such as "
        "View; its coin settings are kept for it). Changing it restarts the game.";
    menu.open(page("Game", {row("Play style", help), row("Back")}));
    for (const float height : {720.0f, 1080.0f}) {
        draw(height);
        const ImFont* font = fonts.font(style.note);
        ASSERT_NE(font, nullptr);
        const menu_painter::box note = painter.note_box();
        const float wrapped =
            font->CalcTextSizeA(font->FontSize, 1e9f, note.x1 - note.x0, help.data(), help.data() + help.size()).y;
        EXPECT_GT(wrapped, 2.5f * font->FontSize) << "the help takes more than the two lines kept for it";
        EXPECT_GE(note.y1 - note.y0, wrapped) << "at " << height << " lines";
        EXPECT_LE(note.y1, height);
        EXPECT_EQ(lines_down_the_middle(height), (std::vector<int>{0, 1}));
    }
}

TEST_F(headless_painter, the_layout_scales_with_the_output_height)
{
    menu.open(page("", {row("Resume"), row("Display"), row("Quit")}));
    draw(720);
    const float at_720 = line_height(1, 720);
    draw(2160);
    const float at_2160 = line_height(1, 2160);
    EXPECT_EQ(at_720, style.row_height);
    EXPECT_EQ(at_2160, 3 * style.row_height);
}

}  // namespace
