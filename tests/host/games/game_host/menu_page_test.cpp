// Menu pages and rows are plain values: copies keep working callbacks of
// their own, a moved-from row is empty.

#include "host/games/game_host/menu_page.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(menu_page, copies_are_independent_and_moves_leave_the_source_empty)
{
    auto steps = std::make_shared<int>(0);
    menu_page page{"Display", "Picture settings.", {}};
    menu_item row;
    row.label = "Scale";
    row.value = [steps] { return std::to_string(*steps); };
    row.on_change = [steps](int step) { *steps += step; };
    page.rows.push_back(std::move(row));
    EXPECT_TRUE(row.label.empty());
    EXPECT_FALSE(row.value);
    EXPECT_FALSE(row.on_change);

    menu_page copy = page;
    page = menu_page{};  // the original's callbacks are gone
    ASSERT_EQ(copy.rows.size(), 1u);
    copy.rows[0].on_change(+1);
    copy.rows[0].on_change(+1);
    EXPECT_EQ(copy.rows[0].value(), "2");
    EXPECT_FALSE(copy.rows[0].on_activate) << "a row's other callbacks stay empty";
    EXPECT_FALSE(copy.rows[0].info || copy.rows[0].heading || copy.rows[0].sub);
}

TEST(player_label, counts_players_from_one)
{
    EXPECT_EQ(player_label(0), "Player 1");
    EXPECT_EQ(player_label(1), "Player 2");
}

}  // namespace
