// The menu model through its operations: the page stack and its remembered
// selections, the breadcrumb and note, the drawn rows, and the toast whose
// clock runs only while the menu is closed.

#include "menu_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace menu_test;

class menu_model : public ::testing::Test, public menu_fixture {};

TEST_F(menu_model, opening_selects_the_first_selectable_row_and_shows_the_cursor)
{
    std::vector<bool> cursor;
    // Set before open(), so that the list holds every call from opening to closing: one true, one
    // false, with no repeats.
    menu.set_cursor_switch([&](bool shown) { cursor.push_back(shown); });
    menu.open(page("", {info_row("Heading"), row("A"), row("B")}));
    EXPECT_TRUE(menu.is_open());
    EXPECT_EQ(menu.selected(), 1);
    EXPECT_EQ(menu.breadcrumb(), "");
    menu.close();
    EXPECT_FALSE(menu.is_open());
    EXPECT_TRUE(menu.pages().empty());
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
}

TEST_F(menu_model, without_assets_nothing_opens_and_no_overlay_takes_texts)
{
    menu.set_has_assets(false);
    menu.open(page("", {row("A")}));
    EXPECT_FALSE(menu.is_open());
    EXPECT_FALSE(menu.set_notice_text("Recording"));
    menu.show_toast("Saved", 8);
    // The clock gets a turn first, so that the false below can't come from a toast that was merely
    // waiting to start.
    menu.run_toast_clock();
    EXPECT_FALSE(menu.wants_drawing());
}

TEST_F(menu_model, the_breadcrumb_names_every_page_above_the_root)
{
    menu.open(page("", {row("A")}));
    menu.push_page(page("Display", {row("Picture")}));
    EXPECT_EQ(menu.breadcrumb(), "Display");
    menu.push_page(page("Picture", {row("Shape")}));
    EXPECT_EQ(menu.breadcrumb(), "Display  /  Picture");
    menu.back();
    EXPECT_EQ(menu.breadcrumb(), "Display");
}

TEST_F(menu_model, back_restores_the_row_selected_when_the_page_was_pushed_and_closes_on_the_root)
{
    menu.open(page("", {row("A"), row("B"), row("C")}));
    menu.select(2, true);
    menu.push_page(page("Sub", {info_row("Head"), row("X"), row("Y")}));
    EXPECT_EQ(menu.selected(), 1);
    // Sub opens on row 1, past its info row; moving to 2 before the next push tells a restored
    // selection from a first one.
    menu.select(2, true);
    menu.push_page(page("Deeper", {row("Z")}));
    menu.back();
    // The first back() gives Sub's row 2 and the second the root's row 2, so each page needs a
    // saved selection of its own.
    EXPECT_EQ(menu.selected(), 2);
    menu.back();
    EXPECT_EQ(menu.selected(), 2);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"A", "B", "C"}));
    menu.back();
    EXPECT_FALSE(menu.is_open());
}

TEST_F(menu_model, a_back_row_that_pops_its_own_page_leaves_the_menu_consistent)
{
    menu.open(page("", {row("A"), row("B")}));
    menu.select(1, true);
    menu.push_page(page("Sub", {make_back_row(menu)}));
    // The action of the row pops the page that holds that row while activate_selected() is still
    // running. Afterwards the root must be on top with row 1 selected, and the drawn rows must be
    // the root's, not those of the popped page.
    menu.activate_selected();
    ASSERT_EQ(menu.pages().size(), 1u);
    EXPECT_EQ(menu.selected(), 1);
    EXPECT_TRUE(menu.rows_view()[1].selected);
}

TEST_F(menu_model, replace_top_selects_the_asked_row_or_the_first_selectable_one)
{
    struct case_t {
        const char* name;
        std::vector<menu_item> rows;
        int asked;
        int expected;
    };
    // Rows 1 and 2 can be selected, 0 and 3 cannot; asking for 9 or 3 therefore falls back to 1.
    const std::vector<menu_item> mixed = {info_row("Head"), row("A"), row("B"), info_row("Foot")};
    const case_t cases[] = {
        {"a selectable row is kept", mixed, 2, 2},
        {"-1 gives the first selectable row", mixed, -1, 1},
        {"past the end gives the first selectable row", mixed, 9, 1},
        {"an info row gives the first selectable row", mixed, 3, 1},
        {"a page of info rows selects row 0", {info_row("X"), info_row("Y")}, 1, 0},
    };
    for (const case_t& c : cases) {
        // open() starts a new stack each time round: the page left over from the previous case
        // would otherwise make the count below 2.
        menu.open(page("", {row("root")}));
        menu.push_page(page("Sub", {row("S")}));
        menu.replace_top(page("Sub", c.rows), c.asked);
        EXPECT_EQ(menu.selected(), c.expected) << c.name;
        menu.back();
        // replace_top() swaps the page in place. Had it pushed one, a single back() would leave
        // two pages.
        EXPECT_EQ(menu.pages().size(), 1u) << c.name << ": the saved selections stay as they were";
    }
}

TEST_F(menu_model, refresh_page_keeps_the_selected_row_by_its_label)
{
    menu.open(page("LAN", {row("Find"), row("Create"), row("Leave")}));
    menu.select(1, true);
    // The top page's title must match: "Other" is refused although it has the selected label, and
    // the rows stay.
    EXPECT_FALSE(menu.refresh_page(page("Other", {row("Create")})));
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Find", "Create", "Leave"}));

    // Create moves from row 1 to row 3 and the selection follows it; keeping the index would have
    // selected Leave.
    EXPECT_TRUE(menu.refresh_page(page("LAN", {info_row("Searching"), row("Leave"), row("Find"), row("Create")})));
    EXPECT_EQ(menu.selected(), 3);

    EXPECT_TRUE(menu.refresh_page(page("LAN", {info_row("Room"), row("Leave")})));
    EXPECT_EQ(menu.selected(), 1) << "a label that is gone gives the first selectable row";

    menu.prompt("Type a name", [](const SDL_Event&) { return false; }, nullptr);
    EXPECT_FALSE(menu.refresh_page(page("LAN", {row("Find")}))) << "not during a prompt";
    menu.close();
    EXPECT_FALSE(menu.refresh_page(page("LAN", {row("Find")}))) << "not while closed";
}

TEST_F(menu_model, each_render_asks_values_and_errors_again_and_adds_error_lines_without_moving_rows)
{
    // Counts the calls of the value callback, and so the renders: "1" after opening, "2" after the
    // change.
    int asked = 0;
    std::string error;
    menu_item level = row("Level");
    level.value = [&] { return std::to_string(++asked); };
    level.on_change = [](int) {};
    level.error = [&] { return error; };
    menu_item shown = info_row("Read only");
    shown.value = [] { return std::string("7"); };
    menu.open(page("", {level, shown, row("After")}));
    EXPECT_EQ(menu.rows_view().size(), 3u);
    EXPECT_EQ(*menu.rows_view()[0].value, "1");

    // The callback reads this string by reference, but the rows show it only after the next
    // render, which change_value() causes. An empty error gives no line, hence the three rows
    // above.
    error = "Not with this course set";
    menu.change_value(+1);
    ASSERT_EQ(menu.rows_view().size(), 4u);
    EXPECT_EQ(*menu.rows_view()[0].value, "2");
    const menu_row_view& line = menu.rows_view()[1];
    EXPECT_TRUE(line.error_line && line.info);
    // The view now holds Level, its error line, Read only and After. The error line carries its
    // owner's row 0, so a position in the view is not a row index: Read only is at 2 but is row 1.
    EXPECT_EQ(line.row, 0);
    EXPECT_EQ(line.label, error);
    EXPECT_EQ(menu.rows_view()[2].row, 1) << "rows keep their indices";
    EXPECT_TRUE(menu.rows_view()[2].info);
    EXPECT_EQ(*menu.rows_view()[2].value, "7");
    EXPECT_FALSE(menu.rows_view()[2].arrows) << "no step arrows without a setter";
    EXPECT_TRUE(menu.rows_view()[0].arrows);

    menu.move_selection(+1);
    EXPECT_EQ(menu.selected(), 2) << "the info row is skipped";
    EXPECT_EQ(asked, 2) << "selecting does not render the rows again";
}

TEST_F(menu_model, a_prompt_takes_the_arrows_of_the_selected_row_only)
{
    menu_item a = row("A");
    a.value = [] { return std::string("1"); };
    a.on_change = [](int) {};
    // A copy with the same callbacks, so that only the selection can explain why one row loses its
    // arrows.
    menu_item b = a;
    b.label = "B";
    menu.open(page("", {a, b}, "Page help"));
    menu.prompt("Press a key", [](const SDL_Event&) { return false; }, nullptr);
    menu.refresh();
    EXPECT_FALSE(menu.rows_view()[0].arrows);
    EXPECT_TRUE(menu.rows_view()[1].arrows);
    EXPECT_TRUE(menu.note_is_prompt());
    EXPECT_EQ(menu.note(), "Press a key");
}

TEST_F(menu_model, the_note_is_the_selected_rows_help_or_the_pages)
{
    menu.open(page("", {row("A", "About A"), row("B")}, "Page help"));
    EXPECT_EQ(menu.note(), "About A");
    menu.select(1, false);
    EXPECT_EQ(menu.note(), "Page help");
    EXPECT_FALSE(menu.note_is_prompt());
}

TEST_F(menu_model, a_toast_counts_only_closed_menu_time)
{
    menu.show_toast("Saved", 8);
    menu.run_toast_clock();
    EXPECT_EQ(menu.toast_until_ms(), clock.ms + 8000);
    EXPECT_TRUE(menu.wants_drawing());

    clock.ms += 3000;
    menu.open(page("", {row("A")}));
    EXPECT_FALSE(menu.toast_running());
    // Opening turns the deadline back into time left: 8000 - 3000 ms is 5 s.
    EXPECT_DOUBLE_EQ(menu.toast_pending_s(), 5.0);
    EXPECT_FALSE(menu.overlay_shown());

    clock.ms += 60000;  // the open menu stops the clock
    menu.run_toast_clock();
    EXPECT_FALSE(menu.toast_running());
    menu.close();
    menu.run_toast_clock();
    // The new deadline is now plus the 5 s kept, so the minute under the menu costs nothing.
    EXPECT_EQ(menu.toast_until_ms(), clock.ms + 5000);

    // One millisecond before the deadline the text is still there; at the deadline itself it is
    // gone.
    clock.ms += 4999;
    menu.run_toast_clock();
    EXPECT_EQ(menu.toast_text(), "Saved");
    clock.ms += 1;
    menu.run_toast_clock();
    EXPECT_EQ(menu.toast_text(), "");
    EXPECT_FALSE(menu.wants_drawing()) << "nothing left to draw";
}

TEST_F(menu_model, a_toast_shown_while_the_menu_is_open_starts_after_it_closes)
{
    menu.open(page("", {row("A")}));
    menu.show_toast("GPU retry scheduled for the next launch.", 4);
    clock.ms += 10000;
    menu.run_toast_clock();
    EXPECT_FALSE(menu.toast_running());
    menu.close();
    menu.run_toast_clock();
    EXPECT_EQ(menu.toast_until_ms(), clock.ms + 4000);
    menu.show_toast("", 0);
    EXPECT_FALSE(menu.toast_running());
    EXPECT_EQ(menu.toast_pending_s(), 0.0);
}

TEST_F(menu_model, an_expired_toast_is_dropped_when_the_menu_opens)
{
    menu.show_toast("Saved", 1);
    menu.run_toast_clock();
    // The clock is not run once the second is over, so open() itself must see that the toast has
    // expired instead of keeping -1 s as time left.
    clock.ms += 2000;
    menu.open(page("", {row("A")}));
    EXPECT_EQ(menu.toast_text(), "");
    EXPECT_EQ(menu.toast_pending_s(), 0.0);
}

TEST_F(menu_model, the_overlay_shows_while_closed_with_a_text_to_show)
{
    EXPECT_FALSE(menu.wants_drawing());
    menu.set_fps_text("120 FPS");
    EXPECT_TRUE(menu.overlay_shown());
    menu.open(page("", {row("A")}));
    EXPECT_FALSE(menu.overlay_shown()) << "hidden under the open menu";
    EXPECT_TRUE(menu.wants_drawing());
    menu.close();
    // Cleared first, so that the notice alone brings the overlay back.
    menu.set_fps_text("");
    EXPECT_TRUE(menu.set_notice_text("Recording"));
    EXPECT_TRUE(menu.overlay_shown());
    EXPECT_TRUE(menu.set_notice_text(""));
    EXPECT_FALSE(menu.wants_drawing());
}

}  // namespace
