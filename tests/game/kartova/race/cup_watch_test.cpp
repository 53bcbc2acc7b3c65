/*
 * Checks the table shown between cup races, from the standings down to the cells on the board. The
 * plain text steps come first: short names are picked, two lists of standings become lines, and
 * the lines are cut and padded to their overlay. Then a watch runs over a test board frame by
 * frame, with the scene, the Start input and the phase counter set by hand, to see when it draws,
 * holds the phase, asks for the podium and gives the tiles back. Driver 0 is the player, and
 * places count from zero.
 */
#include "game/kartova/race/cup_watch.h"

#include "race_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace kv = game::kv;

namespace {

// Zeroes the RAM from offset 57364 up, where ranking names would be read, so that the built-in
// names are used and the expected rows don't depend on what the fixture left there.
std::array<std::string, 40> fallback_names()
{
    kv_test::race_board rb;
    std::fill(rb.board().ram_a.begin() + 57364, rb.board().ram_a.end(), 0);
    return kv::standings_short_names(rb.board(), {});
}

TEST(cup_table, short_names)
{
    const std::array<std::string, 40> names = fallback_names();
    EXPECT_EQ(names[0], "YOU");
    EXPECT_EQ(names[1], "ACE");
    EXPECT_EQ(names[39], "MAX");

    kv_test::race_board rb;
    std::fill(rb.board().ram_a.begin() + 57364, rb.board().ram_a.end(), 0);
    // The given names start at driver 1. "Al" is dropped rather than padded, and the built-in
    // names begin with ACE at the next free driver, so ACE moves from driver 1 to driver 2.
    const std::array<std::string, 40> custom = kv::standings_short_names(rb.board(), {"Zora", "Al"});
    EXPECT_EQ(custom[1], "ZOR");
    EXPECT_EQ(custom[2], "ACE");  // "Al" has two letters only
}

TEST(cup_table, panel_of_a_sixteen_driver_cup)
{
    kv::cup c;
    c.name = "Arcade Cup";
    // Taken before the result is added: the RACE and MOVE columns come from comparing the
    // standings on both sides of a race.
    const std::vector<kv::standing> before = c.standings();
    kv::race_result r;
    r.finished = true;
    r.racers = 16;
    std::iota(r.place.begin(), r.place.begin() + 16, 0);
    c.add_race_result(r);
    const kv::cup_table t =
        kv::cup_table_lines(c.name, 1, 3, before, c.standings(), fallback_names(), nullptr, true);
    const std::vector<std::string> expected{
        "ARCADE CUP  RACE 1 OF 3      PRESS START",
        "POS  NAME PTS  RACE  MOVE  ",
        "  1  YOU   25   +25  -     ",
        "  2  ACE   18   +18  -     ",
        "  3  BOB   15   +15  -     ",
        "  4  CAT   12   +12  -     ",
        "  5  DAX   10   +10  -     ",
        "  6  EVE    8    +8  -     ",
        "  7  FOX    6    +6  -     ",
        "  8  GUY    4    +4  -     ",
        "  9  HAN    2    +2  -     ",
        " 10  IVO    1    +1  -     ",
        " 11  JAN    0     -  -     ",
        " 12  KIM    0     -  -     ",
        " 13  LEX    0     -  -     ",
        " 14  MIA    0     -  -     ",
        " 15  NIL    0     -  -     ",
        " 16  OTO    0     -  -     ",
    };
    EXPECT_EQ(t.lines, expected);
    // This is an index into the lines, not a place: the title is 0 and the header 1, so the
    // leader's row is 2.
    EXPECT_EQ(t.player_line, 2);

    // The second race: IVO wins and climbs, the player drops out.
    const std::vector<kv::standing> after_one = c.standings();
    std::iota(r.place.begin(), r.place.begin() + 16, 0);
    std::swap(r.place[0], r.place[9]);  // IVO (driver 9) first, the player 10th
    // Tenth place is worth 1 point, as IVO got in the first race, but an unfinished race gives the
    // player none. The player stays on 25 and IVO, with 1 + 25 = 26, passes by a single point.
    r.finished = false;
    c.add_race_result(r);
    // Indexed by driver. Passing opinions adds the VEXARO column, where 45 reads as Ally and 0 as
    // Neutral; the player's own row stays empty there.
    kv::vexaro_opinions opinions{};
    opinions[9] = 45;
    const kv::cup_table second =
        kv::cup_table_lines(c.name, 2, 3, after_one, c.standings(), fallback_names(), &opinions, false);
    EXPECT_EQ(second.lines[0], "ARCADE CUP  RACE 2 OF 3");
    EXPECT_EQ(second.lines[1], "POS  NAME PTS  RACE  MOVE  VEXARO");
    EXPECT_EQ(second.lines[2], "  1  ACE   36   +18  ^1    Neutral");
    EXPECT_EQ(second.lines[3], "  2  BOB   30   +15  ^1    Neutral");
    EXPECT_EQ(second.lines[4], "  3  IVO   26   +25  ^7    Ally");
    EXPECT_EQ(second.lines[5], "  4  YOU   25     -  v3    ");
    EXPECT_EQ(second.player_line, 5);
}

TEST(cup_table, forty_drivers_with_the_player_23rd)
{
    std::vector<kv::standing> after;
    for (uint32_t d = 1; d < 40; ++d) {
        // Drivers 1 to 22 fill indices 0 to 21, so the player goes in at 22, the 23rd place.
        // Having 3 points between 78 and 77 breaks the points order, which shows that the table
        // keeps the order it is given.
        if (after.size() == 22)
            after.push_back({0, 3});
        after.push_back({d, int32_t(100 - d)});
    }
    // The 18 lines go to the title, the first 16 places and the player's own row, so the header
    // gives way. Passing the same standings twice leaves no race points and no moves.
    const kv::cup_table t = kv::cup_table_lines("Grand Championship", 5, 13, after, after, fallback_names(), nullptr, true);
    ASSERT_EQ(t.lines.size(), 18u);
    EXPECT_EQ(t.lines[0], "GRAND CHAMPIONSHIP  RACE 5 OF 13  PRESS ");
    EXPECT_EQ(t.lines[1].substr(0, 10), "  1  ACE  ");  // no header
    EXPECT_EQ(t.lines[16].substr(0, 10), " 16  PIA  ");
    EXPECT_EQ(t.lines[17], " 23  YOU    3     -  -     ");
    EXPECT_EQ(t.player_line, 17);
}

TEST(cup_table, title_widths)
{
    const struct {
        int title_length;
        bool press_start;
        const char* tail;  // the line's end
        std::size_t length;
    } cases[] = {
        {19, true, "   PRESS START", 40},  // 26 characters before PRESS START
        {20, true, "  PRESS START", 40},   // 27
        {21, true, "  PRESS STAR", 40},    // 28: the last letter is cut
        {40, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", 40},
        {5, false, "ABCDE  FINAL", 12},
    };
    // The last race is called FINAL, so a title of n letters takes n + 2 + 5 characters. PRESS
    // START has 11 and sits at the right edge of 40: after 19 letters, 40 - 26 - 11 leaves three
    // blanks. Two blanks are kept even when the text no longer fits, so from 21 letters on its end
    // is cut.
    for (const auto& c : cases) {
        std::string title;
        for (int i = 0; i < c.title_length; ++i)
            title += char('a' + i % 26);
        const kv::cup_table t = kv::cup_table_lines(title, 3, 3, {}, {}, fallback_names(), nullptr, c.press_start);
        const std::string& line = t.lines[0];
        EXPECT_EQ(line.size(), c.length) << c.title_length;
        EXPECT_EQ(line.substr(line.size() - std::strlen(c.tail)), c.tail) << c.title_length;
    }
}

TEST(cup_table, texts_are_fitted_to_their_overlays)
{
    kv::cup_table_watch w;
    std::vector<std::string> lines(19, std::string(45, 'x'));
    lines[0] = "SHORT";
    kv::show_results_text(w, lines, 2);
    ASSERT_EQ(w.lines.size(), 18u);
    EXPECT_EQ(w.lines[0], "SHORT" + std::string(35, ' '));
    EXPECT_EQ(w.lines[2], ">" + std::string(39, 'x'));
    EXPECT_EQ(w.lines[3], std::string(40, 'x'));
    EXPECT_EQ(w.player_line, 2);

    std::vector<std::string> podium(8, "PODIUM");
    podium[1] = std::string(70, 'p');
    // The podium has room for six lines of 62 characters. A line is centred by blanks in front
    // only: (62 - 6) / 2 = 28 for "PODIUM".
    kv::show_podium_text(w, podium);
    ASSERT_EQ(w.podium_lines.size(), 6u);
    EXPECT_EQ(w.podium_lines[0], std::string(28, ' ') + "PODIUM");
    EXPECT_EQ(w.podium_lines[1], std::string(62, 'p'));
}

// The watch over a board whose game sits in its cup-table phase.
struct watched {
    kv_test::race_board rb;
    kv::cup_table_watch w;

    watched()
    {
        // Text cells carry 0x8000 or 0xC000, so a cell that reads 0x0100 was either left alone or
        // given back.
        for (uint32_t i = 0; i < 0x1000; ++i)
            kv::write_tile_cell(rb.board(), i, 0x0100);
        kv::show_results_text(w, {"TITLE", "ROW"}, 1);
    }
    void frame(uint8_t scene, bool start_down = false)
    {
        rb.scene(scene);
        // The inputs are active low: 0xEF has bit 4 clear, which means Start is down.
        rb.board().inputs[0] = start_down ? 0xEF : 0xFF;
        kv::watch_cup_table(w, rb.board());
    }
    int32_t counter() { return int32_t(rb.board().read32(kv::phase_counter_address)); }
    void set_counter(int32_t v) { rb.board().write32(kv::phase_counter_address, uint32_t(v)); }
    uint16_t cell(int row, int column) { return kv::read_tile_cell(rb.board(), kv::tile_cell_index(row, column)); }
};

TEST(cup_table_watch, holds_the_phase_until_a_new_press_of_start)
{
    watched t;
    t.set_counter(1);
    testing::internal::CaptureStderr();
    t.frame(28, true);  // Start already down as the phase begins
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cup table: frame 0: phase 00 to 1c, counter 1, held 0 frames\n");
    EXPECT_EQ(t.counter(), 2);
    EXPECT_EQ(t.cell(22, 11), 0xC054);  // 'T'
    EXPECT_EQ(t.cell(23, 11), 0xC03E);  // '>' marks the player's line
    EXPECT_EQ(t.cell(40, 11), 0x0100);  // rows without a line keep the game's cells

    for (int f = 0; f < 10; ++f) {
        t.set_counter(0);
        t.frame(28, true);  // still held down: not a press
        EXPECT_EQ(t.counter(), 2);
    }
    t.frame(28, false);
    t.set_counter(0);
    t.frame(28, true);  // a new press releases the phase
    EXPECT_TRUE(t.w.released);
    EXPECT_EQ(t.counter(), 0);
    // The first frame, ten with Start held and one with Start up make 12. The frame of the new
    // press is not counted.
    EXPECT_EQ(t.w.held_frames, 12);
    EXPECT_EQ(t.cell(22, 11), 0xC054);  // still drawn while the phase lasts

    testing::internal::CaptureStderr();
    t.frame(29);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cup table: frame 0: phase 1c to 1d, counter 0, held 12 frames\n");
    EXPECT_EQ(t.cell(22, 11), 0x0100);
    EXPECT_TRUE(t.w.lines.empty());
}

TEST(cup_table_watch, holds_a_minute_at_most)
{
    watched t;
    // Setting the counter to 0 before each frame plays a game that wants to leave the phase. The
    // watch puts it back to 2 for 3600 frames, then lets the 0 stand although Start was never
    // pressed.
    for (int f = 0; f < 3600; ++f) {
        t.set_counter(0);
        t.frame(28);
    }
    EXPECT_EQ(t.counter(), 2);
    t.set_counter(0);
    t.frame(28);
    EXPECT_EQ(t.counter(), 0);
    EXPECT_EQ(t.w.held_frames, 3600);
}

TEST(cup_table_watch, without_hold_the_game_runs_its_phase)
{
    watched t;
    t.w.hold = false;
    t.set_counter(1);
    t.frame(28);
    t.frame(28);
    EXPECT_EQ(t.counter(), 1);
    EXPECT_EQ(t.cell(22, 11), 0xC054);
    t.frame(18);  // a race starts: the panel goes
    EXPECT_EQ(t.cell(22, 11), 0x0100);
    EXPECT_TRUE(t.w.lines.empty());
}

TEST(cup_table_watch, podium_request_and_text)
{
    watched t;
    t.w.lines.clear();  // no panel: only the podium speaks
    corvin& b = t.rb.board();
    kv::show_podium_text(t.w, {"1ST YOU"});
    // The request address holds a pointer, and the request is bit 30 of the long it points to. The
    // other bits must survive: 0x12345678 with 0x40000000 set is 0x52345678.
    b.write32(kv::podium_request_address, 0x500200);
    b.write32(0x500200, 0x12345678);

    t.frame(25);
    testing::internal::CaptureStderr();
    t.frame(26);
    // A second frame in the same scene must not log the request again.
    t.frame(26);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cup table: frame 0: the podium asked for (bit 30 of 500200)\n");
    EXPECT_EQ(b.read32(0x500200), 0x52345678u);

    t.frame(32);
    EXPECT_EQ(t.cell(2, 0), 0xC020);   // centred with highlighted spaces
    EXPECT_EQ(t.cell(2, 27), 0xC031);  // 27 of them before it
    EXPECT_EQ(t.cell(7, 61), kv::blank_cell);
    t.frame(26);  // the sequence is over
    EXPECT_EQ(t.cell(2, 27), 0x0100);
    EXPECT_TRUE(t.w.podium_lines.empty());

    // A text the game never asks for goes when another scene comes first.
    kv::show_podium_text(t.w, {"2ND YOU"});
    t.frame(31);
    EXPECT_FALSE(t.w.podium_lines.empty());
    t.frame(28);
    EXPECT_TRUE(t.w.podium_lines.empty());

    kv::show_podium_text(t.w, {"3RD YOU"});
    b.write32(kv::podium_request_address, 0x600000);
    testing::internal::CaptureStderr();
    t.frame(26);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
