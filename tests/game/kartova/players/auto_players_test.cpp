// The scenario players: their schedules as functions of the frame, and their
// checks against game scenes laid out in a board's RAM and picture.

#include "game/kartova/players/auto_players.h"

#include "core/game_api/registry.h"
#include "game/kartova/players/course_label.h"
#include "race_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace kv = game::kv;

namespace {

// One expected input: the two port bytes and the three pedals (-1 = left alone).
struct expected_input {
    int32_t frame;
    uint8_t port0, port1;
    int32_t wheel, accelerator, brake;
};

// Asks the player for each listed frame on its own and compares the whole input, so a button bit
// or analog value missing from the table fails too. The frames need not rise: the plain table asks
// for 4030 before 4000, so a schedule has to depend on the frame number alone and not on the calls
// before it.
void expect_inputs(game::auto_play& player, const std::vector<expected_input>& cases, const std::string& name)
{
    for (const expected_input& c : cases) {
        const game::input_frame f = player.scripted_input(c.frame);
        // The expectations below are the same source lines for every table and row; the trace adds
        // the scenario and frame that failed.
        SCOPED_TRACE(name + " frame " + std::to_string(c.frame));
        EXPECT_EQ(f.buttons[0], c.port0);
        EXPECT_EQ(f.buttons[1], c.port1);
        // No table has a column for the third button byte, the fourth analog channel or the
        // cheats: no scenario here may touch them, so their idle values are fixed in this
        // function.
        EXPECT_EQ(f.buttons[2], 0);
        EXPECT_EQ(f.analog[0], c.wheel);
        EXPECT_EQ(f.analog[1], c.accelerator);
        EXPECT_EQ(f.analog[2], c.brake);
        EXPECT_EQ(f.analog[3], -1);
        EXPECT_EQ(f.cheats, 0u);
    }
}

// Builds a player through the registry, as the callers know it only by the name of its scenario.
// EXPECT_TRUE is used because the ASSERT macros return without a value and so do not compile in a
// function that returns one.
std::unique_ptr<game::auto_play> make(std::string_view scenario, bool armed = true)
{
    std::unique_ptr<game::auto_play> p = game::create_auto_play_for("kv", scenario, 7, armed);
    EXPECT_TRUE(p) << scenario;
    return p;
}

// The five scenarios are one class told apart by four flags, at most one of them set; the empty
// name sets none. Qualifying is a class of its own with a longer budget. An unarmed player has a
// budget of 0 in either class.
TEST(kartova_auto_play, the_factory_knows_five_scenarios_and_qualifying)
{
    const struct {
        std::string_view name;
        bool alternate, intermediate, views, service;
    } plays[] = {
        {"", false, false, false, false},      {"views", false, false, true, false},
        {"service", false, false, false, true}, {"alternate", true, false, false, false},
        {"intermediate", false, true, false, false},
    };
    for (const auto& c : plays) {
        auto p = make(c.name);
        auto* play = dynamic_cast<kv::play*>(p.get());
        ASSERT_TRUE(play) << c.name;
        EXPECT_EQ(play->alternate, c.alternate);
        EXPECT_EQ(play->intermediate, c.intermediate);
        EXPECT_EQ(play->views, c.views);
        EXPECT_EQ(play->service, c.service);
        EXPECT_EQ(play->frame_budget(), 20000);
        EXPECT_EQ(make(c.name, false)->frame_budget(), 0);
    }
    auto q = make("qualifying");
    ASSERT_TRUE(dynamic_cast<kv::qualifying*>(q.get()));
    EXPECT_EQ(q->frame_budget(), 26000);
    EXPECT_EQ(make("qualifying", false)->frame_budget(), 0);
    // The unnamed scenario cannot be asked for as "plain", and names are matched with their case;
    // both give a null pointer instead of a default player.
    EXPECT_FALSE(game::create_auto_play_for("kv", "plain", 0, true));
    EXPECT_FALSE(game::create_auto_play_for("kv", "Views", 0, true));
}

// The values repeat because they belong to two port bytes: coin to kv3 are bits of the first, kv4,
// down and up of the second. Thus 0x01 is coin in one and kv4 in the other, and 0x10 is start or
// down.
constexpr uint8_t coin = 0x01, test = 0x04, start = 0x10, kv1 = 0x20, kv2 = 0x40, kv3 = 0x80;
constexpr uint8_t kv4 = 0x01, down = 0x10, up = 0x20;

// A press lasts six frames: coin is held from 3000 to 3005 and gone at 3006. With l = frame -
// 3130, the wheel climbs from 32 to 224 in 240 frames and falls back in the next 240. Dividing by
// 239 makes both ends exact, so 224 stands at l = 239 and again at l = 240, and 32 is reached at l
// = 479. Divisions drop the fraction: 3135 gives 32 + 960 / 239 = 36.
TEST(kartova_auto_play, plain_schedule)
{
    auto p = make("");
    // From 3130 the pedals switch every 900 frames and the wheel sweeps a
    // 480-frame triangle; shifts every 180 frames, up half-way.
    expect_inputs(*p,
                  {
                      {2999, 0, 0, -1, -1, -1},
                      {3000, coin, 0, -1, -1, -1},
                      {3005, coin, 0, -1, -1, -1},
                      {3006, 0, 0, -1, -1, -1},
                      {3065, coin, 0, -1, -1, -1},
                      {3100, 0, 0, -1, -1, -1},
                      {3120, start, 0, -1, -1, -1},
                      {3130, 0, down, 32, 127, 48},
                      {3135, 0, down, 32 + 192 * 5 / 239, 127, 48},
                      {3136, 0, 0, 32 + 192 * 6 / 239, 127, 48},
                      {3220, 0, up, 32 + 192 * 90 / 239, 127, 48},
                      {3369, 0, 0, 224, 127, 48},
                      {3370, 0, 0, 224, 127, 48},
                      {3609, 0, 0, 32, 127, 48},
                      {3850, 0, down, 224, 48, 127},                        // l = 720: brake
                      {4030, 0, down, 224 - 192 * 180 / 239, 127, 48},      // l = 900: gas again
                      {4000, 0, 0, 224 - 192 * 150 / 239, 48, 127},      // no view buttons
                  },
                  "plain");
}

// Both variants set the wheel at 3068, before start is pressed, and hold it until l = 209. The
// alternate one then follows its own steps of left, right and centre. The intermediate one joins
// the common sweep where that already is, so the wheel jumps from 176 at 3339 to 32 + 168 = 200 at
// 3340.
TEST(kartova_auto_play, course_variants_hold_their_wheel_to_the_course_screen)
{
    expect_inputs(*make("alternate"),
                  {
                      {3068, 0, 0, 224, -1, -1},
                      {3120, start, 0, 224, -1, -1},
                      {3130, 0, down, 224, 127, 48},
                      {3250, 0, up, 224, 127, 48},  // l = 120: shifts every 240 frames
                      {3339, 0, 0, 224, 127, 48},
                      {3340, 0, 0, 32, 127, 48},    // l = 210: left until 300
                      {3610, 0, down, 224, 48, 127},  // l = 480: right, brake
                      {3730, 0, up, 128, 127, 48},    // l = 600: centre, gas
                  },
                  "alternate");
    expect_inputs(*make("intermediate"),
                  {
                      {3067, 0, 0, -1, -1, -1},
                      {3068, 0, 0, 176, -1, -1},
                      {3122, start, 0, 176, -1, -1},
                      {3130, 0, down, 176, 127, 48},
                      {3339, 0, 0, 176, 127, 48},
                      {3340, 0, 0, 32 + 192 * 210 / 239, 127, 48},
                  },
                  "intermediate");
}

// The view buttons come 900 frames apart from 4000, which is l = 870. That is 150 into the
// 180-frame shift cycle, and 900 is a multiple of 180, so a view press never meets a shift and the
// port bytes show the view button alone.
TEST(kartova_auto_play, views_and_service_buttons)
{
    // The plain sweep, written out again so that the table needs only the buttons. At 4000, l =
    // 870 lies 390 into its 480 frames, so the wheel is on its way down: 224 - 192 * 150 / 239 =
    // 104.
    const auto wheel = [](int32_t n) {
        const int32_t m = (n - 3130) % 480;
        return m < 240 ? 32 + 192 * m / 239 : 224 - 192 * (m - 240) / 239;
    };
    // Comparing with `gas` flips the answer for the brake, so exactly one pedal is at 127. At
    // 4000, l = 870 is past 720: the accelerator gets 48 and the brake 127.
    const auto pedal = [](int32_t n, bool gas) { return ((n - 3130) % 900 < 720) == gas ? 127 : 48; };
    std::vector<expected_input> views;
    for (const auto& [n, port0, port1] : std::vector<std::tuple<int32_t, uint8_t, uint8_t>>{
             {4000, kv1, 0}, {4005, kv1, 0}, {4006, 0, 0}, {4900, kv2, 0}, {5800, kv3, 0}, {5806, 0, 0},
             {6600, 0, 0}, {6700, 0, kv4}, {6705, 0, kv4}, {6706, 0, 0}})
        views.push_back({n, port0, port1, wheel(n), pedal(n, true), pedal(n, false)});
    expect_inputs(*make("views"), views, "views");

    // This scenario leaves the analog channels alone throughout and does not start a race: nothing
    // is pressed at 3120, where the others press start.
    expect_inputs(*make("service"),
                  {
                      {3000, test, 0, -1, -1, -1},
                      {3005, test, 0, -1, -1, -1},
                      {3060, 0, 0, -1, -1, -1},
                      {3120, 0, 0, -1, -1, -1},
                      {3500, 0, 0, -1, -1, -1},
                      {6000, 0, kv4, -1, -1, -1},
                      {6006, 0, 0, -1, -1, -1},
                  },
                  "service");
}

// Neighbouring values pin the limits. For cyan, green 0x65 passes and 0x64 does not, while 0xE5
// passes and 0xE6 does not; for red, a main channel of 0xA0 is too weak and a green of 0x50 too
// strong. The last case shows that the top byte is ignored.
TEST(kartova_auto_play, course_label_pixel_classes)
{
    const struct {
        uint32_t pixel;
        kv::label_colour colour;
    } cases[] = {
        {0x00A10000, kv::label_colour::red},    {0x00A04F4F, kv::label_colour::none},
        {0x00FF4F4F, kv::label_colour::red},    {0x00FF5000, kv::label_colour::none},
        {0x004F65A1, kv::label_colour::cyan},   {0x004F64A1, kv::label_colour::none},
        {0x0000E5FF, kv::label_colour::cyan},   {0x0000E6FF, kv::label_colour::none},
        {0x005000FF, kv::label_colour::none},   {0x0000C0A0, kv::label_colour::none},
        {0x00A1A14F, kv::label_colour::yellow}, {0x00A1A150, kv::label_colour::none},
        {0x00FFFF00, kv::label_colour::yellow}, {0x00000000, kv::label_colour::none},
        {0xFF00C0FF, kv::label_colour::cyan},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::classify_label_pixel(c.pixel), c.colour) << std::hex << c.pixel;
}

// A board whose game the test walks scene by scene; its picture holds a
// course label.
struct scenario_board {
    kv_test::race_board rb;

    // The picture needs its size before label() writes to it: the label reaches column 495, and
    // the tests set pixels down to row 379.
    scenario_board() { rb.board().screen.resize(496, 384); }

    // Draws a label of one colour from row 350, column 400, in rows of 96 pixels; 500 pixels make
    // five full rows and 20 in a sixth. The whole picture is cleared first, so a stray pixel has
    // to be set after this call.
    void label(uint32_t colour, int pixels)
    {
        std::fill(rb.board().screen.pixels.begin(), rb.board().screen.pixels.end(), 0u);
        for (int i = 0; i < pixels; ++i)
            rb.board().screen.row(350 + i / 96)[400 + i % 96] = colour;
    }
    // Moves the game on by its scene number and boot word together. The picture stays as it is, so
    // one label serves all the scenes that follow.
    void at(uint8_t scene, uint32_t boot_word)
    {
        rb.scene(scene);
        rb.board().write32(kv::boot_word_address, boot_word);
    }
};

// The label fills rows 350 to 379 and columns 400 to 495, and the full count of 2880 shows that
// the last row and column belong to the box. The two red pixels lie one step outside its top and
// left edges.
TEST(kartova_auto_play, course_label_counts_only_the_label_box)
{
    scenario_board s;
    s.label(0x0000C0FF, 96 * 30);
    s.rb.board().screen.row(349)[450] = 0x00FF0000;  // above the box
    s.rb.board().screen.row(360)[399] = 0x00FF0000;  // left of it
    const kv::label_counts n = kv::course_label_counts(s.rb.board());
    EXPECT_EQ(n.cyan, 96 * 30);
    EXPECT_EQ(n.red, 0);
    EXPECT_EQ(n.yellow, 0);
}

// Walks one player through both credits and asks for the verdict on the way. The verdict names the
// earliest gap: first the missing checkpoints of the first race, then, once the results at 5000
// are seen, the second credit. It is empty only after the attract rankings.
TEST(kartova_auto_play, the_plain_suite_passes_with_every_checkpoint)
{
    scenario_board s;
    auto p = make("");
    s.label(0x0000C0FF, 500);
    s.rb.board().screen.row(379)[495] = 0x00FF0000;  // a stray red pixel is outvoted
    testing::internal::CaptureStdout();
    s.at(16, kv::boot_course_screen);
    EXPECT_EQ(p->check(2999, s.rb.board()), "");  // too early
    EXPECT_EQ(p->check(3000, s.rb.board()), "");
    s.at(18, kv::boot_race);
    EXPECT_EQ(p->check(3200, s.rb.board()), "");
    s.at(20, kv::boot_race);
    EXPECT_EQ(p->check(3300, s.rb.board()), "");
    EXPECT_EQ(p->verdict(), "KV scenario suite did not reach every required checkpoint");
    s.at(28, 0);
    EXPECT_EQ(p->check(5000, s.rb.board()), "");
    EXPECT_EQ(p->verdict(), "KV scenario did not spend the second credit and return to attract rankings");
    s.at(20, kv::boot_race);
    // A race scene counts for the second credit only once a course screen has followed the
    // results. This check passes but prints nothing, and the race is reported at 6500 instead.
    EXPECT_EQ(p->check(5100, s.rb.board()), "");  // the second race before the second course screen
    s.at(16, kv::boot_course_screen);
    EXPECT_EQ(p->check(6000, s.rb.board()), "");
    s.at(20, kv::boot_race);
    EXPECT_EQ(p->check(6500, s.rb.board()), "");
    s.at(3, kv::boot_attract);
    EXPECT_EQ(p->check(9000, s.rb.board()), "");
    // The exact text also proves that the checks at 2999 and 5100 printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KV scenario reached: track selection (frame 3000, course-label red/cyan/yellow=1/500/0)\n"
              "KV scenario reached: race grid (frame 3200, course-label red/cyan/yellow=1/500/0)\n"
              "KV scenario reached: active race (frame 3300, course-label red/cyan/yellow=1/500/0)\n"
              "KV scenario reached: course results (frame 5000, course-label red/cyan/yellow=1/500/0)\n"
              "KV scenario reached: second-credit track selection (frame 6000, course-label red/cyan/yellow=1/500/0)\n"
              "KV scenario reached: second-credit race (frame 6500, course-label red/cyan/yellow=1/500/0)\n"
              "KV scenario reached: attract rankings after game over (frame 9000, course-label "
              "red/cyan/yellow=1/500/0)\n");
    EXPECT_EQ(p->verdict(), "");
}

// Ten pixels are enough to decide the course: cyan for the plain and views scenarios, red for
// alternate, yellow for intermediate. An empty box fails as well, so a label that was never drawn
// cannot pass.
TEST(kartova_auto_play, the_race_grid_checks_the_course_label)
{
    const struct {
        std::string_view scenario;
        uint32_t colour;
        int pixels;
        bool passes;
    } cases[] = {
        {"", 0x0000C0FF, 10, true},          {"", 0, 0, false},  // no label at all
        {"", 0x00FF0000, 10, false},         {"views", 0x0000C0FF, 10, true},
        {"alternate", 0x00FF0000, 10, true}, {"alternate", 0x0000C0FF, 10, false},
        {"intermediate", 0x00FFFF00, 10, true}, {"intermediate", 0x00FF0000, 10, false},
    };
    for (const auto& c : cases) {
        scenario_board s;
        auto p = make(c.scenario);
        s.label(c.colour, c.pixels);
        // Captured only to keep the checkpoint lines out of the test's own output; the text is
        // dropped.
        testing::internal::CaptureStdout();
        s.at(16, kv::boot_course_screen);
        p->check(3001, s.rb.board());
        s.at(18, kv::boot_race);
        const std::string failure = p->check(3200, s.rb.board());
        testing::internal::GetCapturedStdout();
        if (c.passes) {
            EXPECT_EQ(failure, "") << c.scenario;
        } else {
            // Counted from the same picture the check saw. Ten red pixels under the plain scenario
            // must be reported as 10/0/0.
            const kv::label_counts n = kv::course_label_counts(s.rb.board());
            EXPECT_EQ(failure, "KV selected the wrong course at frame 3200 (red/cyan/yellow label pixels=" +
                                   std::to_string(n.red) + "/" + std::to_string(n.cyan) + "/" +
                                   std::to_string(n.yellow) + ")")
                << c.scenario;
        }
    }
}

// Two players watch the same board with a red label, which is right for the alternate course and
// wrong for the plain one. The alternate player is content after the results, without a second
// credit.
TEST(kartova_auto_play, course_variants_end_with_their_first_race_and_unarmed_players_never_fail)
{
    scenario_board s;
    auto alternate = make("alternate");
    auto unarmed = make("", false);
    s.label(0x00FF0000, 10);
    testing::internal::CaptureStdout();
    for (const auto& [scene, word] : std::vector<std::pair<uint8_t, uint32_t>>{
             {16, kv::boot_course_screen}, {18, kv::boot_race}, {20, kv::boot_race}, {28, 0}}) {
        // The frame stays at 3500 for all four scenes: the checkpoints follow the scene, and the
        // frame only has to be late enough.
        s.at(scene, word);
        EXPECT_EQ(alternate->check(3500, s.rb.board()), "");
        EXPECT_EQ(unarmed->check(3500, s.rb.board()), "");  // a red label, but unarmed
    }
    const std::string log = testing::internal::GetCapturedStdout();
    // Four scenes checked by two players give four lines, not eight: the unarmed player reports
    // nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
    EXPECT_EQ(alternate->verdict(), "");
    EXPECT_EQ(unarmed->verdict(), "");
}

// The menu byte alone shows whether the menu is open: 0xFF inside, 0 outside. It already has the
// wanted value at 3005 and at 6005, the last frames of the test and kv4 presses, but neither check
// counts. The verdict stays the same until both entry and exit have been seen, so entering alone
// is not enough.
TEST(kartova_auto_play, the_service_scenario_enters_and_leaves_the_test_menu)
{
    scenario_board s;
    auto p = make("service");
    corvin& b = s.rb.board();
    testing::internal::CaptureStdout();
    b.write8(kv::test_menu_address, 0xFF);
    EXPECT_EQ(p->check(3005, b), "");  // not before the press is over
    EXPECT_EQ(p->verdict(), "KV scenario did not enter and exit the test menu");
    EXPECT_EQ(p->check(3040, b), "");
    b.write8(kv::test_menu_address, 0);
    EXPECT_EQ(p->check(6005, b), "");
    EXPECT_EQ(p->verdict(), "KV scenario did not enter and exit the test menu");
    EXPECT_EQ(p->check(6010, b), "");
    // Unlike the race checkpoints, these lines carry no course-label counts.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KV scenario reached: test menu (frame 3040)\nKV scenario reached: test menu exit (frame 6010)\n");
    EXPECT_EQ(p->verdict(), "");
}

}  // namespace
