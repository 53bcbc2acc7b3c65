// The qualifying player: its test-menu and race schedule, the road model it
// builds from a synthetic geometry data ROM, its driving and name entry, and
// its checks against game scenes in a board's RAM.

#include "game/kartova/players/auto_players.h"

#include "core/io_board/io_board.h"
#include "race_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <sstream>

namespace kv = game::kv;

namespace {

// Masks are tied to a port, so equal values mean different buttons: 0x20 is kv1 in buttons[0] but
// the up shift in buttons[1], and 0x01 is coin in buttons[0] but kv4 in buttons[1].
constexpr uint8_t test = 0x04, coin = 0x01, start = 0x10, kv1 = 0x20, kv2 = 0x40, kv4 = 0x01, up = 0x20;
constexpr double pi = std::numbers::pi;

// The rows probe single frames of the fixed schedule, mostly around its edges. 3205 still holds
// kv1 and 3206 no longer does, while 6129 leaves the wheel and pedals at -1 and 6130 is the first
// frame with 128, 255 and 48. Only the frame number goes in, so the rows need no order: 3399
// stands before 3380.
TEST(kartova_qualifying, schedule)
{
    kv::qualifying q;
    const struct {
        int32_t frame;
        uint8_t port0, port1;
        int32_t wheel, accelerator, brake;
    } cases[] = {
        {2999, 0, 0, -1, -1, -1},   {3000, test, 0, -1, -1, -1}, {3103, kv1, 0, -1, -1, -1},
        {3140, 0, kv4, -1, -1, -1}, {3205, kv1, 0, -1, -1, -1},  {3206, 0, 0, -1, -1, -1},
        {3399, 0, 0, -1, -1, -1},   {3380, kv1, 0, -1, -1, -1},  {3420, kv2, 0, -1, -1, -1},
        {3445, kv1, 0, -1, -1, -1}, {3505, 0, kv4, -1, -1, -1},  {3585, 0, kv4, -1, -1, -1},
        {4005, kv1, 0, -1, -1, -1}, {4006, 0, 0, -1, -1, -1},    {4420, kv1, 0, -1, -1, -1},
        {4480, 0, 0, -1, -1, -1},   {4565, 0, kv4, -1, -1, -1},  {5000, 0, 0, -1, -1, -1},
        {6000, coin, 0, -1, -1, -1}, {6060, 0, 0, -1, -1, -1},   {6120, start, 0, -1, -1, -1},
        {6129, 0, 0, -1, -1, -1},   {6130, 0, 0, 128, 255, 48},  {6310, 0, 0, 128, 255, 48},
    };
    for (const auto& c : cases) {
        const game::input_frame f = q.scripted_input(c.frame);
        EXPECT_EQ(f.buttons[0], c.port0) << c.frame;
        EXPECT_EQ(f.buttons[1], c.port1) << c.frame;
        EXPECT_EQ(f.analog[0], c.wheel) << c.frame;
        EXPECT_EQ(f.analog[1], c.accelerator) << c.frame;
        EXPECT_EQ(f.analog[2], c.brake) << c.frame;
    }
}

// A data ROM with the road table at word 64: a ring of `sections` road
// cross-sections of two lanes (rows 2j and 2j + 1) around the origin, mid
// radius R, driven from angle 2 pi j / sections to the next; every other row
// a small quad of its own far away.
constexpr uint32_t table_word = 64;
using corner = std::pair<float, float>;

// Each table row takes 16 words, of which the first 12 hold four corners as x, height and z; the
// last four stay zero. The struct also keeps the ring's size, so tests can compute expected
// bearings and speeds from the same geometry that filled the bytes.
struct road_rom {
    std::vector<uint8_t> bytes = std::vector<uint8_t>((table_word + 16 * 1093) * 4, 0);
    int sections;
    float radius;

    road_rom(int s, float r) : sections(s), radius(r)
    {
        // The word at byte 136 says where the table starts, counted in words and not bytes: 64
        // stands for byte 256.
        put(136, table_word);
        for (int j = 0; j < sections; ++j) {
            // Corners 0 and 1 form the far edge at j + 1 and corners 2 and 3 the near edge at j.
            // Both lanes get the shared side at radius r from the same calls, so those corners
            // match exactly. For the last section, at(r, sections) equals at(r, 0) only to within
            // rounding, and the model still has to close the ring there.
            row(2 * j, {at(r - 4, j + 1), at(r, j + 1), at(r, j), at(r - 4, j)});
            row(2 * j + 1, {at(r, j + 1), at(r + 4, j + 1), at(r + 4, j), at(r, j)});
        }
        // These quads are one unit wide and start ten units apart, so none touches a neighbour or
        // the ring and each stays a group without a successor. The largest x, 60920 for row 1092,
        // is still below the coordinate limit that bad_road_data probes.
        for (int i = 2 * sections; i < 1093; ++i) {
            const float x = 50000.0f + 10.0f * float(i);
            row(i, {{{x, 0.0f}, {x + 1, 0.0f}, {x + 1, -1.0f}, {x, -1.0f}}});
        }
    }
    // Edge j lies at an angle measured from +z towards +x, so edge 0 is (0, r). The bearings in
    // these tests use the same convention by calling atan2 with x first and z second.
    corner at(float r, int j) const
    {
        const double a = 2 * pi * j / sections;
        return {float(r * std::sin(a)), float(r * std::cos(a))};
    }
    // Stores the word low byte first, whatever the byte order of the machine that runs the test.
    void put(std::size_t byte, uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            bytes[byte + std::size_t(k)] = uint8_t(v >> (8 * k));
    }
    void row(int i, const std::array<corner, 4>& p)
    {
        for (std::size_t k = 0; k < 4; ++k) {
            // Corner k starts 3k words into row i. For row 2 and corner 1 that is word 64 + 32 + 3
            // = 99, or byte 396.
            const std::size_t at = (table_word + 16 * std::size_t(i) + 3 * k) * 4;
            put(at, std::bit_cast<uint32_t>(p[k].first));
            put(at + 4, std::bit_cast<uint32_t>(123.0f));  // height: not read
            put(at + 8, std::bit_cast<uint32_t>(p[k].second));
        }
    }
    // The road's turn over the groups the driver looks at: whole sections
    // until 60 units of road (at most 30).
    double chord() const { return 2 * radius * std::sin(pi / sections); }
    // The number of sections is rounded up, then turned into an angle. With 20 sections at radius
    // 100 the chord is 31.3, so 60 units need two sections and the turn is 0.628; at radius 50 the
    // chord is 15.6, giving four sections and 1.257.
    double look_turn() const { return std::min(std::ceil(60.0 / chord()), 30.0) * 2 * pi / sections; }
    // The speed the driver should hold for that turn: 0.628 gives 305, 1.257 gives 245, and a ring
    // of 60 sections at radius 1000, turning 0.105, gives 325.
    int32_t target() const { return look_turn() > 0.7 ? 245 : look_turn() > 0.35 ? 305 : 325; }
};

TEST(kartova_qualifying, the_road_model_joins_lanes_and_links_sections)
{
    const road_rom rom(20, 100.0f);
    kv::road_model m;
    // An empty string means the model was built; otherwise the returned text is the reason for
    // refusal.
    ASSERT_EQ(kv::build_road_model(m, rom.bytes), "");
    for (int j = 0; j < 20; ++j) {
        const int32_t g = m.group_of(2 * j);
        EXPECT_EQ(m.group_of(2 * j + 1), g);
        EXPECT_EQ(m.group[std::size_t(g)].count, 2);
        // The modulo makes section 19 lead back to section 0, so the chain of next links has no
        // end on the ring.
        EXPECT_EQ(m.group[std::size_t(g)].next, m.group_of(2 * ((j + 1) % 20))) << j;
        // The road's middle, travelling from section edge j to j + 1.
        const corner second = rom.at(100.0f, j), first = rom.at(100.0f, j + 1);
        // The lanes span radius 96 to 104 together, so the middle of the joined group's edge lies
        // at radius 100. The first edge is the far one and the second the near one, as in the
        // row's corner order.
        EXPECT_NEAR(m.group[std::size_t(g)].first_x, first.first, 1e-3);
        EXPECT_NEAR(m.group[std::size_t(g)].second_z, second.second, 1e-3);
        EXPECT_NEAR(m.heading(g), std::atan2(first.first - second.first, first.second - second.second), 1e-5);
    }
    // The first row after the ring, one in between and the last row of the table. A row that joins
    // no other is its own group, and -1 marks that no section follows.
    for (int i : {40, 700, 1092}) {
        EXPECT_EQ(m.group_of(i), i);
        EXPECT_EQ(m.group[std::size_t(i)].count, 1);
        EXPECT_EQ(m.group[std::size_t(i)].next, -1);
    }
}

TEST(kartova_qualifying, bad_road_data)
{
    // Every call starts from a fresh, valid road and applies one change, so the returned text can
    // only come from that change.
    const auto with = [](auto change) {
        road_rom rom(20, 100.0f);
        change(rom);
        kv::road_model m;
        return kv::build_road_model(m, rom.bytes);
    };
    // The table pointer fills bytes 136 to 139, so a ROM of 139 bytes lacks its last byte.
    EXPECT_EQ(with([](road_rom& r) { r.bytes.resize(139); }), "track data outside coprocessor ROM");
    // The last row's corners end 16 bytes before the table does.
    EXPECT_EQ(with([](road_rom& r) { r.bytes.resize(r.bytes.size() - 17); }), "track data outside coprocessor ROM");
    EXPECT_EQ(with([](road_rom& r) { r.bytes.resize(r.bytes.size() - 16); }), "");
    // From this start, row 1 would be 16 words further on, which wraps to word 0 in 32-bit
    // arithmetic. The table must be refused and not read from the front of the ROM.
    EXPECT_EQ(with([](road_rom& r) { r.put(136, 0xFFFFFFF0); }), "track data outside coprocessor ROM");
    EXPECT_EQ(with([](road_rom& r) { r.row(900, {{{NAN, 0}, {1, 0}, {1, 1}, {0, 1}}}); }), "invalid road coordinates");
    // The coordinate limit is exclusive: 100000 is refused, while 99999 in the same corner passes
    // in the last case below. Row 900 is off the ring, so rows that are no part of the road loop
    // are checked as well.
    EXPECT_EQ(with([](road_rom& r) { r.row(900, {{{0, 0}, {1, 0}, {1, 100000}, {0, 1}}}); }),
              "invalid road coordinates");
    // The corners differ, but both edges have their middle at (8, 8), so the row has no length and
    // no direction to drive in.
    EXPECT_EQ(with([](road_rom& r) { r.row(900, {{{7, 7}, {9, 9}, {9, 9}, {7, 7}}}); }), "zero-length road row");
    EXPECT_EQ(with([](road_rom& r) { r.row(900, {{{0, 0}, {1, 0}, {1, 99999}, {0, 1}}}); }), "");
}

// The player's car in the race, for the driver.
constexpr uint32_t speed = 0x400D14, car_x = 0x400D1E, car_z = 0x400D26, road_row = 0x400D30, heading = 0x400D36;

struct qualifying_race {
    std::unique_ptr<kv_test::race_board> rb;
    kv::qualifying q;
    road_rom rom;

    // The board gets the ROM's bytes while rom stays behind for the expected values. Scene 20 is
    // the active race, in which the driver takes over from the schedule.
    qualifying_race(int sections, float radius) : rom(sections, radius)
    {
        corvin::regions r = board_test::tiny_regions();
        r.copro_data = rom.bytes;
        rb = std::make_unique<kv_test::race_board>(std::move(r));
        rb->scene(20);
    }
    corvin& board() { return rb->board(); }
    // The car in the road's middle at section edge j, facing `turned`
    // radians off the road's direction (positive: towards greater bearings).
    void place(int j, int32_t car_speed, double turned = 0.0)
    {
        const corner p = rom.at(rom.radius, j), next = rom.at(rom.radius, j + 1);
        // Row 2j is the inner lane of section j. Either lane would do, because the model puts both
        // in one group.
        board().write32(road_row, uint32_t(2 * j));
        rb->put_float(car_x, p.first);
        rb->put_float(car_z, p.second);
        board().write32(speed, uint32_t(car_speed));
        // The game's heading word counts the other way round.
        const double road = std::atan2(next.first - p.first, next.second - p.second);
        // A full circle is 65536 steps. The value is rounded to a signed integer first, so the
        // cast to 16 bits wraps negative angles: a road bearing of pi / 2 gives -16384, stored as
        // 49152.
        board().write16(heading, uint16_t(int32_t(std::lround(-(road + turned) * 65536 / (2 * pi)))));
    }
};

TEST(kartova_qualifying, slows_for_the_curves_ahead)
{
    // The four rings give targets of 305, 245, 325 and 325, so each speed band of target() is
    // covered.
    for (const auto& [sections, radius] : std::vector<std::pair<int, float>>{{20, 100}, {20, 50}, {60, 1000}, {20, 400}}) {
        qualifying_race r(sections, radius);
        const int32_t target = r.rom.target();
        // At the target the accelerator is fully down. From 1 to 10 over, both pedals rest at 48
        // and the car coasts; the brake comes on only at 11 over.
        for (const auto& [over, accelerator, brake] :
             std::vector<std::tuple<int32_t, int32_t, int32_t>>{{0, 255, 48}, {1, 48, 48}, {10, 48, 48}, {11, 48, 255}}) {
            r.place(3, target + over);
            const game::input_frame f = r.q.input(6131, r.board());
            EXPECT_EQ(f.analog[1], accelerator) << sections << " " << radius << " +" << over;
            EXPECT_EQ(f.analog[2], brake) << sections << " " << radius << " +" << over;
        }
    }
}

TEST(kartova_qualifying, steers_for_a_point_ahead_on_the_road)
{
    qualifying_race r(60, 1000);  // sections of 105 units turning 0.105: straight enough for the side aim
    ASSERT_LT(r.rom.look_turn(), 0.12);
    // Facing along the road the aim lies 3 units to the left of the next edge.
    const double aside = std::atan(3.0 / r.rom.chord());
    r.place(10, 100);
    EXPECT_NEAR(r.q.input(6131, r.board()).analog[0], 128 - 240 * aside, 1.0);
    r.place(10, 100, 0.25);
    EXPECT_NEAR(r.q.input(6131, r.board()).analog[0], 128 - 240 * (aside + 0.25), 1.0);
    // A full radian off would ask for about -119 on one side and 361 on the other. The wheel stops
    // at 32 and 224, which is 96 either way from the centre.
    r.place(10, 100, 1.0);
    EXPECT_EQ(r.q.input(6131, r.board()).analog[0], 32);
    r.place(10, 100, -1.0);
    EXPECT_EQ(r.q.input(6131, r.board()).analog[0], 224);

    // Sections shorter than 40 units: the aim moves on to the first edge
    // that lies 40 or more away, without the side offset on a curve.
    qualifying_race tight(20, 100);
    tight.place(5, 100);
    // One section is 31.3 units, too near, and two are 61.8, so the aim from edge 5 is edge 7.
    const corner car = tight.rom.at(100, 5), aim = tight.rom.at(100, 7);
    const double road = std::atan2(tight.rom.at(100, 6).first - car.first, tight.rom.at(100, 6).second - car.second);
    // The aim is half a section's turn, 0.157 radians, beyond the road's direction, so the wheel
    // goes to about 166. Both bearings lie past pi and wrap alike, which keeps their difference
    // small.
    const double expected = std::atan2(aim.first - car.first, aim.second - car.second) - road;
    EXPECT_NEAR(tight.q.input(6131, tight.board()).analog[0], 128 + 240 * expected, 1.0);
}

TEST(kartova_qualifying, shifts_up_three_times_as_the_speed_rises)
{
    qualifying_race r(60, 1000);
    // Places the car afresh each time, so only the frame and the speed vary. The player keeps its
    // count of shifts between calls, and the expectations below therefore depend on their order.
    const auto shifted = [&](int32_t frame, int32_t car_speed) {
        r.place(4, car_speed);
        return (r.q.input(frame, r.board()).buttons[1] & up) != 0;
    };
    EXPECT_FALSE(shifted(6180, 90));
    EXPECT_FALSE(shifted(6181, 100));  // only on whole seconds
    EXPECT_TRUE(shifted(6180, 100));
    EXPECT_FALSE(shifted(6240, 135));
    // The second shift needs 136, as 135 just failed on the same frame. After the third, at 181,
    // even a speed of 300 on a whole second shifts no further.
    EXPECT_TRUE(shifted(6240, 136));
    EXPECT_TRUE(shifted(6300, 181));
    EXPECT_FALSE(shifted(6360, 300));
    EXPECT_EQ(r.q.up_shifts, 3);
    r.rb->scene(18);
    r.place(4, 300);
    EXPECT_EQ(r.q.input(6420, r.board()).analog[0], 128);  // not in a race: the schedule's input
}

// name_entry is nonzero while the entry screen is open, confirmed counts the letters already
// accepted and so is the cursor, and initials is the first of the letter bytes.
constexpr uint32_t name_entry = 0x5018FC, confirmed = 0x501910, initials = 0x501904;

TEST(kartova_qualifying, enters_the_initials_letter_by_letter)
{
    qualifying_race r(20, 100);
    corvin& b = r.board();
    r.rb->scene(30);
    b.write32(name_entry, 1);
    // One wheel position for each letter of XQZ, chosen by the cursor that the board reports.
    const int32_t letter_wheel[] = {148, 68, 100};
    for (uint32_t cursor = 0; cursor < 3; ++cursor) {
        b.write32(confirmed, cursor);
        for (int i = 0; i < 60; ++i) {
            // The frame stays at 7000, so the wait before confirming is counted in calls. The
            // accelerator is pressed on calls 30 to 35 after a letter begins, once the wheel has
            // been held for 30 calls, and the count starts again when the cursor moves.
            const game::input_frame f = r.q.input(7000, b);
            EXPECT_EQ(f.analog[0], letter_wheel[cursor]);
            EXPECT_EQ(f.analog[1], i >= 30 && i <= 35 ? 255 : 48) << cursor << " " << i;
            EXPECT_EQ(f.analog[2], 48);
        }
    }
    // With three letters confirmed the wheel stays on the last position and the accelerator is not
    // pressed again.
    b.write32(confirmed, 3);
    game::input_frame f = r.q.input(7000, b);
    EXPECT_EQ(f.analog[0], 100);
    EXPECT_EQ(f.analog[1], 48);
    b.write32(name_entry, 0);
    f = r.q.input(7000, b);
    EXPECT_EQ(f.analog[0], 128);  // name entry over: the schedule's input
    EXPECT_EQ(f.analog[1], 255);
}

TEST(kartova_qualifying_DeathTest, impossible_driving_states_stop_the_program)
{
    // Each entry spoils one thing in a valid race. Row 1093 is the first past the table's 0 to
    // 1092, cursor 4 is beyond the three letters, and 100 bytes of ROM end before the table
    // pointer at byte 136.
    const struct {
        const char* reason;
        std::function<void(qualifying_race&)> set;
    } cases[] = {
        {"player left the Beginner road loop", [](qualifying_race& r) { r.board().write32(road_row, 1093); }},
        {"invalid player position", [](qualifying_race& r) { r.rb->put_float(car_x, INFINITY); }},
        {"invalid name-entry cursor",
         [](qualifying_race& r) {
             r.rb->scene(30);
             r.board().write32(name_entry, 1);
             r.board().write32(confirmed, 4);
         }},
        {"track data outside coprocessor ROM", [](qualifying_race& r) { r.board().roms.copro_data.resize(100); }},
    };
    for (const auto& c : cases) {
        qualifying_race r(20, 100);
        r.place(0, 100);
        c.set(r);
        // The input call runs in a child process, so its exit leaves this test running. The road
        // is read no earlier than this first call, which is why cutting the ROM after construction
        // still takes effect.
        EXPECT_DEATH(r.q.input(6200, r.board()), std::string("KV qualifying driver: ") + c.reason) << c.reason;
    }
}

// The checks, on a board with an I/O board whose EEPROM the test sets.
struct checked_run {
    // The I/O board's region is filled in before the board is built from it; the settings tests
    // need its EEPROM.
    kv_test::race_board rb{[] {
        corvin::regions r = board_test::tiny_regions();
        r.ioboard.assign(0x100, 0);
        return r;
    }()};
    std::unique_ptr<game::auto_play> player = kv::create_auto_play("qualifying", 0, true);
    // Refers into the object that player owns, so player has to be declared first. The cast throws
    // if the factory returns some other type of player.
    kv::qualifying& q = dynamic_cast<kv::qualifying&>(*player);

    checked_run()
    {
        corvin& b = rb.board();
        b.write8(kv::test_menu_address, 0);
        b.screen.resize(496, 384);
        for (int x = 400; x < 420; ++x)
            b.screen.row(360)[x] = 0x0000C0FF;  // the Beginner course's cyan label
    }
    corvin& board() { return rb.board(); }
    // Needs an I/O board, as it goes straight through the pointer. Only the third hex digit
    // matters to the checks: 0x0155 and 0x1180 count as NORMAL, 0x0055 and 0x1080 as lowered.
    uint16_t& difficulty() { return board().io->eeprom[16]; }
    // Runs one check on a frame in the given scene and returns its failure, or an empty string.
    // The boot word is written each time, so a call without one sets it back to 0.
    std::string at(int32_t frame, uint8_t scene, uint32_t boot_word = 0)
    {
        rb.scene(scene);
        board().write32(kv::boot_word_address, boot_word);
        return q.check(frame, board());
    }
    void initials_typed(int count, std::string_view letters = kv::qualifying_initials)
    {
        board().write32(name_entry, 1);
        board().write32(confirmed, uint32_t(count));
        for (std::size_t i = 0; i < letters.size(); ++i)
            board().write8(initials + uint32_t(i), uint8_t(letters[i]));
    }
    // A ranking entry in battery RAM with the time and the letters.
    void ranking(uint32_t time, std::string_view letters = kv::qualifying_initials)
    {
        corvin& b = board();
        b.write32(0x501918, 0x40E000);
        b.write32(0x40E000, 0x40E100);
        b.write32(0x5018F0, 0x40E100);
        b.write32(0x40E104, time);
        for (std::size_t i = 0; i < letters.size(); ++i)
            b.write8(0x40E114 + uint32_t(i), uint8_t(letters[i]));
    }
};

// Keeps the lines that begin with the qualifying player's prefix, since the plain suite's checks
// run along and may print lines of their own.
std::vector<std::string> qualifying_lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("KV qualifying", 0) == 0)
            lines.push_back(l);
    return lines;
}

TEST(kartova_qualifying, a_whole_run_passes_every_checkpoint)
{
    checked_run r;
    corvin& b = r.board();
    r.difficulty() = 0x0155;
    testing::internal::CaptureStdout();
    // The first check has to see the NORMAL setting before the menu opens. The menu must then be
    // seen open at 3300, and closed with the difficulty lowered at 5000.
    EXPECT_EQ(r.at(3100, 0), "");
    b.write8(kv::test_menu_address, 0xFF);
    EXPECT_EQ(r.at(3300, 0), "");
    b.write8(kv::test_menu_address, 0);
    r.difficulty() = 0x0055;  // lowered to Easy and saved
    EXPECT_EQ(r.at(5000, 0), "");
    EXPECT_EQ(r.at(6000, 16, kv::boot_course_screen), "");
    EXPECT_EQ(r.at(6200, 18, kv::boot_race), "");
    EXPECT_EQ(r.at(6300, 20, kv::boot_race), "");
    // The finishing time has to be in RAM before scene 25, where it is read and kept for
    // comparison with the ranking entry.
    b.write32(0x501168, 4321);
    EXPECT_EQ(r.at(8000, 25), "");
    EXPECT_EQ(r.at(8100, 28), "");
    // The count rises by one per check, because a jump counts as a failure. The ranking is written
    // only with the third letter, the point at which the player looks for it.
    for (int count = 0; count <= 3; ++count) {
        r.initials_typed(count, kv::qualifying_initials.substr(0, std::size_t(count)));
        if (count == 3)
            r.ranking(4321);
        EXPECT_EQ(r.at(8200 + count, 30), "");
    }
    // Saving the entry is not enough: the verdict stays a failure until the ranking is found again
    // in the attract scene.
    EXPECT_EQ(r.q.verdict(), "KV qualifying did not finish the race, confirm XQZ and return to attract with its saved ranking");
    EXPECT_EQ(r.at(9000, 3, kv::boot_attract), "");
    EXPECT_EQ(qualifying_lines(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{
                  "KV qualifying reached: test menu (frame 3300)",
                  "KV qualifying reached: saved arcade settings and test exit (frame 5000)",
                  "KV qualifying reached: course screen (frame 6000)",
                  "KV qualifying reached: race grid (frame 6200)",
                  "KV qualifying reached: active race (frame 6300)",
                  "KV qualifying reached: qualifying finish (frame 8000)",
                  "KV qualifying reached: results (frame 8100)",
                  "KV qualifying reached: ranking-name entry (frame 8200)",
                  "KV qualifying reached: XQZ initials and finishing time saved (frame 8203)",
                  "KV qualifying reached: attract rankings with saved entry (frame 9000)",
              }));
    EXPECT_EQ(r.q.verdict(), "");
    EXPECT_EQ(r.q.saved_entry, 0x40E100u);
    EXPECT_EQ(r.q.race.reached[kv::play::course_results], 1);  // the plain suite's checks ran along
}

TEST(kartova_qualifying, the_test_menu_settings)
{
    const struct {
        const char* name;
        bool io_board;
        uint16_t fresh, saved;
        bool menu_seen, menu_left;
        std::string at_3100, at_5000;
    } cases[] = {
        {"no I/O board", false, 0, 0, true, true, "KV qualifying requires the I/O board EEPROM", ""},
        {"hard settings", true, 0x0200, 0, true, true, "KV qualifying requires fresh NORMAL difficulty settings", ""},
        {"not lowered", true, 0x0100, 0x0100, true, true, "",
         "KV qualifying did not save the easier arcade settings and exit the test menu"},
        {"menu left open", true, 0x0100, 0, true, false, "",
         "KV qualifying did not save the easier arcade settings and exit the test menu"},
        {"menu never opened", true, 0x0100, 0, false, true, "",
         "KV qualifying did not save the easier arcade settings and exit the test menu"},
        {"lowered and left", true, 0x1180, 0x1080, true, true, "", ""},
    };
    for (const auto& c : cases) {
        checked_run r;
        if (!c.io_board)
            r.board().io.reset();
        else
            r.difficulty() = c.fresh;
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.at(3100, 0), c.at_3100) << c.name;
        if (!c.at_3100.empty()) {
            // The capture must be ended before the next case starts one. Leaving here also keeps
            // the case without an I/O board away from difficulty().
            testing::internal::GetCapturedStdout();
            continue;
        }
        r.board().write8(kv::test_menu_address, c.menu_seen ? 0xFF : 0);
        // Gives the player a look at the menu flag between the two deadlines. In the case where it
        // is never raised, the check at 5000 has to fail although the difficulty was lowered.
        r.at(4560, 0);
        r.board().write8(kv::test_menu_address, c.menu_left ? 0 : 0xFF);
        r.difficulty() = c.saved;
        EXPECT_EQ(r.at(5000, 0), c.at_5000) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.q.reached[kv::qualifying::saved_settings], c.at_5000.empty()) << c.name;
    }
}

TEST(kartova_qualifying, failures_after_the_race)
{
    // The cases set highest_initials to 2 where the third letter should come as a proper next
    // step. Without that, the count of 3 would fail as a jump before the ranking was looked at.
    const struct {
        const char* failure;
        std::function<std::string(checked_run&)> run;
    } cases[] = {
        {"KV qualifying finish has an invalid race time",
         [](checked_run& r) { return r.at(8000, 25); }},
        {"KV qualifying did not confirm the initials individually",
         [](checked_run& r) {
             // The count goes from nothing to 2, so one letter was never seen on its own.
             r.initials_typed(2, "XQ");
             return r.at(8200, 30);
         }},
        {"KV qualifying did not confirm the initials individually",
         [](checked_run& r) {
             r.q.highest_initials = 3;
             r.initials_typed(4, "XQZ");
             return r.at(8200, 30);
         }},
        {"KV qualifying confirmed the wrong initials",
         [](checked_run& r) {
             r.initials_typed(1, "Y");
             return r.at(8200, 30);
         }},
        {"KV qualifying has an invalid ranking pointer table",
         [](checked_run& r) {
             r.q.highest_initials = 2;
             r.initials_typed(3);
             r.ranking(4321);
             // A four-byte pointer read here would run across 0x410000.
             r.board().write32(0x501918, 0x40FFFE);
             return r.at(8200, 30);
         }},
        {"KV qualifying did not save the initials and finishing time in battery RAM",
         [](checked_run& r) {
             r.q.highest_initials = 2;
             r.initials_typed(3);
             // One less than the finishing time of 4321, so the right letters with another run's
             // time do not pass.
             r.ranking(4320);
             return r.at(8200, 30);
         }},
        {"KV qualifying did not save the initials and finishing time in battery RAM",
         [](checked_run& r) {
             r.q.highest_initials = 2;
             r.initials_typed(3);
             r.ranking(4321, "XQY");
             return r.at(8200, 30);
         }},
        {"KV qualifying lost the saved ranking on returning to attract",
         [](checked_run& r) {
             r.q.highest_initials = 2;
             r.initials_typed(3);
             r.ranking(4321);
             EXPECT_EQ(r.at(8200, 30), "");
             // The entry was accepted just before; changing its time shows that the attract check
             // reads it again and does not rely on the earlier success.
             r.board().write32(0x40E104, 9999);
             return r.at(9000, 3, kv::boot_attract);
         }},
    };
    for (const auto& c : cases) {
        checked_run r;
        // Past the settings and the race, with a finishing time of 4321.
        for (auto cp : {kv::qualifying::test_menu, kv::qualifying::saved_settings, kv::qualifying::course_screen,
                        kv::qualifying::race_grid, kv::qualifying::active_race})
            r.q.reached[cp] = 1;
        r.q.finish_time = 4321;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(r), c.failure);
        testing::internal::GetCapturedStdout();
    }
}

TEST(kartova_qualifying, an_unarmed_player_never_fails)
{
    checked_run r;
    // Clearing armed turns failures off: the missing EEPROM, the absent race time and the
    // unfinished run would each be reported otherwise.
    r.q.armed = 0;
    r.board().io.reset();
    EXPECT_EQ(r.at(3100, 0), "");
    EXPECT_EQ(r.at(8000, 25), "");
    EXPECT_EQ(r.q.verdict(), "");
}

}  // namespace
