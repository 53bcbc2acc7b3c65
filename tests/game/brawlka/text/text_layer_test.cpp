// Brawlka's text layer on a board running the game: the replacement title
// picture read back from the tile memories, name plates on the health bars,
// ranking names on the ranking screen and as text.

#include "bk_board.h"
#include "board_fixture.h"
#include "game/brawlka/tools/text_tools.h"
#include "game/brawlka/text/text_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace game::bk;

constexpr uint32_t logo_at = 10 * 64 + 20;  // the logo block's top-left cell

struct text_scene {
    bk_test::bk_board b = bk_test::make_bk_board();
    corvin& board = *b.board;
    gameplay_state& s = *b.state;

    uint16_t at(uint32_t x, uint32_t y) const { return board.tiles.tile_ram[(y * 64 + x) & 0x7FFF]; }
    void set(uint32_t x, uint32_t y, uint16_t w) { board.tiles.write_tile_ram(y * 64 + x, w, 0xFFFF); }

    // The game's logo at cell `b`, its patterns and colours.
    void game_logo(uint32_t b)
    {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 7; ++c)
                board.tiles.write_tile_ram(b + uint32_t(r) * 64 + uint32_t(c), uint16_t(0xB080 + logo_slots[r][c]), 0xFFFF);
    }
    void game_patterns()
    {
        for (uint32_t k = 0; k < 896; ++k)
            board.tiles.write_char_ram(0x30800 + k, uint16_t(0x5000 + k), 0xFFFF);
        for (uint32_t k = 0; k < 16; ++k)
            board.write_palette(1552 + k, 0x0100 + k, 0xFFFFFFFFu);
    }
    void text(std::string_view t, uint32_t x, uint32_t y)
    {
        for (char c : t)
            set(x++, y, uint16_t(c));
    }
};

// A picture of `colours` colours in vertical stripes.
std::vector<uint32_t> striped(int colours)
{
    std::vector<uint32_t> p(56 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 56; ++x)
            p[std::size_t(y * 56 + x)] = 0x080808u * uint32_t((x + y) % colours) + 0x030201u;  // low bits below 5-bit colour
    return p;
}

// The picture as the tile memories show it at cell `b`: each cell's tile
// names a slot, the slot's pattern words give the pixels' colour entries.
std::vector<uint32_t> shown_picture(const text_scene& t, uint32_t b)
{
    std::vector<uint32_t> p(56 * 64);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 7; ++c) {
            const uint32_t slot = t.board.tiles.tile_ram[b + uint32_t(r) * 64 + uint32_t(c)] - 0xB080u;
            for (int line = 0; line < 8; ++line) {
                const uint32_t word = 0x30800 + slot * 16 + uint32_t(line) * 2;
                const uint32_t bits = uint32_t(t.board.tiles.char_ram[word]) << 16 | t.board.tiles.char_ram[word + 1];
                for (int x = 0; x < 8; ++x) {
                    const uint16_t rgb = t.board.palette_ram[1552 + ((bits >> (28 - 4 * x)) & 15)];
                    p[std::size_t((r * 8 + line) * 56 + c * 8 + x)] =
                        (rgb & 31u) << 19 | ((rgb >> 5) & 31u) << 11 | ((rgb >> 10) & 31u) << 3;
                }
            }
        }
    return p;
}

std::vector<uint32_t> five_bit(std::vector<uint32_t> p)
{
    for (uint32_t& c : p)
        c &= 0xF8F8F8;
    return p;
}

TEST(bk_picture, shown_on_the_logo_and_taken_down_again)
{
    text_scene t;
    t.game_logo(logo_at);
    t.game_patterns();
    const std::vector<uint16_t> game_chars(t.board.tiles.char_ram.begin() + 0x30800, t.board.tiles.char_ram.begin() + 0x30800 + 896);
    const std::vector<uint16_t> game_tiles(t.board.tiles.tile_ram.begin(), t.board.tiles.tile_ram.begin() + 0x3E00);
    const std::vector<uint32_t> picture = striped(15);
    ASSERT_TRUE(load_picture(t.s, picture));
    update_picture(t.s);
    EXPECT_TRUE(t.s.picture_shown);
    EXPECT_EQ(shown_picture(t, logo_at), five_bit(picture));
    EXPECT_EQ(t.board.palette_ram[1552], 0x0100);  // entry 0 stays the game's
    // Every cell its own slot: the picture's column 0 and last cell of row 6.
    EXPECT_EQ(t.at(20, 12), 0xB0B2);
    EXPECT_EQ(t.at(26, 16), 0xB0B7);
    EXPECT_TRUE(logo_present(t.board));

    ASSERT_TRUE(load_picture(t.s, std::nullopt));
    EXPECT_FALSE(t.s.picture_shown);
    EXPECT_EQ(std::vector<uint16_t>(t.board.tiles.char_ram.begin() + 0x30800, t.board.tiles.char_ram.begin() + 0x30800 + 896), game_chars);
    EXPECT_EQ(std::vector<uint16_t>(t.board.tiles.tile_ram.begin(), t.board.tiles.tile_ram.begin() + 0x3E00), game_tiles);
    EXPECT_EQ(t.board.palette_ram[1553], 0x0101);
}

TEST(bk_picture, fifteen_colours_load_sixteen_do_not)
{
    text_scene t;
    ASSERT_TRUE(load_picture(t.s, striped(15)));
    const std::vector<uint16_t> kept = t.s.picture_patterns;
    EXPECT_FALSE(load_picture(t.s, striped(16)));
    EXPECT_EQ(t.s.picture_patterns, kept);
    EXPECT_TRUE(t.s.picture_requested);
    EXPECT_FALSE(load_picture(t.s, std::vector<uint32_t>(100, 0)));
}

// The game redraws its logo elsewhere: the old cells get the game's tiles
// back and the picture follows in the same frame.
TEST(bk_picture, follows_the_logo)
{
    text_scene t;
    t.game_logo(logo_at);
    ASSERT_TRUE(load_picture(t.s, striped(4)));
    update_picture(t.s);
    // The game writes its logo at a new place and a blank over the old
    // block's first row (a cell of the picture keeps the picture's word).
    t.game_logo(logo_at + 3 * 64 + 30);
    for (uint32_t c = 0; c < 7; ++c)
        t.board.tiles.write_tile_ram(logo_at + c, 0x20, 0xFFFF);
    update_picture(t.s);
    EXPECT_EQ(t.s.picture_cell, logo_at + 3 * 64 + 30);
    EXPECT_EQ(t.at(20, 10), 0x20);          // the game's own later write stays
    EXPECT_EQ(t.at(20, 12), 0xB080 + 7);    // the game's tile back under the old picture
    EXPECT_EQ(t.at(50, 15), 0xB0B2);        // the picture at the new place
    EXPECT_EQ(shown_picture(t, logo_at + 3 * 64 + 30), five_bit(striped(4)));
}

// Health bar of player 2 at columns 40-60 with plain background beyond.
TEST(bk_name_plates, player_2_name_on_its_bar)
{
    text_scene t;
    t.s.active = 1;
    t.s.made_names[0xFD3F6F] = "HOSKA";
    bk_test::poke(t.board, 0x4006B0 + 0x1800, 0xFD3F6F, 4);
    for (uint32_t c = 0; c < 3; ++c)
        t.set(40 + c, 7, uint16_t(0x900 + c));
    for (uint32_t x = 40; x <= 60; ++x)
        t.set(x, 6, 0x1A80);
    t.set(39, 6, 0x0123);
    t.set(39, 7, 0x0456);
    draw_name_plates(t.s);
    EXPECT_EQ(t.at(54, 6), 0x9B03);
    EXPECT_EQ(t.at(54, 7), 0x9B13);
    EXPECT_EQ(t.at(60, 6), 0x9B04);
    // 'H' = 72: D = 40, upper 0x9B00 + 64 + 8.
    EXPECT_EQ(t.at(55, 6), 0x9B48);
    EXPECT_EQ(t.at(55, 7), 0x9B58);
    EXPECT_EQ(t.at(40, 6), 0x0123);  // the bar before the plate takes the background
    EXPECT_EQ(t.at(53, 7), 0x0456);
    // Player 1 has no enabling pattern: its half is left alone.
    EXPECT_EQ(t.at(10, 6), 0);
}

struct ranking_scene : text_scene {
    static constexpr int row = 20;
    // A ranking line for rank `n` at `row`.
    void line(int n, int y)
    {
        set(3, uint32_t(y), uint16_t(0x84E0 + 6 * (n / 10)));
        set(5, uint32_t(y), uint16_t(0x84E0 + 6 * (n % 10)));
        set(25, uint32_t(y), 0x84E0);
        set(45, uint32_t(y), 0x20);
        set(42, uint32_t(y + 1), 0x8546);  // a letter the game drew left of the name
    }
    void entry(int k, uint8_t character, uint8_t seed)
    {
        for (int i = 0; i < 10; ++i)
            bk_test::poke(board, 0x40F800 + 10 * uint32_t(k) + uint32_t(i), uint8_t(seed + i), 1);
        bk_test::poke(board, 0x40F800 + 10 * uint32_t(k) + 5, character, 1);
    }
};

TEST(bk_ranking, names_on_the_ranking_screen)
{
    const struct {
        const char* why;
        std::string name;
        uint8_t character;
        int first_column, last_letter_column;
    } cases[] = {
        {"eleven letters show ten from column 41", "ABCDEFGHIJK", 11, 41, 59},
        {"three letters start at column 45", "ABC", 11, 45, 49},
        {"another character's entry is left alone", "ABC", 7, -1, -1},
    };
    for (const auto& c : cases) {
        ranking_scene t;
        for (int k = 0; k < 18; ++k)
            t.entry(k, 3, uint8_t(k * 16));
        t.entry(1, c.character, 0x40);
        update_ranking_names(t.s);
        t.s.ranking_names[1] = c.name;
        t.line(2, ranking_scene::row);
        update_ranking_names(t.s);
        if (c.first_column != 41) {  // the game's letter left of the name is cleared
            EXPECT_EQ(t.at(42, ranking_scene::row + 1), 0x20) << c.why;
        }
        if (c.first_column < 0) {
            EXPECT_EQ(t.at(45, ranking_scene::row), 0x20) << c.why;
            continue;
        }
        const uint16_t a = 0x83C0 + 6 * 'A';
        EXPECT_EQ(t.at(uint32_t(c.first_column), ranking_scene::row), a) << c.why;
        EXPECT_EQ(t.at(uint32_t(c.first_column) + 1, ranking_scene::row + 2), a + 5) << c.why;
        const uint16_t last = uint16_t(0x83C0 + 6 * c.name[std::size_t((c.last_letter_column - c.first_column) / 2)]);
        EXPECT_EQ(t.at(uint32_t(c.last_letter_column) + 1, ranking_scene::row + 1), last + 3) << c.why;
        for (uint32_t x = uint32_t(c.last_letter_column) + 2; x <= 60; ++x)
            EXPECT_EQ(t.at(x, ranking_scene::row + 2), 0x20) << c.why << " column " << x;
    }
}

TEST(bk_ranking, a_new_entry_takes_the_players_name)
{
    ranking_scene t;
    update_ranking_names(t.s);  // first copy
    t.s.active = 1;
    t.s.made_names[0xFD4F99] = "KORNAV";
    bk_test::poke(t.board, 0x4006B0, 0xFD4F99, 4);
    bk_test::put_rom(t.board, 0xFD4F99 + 12, {11});
    t.entry(4, 11, 0x70);
    update_ranking_names(t.s);
    EXPECT_EQ(t.s.ranking_names[4], "KORNAV");
    EXPECT_EQ(t.s.ranking_names[3], "");
    EXPECT_EQ(t.s.ranking_changes, 1u);
    // The entry moves down a place: its name goes with it.
    t.entry(5, 11, 0x70);
    t.entry(4, 2, 0x20);
    update_ranking_names(t.s);
    EXPECT_EQ(t.s.ranking_names[5], "KORNAV");
    EXPECT_EQ(t.s.ranking_changes, 2u);
}

TEST(bk_ranking, names_as_text_and_back)
{
    ranking_scene t;
    for (int k = 0; k < 18; ++k)
        t.entry(k, 11, uint8_t(k * 10));
    t.s.ranking_names[2] = "VELKOR";
    t.s.ranking_names[17] = "A?B";
    const std::string text = export_ranking_names(t.s);
    EXPECT_EQ(text.substr(0, 21), "14151617180b1a1b1c1d ");
    t.s.ranking_names = {};
    import_ranking_names(t.s, text);
    EXPECT_EQ(t.s.ranking_names[2], "VELKOR");
    EXPECT_EQ(t.s.ranking_names[17], "A?B");
    EXPECT_EQ(export_ranking_names(t.s), text);
    EXPECT_TRUE(t.s.ranking_copied);
}

TEST(bk_ranking, import_reads_only_good_lines)
{
    ranking_scene t;
    for (int k = 0; k < 18; ++k)
        t.entry(k, 11, uint8_t(k * 10));
    const std::string text =
        "14151617180b1a1b1c1d lowercase\n"         // no name left: dropped
        "1e1f2021220b24252627 R2-D2 OK\r\n"        // digits and hyphens left out
        "28292a2b2c0bffffffff MOVED\n"             // bytes differ after +6: matched by key
        "3g3d3e3f400b42434445 BADHEX\n"            // a pair not read to its end
        "50515253540b56575859\n";                  // too short
    import_ranking_names(t.s, text);
    EXPECT_EQ(t.s.ranking_names[2], "");
    EXPECT_EQ(t.s.ranking_names[3], "RDOK");
    EXPECT_EQ(t.s.ranking_names[4], "MOVED");
    EXPECT_EQ(t.s.ranking_names[6], "");
    EXPECT_EQ(t.s.ranking_changes, 1u);
}

// The ten bytes of ranking entry k as the text's 20 hex digits.
std::string entry_hex(corvin& board, int k)
{
    std::string hex;
    char pair[3];
    for (uint32_t i = 0; i < 10; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bk_test::peek(board, 0x40F800 + 10 * uint32_t(k) + i, 1));
        hex += pair;
    }
    return hex;
}

TEST(bk_ranking, import_names_each_entry_once_cuts_names_to_ten_and_keeps_them)
{
    ranking_scene t;
    for (int k = 0; k < 18; ++k)
        t.entry(k, 11, uint8_t(0x20 + k * 10));
    t.entry(1, 11, 0x20);  // the same ten bytes as entry 0
    t.entry(8, 11, 0x52);  // the same key as entry 5, other bytes after +6
    bk_test::poke(t.board, 0x40F800 + 80 + 6, 0xEEEEEEEE, 4);
    bk_test::poke(t.board, 0x40F800 + 50 + 6, 0xDDDDDDDD, 4);
    t.s.ranking_names[17] = "OLD";
    std::string key_line = entry_hex(t.board, 5);
    key_line.replace(12, 8, "01020304");  // neither entry's bytes after the key
    const std::string text = entry_hex(t.board, 0) + " ABCDEFGHIJKLM\n" +  // more than ten letters
                             entry_hex(t.board, 0) + " SECOND\n" +         // entry 0 is named: its twin
                             entry_hex(t.board, 0) + "XTHIRD\n" +          // no space after the bytes
                             key_line + " KEYONE\n" + key_line + " KEYTWO\n";
    import_ranking_names(t.s, text);
    const std::array<std::string, 18> expected{"ABCDEFGHIJ", "SECOND", "", "", "", "KEYONE", "", "", "KEYTWO"};
    EXPECT_EQ(t.s.ranking_names, expected);
    EXPECT_EQ(t.s.ranking_changes, 2u) << "one change per line matched by its key";

    // The table is taken as the copy: the next update keeps the names.
    update_ranking_names(t.s);
    EXPECT_EQ(t.s.ranking_names, expected);
    EXPECT_EQ(t.s.ranking_changes, 2u);
}

TEST(bk_panels, a_driven_player_gets_a_blank_panel_and_banner)
{
    text_scene t;
    t.s.active = 1;
    bk_test::poke(t.board, 0x407483, 0x08, 1);  // player 1 in play, mode 1 (driven)
    bk_test::poke(t.board, 0x407503, 0x00, 1);
    t.set(5, 40, 0x1234);
    draw_player_panels(t.s);
    EXPECT_EQ(t.at(5, 40), 0x20);
    EXPECT_EQ(t.at(9, 31), 0x9E00 + 2);  // (9 - 4) mod 3
    EXPECT_EQ(t.at(19, 33), 0x9E28 + 0);
    EXPECT_EQ(t.at(41, 31), 0);          // player 2 is not in play
}

// The tools' text operations touch only a board running the game.
TEST(bk_text_tools, only_on_a_board_running_the_game)
{
    ranking_scene t;
    t.entry(0, 11, 0);
    t.s.ranking_names[0] = "ZED";
    EXPECT_EQ(export_ranking_names(t.board), "00010203040b06070809 ZED\n");
    EXPECT_TRUE(load_picture(t.board, striped(2)));
    std::unique_ptr<corvin> other = board_test::make_board(board_test::game8);
    other->gameplay.state = t.b.state;
    EXPECT_EQ(export_ranking_names(*other), "");
    EXPECT_FALSE(load_picture(*other, striped(2)));
    import_ranking_names(*other, "00010203040b06070809 OTHER\n");
    EXPECT_EQ(t.s.ranking_names[0], "ZED");
    EXPECT_TRUE(screen_names(*other).empty());
}

TEST(bk_text, screen_names_of_the_running_game)
{
    text_scene t;
    EXPECT_EQ(screen_names(t.board), (std::vector<std::string>{"title", "select"}));
}

}  // namespace
