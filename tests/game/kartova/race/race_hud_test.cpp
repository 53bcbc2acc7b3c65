/*
 * Checks the race display on a test board, one update per frame. Each update reads the cars'
 * places, laps and course positions, turns them into standings lines or lap times, and writes
 * these as tile cells over the game's own. The cells underneath must come back when a note runs
 * out or the race is over. Times count 64 frames to the second, so the expected texts follow from
 * the number of updates made.
 */
#include "game/kartova/race/race_hud.h"

#include "game/kartova/race/tile_text.h"
#include "race_fixture.h"

#include <gtest/gtest.h>

namespace kv = game::kv;

namespace {

// A race of three cars: the leader in slot 0, the player in slot 1 a second
// behind it, the last car in slot 2 two seconds behind, all on lap 0. No
// ranking names in RAM, so the rivals are ACE and BOB.
struct hud_race {
    kv_test::race_board rb;
    kv::race_hud hud;

    hud_race()
    {
        std::fill(rb.board().ram_a.begin() + 57364, rb.board().ram_a.end(), 0);
        rb.race(3, 1);
        for (int s = 0; s < 3; ++s) {
            rb.place(s, s == 0 ? 0 : s == 1 ? 1 : 2);
            rb.board().write8(rb.record(s) + kv::car::lap, 0);
        }
        hud.standings_on = true;
    }
    // One board frame: the cars move on 10 units of course a frame.
    void frame()
    {
        // The update adds one to the frame count, so the positions are set for the frame about to
        // be counted. A lag of 64 frames is one second. The base of 2000 keeps the unsigned
        // position from wrapping: on frame 1 the last car is at 2000 - 1270 = 730.
        const int f = hud.frames + 1;
        const int lag[3] = {0, 64, 128};
        for (int s = 0; s < 3; ++s)
            rb.board().write16(rb.record(s) + kv::car::course_position, uint16_t(2000 + 10 * (f - lag[s])));
        hud.update(rb.board());
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const kv::standings_line& l : hud.lines)
            t.push_back(l.text);
        return t;
    }
    uint16_t cell(int row, int column) { return kv::read_tile_cell(rb.board(), kv::tile_cell_index(row, column)); }
};

TEST(race_hud, standings_lines)
{
    hud_race r;
    // 200 / 64 = 3.125 seconds, shown as 3.1. The run must outlast the longest lag of 128 frames:
    // by now the last car is where the leader was on frame 72, so both gaps lie within frames the
    // display has seen.
    for (int f = 0; f < 200; ++f)
        r.frame();
    EXPECT_EQ(r.hud.frames, 200);
    EXPECT_EQ(r.texts(), (std::vector<std::string>{
                             " 1 ACE 0'03.1     ",
                             " 2 YOU   +1.0  1.0",
                             " 3 BOB   +2.0     ",
                         }));
    EXPECT_TRUE(r.hud.lines[1].player);
    EXPECT_EQ(r.hud.lines[2].slot, 2);
    // The number is a driver, not a slot: driver 0 is the player, who sits in slot 1 here. A
    // driver outside the race gives an empty name.
    EXPECT_EQ(kv::driver_name(r.hud, 0), "YOU");
    EXPECT_EQ(kv::driver_name(r.hud, 2), "BOB");
    EXPECT_EQ(kv::driver_name(r.hud, 3), "");
    EXPECT_EQ(kv::driver_name(r.hud, 40), "");

    // A lap down, and the temper's marks.
    r.rb.board().write8(r.rb.record(2) + kv::car::lap, 0);
    r.rb.board().write8(r.rb.record(0) + kv::car::lap, 1);
    r.hud.marks_on = true;
    // Opinions also go by driver, so index 1 marks ACE in slot 0. -50 shows as an exclamation mark
    // and 30 as a plus.
    r.hud.opinions[1] = -50;
    r.hud.opinions[2] = 30;
    r.frame();
    EXPECT_EQ(r.texts()[0].substr(0, 7), " 1 ACE!");
    EXPECT_EQ(r.texts()[2], " 3 BOB+   +1L     ");
}

TEST(race_hud, the_places_shown_around_the_player)
{
    const struct {
        int count, player_place;
        std::vector<int32_t> places;
    } cases[] = {
        {3, 1, {0, 1, 2}}, {10, 0, {0, 1, 2, 3, 9}}, {10, 9, {0, 6, 7, 8, 9}},
        {10, 5, {0, 4, 5, 6, 9}}, {1, 0, {0}}, {2, 1, {0, 1}},
    };
    for (const auto& c : cases) {
        kv::race_hud hud;
        hud.count = c.count;
        hud.player_slot = 0;
        hud.frames = 10;
        // Gives each car its own place with the player at the wanted one. For player place 5 of
        // 10, slots 1 to 5 take places 0 to 4 and slots 6 to 9 keep their number. The lines then
        // show the leader, the last car and up to three places around the player.
        for (int s = 0; s < c.count; ++s)
            hud.place[std::size_t(s)] = s == 0 ? c.player_place : s <= c.player_place ? s - 1 : s;
        hud.build_standings();
        std::vector<int32_t> shown;
        for (const kv::standings_line& l : hud.lines)
            shown.push_back(l.place);
        EXPECT_EQ(shown, c.places) << c.count << " cars, player " << c.player_place;
    }
    kv::race_hud hud;
    hud.count = 3;
    hud.player_slot = 0;
    // Two cars share place 2 and place 1 is empty, as may be read while places change. No lines
    // are expected, rather than a list with a hole.
    hud.place = {0, 2, 2};  // no car in second place
    hud.build_standings();
    EXPECT_TRUE(hud.lines.empty());
}

TEST(race_hud, panel_replaces_the_games_lap_times_and_gives_them_back)
{
    hud_race r;
    corvin& b = r.rb.board();
    for (int row = 0; row < 50; ++row)
        for (int column = 0; column < 64; ++column)
            kv::write_tile_cell(b, kv::tile_cell_index(row, column), 0x0064);
    // The panel is found by this pair of tiles: its left edge is seven columns before the first,
    // 20 - 7 = 13. The text covers the pair, so it must be put back with the rest.
    kv::write_tile_cell(b, kv::tile_cell_index(1, 20), 3904);  // the panel's mark: column 13, row 1
    kv::write_tile_cell(b, kv::tile_cell_index(1, 21), 3905);
    kv::write_tile_cell(b, kv::tile_cell_index(9, 15), 0x012C);  // a lap-time digit below the lines

    r.frame();
    ASSERT_EQ(r.hud.panel_row, 1);
    ASSERT_EQ(r.hud.panel_column, 13);
    EXPECT_EQ(r.cell(1, 13), 0x8020);  // " 1 ..." plain
    EXPECT_EQ(r.cell(1, 14), 0x8031);
    EXPECT_EQ(r.cell(2, 14), 0xC032);  // the player's line highlighted
    EXPECT_EQ(r.cell(4, 20), kv::blank_cell);  // rows without a line
    // Below the lines the cell's content decides: the digit tile is blanked, while its neighbour
    // with 0x0064 stays.
    EXPECT_EQ(r.cell(9, 15), kv::blank_cell);
    EXPECT_EQ(r.cell(9, 16), 0x0064);
    EXPECT_EQ(r.cell(1, 12), 0x0064);  // outside the panel
    EXPECT_EQ(r.cell(43, 13 + 17), 0x0064);

    r.rb.scene(kv::scene_finished);
    r.hud.update(b);
    EXPECT_EQ(r.cell(1, 20), 3904);
    EXPECT_EQ(r.cell(2, 14), 0x0064);
    EXPECT_EQ(r.cell(9, 15), 0x012C);
    EXPECT_TRUE(r.hud.lines.empty());
}

TEST(race_hud, notes_show_for_240_frames_while_standings_are_on)
{
    hud_race r;
    r.hud.show_message("HELLO");
    // A note has 38 cells, so five letters get (38 - 5) / 2 = 16 blanks in front. Longer notes are
    // cut at 38.
    EXPECT_EQ(r.hud.note, std::string(16, ' ') + "HELLO");
    r.frame();
    EXPECT_EQ(r.cell(47, 13), kv::blank_cell);
    EXPECT_EQ(r.cell(47, 13 + 16), 0x8048);
    // With the frame above this makes 240 drawn frames; the next one clears the note.
    for (int f = 1; f < 240; ++f)
        r.frame();
    EXPECT_EQ(r.cell(47, 13 + 16), 0x8048);
    r.frame();
    EXPECT_EQ(r.cell(47, 13 + 16), 0);  // given back
    EXPECT_EQ(r.hud.note, "");

    r.hud.show_message(std::string(50, 'N'));
    EXPECT_EQ(r.hud.note, std::string(38, 'N'));
}

TEST(race_hud, time_trial_laps)
{
    hud_race r;
    corvin& b = r.rb.board();
    r.hud.time_trial = true;
    r.hud.stored_best_lap = 200;
    const auto strip = [&] {
        std::string s;
        for (int i = 0; i < kv::battle_strip_cells; ++i)
            s += char(kv::read_tile_cell(b, kv::battle_strip_first + uint32_t(i)) & 0xFF);
        return s;
    };
    // Updates without moving the cars, since lap times depend on the lap byte and the frame count
    // alone.
    const auto run_until = [&](int frame) {
        while (r.hud.frames < frame)
            r.hud.update(b);
    };

    run_until(99);
    EXPECT_EQ(strip(), "   BEST LAP 0'03.12   ");
    b.write8(r.rb.record(1) + kv::car::lap, 1);
    testing::internal::CaptureStderr();
    run_until(100);  // the lap began two frames before the first frame
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "time trial: lap 1 in 0'01.57 (101 frames), a new best lap\n");
    // The time is cut, the difference rounded: 101 / 64 = 1.578 gives 1.57, and (101 - 200) / 64 =
    // -1.547 gives -1.55. A new best is highlighted with 0xC000.
    EXPECT_EQ(strip(), "NEW BEST 0'01.57 -1.55");
    EXPECT_EQ(kv::read_tile_cell(b, kv::battle_strip_first) & 0xFF00, 0xC000);
    EXPECT_EQ(r.hud.race_best_lap, 101);

    run_until(299);
    b.write8(r.rb.record(1) + kv::car::lap, 2);
    testing::internal::CaptureStderr();
    run_until(300);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "time trial: lap 2 in 0'03.12 (200 frames)\n");
    // Compared with the new best of 101 frames; against the stored 200 the difference would be
    // zero.
    EXPECT_EQ(strip(), "  LAP 0'03.12 +1.55   ");
    EXPECT_EQ(kv::read_tile_cell(b, kv::battle_strip_first + 2) & 0xFF00, 0x8000);
    // 256 frames after the lap, the strip is back to the best lap, now the new one.
    run_until(556);
    EXPECT_EQ(strip(), "   BEST LAP 0'01.57   ");

    r.rb.scene(kv::scene_finished);
    testing::internal::CaptureStderr();
    r.hud.update(b);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "time trial: the race ends in 0'08.70 (557 frames)\n");
    EXPECT_EQ(r.hud.race_end_frames, 557);
    EXPECT_EQ(strip(), std::string(22, '\0'));
}

}  // namespace
