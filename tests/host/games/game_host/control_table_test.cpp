/*
 * Builds a control layout from a few table rows plus a base layout that holds the game's own
 * settings, then checks the result slot by slot. Each row's action number is the index of its slot
 * in the per-action arrays. The base's game-wide fields must come through unchanged, while its
 * per-slot values must give way to the rows or to the unused values.
 */
#include "host/games/game_host/control_table.h"

#include <gtest/gtest.h>

namespace {

TEST(control_table, rows_fill_their_slots_and_every_other_slot_is_left_unused)
{
    control_layout game;
    game.game_key = "test";
    game.two_players = true;
    game.player_ports = {1, 2};
    game.start_bits = {0x10, 0x20};
    game.button_axes = {{0, 2, 3, true}};
    // Leftovers the rows must replace, not add to.
    game.action_labels[9] = "Stale";
    game.action_bits[9] = 0x77;
    game.action_ports[9] = 3;
    game.default_keys[0][9] = 44;
    game.default_pad[9] = 7;
    game.pad_actions = {9};

    // Action 2 leaves out its name, port, second-player bit and pad on purpose, so slot 2 shows
    // what an omitted field turns into: no name, port -1, pad_none.
    const control_row rows[] = {
        {.action = action_start, .label = "Start", .keys = {30, 31}, .pad = 6, .on_pad = true},
        {.action = 2, .label = "Left", .bit = 0x80, .keys = {80, 13}},
        {.action = 5, .label = "Fire", .name = "fire", .key_name = "shoot", .bit = 0x01, .port = 0, .player2_bit = 0x04,
         .player1_only = true, .keys = {29}, .pad = 0, .on_pad = true},
    };
    const control_layout l = make_control_layout(game, rows);

    EXPECT_EQ(l.game_key, "test");
    EXPECT_TRUE(l.two_players);
    EXPECT_EQ(l.player_ports, (std::array<uint8_t, 2>{1, 2}));
    EXPECT_EQ(l.start_bits, (std::array<uint8_t, 2>{0x10, 0x20}));
    ASSERT_EQ(l.button_axes.size(), 1u);
    EXPECT_EQ(l.button_axes[0].plus_action, 3);

    EXPECT_STREQ(l.action_labels[5], "Fire");
    EXPECT_STREQ(l.action_names[5], "fire");
    EXPECT_STREQ(l.key_names[5], "shoot");
    EXPECT_EQ(l.action_bits[5], 0x01);
    EXPECT_EQ(l.action_ports[5], 0);
    EXPECT_EQ(l.player2_bits[5], 0x04);
    EXPECT_EQ(l.player1_only[5], 1);
    EXPECT_EQ(l.default_keys[0][5], 29u);
    // The row lists one key, so the second player's key stays 0.
    EXPECT_EQ(l.default_keys[1][5], 0u);
    EXPECT_EQ(l.default_pad[5], 0);

    EXPECT_STREQ(l.action_labels[2], "Left");
    EXPECT_EQ(l.action_names[2], nullptr);
    EXPECT_EQ(l.action_ports[2], -1);
    EXPECT_EQ(l.player1_only[2], 0);
    EXPECT_EQ(l.default_keys[1][2], 13u);
    EXPECT_EQ(l.default_pad[2], pad_none);
    EXPECT_EQ(l.default_keys[1][action_start], 31u);

    // Slot 9 held leftovers in the base and slots 0 and 12 held none; without a row they must all
    // look the same.
    for (int slot : {0, 9, 12}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(l.action_labels[std::size_t(slot)], nullptr);
        EXPECT_EQ(l.action_bits[std::size_t(slot)], 0);
        EXPECT_EQ(l.action_ports[std::size_t(slot)], -1);
        EXPECT_EQ(l.default_keys[0][std::size_t(slot)], 0u);
        EXPECT_EQ(l.default_pad[std::size_t(slot)], pad_none);
    }
    // The pad page lists the rows that ask for it, in the table's order.
    EXPECT_EQ(l.pad_actions, (std::vector<int>{action_start, 5}));
}

}  // namespace
