/*
 * Checks how rivals' opinions of the player are changed, stored and turned into driving. Opinions
 * are an array indexed by driver number, with entry 0 for the player; events and settling move
 * them, and the pace effect reads them to scale speeds and change lanes. The first tests call
 * plain functions on such arrays. The later ones lay a race out in a board's RAM and call the pace
 * effect or the contact watch once per frame, with a state object that has to live across the
 * calls because spacing and timing are counted in it.
 */
#include "game/kartova/vexaro/vexaro_temper.h"
#include "game/kartova/vexaro/vexaro_watch.h"

#include "race_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kv = game::kv;

namespace {

// Drivers with a bad temperament lose more and gain less than others: the same clean pass is worth
// 4 to driver 2 and 2 to driver 1. Results are held within -100 and 100, so 99 + 4 ends at 100.
TEST(vexaro_temper, events_move_opinions_by_temperament)
{
    struct event_case {
        const char* why;
        int32_t driver, kind, before, after;
    };
    const event_case cases[] = {
        {"touchy driver hit from behind", 1, 0, 0, -45},
        {"clean pass", 2, 3, 0, 4},
        {"touchy clean pass is halved", 1, 3, 0, 2},
        {"touchy small gain rounds down", 1, 5, 0, 0},
        {"touchy side contact", 3, 1, 0, -22},
        {"touchy hit by it", 6, 2, 0, -3},
        {"touchy pass after contact", 9, 4, 0, -15},
        {"calm side by side", 4, 6, 0, 3},
        {"clamped high", 4, 3, 99, 100},
        {"clamped low", 1, 0, -90, -100},
        {"driver 0 ignored", 0, 0, 7, 7},
        {"driver 40 ignored", 40, 0, 7, 7},
        {"unknown kind", 2, 7, 7, 7},
    };
    for (const event_case& c : cases) {
        SCOPED_TRACE(c.why);
        kv::vexaro_opinions o{};
        // Driver 40 has no entry, so the test watches entry 39 instead. The event still carries
        // 40, and the entry must stay as it was.
        const std::size_t d = std::size_t(std::min(c.driver, 39));
        o[d] = c.before;
        kv::vexaro_apply_event(o, {c.kind, c.driver, 0});
        EXPECT_EQ(o[d], c.after);
    }
    EXPECT_STREQ(kv::vexaro_level_name(-45), "Hostile");
}

// Driver d takes entry (d - 1) mod 15 of the table, so 1, 16 and 31 share entry 0, and 39 shares
// entry 8 with driver 9. Numbers below 1 give 0.
TEST(vexaro_temper, temperaments_repeat_every_fifteen_drivers)
{
    for (int d : {1, 16, 31})
        EXPECT_EQ(kv::driver_temperament(d), -45);
    EXPECT_EQ(kv::driver_temperament(6), -60);
    EXPECT_EQ(kv::driver_temperament(15), 0);
    EXPECT_EQ(kv::driver_temperament(39), -30);  // entry 38 mod 15
    EXPECT_EQ(kv::driver_temperament(0), 0);
    EXPECT_EQ(kv::driver_temperament(-4), 0);
}

// The new opinion is the old one plus a rounded quarter of the distance to the temperament. For
// driver 6 that is 100 + (-60 - 100) / 4 = 60. Within half a point of rest the step can round to
// nothing, as for driver 7 at -1.
TEST(vexaro_temper, settling_moves_a_quarter_towards_the_temperament)
{
    struct settle_case {
        int32_t driver, before, after;
    };
    const settle_case cases[] = {
        {6, 100, 60},  // temperament -60
        {7, -1, -1},   // temperament 0: -1 + round(0.25)
        {1, 0, -11},   // -45: round(-11.25)
        {2, 30, 25},   // 10
        {2, 12, 11},   // round(-0.5): halves away from zero
        {4, 28, 29},   // 30: round(0.5)
    };
    for (const settle_case& c : cases) {
        kv::vexaro_opinions o{};
        o[std::size_t(c.driver)] = c.before;
        kv::vexaro_settle_opinions(o, 40);
        EXPECT_EQ(o[std::size_t(c.driver)], c.after) << "driver " << c.driver << " from " << c.before;
    }
    kv::vexaro_opinions o{};
    o.fill(80);
    // The count includes the player, so three cars means drivers 1 and 2 are settled.
    kv::vexaro_settle_opinions(o, 3);
    EXPECT_EQ(o[1], 49);  // 80 + round(-31.25)
    EXPECT_EQ(o[2], 62);  // 80 + round(-17.5)
    EXPECT_EQ(o[3], 80);  // beyond the race's cars
    EXPECT_EQ(o[0], 80);  // the player is never settled
    // One car is the player alone, so driver 1 keeps the 49 from the call before.
    kv::vexaro_settle_opinions(o, 1);
    EXPECT_EQ(o[1], 49);
}

TEST(vexaro_temper, levels_and_event_names)
{
    // Both edges of each level are listed, so a limit moved by one shows up. The levels mirror
    // each other around 0.
    const std::pair<int32_t, const char*> levels[] = {
        {-100, "Hostile"}, {-40, "Hostile"}, {-39, "Cold"},    {-12, "Cold"}, {-11, "Neutral"},
        {11, "Neutral"},   {12, "Friendly"}, {39, "Friendly"}, {40, "Ally"},  {100, "Ally"},
    };
    for (const auto& [opinion, name] : levels)
        EXPECT_STREQ(kv::vexaro_level_name(opinion), name) << opinion;
    EXPECT_STREQ(kv::vexaro_event_name(0), "the player hit the driver from behind");
    EXPECT_STREQ(kv::vexaro_event_name_for_player(0), "you hit it from behind");
    EXPECT_STREQ(kv::vexaro_event_name_for_player(6), "side by side with no contact");
    // Kinds run from 0 to 6. Outside them the result is an empty string and not a null pointer, so
    // callers can print it.
    EXPECT_STREQ(kv::vexaro_event_name(7), "");
    EXPECT_STREQ(kv::vexaro_event_name_for_player(-1), "");
}

// The text starts with driver 1 and leaves entry 0 out. At least 15 numbers are written, and more
// when a later driver has an opinion other than 0, up to that driver.
TEST(vexaro_temper, opinions_text)
{
    kv::vexaro_opinions o{};
    EXPECT_EQ(kv::vexaro_opinions_to_text(o), "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    o[20] = 1;
    o[3] = -45;
    const std::string text = kv::vexaro_opinions_to_text(o);
    EXPECT_EQ(text, "0,0,-45,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1");
    EXPECT_EQ(kv::vexaro_opinions_from_text(text), o);
    // One trailing comma, a leading space and a plus sign are accepted. A trailing space is not,
    // as the bad texts below show.
    EXPECT_EQ(kv::vexaro_opinions_from_text(text + ","), o);
    EXPECT_EQ(kv::vexaro_opinions_from_text(" 0,+0,-45,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1"), o);

    std::string full = "1";
    // Fills all 39 drivers with different values, odd ones negative, so a shifted or dropped entry
    // cannot go unnoticed.
    for (int d = 2; d <= 39; ++d)
        full += "," + std::to_string(d % 2 ? -d : d);
    const kv::vexaro_opinions all = kv::vexaro_opinions_from_text(full);
    EXPECT_EQ(all[39], -39);
    EXPECT_EQ(kv::vexaro_opinions_to_text(all), full);

    const kv::vexaro_opinions zeros{};
    // Among these are too few numbers, a fortieth number, trailing characters, a value above 100
    // and a gap between two commas.
    const std::vector<std::string> bad_texts{"1,2", "", full + ",1", text + "x", "101" + text.substr(1),
                                             "0,,0,0,0,0,0,0,0,0,0,0,0,0,0,0", text + " "};
    for (const std::string& bad : bad_texts) {
        EXPECT_EQ(kv::vexaro_opinions_from_text(bad), zeros) << '"' << bad << '"';
        // Reading a bad text gives no value, while the other function falls back to zeros. That is
        // how a caller can tell a bad text from a valid one full of zeros.
        EXPECT_FALSE(kv::read_vexaro_opinions(bad).has_value()) << '"' << bad << '"';
    }
    EXPECT_EQ(kv::read_vexaro_opinions("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), zeros) << "all zeros is a valid text";
}

TEST(vexaro_temper, pace_factor_by_opinion_and_place)
{
    struct pace_case {
        int32_t opinion;
        float along, across, factor;
    };
    // The weights 0.75 and 0.5 are 30 / 40 and 20 / 40, the opinion measured against the edge of
    // the outer levels. A friendly driver in front slows down, a cold or hostile one speeds up,
    // and outside the range the factor is exactly 1.
    const pace_case cases[] = {
        {30, 10, 3, 1.0f - 0.15f * 0.75f},  // friendly in front, beside the line: 0.8875
        {30, 10, 2, 1.0f},                  // friendly but in the player's lane
        {30, 30, 3, 1.0f},                  // friendly too far ahead
        {-40, 10, 0, 1.18f},                // hostile in front
        {-20, -10, 0, 1.0f + 0.22f * 0.5f}, // cold behind
        {-40, 40, 0, 1.0f},
        {-40, -60, 0, 1.0f},
        {-100, 10, 12.5f, 1.0f},            // off to the side
        {5, 10, 3, 1.0f},                   // neutral
    };
    for (const pace_case& c : cases)
        EXPECT_FLOAT_EQ(kv::vexaro_pace_factor(c.opinion, c.along, c.across), c.factor)
            << c.opinion << " " << c.along << " " << c.across;
}

TEST(vexaro_temper, race_start_makes_the_front_of_the_grid_hostile)
{
    kv_test::race_board rb;
    rb.race(5, 2);
    // Indexed by slot, with the player in slot 2. Driver numbers leave the player out, so slots 0
    // and 1 are drivers 1 and 2, and slots 3 and 4 are drivers 3 and 4.
    const int places[5] = {3, 8, 0, 6, 7};
    for (int s = 0; s < 5; ++s)
        rb.place(s, places[s]);
    kv::vexaro_opinions stored{};
    stored.fill(20);
    uint8_t flags[40];
    // Filled with 9 so that entries which must become 0 are seen to be written and not just left
    // alone.
    std::fill(flags, flags + 40, uint8_t(9));
    const kv::vexaro_opinions race = kv::vexaro_race_start(rb.board(), stored, flags);
    EXPECT_EQ(race[1], -100);  // slot 0, place 3
    EXPECT_EQ(race[2], 20);    // slot 1, place 8
    EXPECT_EQ(race[3], -100);  // slot 3, place 6
    EXPECT_EQ(race[4], 20);    // slot 4, place 7
    EXPECT_EQ(race[5], 20);
    EXPECT_EQ(flags[1] + flags[3], 2);
    EXPECT_EQ(flags[0] + flags[2] + flags[4] + flags[5], 0);

    // Not the address of a car record. The race then starts with the stored opinions unchanged,
    // and the flags are still cleared.
    rb.board().write32(kv::player_record_address, 0x400000);
    EXPECT_EQ(kv::vexaro_race_start(rb.board(), stored, flags), stored);
    EXPECT_EQ(flags[1], 0);
}

// Player in slot 1 at the origin heading along +z; rivals in slots 0 and 2.
struct pace_race {
    kv_test::race_board rb;
    kv::vexaro_pace_state state;
    kv::vexaro_opinions opinions{};

    pace_race()
    {
        rb.race(3, 1);
        rb.position(1, 0, 0);
        rb.position(0, 3, 10);   // driver 1: 10 ahead, 3 to the side
        rb.position(2, 0, -30);  // driver 2: behind
    }
    float speed(int slot) { return rb.get_float(rb.record(slot) + kv::car::speed); }
    void set_speed(int slot, float v) { rb.put_float(rb.record(slot) + kv::car::speed, v); }
};

TEST(vexaro_temper, pace_scales_the_games_own_speed_without_compounding)
{
    pace_race p;
    p.opinions[1] = 30;
    p.set_speed(0, 100.0f);
    p.set_speed(2, 0.0f);
    // The game does not write the speed between these frames, so the effect finds its own 88.75
    // and must know it again. Scaling it once more would give about 78.77.
    for (int frame = 0; frame < 3; ++frame) {
        kv::vexaro_pace_effect(p.state, p.rb.board(), p.opinions);
        EXPECT_FLOAT_EQ(p.speed(0), 88.75f) << frame;
    }
    p.set_speed(0, 100.0f);  // the game writes its speed again
    kv::vexaro_pace_effect(p.state, p.rb.board(), p.opinions);
    EXPECT_FLOAT_EQ(p.speed(0), 88.75f);
    // A speed other than the one the effect left counts as new from the game: 120 * 0.8875 =
    // 106.5.
    p.set_speed(0, 120.0f);
    kv::vexaro_pace_effect(p.state, p.rb.board(), p.opinions);
    EXPECT_FLOAT_EQ(p.speed(0), 120.0f * 0.8875f);
    EXPECT_EQ(p.speed(2), 0.0f);  // a car without a speed is left alone

    // The host's factor for the player's car applies to every rival.
    p.state.speed_factor = 2.0f;
    p.opinions[1] = 0;
    p.set_speed(2, 50.0f);
    kv::vexaro_pace_effect(p.state, p.rb.board(), p.opinions);
    EXPECT_FLOAT_EQ(p.speed(0), 240.0f);
    EXPECT_FLOAT_EQ(p.speed(2), 100.0f);
    EXPECT_TRUE(p.state.changes.empty());
}

TEST(vexaro_temper, a_cold_rival_in_front_takes_the_lane_nearest_the_player)
{
    pace_race p;
    corvin& b = p.rb.board();
    // Two paths of 16 points: the rival's own beside the player's line, a
    // second one on it.
    const uint32_t own = 0x408000, other = 0x408400;
    // The points start 16 bytes into the path and take 16 bytes each, x first and z four bytes
    // later. Sixteen points end at byte 272, well before the second path, 0x400 further on.
    const auto path = [&](uint32_t at, float x) {
        for (uint32_t k = 0; k < 16; ++k) {
            p.rb.put_float(at + 16 * k + 16, x);
            p.rb.put_float(at + 16 * k + 20, 10.0f);
        }
    };
    path(own, 3.0f);
    path(other, 0.0f);
    const auto set_lane = [&](int slot, uint32_t lane) {
        game::write_bytes(b, p.rb.record(slot) + kv::car::lane, lane, 4);
        game::write_bytes(b, p.rb.record(slot) + kv::car::lane_length, 16, 2);
        game::write_bytes(b, p.rb.record(slot) + kv::car::lane_position, 0, 2);
    };
    set_lane(0, own);
    set_lane(1, other);
    set_lane(2, other);
    p.state.line_changes_on = 1;
    p.opinions[1] = -50;

    // Makes 59 calls, one short of a second at 60 frames. The call after the loop is the sixtieth
    // and brings the change.
    for (int frame = 1; frame < 60; ++frame)
        kv::vexaro_pace_effect(p.state, b, p.opinions);
    EXPECT_EQ(game::read_u32(b, p.rb.record(0) + kv::car::lane), own);  // not before a second has passed
    kv::vexaro_pace_effect(p.state, b, p.opinions);
    EXPECT_EQ(game::read_u32(b, p.rb.record(0) + kv::car::lane), other);
    ASSERT_EQ(p.state.changes.size(), 1u);
    EXPECT_EQ(p.state.changes[0].driver, 1);
    EXPECT_EQ(p.state.changes[0].direction, 1);
    EXPECT_EQ(p.state.line_change_count, 1);

    // Neutral again: back to its own lane a second later, with no event.
    p.opinions[1] = 0;
    for (int frame = 0; frame < 60; ++frame)
        kv::vexaro_pace_effect(p.state, b, p.opinions);
    EXPECT_EQ(game::read_u32(b, p.rb.record(0) + kv::car::lane), own);
    // Counts the way back as well, while the list of changes stays empty for it.
    EXPECT_EQ(p.state.line_change_count, 2);
    EXPECT_TRUE(p.state.changes.empty());
}

// The contact watch with the player in slot 0 at the origin, heading +z,
// and one rival in slot 1.
struct watch_race {
    kv_test::race_board rb;
    kv::vexaro_contact_tracker tracker;

    watch_race()
    {
        rb.race(2, 0);
        rb.position(0, 0, 0);
        tracker.prepare();
    }
    // Each call is one frame for the tracker, so the number of calls is the clock in these tests.
    std::vector<kv::vexaro_event> at(float across, float along)
    {
        rb.position(1, across, along);
        return kv::vexaro_detect_events(tracker, rb.board());
    }
    // Frames until the given frame count with the rival at a place that makes no event.
    void away_until(int32_t frame)
    {
        // Stops one frame early, so that the caller's next at() falls on the given frame.
        while (tracker.frame < frame - 1)
            EXPECT_TRUE(at(0, 20).empty());
    }
};

std::vector<int32_t> kinds(const std::vector<kv::vexaro_event>& events)
{
    std::vector<int32_t> k;
    for (const kv::vexaro_event& e : events)
        k.push_back(e.kind);
    return k;
}

TEST(vexaro_watch, contacts_by_direction_and_spacing)
{
    const struct {
        float along;
        int32_t kind;
    } directions[] = {{2.0f, 0}, {1.0f, 1}, {-1.0f, 1}, {-2.0f, 2}};
    // The sign of along decides the kind: 2 units ahead is a hit by the player from behind, 2
    // behind is a hit by the rival, and 1 unit either way is side contact.
    for (const auto& d : directions) {
        watch_race w;
        const auto events = w.at(0.5f, d.along);
        ASSERT_EQ(events.size(), 1u) << d.along;
        EXPECT_EQ(events[0].kind, d.kind);
        EXPECT_EQ(events[0].driver, 1);
        EXPECT_EQ(events[0].frame, 1);
    }

    watch_race w;
    EXPECT_EQ(kinds(w.at(0, 2)), std::vector<int32_t>{0});
    w.away_until(61);
    EXPECT_TRUE(w.at(0, 2).empty());  // 60 frames later: the same contact
    w.away_until(161);
    EXPECT_EQ(kinds(w.at(0, 2)), std::vector<int32_t>{0});  // 100 frames later: a new one
}

TEST(vexaro_watch, passes_after_a_contact_and_their_spacing)
{
    // The contact is on frame 1. A pass on frame 241, 240 frames later, still counts as one after
    // contact; a frame later it is a clean pass.
    for (const auto& [pass_frame, kind] : {std::pair{241, 4}, std::pair{242, 3}}) {
        watch_race w;
        EXPECT_EQ(kinds(w.at(0, 2)), std::vector<int32_t>{0});
        while (w.tracker.frame < pass_frame - 1)
            EXPECT_TRUE(w.at(0, 10).empty());
        // Going from 10 ahead to 10 behind in one frame is the player passing the rival.
        EXPECT_EQ(kinds(w.at(0, -10)), std::vector<int32_t>{kind}) << pass_frame;
        // It comes back past the player at once: too soon for another pass.
        EXPECT_TRUE(w.at(0, 10).empty());
        // Runs up to frame pass_frame + 181, so the next pass comes 182 frames after the first and
        // is reported again.
        while (w.tracker.frame < pass_frame + 181)
            EXPECT_TRUE(w.at(0, 10).empty());
        EXPECT_EQ(kinds(w.at(0, -10)), std::vector<int32_t>{3});
        EXPECT_EQ(kinds(w.at(0, 10)), std::vector<int32_t>{}) << "within 180 frames";
    }
}

TEST(vexaro_watch, two_seconds_side_by_side)
{
    watch_race w;
    // At 3 units across the cars are too far apart for a contact, so the time side by side is all
    // that can raise an event. The count starts again after the report, hence the second one 120
    // frames later.
    for (int frame = 1; frame < 120; ++frame)
        EXPECT_TRUE(w.at(3, 2).empty()) << frame;
    const auto events = w.at(3, 2);
    EXPECT_EQ(kinds(events), std::vector<int32_t>{6});
    EXPECT_EQ(events[0].frame, 120);
    for (int frame = 1; frame < 120; ++frame)
        EXPECT_TRUE(w.at(3, 2).empty()) << frame;
    EXPECT_EQ(kinds(w.at(3, 2)), std::vector<int32_t>{6});
}

TEST(vexaro_watch, the_players_heading_turns_the_frame)
{
    watch_race w;
    // -16384 is a quarter of the 65536 steps in a full turn. A rival at x = 2, z = 0.3 is then 2
    // ahead and -0.3 across.
    w.rb.position(0, 0, 0, -16384);  // a quarter turn: ahead is +x
    EXPECT_EQ(kinds(w.at(2.0f, 0.3f)), std::vector<int32_t>{0});
    EXPECT_NEAR(w.tracker.entries[1].along, 2.0f, 1e-3f);
    EXPECT_NEAR(w.tracker.entries[1].across, -0.3f, 1e-3f);
}

TEST(vexaro_watch, no_player_record_no_events)
{
    watch_race w;
    // Points one byte into the first record, which is not the start of a car. The watch must leave
    // before it counts the frame, so the tracker stays at 0.
    w.rb.board().write32(kv::player_record_address, kv::car_records + 1);
    EXPECT_TRUE(w.at(0, 2).empty());
    EXPECT_EQ(w.tracker.frame, 0);
}

}  // namespace
